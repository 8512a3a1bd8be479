/*
 * Builds the class window and wires its buttons to ClassStore and two child dialogs. Choosing a
 * term loads its classes into the grid, and each row carries its ClassRow so the buttons read the
 * selected class back without another query. Delete and graduate ask for confirmation first.
 * Promote and the head-teacher change open Frm_Up and Frm_T, and the list reloads only when that
 * dialog is accepted. Database errors are caught by guarded or guardAction, which report them.
 */
#include "records/Frm_Grade.h"

#include "controls/xpcmdbutton.h"
#include "foundation/Database.h"
#include "kit/ActionGuard.h"
#include "kit/FormLayout.h"
#include "kit/ListGrid.h"
#include "kit/ShowMsg.h"
#include "records/ClassDialogs.h"
#include "records/ClassStore.h"
#include "records/ModFun.h"
#include "records/PersonStores.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

Frm_Grade::Frm_Grade(Database &db, QWidget *parent)
    : QWidget(parent)
    , m_db(db)
{
    setObjectName(QStringLiteral("Frm_Grade"));
    setWindowTitle(QStringLiteral("班级管理"));
    auto *layout = new QVBoxLayout(this);

    auto *top = new QGridLayout;
    m_terms = makeChooser(QStringLiteral("Combo1"), this);
    addLabeledRow(top, 0, QStringLiteral("选择学期："), m_terms);
    top->setColumnStretch(2, 1);
    layout->addLayout(top);

    layout->addWidget(new QLabel(QStringLiteral("新增班级"), this));
    auto *addRow = new QHBoxLayout;
    auto *addGrid = new QGridLayout;
    m_name = makeLineEdit(QStringLiteral("Text1"), this);
    m_name->setMinimumWidth(140);
    m_teachers = makeChooser(QStringLiteral("Combo2"), this, 120);
    addLabeledRow(addGrid, 0, QStringLiteral("班级名称："), m_name);
    // Same grid row 0, starting at column 2, so the head-teacher chooser sits beside the name box.
    addLabeledRow(addGrid, 0, QStringLiteral("班主任："), m_teachers, 2);
    addRow->addLayout(addGrid);
    xpcmdbutton *add =
            addCommandButton(addRow, QStringLiteral("新增"), QStringLiteral("xpcmdbutton1"), this);
    addRow->addStretch();
    layout->addLayout(addRow);

    auto *listLabel = new QLabel(QStringLiteral("班级列表"), this);
    layout->addWidget(listLabel);
    m_grid = new ListGrid(QStringLiteral("MSFlexGrid1"),
                          {QStringLiteral("班级编号"), QStringLiteral("班级名称"),
                           QStringLiteral("班主任"), QStringLiteral("所属学期")},
                          this);
    listLabel->setBuddy(m_grid);
    m_grid->fitColumns({8, 4, 4, 3});
    layout->addWidget(m_grid, 1);

    auto *buttons = new QHBoxLayout;
    xpcmdbutton *remove = addCommandButton(buttons, QStringLiteral("删除班级"),
                                           QStringLiteral("xpcmdbutton2"), this, 90);
    xpcmdbutton *promote = addCommandButton(buttons, QStringLiteral("班级升班"),
                                            QStringLiteral("xpcmdbutton3"), this, 90);
    xpcmdbutton *graduate = addCommandButton(buttons, QStringLiteral("班级毕业"),
                                             QStringLiteral("xpcmdbutton4"), this, 90);
    xpcmdbutton *teacher = addCommandButton(buttons, QStringLiteral("教师调整"),
                                            QStringLiteral("xpcmdbutton5"), this, 90);
    buttons->addStretch();
    layout->addLayout(buttons);

    // The head-teacher chooser gets every teacher name from TeacherStore. It is filled once, here.
    guarded(this, [&] {
        FillTermCombo(m_terms, m_db);
        m_teachers->addItems(TeacherStore(m_db).names());
    });

    // activated fires only on a user choice, so the grid stays empty until a term is picked.
    connect(m_terms, &QComboBox::activated, this, &Frm_Grade::LoadDb);
    connect(add, &xpcmdbutton::Click, this, &Frm_Grade::addClass);
    connect(remove, &xpcmdbutton::Click, this, &Frm_Grade::deleteClass);
    connect(promote, &xpcmdbutton::Click, this, &Frm_Grade::promoteClass);
    connect(graduate, &xpcmdbutton::Click, this, &Frm_Grade::graduateClass);
    connect(teacher, &xpcmdbutton::Click, this, &Frm_Grade::changeHeadTeacher);
}

