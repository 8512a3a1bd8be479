#include "AttendanceWindow.h"

#include "ActionGuard.h"
#include "AttendanceStore.h"
#include "ListGrid.h"
#include "ShowMsg.h"
#include "TermStore.h"

#include <QDesktopServices>
#include <QEvent>
#include <QStyledItemDelegate>
#include <QUrl>

#include <cmath>

namespace {

class CentredCells : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        option->displayAlignment = Qt::AlignCenter;
    }
};

class SharedWidths : public QObject
{
public:
    explicit SharedWidths(ListGrid *grid)
        : QObject(grid)
        , m_grid(grid)
    {
        grid->installEventFilter(this);
        apply();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_grid && event->type() == QEvent::Resize)
            apply();
        return false;
    }

private:
    void apply()
    {
        const int columns = m_grid->columnCount();
        // nearbyint rounds a half to the even neighbour.
        const int width = int(std::nearbyint(double(m_grid->width()) / (columns + 1)));
        for (int c = 0; c < columns; ++c)
            m_grid->setColumnWidth(c, width);
    }
    ListGrid *m_grid;
};

} // namespace

std::optional<SlotChoice> openingSlots(QWidget *window, Database &db)
{
    std::optional<SlotChoice> choice;
    const bool read = guarded(window, [&] {
        if (const std::optional<int> term = TermStore(db).currentTermId())
            choice = AttendanceStore(db).slotsOfTerm(*term);
    });
    if (read && !choice)
        ShowMsg(AttendanceText::noSlots(), MsgWarning, QStringLiteral("提示"), window);
    return choice;
}

void centreAndShareColumns(ListGrid *grid)
{
    grid->setItemDelegate(new CentredCells(grid));
    new SharedWidths(grid);
}

WorkbookOpener desktopWorkbookOpener()
{
    return [](const QString &path) { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); };
}
