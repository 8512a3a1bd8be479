#include "Frm_Grade.h"

#include "ClassDialogs.h"
#include "ClassStore.h"
#include "Database.h"
#include "DbErrorReport.h"
#include "FormLayout.h"
#include "ModFun.h"
#include "PersonStores.h"
#include "ShowMsg.h"
#include "xpcmdbutton.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QVBoxLayout>

Frm_Grade::Frm_Grade(Database &db, QWidget *parent)
    : QWidget(parent)
    , m_db(db)
{
    setObjectName(QStringLiteral("Frm_Grade"));
    setWindowTitle(QStringLiteral("班级管理"));
    auto *layout = new QVBoxLayout(this);

    auto *top = new QGridLayout;
    m_terms = new QComboBox(this);
    m_terms->setObjectName(QStringLiteral("Combo1"));
    m_terms->setMinimumWidth(160);
    addLabeledRow(top, 0, QStringLiteral("选择学期："), m_terms);
    top->setColumnStretch(2, 1);
    layout->addLayout(top);

    layout->addWidget(new QLabel(QStringLiteral("新增班级"), this));
    auto *addRow = new QHBoxLayout;
    auto *addGrid = new QGridLayout;
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("Text1"));
    m_teachers = new QComboBox(this);
    m_teachers->setObjectName(QStringLiteral("Combo2"));
    m_teachers->setMinimumWidth(120);
    addLabeledRow(addGrid, 0, QStringLiteral("班级名称："), m_name);
    addLabeledRow(addGrid, 0, QStringLiteral("班主任："), m_teachers, 2);
    addRow->addLayout(addGrid);
    xpcmdbutton *add =
            addCommandButton(addRow, QStringLiteral("新增"), QStringLiteral("xpcmdbutton1"), this);
    addRow->addStretch();
    layout->addLayout(addRow);

    auto *listLabel = new QLabel(QStringLiteral("班级列表"), this);
    layout->addWidget(listLabel);
    m_grid = new QTableWidget(this);
    m_grid->setObjectName(QStringLiteral("MSFlexGrid1"));
    listLabel->setBuddy(m_grid);
    setupListGrid(m_grid,
                  {QStringLiteral("班级编号"), QStringLiteral("班级名称"), QStringLiteral("班主任"),
                   QStringLiteral("所属学期")});
    fitGridColumns(m_grid, {8, 4, 4, 3});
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

    FillTermCombo(m_terms, m_db);
    guardDb(this, [&] { m_teachers->addItems(TeacherStore(m_db).names()); });

    connect(m_terms, &QComboBox::activated, this, &Frm_Grade::LoadDb);
    connect(add, &xpcmdbutton::Click, this, &Frm_Grade::addClass);
    connect(remove, &xpcmdbutton::Click, this, &Frm_Grade::deleteClass);
    connect(promote, &xpcmdbutton::Click, this, &Frm_Grade::promoteClass);
    connect(graduate, &xpcmdbutton::Click, this, &Frm_Grade::graduateClass);
    connect(teacher, &xpcmdbutton::Click, this, &Frm_Grade::changeHeadTeacher);
}

void Frm_Grade::LoadDb()
{
    m_grid->setRowCount(0);
    if (m_terms->currentIndex() < 0)
        return;
    const int termId = m_terms->currentData().toInt();
    const QString termName = m_terms->currentText();
    guardDb(this, [&] {
        const QList<ClassRow> rows = ClassStore(m_db).ofTerm(termId);
        m_grid->setRowCount(rows.size());
        for (int i = 0; i < rows.size(); ++i) {
            setGridCell(m_grid, i, 0, QString::number(rows[i].id));
            setGridCell(m_grid, i, 1, rows[i].name);
            setGridCell(m_grid, i, 2, rows[i].headTeacher);
            setGridCell(m_grid, i, 3, termName);
        }
    });
}

void Frm_Grade::addClass()
{
    const QString name = m_name->text().trimmed();
    if (name.isEmpty() || m_terms->currentText().isEmpty() || m_terms->currentIndex() < 0 ||
        m_teachers->currentText().isEmpty())
        return;
    const int termId = m_terms->currentData().toInt();
    const QString duplicate = QStringLiteral("班级已经存在,不要重复添加!");
    try {
        ClassStore classes(m_db);
        if (classes.nameExistsInTerm(termId, name)) {
            ShowMsg(duplicate, MsgWarning, QStringLiteral("提示"), this);
            m_name->setFocus();
            m_name->clear();
            return;
        }
        classes.add(name, m_teachers->currentText(), termId);
    } catch (const DbError &error) {
        reportDbErrorOrDuplicate(error, duplicate, this);
        return;
    }
    ShowMsg(QStringLiteral("添加成功"), MsgInfo, QStringLiteral("提示"), this);
    m_name->setFocus();
    m_name->clear();
    LoadDb();
}

bool Frm_Grade::currentClass(int *id, QString *name) const
{
    if (m_grid->rowCount() < 1)
        return false;
    const int row = m_grid->currentRow() >= 0 ? m_grid->currentRow() : 0;
    const QString number = gridText(m_grid, row, 0);
    if (number.isEmpty())
        return false;
    *id = number.toInt();
    *name = gridText(m_grid, row, 1);
    return true;
}

void Frm_Grade::deleteClass()
{
    int id = 0;
    QString name;
    if (!currentClass(&id, &name))
        return;
    if (ShowMsg(QStringLiteral("你确定删除班级:") + name + QStringLiteral("吗?"), MsgYesNoWarning,
                QStringLiteral("提示"), this) != MsgYes)
        return;
    guardDb(this, [&] { ClassStore(m_db).remove(id); });
    LoadDb();
}

void Frm_Grade::graduateClass()
{
    int id = 0;
    QString name;
    if (!currentClass(&id, &name))
        return;
    if (ShowMsg(QStringLiteral("你确定班级:") + name + QStringLiteral("的学生毕业吗?"),
                MsgYesNoWarning, QStringLiteral("提示"), this) != MsgYes)
        return;
    if (guardDb(this, [&] { ClassStore(m_db).graduate(id, QDate::currentDate()); }))
        ShowMsg(QStringLiteral("操作成功!"), MsgInfo, QStringLiteral("提示"), this);
}

void Frm_Grade::promoteClass()
{
    int id = 0;
    QString name;
    if (!currentClass(&id, &name))
        return;
    Frm_Up dialog(m_db, m_terms->currentText(), m_terms->currentData().toInt(), id, name, this);
    if (dialog.exec() == QDialog::Accepted)
        LoadDb();
}

void Frm_Grade::changeHeadTeacher()
{
    int id = 0;
    QString name;
    if (!currentClass(&id, &name))
        return;
    Frm_T dialog(m_db, id, this);
    if (dialog.exec() == QDialog::Accepted)
        LoadDb();
}
