#include "attendance/AttendanceWindow.h"

#include "attendance/AttendanceGrid.h"
#include "attendance/AttendanceStore.h"
#include "controls/xpcmdbutton.h"
#include "kit/ActionGuard.h"
#include "kit/Choosers.h"
#include "kit/FormLayout.h"
#include "kit/ListGrid.h"
#include "kit/ShowMsg.h"
#include "records/ClassStore.h"
#include "settings/TermStore.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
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

AttendanceParts layOutAttendanceWindow(QWidget *window, const QString &caption,
                                       QGridLayout *controls, int buttonRow,
                                       const QStringList &headings)
{
    window->setWindowTitle(caption);
    auto *outer = new QVBoxLayout(window);
    auto *frame = new QGroupBox(caption, window);
    frame->setObjectName(QStringLiteral("Frame1"));
    outer->addWidget(frame);
    auto *layout = new QVBoxLayout(frame);

    AttendanceParts parts{};
    auto *buttons = new QHBoxLayout;
    parts.search = addCommandButton(buttons, QStringLiteral("检 索"),
                                    QStringLiteral("xpcmdbutton1"), window);
    parts.exportButton = addCommandButton(buttons, QStringLiteral("导出"),
                                          QStringLiteral("xpcmdbutton2"), window);
    controls->addLayout(buttons, buttonRow, 4);
    controls->setColumnStretch(5, 1);
    layout->addLayout(controls);

    parts.grid = new ListGrid(QStringLiteral("MSFlexGrid1"), headings, window);
    parts.grid->setAccessibleName(caption);
    parts.grid->enableHeaderSort();
    centreAndShareColumns(parts.grid);
    layout->addWidget(parts.grid, 1);
    parts.summary = new QLabel(window);
    parts.summary->setObjectName(QStringLiteral("Label3"));
    layout->addWidget(parts.summary);
    return parts;
}

void fillCurrentClasses(QWidget *window, QComboBox *classes, Database &db)
{
    classes->clear();
    guarded(window, [&] {
        if (const std::optional<int> term = TermStore(db).currentTermId())
            fillChooser(classes, ClassStore(db).ofTerm(*term));
    });
    classes->setCurrentIndex(-1);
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

QString exportShownGrid(QWidget *window, const QString &title, const QString &sheetName,
                        const QString &note, const QStringList &headings, const ListGrid *grid,
                        const WorkbookOpener &opener)
{
    QString error;
    const QString path = writeAttendanceWorkbook(title, sheetName, note, headings,
                                                 grid->gridModel()->texts(), QString(), &error);
    if (path.isEmpty()) {
        ShowMsg(QStringLiteral("导出失败：") + error, MsgStop, QStringLiteral("提示"), window);
        return {};
    }
    opener(path);
    return path;
}
