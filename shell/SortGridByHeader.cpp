/*
 * Sorts a table grid when a heading is clicked. A trailing marker character on the heading and the
 * grid's "tag" property remember the last sorted column. A filter on the header viewport turns
 * each left-button release into grid coordinates and calls SortGridByHeader. That function strips
 * the marker from the previous column, then flips or adds the marker on the clicked column and
 * sorts to match.
 */
#include "SortGridByHeader.h"

#include <QEvent>
#include <QHeaderView>
#include <QMouseEvent>
#include <QTableWidget>

namespace {

const QChar kUp(0x25B3); // △
const QChar kDown(0x25BD); // ▽

QTableWidgetItem *headingItem(QTableWidget *grid, int column)
{
    QTableWidgetItem *item = grid->horizontalHeaderItem(column);
    // Creating the item gives the marker a place to live, and its text starts as the caption the
    // header was already showing.
    if (!item) {
        // Without an item the header shows the model's default caption.
        item = new QTableWidgetItem(
                grid->model()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString());
        grid->setHorizontalHeaderItem(column, item);
    }
    return item;
}

bool endsWithMarker(const QString &text)
{
    return text.endsWith(kUp) || text.endsWith(kDown);
}

class HeaderSortFilter : public QObject
{
public:
    HeaderSortFilter(QTableWidget *grid)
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
                // The event arrives in viewport coordinates, but SortGridByHeader expects grid
                // coordinates and subtracts the header's own offset again.
                const QPoint p = source->mapTo(m_grid, mouse->position().toPoint());
                SortGridByHeader(m_grid, p.x(), p.y());
            }
        }
        // The release is never consumed, so the header's own handling still runs.
        return false;
    }

private:
    QTableWidget *m_grid;
};

} // namespace

void SortGridByHeader(QTableWidget *grid, int x, int y)
{
    if (!grid)
        return;
    QHeaderView *header = grid->horizontalHeader();
    if (header->isHidden())
        return;
    const QRect heading = header->geometry();
    if (y < heading.top() || y >= heading.top() + heading.height())
        return;
    const int column = header->logicalIndexAt(x - heading.left());
    if (column < 0)
        return;

    bool ok = false;
    // An unset or non-numeric tag makes toInt fail, so on the first sort there is no previous
    // column to clean.
    const int previous = grid->property("tag").toString().toInt(&ok);
    if (ok && previous != column && previous >= 0 && previous < grid->columnCount()) {
        // Only a marker is taken off: a window that has rebuilt its headings
        // since the last sort must not lose a real character.
        QTableWidgetItem *old = grid->horizontalHeaderItem(previous);
        if (old && endsWithMarker(old->text()))
            old->setText(old->text().chopped(1));
    }

    QTableWidgetItem *item = headingItem(grid, column);
    QString text = item->text();
    if (text.endsWith(kUp)) {
        grid->sortItems(column, Qt::AscendingOrder);
        text.back() = kDown;
    } else if (text.endsWith(kDown)) {
        grid->sortItems(column, Qt::DescendingOrder);
        text.back() = kUp;
    } else {
        // The first click on an unmarked heading sorts descending and adds the up marker. The next
        // click on the same heading sorts ascending.
        grid->sortItems(column, Qt::DescendingOrder);
        text += kUp;
    }
    item->setText(text);
    grid->setProperty("tag", QString::number(column));
}

void installHeaderSort(QTableWidget *grid)
{
    if (!grid)
        return;
    grid->setSortingEnabled(false);
    QHeaderView *header = grid->horizontalHeader();
    header->setSortIndicatorShown(false);
    header->viewport()->installEventFilter(new HeaderSortFilter(grid));
}
