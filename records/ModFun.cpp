#include "ModFun.h"

#include "AppPaths.h"
#include "ClassStore.h"
#include "FormLayout.h"
#include "TermStore.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QSaveFile>

void FillTermCombo(QComboBox *combo, Database &db)
{
    combo->clear();
    for (const Term &term : TermStore(db).newestFirst())
        combo->addItem(term.name, term.id);
    combo->setCurrentIndex(-1);
}

void FillClassCombo(QComboBox *combo, Database &db, int termId)
{
    combo->clear();
    for (const ClassRow &row : ClassStore(db).ofTerm(termId))
        combo->addItem(row.name, row.id);
}

QComboBox *makeSexChooser(const QString &objectName, QWidget *parent)
{
    QComboBox *combo = makeChooser(objectName, parent, 60);
    combo->addItems({QStringLiteral("男"), QStringLiteral("女")});
    return combo;
}

PhotoBox *addPhotoBox(QHBoxLayout *editArea, const QString &caption, const QString &dialogTitle,
                      QWidget *parent)
{
    auto *grid = new QGridLayout;
    auto *box = new PhotoBox(dialogTitle, parent);
    box->setObjectName(QStringLiteral("Image1"));
    addLabeledRow(grid, 0, caption, box);
    editArea->addLayout(grid);
    editArea->addStretch();
    return box;
}

void showStoredPhoto(PhotoBox *box, const QString &folder, int number, const QByteArray &bytes)
{
    writePhotoCopy(folder, number, bytes);
    box->showPhoto(bytes);
}

QString writePhotoCopy(const QString &folder, int number, const QByteArray &bytes)
{
    const QString dir = AppPaths::inProgramFolder(folder);
    const QString path = QDir(dir).filePath(QString::number(number) + QStringLiteral(".gif"));
    if (bytes.isEmpty()) {
        QFile::remove(path); // no stale picture of an earlier photo
        return {};
    }
    QDir().mkpath(dir);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(bytes);
    return file.commit() ? path : QString();
}
