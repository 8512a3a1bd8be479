/*
 * Shows the student's name and a chooser of the classes of term termid. On OK it moves the student
 * to the chosen class through StudentStore::transfer. The chooser starts with no selection, so OK
 * does nothing until a class is picked. The dialog is accepted only when guarded caught no error
 * from the transfer.
 */
#include "records/Frm_Ch.h"

#include "controls/xpcmdbutton.h"
#include "foundation/Database.h"
#include "kit/ActionGuard.h"
#include "kit/FormLayout.h"
#include "kit/ShowMsg.h"
#include "records/ModFun.h"
#include "records/PersonStores.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QVBoxLayout>

Frm_Ch::Frm_Ch(Database &db, const QString &studentName, const QString &studentNo, int termid,
               QWidget *parent)
    : QDialog(parent)
    , m_db(db)
    , m_name(studentName)
    , m_number(studentNo)
{
    setObjectName(QStringLiteral("Frm_Ch"));
    setWindowTitle(QStringLiteral("学生调班"));
    auto *layout = new QVBoxLayout(this);
    auto *grid = new QGridLayout;
    m_classes = makeChooser(QStringLiteral("Combo1"), this);
    addLabeledRow(grid, 0, QStringLiteral("学生姓名："),
                  makeDisplayBox(QStringLiteral("Text1"), studentName, this));
    addLabeledRow(grid, 1, QStringLiteral("选择班级："), m_classes);
    layout->addLayout(grid);
    xpcmdbutton *ok =
            addDialogButtons(this, layout, QStringLiteral("确定"), QStringLiteral("取消"));

    guarded(this, [&] { FillClassCombo(m_classes, m_db, termid); });
    // Clears whatever item filling selected, so no class is chosen by default.
    m_classes->setCurrentIndex(-1);
    connect(ok, &xpcmdbutton::Click, this, &Frm_Ch::confirm);
}

void Frm_Ch::confirm()
{
    if (m_classes->currentIndex() < 0)
        return;
    // The combo item's data holds the target class id.
    const int target = m_classes->currentData().toInt();
    // Student and card move together or not at all.
    if (!guarded(this, [&] { StudentStore(m_db).transfer(m_number.toInt(), target); }))
        return;
    ShowMsg(QStringLiteral("操作成功!"), MsgInfo, QStringLiteral("OK"), this);
    accept();
}
