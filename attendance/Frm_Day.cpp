#include "attendance/Frm_Day.h"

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

Frm_Day::Frm_Day(Database &db, QWidget *parent)
    : QWidget(parent)
    , m_db(db)
    , m_openWorkbook(desktopWorkbookOpener())
{
    setObjectName(QStringLiteral("Frm_Day"));
    auto *controls = new QGridLayout;
    m_classes = makeChooser(QStringLiteral("Combo1"), this);
    m_day = makeDateBox(QStringLiteral("DTPicker1"), this);
    addLabeledRow(controls, 0, QStringLiteral("选择班级;"), m_classes);
    addLabeledRow(controls, 0, QStringLiteral("选择日期;"), m_day, 2);

    const std::optional<SlotChoice> choice = openingSlots(this, m_db);
    m_slotCount = choice ? int(choice->indexes.size()) : 0;
    m_headings = dayGridHeader(choice.value_or(SlotChoice{}));
    const AttendanceParts parts =
            layOutAttendanceWindow(this, QStringLiteral("日考勤"), controls, 0, m_headings);
    m_search = parts.search;
    m_export = parts.exportButton;
    m_grid = parts.grid;
    m_summary = parts.summary;

    fillClasses();
    for (QWidget *w : std::initializer_list<QWidget *>{m_classes, m_search, m_export})
        w->setEnabled(choice.has_value());

    connect(m_classes, &QComboBox::activated, this, &Frm_Day::chooseClass);
    connect(m_day, &QDateEdit::dateChanged, this, [this] { changeDate(); });
    connect(m_search, &xpcmdbutton::Click, this, [this] { search(); });
    connect(m_export, &xpcmdbutton::Click, this, [this] { exportDay(); });
}

void Frm_Day::fillClasses()
{
    fillCurrentClasses(this, m_classes, m_db);
}

void Frm_Day::chooseClass(int index)
{
    m_grid->clear();
    m_summary->clear();
    if (index < 0)
        return;
    const int gradeId = m_classes->itemData(index).toInt();
    guarded(this, [&] {
        QList<GridRow> rows;
        for (const StudentRecord &s : StudentStore(m_db).ofClass(gradeId)) {
            QVariantList cells{s.number, s.name, s.sex};
            for (int j = 0; j < m_slotCount; ++j)
                cells << QString();
            rows << GridRow{s.number, cells};
        }
        m_grid->setRows(rows);
    });
}

void Frm_Day::changeDate()
{
    m_grid->clear();
    m_summary->clear();
    fillClasses();
}

bool Frm_Day::search()
{
    if (m_classes->currentText().isEmpty()) {
        ShowMsg(AttendanceText::noClass(), MsgWarning, kTitle, this);
        return false;
    }
    const int gradeId = m_classes->currentData().toInt();
    const QDate day = m_day->date();
    bool filled = false;
    guarded(this, [&] {
        const std::optional<Term> term = TermStore(m_db).currentTerm();
        if (!term || !dayInTerm(day, *term)) {
            ShowMsg(AttendanceText::dayOutsideTerm(), MsgWarning, kTitle, this);
            m_day->setFocus();
            return;
        }
        const QHash<int, QStringList> swipes =
                AttendanceStore(m_db).classSwipes(gradeId, day, m_slotCount);
        // The rows as shown (perhaps sorted), each by its student number.
        QList<GridRow> rows = m_grid->gridModel()->rows();
        int absent = 0;
        for (GridRow &row : rows) {
            const auto found = swipes.constFind(row.key.toInt());
            if (found == swipes.constEnd())
                ++absent;
            const QStringList cells = found == swipes.constEnd() ? QStringList() : found.value();
            for (int j = 0; j < m_slotCount; ++j)
                row.cells[3 + j] = j < cells.size() ? cells[j] : QString();
        }
        m_grid->setRows(rows);
        m_absent = absent;
        m_summary->setText(AttendanceText::classSummary(rows.size(), absent));
        filled = true;
    });
    return filled;
}

QString Frm_Day::exportDay()
{
    if (!search())
        return {};
    return exportShownGrid(this, m_classes->currentText() + QStringLiteral("日考勤"),
                           QStringLiteral("日考勤"),
                           dayWorkbookNote(m_day->date(), m_grid->rowCount(), m_absent), m_headings,
                           m_grid, m_openWorkbook);
}
