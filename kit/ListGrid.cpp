/*
 * Wraps a QTableView around its own GridModel, set up read-only with one whole row selected at a
 * time. A row is picked by a double-click, or by unmodified Enter, Return or Space on the selected
 * row, and is reported through rowPicked. Column widths come from the divisors kept by fitColumns
 * and are worked out again after every resize.
 */
#include "kit/ListGrid.h"

#include "kit/SortGridByHeader.h"

#include <QHeaderView>
#include <QKeyEvent>

ListGrid::ListGrid(const QString &objectName, const QStringList &headings, QWidget *parent)
    : QTableView(parent)
    , m_model(new GridModel(headings, this))
{
    setObjectName(objectName);
    setModel(m_model);
    horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    horizontalHeader()->setHighlightSections(false);
    verticalHeader()->setVisible(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Tab leaves the grid instead of moving from cell to cell.
    setTabKeyNavigation(false);
    setWordWrap(false);
    connect(this, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex &index) { emit rowPicked(index.row()); });
}

std::optional<int> ListGrid::selectedRow() const
{
    // With single row selection this list holds at most one row.
    const QModelIndexList rows = selectionModel()->selectedRows();
    if (rows.isEmpty())
        return std::nullopt;
    return rows.first().row();
}

QVariant ListGrid::selectedKey() const
{
    const std::optional<int> row = selectedRow();
    return row ? m_model->key(*row) : QVariant();
}

void ListGrid::selectRow(int row)
{
    if (row < 0 || row >= m_model->rowCount())
        return;
    QTableView::selectRow(row);
}

void ListGrid::fitColumns(const QList<int> &divisors)
{
    m_divisors = divisors;
    applyColumnWidths();
}

void ListGrid::enableHeaderSort()
{
    installHeaderSort(this);
}

void ListGrid::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    // Only unmodified keys pick a row; Shift+Space and the like go on to QTableView.
    if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) &&
        event->modifiers() == Qt::NoModifier) {
        if (const std::optional<int> row = selectedRow())
            emit rowPicked(*row);
        // Accepted even when nothing is selected, so the base class never sees these keys.
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

void ListGrid::resizeEvent(QResizeEvent *event)
{
    // The base class runs first so the viewport already has its new width.
    QTableView::resizeEvent(event);
    applyColumnWidths();
}

void ListGrid::applyColumnWidths()
{
    // Example: a viewport 800 wide with divisors {4, 2} gives widths 200 and 400. A divisor of 0
    // or less leaves its column alone, and divisors beyond the last column are ignored.
    const int width = viewport()->width();
    for (int c = 0; c < m_divisors.size() && c < m_model->columnCount(); ++c)
        if (m_divisors[c] > 0)
            setColumnWidth(c, width / m_divisors[c]);
}
