#pragma once
#include "kit/GridModel.h"

#include <QTableView>

#include <optional>
#include <utility>

// A list grid: a read-only table view over its own GridModel, one heading
// row (headings centred, cells left-aligned), whole rows selected one at a
// time. Handlers act on the selected row (selectedRow/selectedKey), never on
// the view's current index, which Qt moves to the first row on focus
// without the user choosing it. A row is picked by a double-click or by
// Enter or Space on the selected row (rowPicked).
class ListGrid : public QTableView
{
    Q_OBJECT
public:
    ListGrid(const QString &objectName, const QStringList &headings, QWidget *parent = nullptr);

    GridModel *gridModel() const { return m_model; }
    void setRows(QList<GridRow> rows) { m_model->setRows(std::move(rows)); }
    void clear() { m_model->clear(); }
    int rowCount() const { return m_model->rowCount(); }
    int columnCount() const { return m_model->columnCount(); }
    QString text(int row, int column) const { return m_model->text(row, column); }
    QVariant key(int row) const { return m_model->key(row); }
    // The record of ROW when it holds a T.
    template<typename T>
    std::optional<T> record(int row) const
    {
        const QVariant value = m_model->record(row);
        if (value.metaType() != QMetaType::fromType<T>())
            return std::nullopt;
        return value.value<T>();
    }

    // The row the user selected, if any.
    std::optional<int> selectedRow() const;
    // Its key (invalid when nothing is selected).
    QVariant selectedKey() const;
    // Selects ROW as a click would (nothing for a row outside the grid).
    void selectRow(int row);

    // Column widths as fractions of the grid's width (1/8 is 8), truncated;
    // kept so whenever the grid is resized.
    void fitColumns(const QList<int> &divisors);
    // Heading clicks sort the grid through SortGridByHeader.
    void enableHeaderSort();

signals:
    void rowPicked(int row);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void applyColumnWidths();

    GridModel *m_model;
    QList<int> m_divisors;
};
