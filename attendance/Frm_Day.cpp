/*
 * Drives the daily window. Choosing a class fills the grid with one row per student and blank slot
 * cells. search then fills those cells from one day's swipes and counts the absent students.
 * search works on the rows already in the grid, so chooseClass must run before it. Changing the
 * date clears both the grid and the class choice. exportGrid runs search first, so the exported
 * grid and the absent count are current.
 */
#include "attendance/Frm_Day.h"

#include "attendance/AttendanceGrid.h"
#include "attendance/AttendanceStore.h"
#include "kit/ActionGuard.h"
#include "kit/FormLayout.h"
#include "kit/ListGrid.h"
#include "kit/ShowMsg.h"
#include "records/PersonStores.h"
#include "settings/TermStore.h"

#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QLabel>

Frm_Day::Frm_Day(Database &db, QWidget *parent)
    : AttendanceWindow(db, QStringLiteral("Frm_Day"), parent)
{
    m_day = makeDateBox(QStringLiteral("DTPicker1"), this);
    addLabeledRow(controls(), 0, QStringLiteral("选择班级;"), m_classes);
    addLabeledRow(controls(), 0, QStringLiteral("选择日期;"), m_day, 2);
    setUp(QStringLiteral("日考勤"), 0, dayGridHeader);

    connect(m_classes, &QComboBox::activated, this, &Frm_Day::chooseClass);
    connect(m_day, &QDateEdit::dateChanged, this, [this] { changeDate(); });
}

void Frm_Day::chooseClass(int index)
{
    const std::optional<QList<StudentRecord>> students = clearAndReadClass(index);
    if (!students)
        return;
    QList<GridRow> rows;
    for (const StudentRecord &s : *students) {
        // Columns 0 to 2 hold number, name and sex, followed by one empty cell per slot. The row
        // key is the student number that search later reads.
        QVariantList cells{s.number, s.name, s.sex};
        for (int j = 0; j < m_slotCount; ++j)
            cells << QString();
        rows << GridRow{s.number, cells};
    }
    m_grid->setRows(rows);
}

void Frm_Day::changeDate()
{
    m_grid->clear();
    m_summary->clear();
    // Refilling the chooser leaves no class chosen, so a search after a date change first warns
    // about the class.
    fillClasses();
}

bool Frm_Day::search()
{
    const QString title = QStringLiteral("提示");
    if (m_classes->currentText().isEmpty()) {
        ShowMsg(AttendanceText::noClass(), MsgWarning, title, this);
        return false;
    }
    const int gradeId = m_classes->currentData().toInt();
    const QDate day = m_day->date();
    bool filled = false;
    guarded(this, [&] {
        const std::optional<Term> term = TermStore(m_db).currentTerm();
        // A missing current term is reported the same way as a day outside the term.
        if (!term || !dayInTerm(day, *term)) {
            ShowMsg(AttendanceText::dayOutsideTerm(), MsgWarning, title, this);
            m_day->setFocus();
            return;
        }
        const DaySwipes swipes = AttendanceStore(m_db).classSwipes(gradeId, day, m_slotCount);
        // The rows as shown (perhaps sorted), each by its student number.
        QList<GridRow> rows = m_grid->gridModel()->rows();
        QList<int> listed;
        // Every slot cell is overwritten, and cells past the day's swipes are blanked, so an
        // earlier search's times never linger. With 3 slots and swipes at 07:50 and 12:10, the
        // cells become 07:50, 12:10 and empty.
        for (GridRow &row : rows) {
            listed << row.key.toInt();
            const QStringList cells = swipes.cellsOf(listed.last());
            for (int j = 0; j < m_slotCount; ++j)
                row.cells[3 + j] = j < cells.size() ? cells[j] : QString();
        }
        m_grid->setRows(rows);
        // Only students listed in the grid are counted. m_absent is kept for the export note.
        m_absent = swipes.absentAmong(listed);
        m_summary->setText(AttendanceText::classSummary(rows.size(), m_absent));
        filled = true;
    });
    return filled;
}

QString Frm_Day::exportGrid()
{
    if (!search())
        return {};
    return exportShownGrid(m_classes->currentText() + QStringLiteral("日考勤"),
                           QStringLiteral("日考勤"),
                           dayWorkbookNote(m_day->date(), m_grid->rowCount(), m_absent));
}
