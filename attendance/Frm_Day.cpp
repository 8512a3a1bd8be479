#include "Frm_Day.h"

#include "ActionGuard.h"
#include "AttendanceGrid.h"
#include "AttendanceStore.h"
#include "DateText.h"
#include "FormLayout.h"
#include "ListGrid.h"
#include "ModFun.h"
#include "PersonStores.h"
#include "ShowMsg.h"
#include "TermStore.h"
#include "xpcmdbutton.h"

#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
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
    setWindowTitle(QStringLiteral("日考勤"));
    auto *outer = new QVBoxLayout(this);
    auto *frame = new QGroupBox(QStringLiteral("日考勤"), this);
    frame->setObjectName(QStringLiteral("Frame1"));
    outer->addWidget(frame);
    auto *layout = new QVBoxLayout(frame);

    auto *controls = new QGridLayout;
    m_classes = makeChooser(QStringLiteral("Combo1"), this);
    m_day = makeDateBox(QStringLiteral("DTPicker1"), this);
    addLabeledRow(controls, 0, QStringLiteral("选择班级;"), m_classes);
    addLabeledRow(controls, 0, QStringLiteral("选择日期;"), m_day, 2);
    auto *buttons = new QHBoxLayout;
    m_search = addCommandButton(buttons, QStringLiteral("检 索"), QStringLiteral("xpcmdbutton1"),
                                this);
    m_export =
            addCommandButton(buttons, QStringLiteral("导出"), QStringLiteral("xpcmdbutton2"), this);
    controls->addLayout(buttons, 0, 4);
    controls->setColumnStretch(5, 1);
    layout->addLayout(controls);

    const std::optional<SlotChoice> choice = openingSlots(this, m_db);
    m_slotCount = choice ? int(choice->indexes.size()) : 0;
    m_headings = dayGridHeader(choice.value_or(SlotChoice{}));
    m_grid = new ListGrid(QStringLiteral("MSFlexGrid1"), m_headings, this);
    m_grid->setAccessibleName(QStringLiteral("日考勤"));
    m_grid->enableHeaderSort();
    centreAndShareColumns(m_grid);
    layout->addWidget(m_grid, 1);
    m_summary = new QLabel(this);
    m_summary->setObjectName(QStringLiteral("Label3"));
    layout->addWidget(m_summary);

    fillClasses();
    if (!choice) {
        m_classes->setEnabled(false);
        m_search->setEnabled(false);
        m_export->setEnabled(false);
    }

    connect(m_classes, &QComboBox::activated, this, &Frm_Day::chooseClass);
    connect(m_day, &QDateEdit::dateChanged, this, [this] { changeDate(); });
    connect(m_search, &xpcmdbutton::Click, this, [this] { search(); });
    connect(m_export, &xpcmdbutton::Click, this, [this] { exportDay(); });
}

void Frm_Day::fillClasses()
{
    m_classes->clear();
    guarded(this, [&] {
        if (const std::optional<int> term = TermStore(m_db).currentTermId())
            FillClassCombo(m_classes, m_db, *term);
    });
    m_classes->setCurrentIndex(-1);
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
    QString error;
    const QString path = writeAttendanceWorkbook(
            m_classes->currentText() + QStringLiteral("日考勤"), QStringLiteral("日考勤"),
            dayWorkbookNote(m_day->date(), m_grid->rowCount(), m_absent), m_headings,
            m_grid->gridModel()->texts(), QString(), &error);
    if (path.isEmpty()) {
        ShowMsg(QStringLiteral("导出失败：") + error, MsgStop, kTitle, this);
        return {};
    }
    m_openWorkbook(path);
    return path;
}
