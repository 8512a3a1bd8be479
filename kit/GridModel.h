#pragma once
#include <QAbstractTableModel>
#include <QList>
#include <QStringList>
#include <QVariant>

// One row of a list grid: the record's key (never shown, never parsed back
// from cell text), its cells as values and, where a window reads more of the
// row than its key, the record itself. A cell holding a number or a QDate
// sorts by value; a QDate is shown in the program's short date form.
struct GridRow
{
    QVariant key;
    QVariantList cells;
    QVariant record = {}; // QVariant::fromValue(the store's record)
};

// The read-only table model behind every list grid: store rows in, display
// text, the key in KeyRole and the raw value in SortRole out. Headings are
// header data (SortGridByHeader puts its marker there). sort() orders whole
// rows by one column's values, stable, and keeps the selection on its row.
class GridModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    static constexpr int KeyRole = Qt::UserRole + 1;
    static constexpr int SortRole = Qt::UserRole + 2;

    explicit GridModel(const QStringList &headings, QObject *parent = nullptr);

    // Replaces every row (a reset: the selection goes).
    void setRows(QList<GridRow> rows);
    void clear() { setRows({}); }

    const QList<GridRow> &rows() const { return m_rows; }
    QVariant key(int row) const;
    // The record of ROW (invalid outside the grid or when the row has none).
    QVariant record(int row) const;
    // The text shown in ROW, COLUMN ("" outside the grid).
    QString text(int row, int column) const;
    // Every row's shown texts, in the order shown.
    QList<QStringList> texts() const;
    // The headings as shown, sort marker included.
    QStringList headings() const { return m_headings; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant &value,
                       int role = Qt::EditRole) override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // The shown text of a cell value.
    static QString displayText(const QVariant &value);
    // Numbers as numbers, dates as dates, anything else by its shown text.
    static bool lessThan(const QVariant &a, const QVariant &b);

private:
    QStringList m_headings;
    QList<GridRow> m_rows;
};
