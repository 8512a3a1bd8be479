/*
 * Holds a list grid's rows as raw cell values and turns them into view data on request. Display
 * text and accessible text come from displayText, the key comes out in KeyRole and the raw value
 * in SortRole. setRows swaps every row inside a model reset. sort reorders whole rows by one
 * column through a permutation of row numbers, then moves each persistent index to its row's new
 * place, so a selection follows its row. data, text and sort all go through the static displayText
 * and lessThan, so a date is shown and compared the same way everywhere.
 */
#include "kit/GridModel.h"

#include "foundation/DateText.h"

#include <QDate>

#include <algorithm>
#include <numeric>

GridModel::GridModel(const QStringList &headings, QObject *parent)
    : QAbstractTableModel(parent)
    , m_headings(headings)
{ }

void GridModel::setRows(QList<GridRow> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

QVariant GridModel::key(int row) const
{
    // A row outside the grid gives an invalid QVariant instead of failing.
    return row >= 0 && row < m_rows.size() ? m_rows[row].key : QVariant();
}

QVariant GridModel::record(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows[row].record : QVariant();
}

QString GridModel::text(int row, int column) const
{
    if (row < 0 || row >= m_rows.size() || column < 0)
        return {};
    // cells.value gives an empty QVariant past the end of a short row, so a missing cell shows as
    // "".
    return displayText(m_rows[row].cells.value(column));
}

QList<QStringList> GridModel::texts() const
{
    QList<QStringList> all;
    all.reserve(m_rows.size());
    for (int r = 0; r < m_rows.size(); ++r) {
        QStringList row;
        // Loops over the headings rather than the row's cells, so every row gets one string per
        // column, with short rows padded with "".
        for (int c = 0; c < m_headings.size(); ++c)
            row << text(r, c);
        all << row;
    }
    return all;
}

int GridModel::rowCount(const QModelIndex &parent) const
{
    // A flat table: only the root has rows or columns.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int GridModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_headings.size());
}

QVariant GridModel::data(const QModelIndex &index, int role) const
{
    // A row number beyond the current rows gives an empty value.
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const GridRow &row = m_rows[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return displayText(row.cells.value(index.column()));
    case Qt::TextAlignmentRole:
        // Every cell is left-aligned, numbers and dates included.
        return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    case KeyRole:
        return row.key;
    case SortRole:
        // The raw value, so a caller can compare numbers and dates by value rather than by their
        // shown text.
        return row.cells.value(index.column());
    default:
        return {};
    }
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && section >= 0 && section < m_headings.size() &&
        (role == Qt::DisplayRole || role == Qt::EditRole))
        return m_headings[section];
    return QAbstractTableModel::headerData(section, orientation, role);
}

bool GridModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant &value,
                              int role)
{
    // Only horizontal headings in the display or edit role can be changed. This is the path
    // SortGridByHeader uses to write its marker.
    if (orientation != Qt::Horizontal || section < 0 || section >= m_headings.size() ||
        (role != Qt::DisplayRole && role != Qt::EditRole))
        return false;
    m_headings[section] = value.toString();
    emit headerDataChanged(orientation, section, section);
    return true;
}

void GridModel::sort(int column, Qt::SortOrder order)
{
    if (column < 0 || column >= m_headings.size())
        return;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Sorts row numbers instead of rows so that old-to-new positions are known afterwards. The
    // sort is stable, and descending order swaps the arguments rather than negating the result, so
    // equal cells keep their previous order in both directions. Example with column values [3, 1,
    // 3] ascending: perm is [1, 0, 2] and newRowOf is [1, 0, 2].
    std::vector<int> perm(m_rows.size());
    std::iota(perm.begin(), perm.end(), 0);
    std::stable_sort(perm.begin(), perm.end(), [&](int a, int b) {
        const QVariant &x = m_rows[a].cells.value(column);
        const QVariant &y = m_rows[b].cells.value(column);
        return order == Qt::AscendingOrder ? lessThan(x, y) : lessThan(y, x);
    });
    QList<GridRow> sorted;
    sorted.reserve(m_rows.size());
    std::vector<int> newRowOf(m_rows.size());
    for (int i = 0; i < int(perm.size()); ++i) {
        sorted << m_rows[perm[i]];
        newRowOf[perm[i]] = i;
    }
    m_rows = std::move(sorted);
    // The persistent indexes still carry the old row numbers; each one moves to newRowOf of its
    // old row and keeps its column.
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex &index : before)
        after << createIndex(newRowOf[index.row()], index.column());
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

QString GridModel::displayText(const QVariant &value)
{
    // A date is shown in the short date form, and lessThan falls back to this same text for mixed
    // types.
    if (value.typeId() == QMetaType::QDate)
        return shortDateText(value.toDate());
    return value.toString();
}

namespace {

// Only these integer and double types count as numbers; a number held as a QString sorts as text.
bool isNumber(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return true;
    default:
        return false;
    }
}

} // namespace

bool GridModel::lessThan(const QVariant &a, const QVariant &b)
{
    // Int and double are compared as doubles, so 2 sorts before 10, where text order would put
    // "10" first.
    if (isNumber(a) && isNumber(b))
        return a.toDouble() < b.toDouble();
    if (a.typeId() == QMetaType::QDate && b.typeId() == QMetaType::QDate)
        return a.toDate() < b.toDate(); // an invalid date sorts first
    // Mixed or other types are compared by shown text, using a plain QString::compare
    // (case-sensitive). For example, 10 against "9" compares "10" with "9", so 10 comes first.
    return displayText(a).compare(displayText(b)) < 0;
}
