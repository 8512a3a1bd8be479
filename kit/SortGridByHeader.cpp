/*
 * Sorts a table view when its heading row is clicked and marks the sorted heading. An event filter
 * on the header viewport turns each left-button release into grid coordinates and calls
 * SortGridByHeader. That function finds the clicked column, takes the marker off the column kept
 * in the "tag" property, sorts through the model and writes the new marker. The direction of the
 * next click is read back from the marker in the heading text.
 */
#include "kit/SortGridByHeader.h"

#include <QEvent>
#include <QHeaderView>
#include <QMouseEvent>
#include <QTableView>

namespace {

const QChar kUp(0x25B3); // △
const QChar kDown(0x25BD); // ▽

bool endsWithMarker(const QString &text)
{
    return text.endsWith(kUp) || text.endsWith(kDown);
}

QString heading(QAbstractItemModel *model, int column)
{
    return model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
}

class HeaderSortFilter : public QObject
{
public:
    explicit HeaderSortFilter(QTableView *grid)
        : QObject(grid)
        , m_grid(grid)
    { }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonRelease) {
            auto *mouse = static_cast<QMouseEvent *>(event);
            auto *source = qobject_cast<QWidget *>(watched);
            if (source && mouse->button() == Qt::LeftButton) {
                // The position is in the header viewport's coordinates; it is mapped to the grid's
                // coordinates because SortGridByHeader expects those.
                const QPoint p = source->mapTo(m_grid, mouse->position().toPoint());
                SortGridByHeader(m_grid, p.x(), p.y());
            }
        }
        // Returns false so the header still handles the release itself.
        return false;
    }

private:
    QTableView *m_grid;
};

} // namespace

void SortGridByHeader(QTableView *grid, int x, int y)
{
    if (!grid || !grid->model())
        return;
    QAbstractItemModel *model = grid->model();
    QHeaderView *header = grid->horizontalHeader();
    if (header->isHidden())
        return;
    const QRect area = header->geometry();
    // The header is a child of the grid, so its geometry is in the grid's coordinates, the same as
    // y.
    if (y < area.top() || y >= area.top() + area.height())
        return;
    // -1 when x lies past the last column.
    const int column = header->logicalIndexAt(x - area.left());
    if (column < 0)
        return;

    bool ok = false;
    // A missing or non-numeric tag leaves ok false and nothing is taken off. When the same column
    // is clicked again, its marker stays and is flipped below.
    const int previous = grid->property("tag").toString().toInt(&ok);
    if (ok && previous != column && previous >= 0 && previous < model->columnCount()) {
        // Only a marker is taken off: a window that has rebuilt its headings
        // since the last sort must not lose a real character.
        const QString old = heading(model, previous);
        if (endsWithMarker(old))
            model->setHeaderData(previous, Qt::Horizontal, old.chopped(1));
    }

    QString text = heading(model, column);
    // Example for "Name": the first click sorts descending and shows "Name△"; the second sorts
    // ascending and shows "Name▽"; the third sorts descending again and shows "Name△".
    if (text.endsWith(kUp)) {
        model->sort(column, Qt::AscendingOrder);
        text.back() = kDown;
    } else if (text.endsWith(kDown)) {
        model->sort(column, Qt::DescendingOrder);
        text.back() = kUp;
    } else {
        model->sort(column, Qt::DescendingOrder);
        text += kUp;
    }
    model->setHeaderData(column, Qt::Horizontal, text);
    grid->setProperty("tag", QString::number(column));
}

void installHeaderSort(QTableView *grid)
{
    if (!grid)
        return;
    // Built-in sorting is turned off so the view does not sort on its own when a heading is
    // clicked.
    grid->setSortingEnabled(false);
    QHeaderView *header = grid->horizontalHeader();
    header->setSortIndicatorShown(false);
    // The filter is parented to the grid, so it is deleted along with the grid.
    header->viewport()->installEventFilter(new HeaderSortFilter(grid));
}