void Frm_Grade::loadClasses()
{
    // Cleared first, so that with no term chosen the grid is left empty rather than showing the
    // previous term's classes.
    m_grid->clear();
    if (m_terms->currentIndex() < 0)
        return;
    const QString termName = m_terms->currentText();
    QList<GridRow> rows;
    for (const ClassRow &c : ClassStore(m_db).ofTerm(m_terms->currentData().toInt()))
        rows.append({c.id, {c.id, c.name, c.headTeacher, termName}, QVariant::fromValue(c)});
    m_grid->setRows(std::move(rows));
}

void Frm_Grade::LoadDb()
{
    guarded(this, [&] { loadClasses(); });
}

void Frm_Grade::addClass()
{
    const QString name = m_name->text().trimmed();
    // With a blank name, no term or no head teacher, nothing happens and no message is shown.
    if (name.isEmpty() || m_terms->currentText().isEmpty() || m_terms->currentIndex() < 0 ||
        m_teachers->currentText().isEmpty())
        return;
    const int termId = m_terms->currentData().toInt();
    const ActionOutcome outcome = guardAction(
            this,
            [&] {
                ClassStore classes(m_db);
                // refuseDuplicate ends the action before add. guardAction then shows the duplicate
                // text passed below and returns Duplicate.
                if (classes.nameExistsInTerm(termId, name))
                    refuseDuplicate();
                classes.add(name, m_teachers->currentText(), termId);
                ShowMsg(QStringLiteral("添加成功"), MsgInfo, QStringLiteral("提示"), this);
                m_name->setFocus();
                m_name->clear();
                loadClasses();
            },
            QStringLiteral("班级已经存在,不要重复添加!"));
    // On a duplicate the typed name is cleared so the user can retype it. On success the action
    // has already cleared it.
    if (outcome == ActionOutcome::Duplicate) {
        m_name->setFocus();
        m_name->clear();
    }
}

std::optional<ClassRow> Frm_Grade::selectedClass() const
{
    const std::optional<int> row = m_grid->selectedRow();
    return row ? m_grid->record<ClassRow>(*row) : std::nullopt;
}

std::optional<ClassRow> Frm_Grade::confirmedClass(const QString &before, const QString &after)
{
    std::optional<ClassRow> chosen = selectedClass();
    // Example: deleting class 三班 asks "你确定删除班级:三班吗?". With no selection, or any answer but Yes,
    // the result is nullopt.
    if (chosen &&
        ShowMsg(before + chosen->name + after, MsgYesNoWarning, QStringLiteral("提示"), this) !=
                MsgYes)
        chosen.reset();
    return chosen;
}

void Frm_Grade::deleteClass()
{
    const std::optional<ClassRow> chosen =
            confirmedClass(QStringLiteral("你确定删除班级:"), QStringLiteral("吗?"));
    if (!chosen)
        return;
    guarded(this, [&] {
        // The reload sits inside the guard, so the grid is not refreshed when the delete fails.
        ClassStore(m_db).remove(chosen->id);
        loadClasses();
    });
}

void Frm_Grade::graduateClass()
{
    const std::optional<ClassRow> chosen =
            confirmedClass(QStringLiteral("你确定班级:"), QStringLiteral("的学生毕业吗?"));
    if (!chosen)
        return;
    // Stamps today's date. Success is shown only when guarded caught no error, and the list is not
    // reloaded because the grade rows are unchanged.
    if (guarded(this, [&] { ClassStore(m_db).graduate(chosen->id, QDate::currentDate()); }))
        ShowMsg(QStringLiteral("操作成功!"), MsgInfo, QStringLiteral("提示"), this);
}

void Frm_Grade::promoteClass()
{
    // There is no confirmation here. Frm_Up gets the current term's name and id plus the class id
    // and name.
    const std::optional<ClassRow> chosen = selectedClass();
    if (!chosen)
        return;
    Frm_Up dialog(m_db, m_terms->currentText(), m_terms->currentData().toInt(), chosen->id,
                  chosen->name, this);
    if (dialog.exec() == QDialog::Accepted)
        LoadDb();
}

void Frm_Grade::changeHeadTeacher()
{
    const std::optional<ClassRow> chosen = selectedClass();
    if (!chosen)
        return;
    Frm_T dialog(m_db, chosen->id, this);
    if (dialog.exec() == QDialog::Accepted)
        LoadDb();
}
