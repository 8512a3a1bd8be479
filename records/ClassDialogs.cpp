/*
 * Two dialogs edit classes through ClassStore. Frm_Up lists the terms after the class's own term,
 * fills the class list when the user activates a term, and on confirm promotes the old class into
 * the chosen one. Frm_T lists teacher names, preselects the class's current head teacher, and on
 * confirm stores the selection. Every store call runs inside guarded. A false result from guarded
 * ends confirm without the success message and without accepting the dialog.
 */
#include "records/ClassDialogs.h"

#include "controls/xpcmdbutton.h"
#include "foundation/Database.h"
#include "kit/ActionGuard.h"
#include "kit/FormLayout.h"
#include "kit/ShowMsg.h"
#include "records/ClassStore.h"
#include "records/ModFun.h"
#include "records/PersonStores.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QVBoxLayout>

Frm_Up::Frm_Up(Database &db, const QString &oldtermname, int oldtermid, int oldgradeid,
               const QString &oldgradename, QWidget *parent)
    : QDialog(parent)
    , m_db(db)
    , m_oldGradeId(oldgradeid)
{
    setObjectName(QStringLiteral("Frm_Up"));
    setWindowTitle(QStringLiteral("班级升班"));
    auto *layout = new QVBoxLayout(this);
    auto *grid = new QGridLayout;
    addLabeledRow(grid, 0, QStringLiteral("原班级所在的学期："),
                  makeDisplayBox(QStringLiteral("Text1"), oldtermname, this));
    addLabeledRow(grid, 1, QStringLiteral("原班级名称："),
                  makeDisplayBox(QStringLiteral("Text2"), oldgradename, this));
    m_terms = makeChooser(QStringLiteral("Combo1"), this);
    m_classes = makeChooser(QStringLiteral("Combo2"), this);
    addLabeledRow(grid, 2, QStringLiteral("要升入的学期："), m_terms);
    addLabeledRow(grid, 3, QStringLiteral("要升入的班级："), m_classes);
    layout->addLayout(grid);
    xpcmdbutton *confirmButton =
            addDialogButtons(this, layout, QStringLiteral("确  定"), QStringLiteral("取  消"));

    guarded(this, [&] {
        for (const TermRef &term : ClassStore(m_db).termsAfter(oldtermid))
            m_terms->addItem(term.name, term.id);
    });
    // Leaving no term selected keeps the class list empty until the user activates a term, because
    // activated fires only on a user's choice.
    m_terms->setCurrentIndex(-1);
    connect(m_terms, &QComboBox::activated, this, &Frm_Up::chooseTerm);
    connect(confirmButton, &xpcmdbutton::Click, this, &Frm_Up::confirm);
}

void Frm_Up::chooseTerm(int index)
{
    // The list is cleared before the index check, so classes from a previously chosen term never
    // remain, even when no term is chosen.
    m_classes->clear();
    if (index < 0)
        return;
    guarded(this, [&] { FillClassCombo(m_classes, m_db, m_terms->itemData(index).toInt()); });
}

void Frm_Up::confirm()
{
    // With no class chosen, confirm returns silently and the dialog stays open.
    if (m_classes->currentText().isEmpty() || m_classes->currentIndex() < 0)
        return;
    const int target = m_classes->currentData().toInt();
    if (!guarded(this, [&] { ClassStore(m_db).promote(m_oldGradeId, target); }))
        return;
    ShowMsg(QStringLiteral("操作成功!"), MsgInfo, QStringLiteral("OK"), this);
    accept();
}

Frm_T::Frm_T(Database &db, int gradeid, QWidget *parent)
    : QDialog(parent)
    , m_db(db)
    , m_gradeId(gradeid)
{
    setObjectName(QStringLiteral("Frm_T"));
    setWindowTitle(QStringLiteral("调整教师"));
    auto *layout = new QVBoxLayout(this);
    auto *grid = new QGridLayout;
    m_className = makeDisplayBox(QStringLiteral("Text1"), QString(), this);
    m_teachers = makeChooser(QStringLiteral("Combo1"), this);
    addLabeledRow(grid, 0, QStringLiteral("班级名称："), m_className);
    addLabeledRow(grid, 1, QStringLiteral("班主任："), m_teachers);
    layout->addLayout(grid);
    xpcmdbutton *confirmButton =
            addDialogButtons(this, layout, QStringLiteral("确 定"), QStringLiteral("取 消"));

    guarded(this, [&] {
        m_teachers->addItems(TeacherStore(m_db).names());
        // The current index is reset first, so that when findText gets no exact match and returns
        // -1, no teacher ends up selected.
        m_teachers->setCurrentIndex(-1);
        if (const std::optional<ClassRow> row = ClassStore(m_db).byId(m_gradeId)) {
            m_className->setText(row->name);
            m_teachers->setCurrentIndex(m_teachers->findText(row->headTeacher, Qt::MatchExactly));
        }
    });
    connect(confirmButton, &xpcmdbutton::Click, this, &Frm_T::confirm);
}

void Frm_T::confirm()
{
    // With no teacher selected, an empty name is passed to setHeadTeacher.
    const QString teacher = m_teachers->currentIndex() < 0 ? QString() : m_teachers->currentText();
    if (!guarded(this, [&] { ClassStore(m_db).setHeadTeacher(m_gradeId, teacher); }))
        return;
    ShowMsg(QStringLiteral("操作成功!"), MsgInfo, QStringLiteral("OK"), this);
    accept();
}
