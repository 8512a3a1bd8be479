/*
 * Helpers shared by the record windows. They fill the term and class choosers from their stores,
 * build the sex chooser and the captioned photo box, and write a picked person's photo to a
 * numbered file beside the program before it is shown.
 */
#include "records/ModFun.h"

#include "foundation/AppPaths.h"
#include "foundation/SafeFile.h"
#include "kit/Choosers.h"
#include "kit/FormLayout.h"
#include "records/ClassStore.h"
#include "settings/TermStore.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>

void FillTermCombo(QComboBox *combo, Database &db)
{
    fillChooser(combo, TermStore(db).newestFirst());
    // Index -1 leaves no term picked, whatever fillChooser selected.
    combo->setCurrentIndex(-1);
}

void FillClassCombo(QComboBox *combo, Database &db, int termId)
{
    fillChooser(combo, ClassStore(db).ofTerm(termId));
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
    // The copy's path is not used; the bytes, not the file, are what the box shows.
    writePhotoCopy(folder, number, bytes);
    box->showPhoto(bytes);
}

QString writePhotoCopy(const QString &folder, int number, const QByteArray &bytes)
{
    const QString dir = AppPaths::inProgramFolder(folder);
    const QString path = QDir(dir).filePath(QString::number(number) + QStringLiteral(".gif"));
    // An empty photo deletes the copy and returns empty; for example, number 7 removes
    // <folder>/7.gif.
    if (bytes.isEmpty()) {
        QFile::remove(path); // no stale picture of an earlier photo
        return {};
    }
    // The folder is created when missing. A failed write gives an empty path rather than the file
    // name.
    QDir().mkpath(dir);
    return SafeFile::writeInFolder(dir, QFileInfo(path).fileName(), bytes) ? path : QString();
}
