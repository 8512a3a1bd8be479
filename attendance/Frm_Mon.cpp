#include "attendance/Frm_Mon.h"

#include "attendance/AttendanceGrid.h"
#include "attendance/AttendanceStore.h"
#include "controls/xpcmdbutton.h"
#include "foundation/DateText.h"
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
#include <QVBoxLayout>

namespace {
const QString kTitle = QStringLiteral("提示");
} // namespace

Frm_Mon::Frm_Mon(Database &db, QWidget *parent)
    : QWidget(parent)
    , m_db(db)
    , m_openWorkbook(desktopWorkbookOpener())
{
    setObjectName(QStringLiteral("Frm_Mon"));
    auto *controls = new QGridLayout;
    m_classes = makeChooser(QStringLiteral("Combo1"), this);
    m_students = makeChooser(QStringLiteral("Combo2"), this, 120);
    addLabeledRow(controls, 0, QStringLiteral("选择班级:"), m_classes);
    addLabeledRow(controls, 0, QStringLiteral("选择学生:"), m_students, 2);
    // The range: the first day of this month up to today.
    m_first = makeDateBox(QStringLiteral("DTPicker1"), this);
    m_first->setDate(QDate(m_first->date().year(), m_first->date().month(), 1));
    m_last = makeDateBox(QStringLiteral("DTPicker2"), this);
    m_last->setAccessibleName(QStringLiteral("时间段结束"));
    addLabeledRow(controls, 1, QStringLiteral("时间段:"), m_first);
    controls->addWidget(new QLabel(QStringLiteral("---"), this), 1, 2, Qt::AlignCenter);
    controls->addWidget(m_last, 1, 3);

    const std::optional<SlotChoice> choice = openingSlots(this, m_db);
    m_slotCount = choice ? int(choice->indexes.size()) : 0;
    m_headings = monthGridHeader(choice.value_or(SlotChoice{}));
    const AttendanceParts parts =
            layOutAttendanceWindow(this, QStringLiteral("月考勤"), controls, 1, m_headings);
    m_search = parts.search;
    m_export = parts.exportButton;
    m_grid = parts.grid;
    m_summary = parts.summary;

    fillCurrentClasses(this, m_classes, m_db);
    for (QWidget *w : std::initializer_list<QWidget *>{m_classes, m_search, m_export})
        w->setEnabled(choice.has_value());

    connect(m_classes, &QComboBox::activated, this, &Frm_Mon::chooseClass);
    connect(m_students, &QComboBox::activated, this, &Frm_Mon::chooseStudent);
    connect(m_search, &xpcmdbutton::Click, this, [this] { search(); });
    connect(m_export, &xpcmdbutton::Click, this, [this] { exportRange(); });
}

void Frm_Mon::chooseClass(int index)
{
    m_students->clear();
    m_grid->clear();
    m_summary->clear();
    if (index < 0)
        return;
    const int gradeId = m_classes->itemData(index).toInt();
    guarded(this, [&] {
        for (const StudentRecord &s : StudentStore(m_db).ofClass(gradeId))
            m_students->addItem(s.name, s.number);
    });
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
    if (first > last) {
        ShowMsg(AttendanceText::badRange(), MsgWarning, kTitle, this);
        return false;
    }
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
            QVariantList cells{d.day, name};
            for (int j = 0; j < m_slotCount; ++j)
                cells << (j < d.times.size() ? d.times[j] : QString());
            rows << GridRow{d.day, cells};
        }
        m_grid->setRows(rows);
        m_daysWithout = daysWithoutSwipe(days);
        m_summary->setText(AttendanceText::rangeSummary(days.size(), m_daysWithout));
    });
}

QString Frm_Mon::exportRange()
{
    if (!search())
        return {};
    return exportShownGrid(
            this, m_students->currentText() + QStringLiteral("月考勤"), QStringLiteral("月考勤"),
            monthWorkbookNote(m_first->date(), m_last->date(), m_grid->rowCount(), m_daysWithout),
            m_headings, m_grid, m_openWorkbook);
}
