/*
 * Builds the frame shared by the two attendance windows and the helpers their searches and exports
 * call. The constructor creates only the class chooser, the control grid and the default workbook
 * opener. A subclass adds its choosers to controls() and must then call setUp. setUp reads the
 * current term's slots, lays out the buttons, grid and summary line, and wires the buttons to the
 * subclass's search and exportGrid. The slot count read there sizes every row the subclasses
 * build. Database reads run inside guarded, and a failing read leaves the result unset.
 */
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
#include "records/PersonStores.h"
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

// Centres the text of every grid cell. The base class fills the option first, so the alignment set
// afterwards overrides whatever alignment it chose.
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

// Every column (grid width) / (columns + 1) wide, rounded half to even, kept
// so when the grid is resized.
class SharedWidths : public QObject
{
public:
    // The grid is the parent, so this object is destroyed with the grid. The filter is installed
    // before the first apply, so later resizes keep the widths in step.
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
        // Widths are recomputed only for Resize events of the watched grid. Returning false lets
        // the grid still handle the resize itself.
        if (watched == m_grid && event->type() == QEvent::Resize)
            apply();
        return false;
    }

private:
    void apply()
    {
        // Dividing by columns + 1 leaves about one column's width unused. A grid 700 wide with 6
        // columns gets 700 / 7 = 100 per column, 600 in all. A grid 650 wide with 3 columns gives
        // 162.5, which is set as 162.
        const int columns = m_grid->columnCount();
        // nearbyint rounds a half to the even neighbour.
        const int width = int(std::nearbyint(double(m_grid->width()) / (columns + 1)));
        for (int c = 0; c < columns; ++c)
            m_grid->setColumnWidth(c, width);
    }
    ListGrid *m_grid;
};

} // namespace

// m_controls has no parent yet; setUp adds it to the frame's layout. The default opener hands the
// written file to the desktop, and setWorkbookOpener can replace it.
AttendanceWindow::AttendanceWindow(Database &db, const QString &objectName, QWidget *parent)
    : QWidget(parent)
    , m_db(db)
    , m_classes(makeChooser(QStringLiteral("Combo1"), this))
    , m_controls(new QGridLayout)
    , m_openWorkbook(
              [](const QString &path) { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); })
{
    setObjectName(objectName);
}

std::optional<SlotChoice> AttendanceWindow::readSlots()
{
    std::optional<SlotChoice> choice;
    const bool read = guarded(this, [&] {
        if (const std::optional<int> term = TermStore(m_db).currentTermId())
            choice = AttendanceStore(m_db).slotsOfTerm(*term);
    });
    // The warning appears only when the read completed but found no current term or no slot row
    // for it. A failed read returns nullopt without this box.
    if (read && !choice)
        ShowMsg(AttendanceText::noSlots(), MsgWarning, QStringLiteral("提示"), this);
    return choice;
}

void AttendanceWindow::setUp(const QString &caption, int buttonRow,
                             QStringList (*header)(const SlotChoice &))
{
    const std::optional<SlotChoice> choice = readSlots();
    // Without slots the count is 0 and the header is built from an empty SlotChoice. The grid then
    // gets its fixed headings but no slot columns.
    m_slotCount = choice ? int(choice->indexes.size()) : 0;
    m_headings = header(choice.value_or(SlotChoice{}));

    setWindowTitle(caption);
    auto *outer = new QVBoxLayout(this);
    auto *frame = new QGroupBox(caption, this);
    frame->setObjectName(QStringLiteral("Frame1"));
    outer->addWidget(frame);
    auto *layout = new QVBoxLayout(frame);

    auto *buttons = new QHBoxLayout;
    m_search = addCommandButton(buttons, QStringLiteral("检 索"), QStringLiteral("xpcmdbutton1"),
                                this);
    m_export =
            addCommandButton(buttons, QStringLiteral("导出"), QStringLiteral("xpcmdbutton2"), this);
    // The buttons go in column 4 of BUTTONROW. The stretch on column 5 keeps the choosers and
    // buttons packed to the left.
    m_controls->addLayout(buttons, buttonRow, 4);
    m_controls->setColumnStretch(5, 1);
    layout->addLayout(m_controls);

    m_grid = new ListGrid(QStringLiteral("MSFlexGrid1"), m_headings, this);
    m_grid->setAccessibleName(caption);
    m_grid->enableHeaderSort();
    m_grid->setItemDelegate(new CentredCells(m_grid));
    // Owned by the grid through its parent, so it needs no variable.
    new SharedWidths(m_grid);
    layout->addWidget(m_grid, 1);
    m_summary = new QLabel(this);
    m_summary->setObjectName(QStringLiteral("Label3"));
    layout->addWidget(m_summary);

    fillClasses();
    // Without slots the class chooser and both buttons stay disabled, so search and exportGrid
    // cannot be started from the window.
    for (QWidget *w : std::initializer_list<QWidget *>{m_classes, m_search, m_export})
        w->setEnabled(choice.has_value());
    connect(m_search, &xpcmdbutton::Click, this, [this] { search(); });
    connect(m_export, &xpcmdbutton::Click, this, [this] { exportGrid(); });
}

void AttendanceWindow::fillClasses()
{
    m_classes->clear();
    guarded(this, [&] {
        if (const std::optional<int> term = TermStore(m_db).currentTermId())
            fillChooser(m_classes, ClassStore(m_db).ofTerm(*term));
    });
    // Index -1 leaves currentText empty, and Frm_Day::search treats that as no class chosen.
    m_classes->setCurrentIndex(-1);
}

std::optional<QList<StudentRecord>> AttendanceWindow::clearAndReadClass(int index)
{
    // The grid and summary are cleared before the index check, so choosing nothing still empties
    // the previous results.
    m_grid->clear();
    m_summary->clear();
    if (index < 0)
        return std::nullopt;
    const int gradeId = m_classes->itemData(index).toInt();
    std::optional<QList<StudentRecord>> students;
    guarded(this, [&] { students = StudentStore(m_db).ofClass(gradeId); });
    return students;
}

QString AttendanceWindow::exportShownGrid(const QString &title, const QString &sheetName,
                                          const QString &note)
{
    QString error;
    // The model's texts are taken in their displayed order, so a header sort carries into the
    // workbook. An empty path signals failure, and ERROR then holds the reason.
    const QString path = writeAttendanceWorkbook(title, sheetName, note, m_headings,
                                                 m_grid->gridModel()->texts(), QString(), &error);
    if (path.isEmpty()) {
        ShowMsg(QStringLiteral("导出失败：") + error, MsgStop, QStringLiteral("提示"), this);
        return {};
    }
    m_openWorkbook(path);
    return path;
}
