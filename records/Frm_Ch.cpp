#include "Frm_Ch.h"

#include "Database.h"
#include "DbErrorReport.h"
#include "FormLayout.h"
#include "ModFun.h"
#include "PersonStores.h"
#include "ShowMsg.h"
#include "xpcmdbutton.h"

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
    auto *nameBox = new QLineEdit(studentName, this);
    nameBox->setObjectName(QStringLiteral("Text1"));
    nameBox->setReadOnly(true);
    m_classes = new QComboBox(this);
    m_classes->setObjectName(QStringLiteral("Combo1"));
    m_classes->setMinimumWidth(160);
    addLabeledRow(grid, 0, QStringLiteral("学生姓名："), nameBox);
    addLabeledRow(grid, 1, QStringLiteral("选择班级："), m_classes);
    layout->addLayout(grid);
    auto *row = new QHBoxLayout;
    row->addStretch();
    xpcmdbutton *ok =
            addCommandButton(row, QStringLiteral("确定"), QStringLiteral("xpcmdbutton1"), this);
    xpcmdbutton *cancel =
            addCommandButton(row, QStringLiteral("取消"), QStringLiteral("xpcmdbutton2"), this);
    row->addStretch();
    layout->addLayout(row);

    FillClassCombo(m_classes, m_db, termid);
    m_classes->setCurrentIndex(-1);
    connect(ok, &xpcmdbutton::Click, this, &Frm_Ch::confirm);
    connect(cancel, &xpcmdbutton::Click, this, &QDialog::reject);
}

void Frm_Ch::confirm()
{
    if (m_classes->currentIndex() < 0)
        return;
    const int target = m_classes->currentData().toInt();
    // Student and card move together or not at all.
    if (!guardDb(this, [&] { StudentStore(m_db).transfer(m_number.toInt(), target); }))
        return;
    ShowMsg(QStringLiteral("操作成功!"), MsgInfo, QStringLiteral("OK"), this);
    accept();
}
