#include "ModFun.h"

#include "AppPaths.h"
#include "ClassStore.h"
#include "DbErrorReport.h"
#include "ShowMsg.h"
#include "TermStore.h"

#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QImageReader>
#include <QSaveFile>
#include <QTableWidget>

void FillTermCombo(QComboBox *combo, Database &db)
{
    combo->clear();
    guardDb(combo, [&] {
        for (const Term &term : TermStore(db).newestFirst())
            combo->addItem(term.name, term.id);
    });
    combo->setCurrentIndex(-1);
}

void FillClassCombo(QComboBox *combo, Database &db, int termId)
{
    combo->clear();
    guardDb(combo, [&] {
        for (const ClassRow &row : ClassStore(db).ofTerm(termId))
            combo->addItem(row.name, row.id);
    });
}

void setupListGrid(QTableWidget *grid, const QStringList &headers)
{
    grid->setColumnCount(headers.size());
    grid->setHorizontalHeaderLabels(headers);
    grid->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    grid->verticalHeader()->setVisible(false);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setRowCount(0);
}

namespace {

class ColumnFitter : public QObject
{
public:
    ColumnFitter(QTableWidget *grid, QList<int> divisors)
        : QObject(grid)
        , m_grid(grid)
        , m_divisors(std::move(divisors))
    {
        grid->viewport()->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize && watched == m_grid->viewport()) {
            const int width = m_grid->viewport()->width();
            for (int c = 0; c < m_divisors.size() && c < m_grid->columnCount(); ++c)
                m_grid->setColumnWidth(c, width / m_divisors[c]);
        }
        return false;
    }

private:
    QTableWidget *m_grid;
    QList<int> m_divisors;
};

} // namespace

void fitGridColumns(QTableWidget *grid, const QList<int> &divisors)
{
    new ColumnFitter(grid, divisors);
}

void setGridCell(QTableWidget *grid, int row, int column, const QString &text)
{
    auto *item = new QTableWidgetItem(text);
    item->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    grid->setItem(row, column, item);
}

QString gridText(const QTableWidget *grid, int row, int column)
{
    const QTableWidgetItem *item = grid->item(row, column);
    return item ? item->text() : QString();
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
