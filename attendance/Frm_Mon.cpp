/*
 * Drives the monthly window. Choosing a class fills the student chooser. search lists the chosen
 * student's days from the first date to the last, one row per calendar day with that day's swipes
 * under the slot columns, and counts the days without any swipe. A change of class or student
 * empties the grid, while editing the dates does not. exportGrid runs search first, so the
 * workbook and its note match the shown range.
 */
#include "attendance/Frm_Mon.h"

#include "attendance/AttendanceGrid.h"
#include "attendance/AttendanceStore.h"
#include "kit/ActionGuard.h"
#include "kit/FormLayout.h"
#include "kit/ListGrid.h"
#include "kit/ShowMsg.h"
#include "records/PersonStores.h"

#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QLabel>

Frm_Mon::Frm_Mon(Database &db, QWidget *parent)
    : AttendanceWindow(db, QStringLiteral("Frm_Mon"), parent)
{
    m_students = makeChooser(QStringLiteral("Combo2"), this, 120);
    addLabeledRow(controls(), 0, QStringLiteral("选择班级:"), m_classes);
    addLabeledRow(controls(), 0, QStringLiteral("选择学生:"), m_students, 2);
    // The range: the first day of this month up to today.
    m_first = makeDateBox(QStringLiteral("DTPicker1"), this);
    // Day 1 of the month and year the box currently shows.
    m_first->setDate(QDate(m_first->date().year(), m_first->date().month(), 1));
    m_last = makeDateBox(QStringLiteral("DTPicker2"), this);
    m_last->setAccessibleName(QStringLiteral("时间段结束"));
    addLabeledRow(controls(), 1, QStringLiteral("时间段:"), m_first);
    controls()->addWidget(new QLabel(QStringLiteral("---"), this), 1, 2, Qt::AlignCenter);
    controls()->addWidget(m_last, 1, 3);
    setUp(QStringLiteral("月考勤"), 1, monthGridHeader);

    connect(m_classes, &QComboBox::activated, this, &Frm_Mon::chooseClass);
    connect(m_students, &QComboBox::activated, this, &Frm_Mon::chooseStudent);
}

void Frm_Mon::chooseClass(int index)
{
    // The student chooser is emptied before the read, so a failed read or no class choice leaves
    // no stale students.
    m_students->clear();
    const std::optional<QList<StudentRecord>> students = clearAndReadClass(index);
    if (!students)
        return;
    for (const StudentRecord &s : *students)
        m_students->addItem(s.name, s.number);
    // No student is preselected, so search returns false until one is chosen.
    m_students->setCurrentIndex(-1);
}

void Frm_Mon::chooseStudent(int)
{
    m_grid->clear();
    m_summary->clear();
}

bool Frm_Mon::search()
{
    const QDate first = m_first->date();
    const QDate last = m_last->date();
    // The range is checked before the student, so a bad range is reported even when no student is
    // chosen. Equal dates give a single row.
    if (first > last) {
        ShowMsg(AttendanceText::badRange(), MsgWarning, QStringLiteral("提示"), this);
        return false;
    }
    // With no student chosen, search returns false without a message, so exportGrid writes
    // nothing.
    if (m_students->currentText().isEmpty())
        return false;
    const int studentNo = m_students->currentData().toInt();
    const QString name = m_students->currentText();
    return guarded(this, [&] {
        const QList<DayCells> days =
                AttendanceStore(m_db).studentDays(studentNo, first, last, m_slotCount);
        QList<GridRow> rows;
        rows.reserve(days.size());
        for (const DayCells &d : days) {
            // Each row is keyed by its date. A range from the 1st to the 31st gives 31 rows, and
            // days without swipes have all slot cells empty.
            QVariantList cells{d.day, name};
            for (int j = 0; j < m_slotCount; ++j)
                cells << (j < d.times.size() ? d.times[j] : QString());
            rows << GridRow{d.day, cells};
        }
        m_grid->setRows(rows);
        // Kept for the export note.
        m_daysWithout = daysWithoutSwipe(days);
        m_summary->setText(AttendanceText::rangeSummary(days.size(), m_daysWithout));
    });
}

QString Frm_Mon::exportGrid()
{
    if (!search())
        return {};
    return exportShownGrid(
            m_students->currentText() + QStringLiteral("月考勤"), QStringLiteral("月考勤"),
            monthWorkbookNote(m_first->date(), m_last->date(), m_grid->rowCount(), m_daysWithout));
}
