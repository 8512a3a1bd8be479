#include "Frm_Teacher.h"

#include "Database.h"
#include "DbErrorReport.h"
#include "FormLayout.h"
#include "ModFun.h"
#include "PersonStores.h"
#include "ShowMsg.h"
#include "SortGridByHeader.h"
#include "xpcmdbutton.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {
const QString kTitle = QStringLiteral("提示");
}

Frm_Teacher::Frm_Teacher(Database &db, QWidget *parent)
    : QWidget(parent)
    , m_db(db)
{
    setObjectName(QStringLiteral("Frm_Teacher"));
    setWindowTitle(QStringLiteral("教师档案管理"));
    auto *layout = new QVBoxLayout(this);

    auto *edit = new QHBoxLayout;
    auto *grid = new QGridLayout;
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("Text1"));
    m_sex = new QComboBox(this);
    m_sex->setObjectName(QStringLiteral("Combo1"));
    m_sex->addItems({QStringLiteral("男"), QStringLiteral("女")});
    m_title = new QLineEdit(this);
    m_title->setObjectName(QStringLiteral("Text2"));
    m_tel = new QLineEdit(this);
    m_tel->setObjectName(QStringLiteral("Text3"));
    addLabeledRow(grid, 0, QStringLiteral("教师姓名："), m_name);
    addLabeledRow(grid, 1, QStringLiteral("教师性别："), m_sex);
    addLabeledRow(grid, 2, QStringLiteral("教师职称："), m_title);
    addLabeledRow(grid, 3, QStringLiteral("联系方式："), m_tel);
    for (QLineEdit *box : {m_name, m_title, m_tel})
        box->setMaximumWidth(260);
    edit->addLayout(grid);
    auto *photoGrid = new QGridLayout;
    m_photo = new PhotoBox(QStringLiteral("选择教师形象照片"), this);
    m_photo->setObjectName(QStringLiteral("Image1"));
    addLabeledRow(photoGrid, 0, QStringLiteral("教师形象："), m_photo);
    edit->addLayout(photoGrid);
    edit->addStretch();
    layout->addLayout(edit);

    auto *buttons = new QHBoxLayout;
    m_add = addCommandButton(buttons, QStringLiteral("添  加"), QStringLiteral("xpcmdbutton1"),
                             this);
    m_modify = addCommandButton(buttons, QStringLiteral("修  改"), QStringLiteral("xpcmdbutton2"),
                                this);
    m_delete = addCommandButton(buttons, QStringLiteral("删  除"), QStringLiteral("xpcmdbutton3"),
                                this);
    buttons->addSpacing(20);
    buttons->addWidget(new QLabel(QStringLiteral("双击教师列表进行修改,删除操作"), this));
    buttons->addStretch();
    layout->addLayout(buttons);

    m_grid = new QTableWidget(this);
    m_grid->setObjectName(QStringLiteral("MSFlexGrid1"));
    m_grid->setAccessibleName(QStringLiteral("教师列表"));
    setupListGrid(m_grid,
                  {QStringLiteral("教师编号"), QStringLiteral("教师姓名"), QStringLiteral("性别"),
                   QStringLiteral("联系方式"), QStringLiteral("职称")});
    installHeaderSort(m_grid);
    fitGridColumns(m_grid, {8, 5, 5, 5, 5});
    layout->addWidget(m_grid, 1);

    m_sex->setCurrentIndex(1);
    loadList();

    connect(m_grid, &QTableWidget::cellDoubleClicked, this,
            [this](int row, int) { pickTeacher(row); });
    connect(m_add, &xpcmdbutton::Click, this, &Frm_Teacher::addTeacher);
    connect(m_modify, &xpcmdbutton::Click, this, &Frm_Teacher::modifyTeacher);
    connect(m_delete, &xpcmdbutton::Click, this, &Frm_Teacher::deleteTeacher);
}

void Frm_Teacher::loadList()
{
    m_grid->setRowCount(0);
    guardDb(this, [&] {
        const QList<TeacherRecord> teachers = TeacherStore(m_db).all();
        m_grid->setSortingEnabled(false);
        m_grid->setRowCount(teachers.size());
        for (int i = 0; i < teachers.size(); ++i) {
            const TeacherRecord &t = teachers[i];
            setGridCell(m_grid, i, 0, QString::number(t.number));
            setGridCell(m_grid, i, 1, t.name);
            setGridCell(m_grid, i, 2, t.sex);
            setGridCell(m_grid, i, 3, t.tel);
            setGridCell(m_grid, i, 4, t.title);
        }
    });
}

void Frm_Teacher::clearEditArea()
{
    m_chosenName.clear();
    m_chosenNumber.clear();
    m_name->clear();
    m_title->clear();
    m_tel->clear();
    m_photo->clearPhoto();
}

void Frm_Teacher::pickTeacher(int row)
{
    if (row < 0 || row >= m_grid->rowCount())
        return;
    m_chosenNumber = gridText(m_grid, row, 0);
    m_chosenName = gridText(m_grid, row, 1);
    if (m_chosenNumber.isEmpty())
        return;
    m_modify->setEnabled(true);
    m_delete->setEnabled(true);
    const int number = m_chosenNumber.toInt();
    guardDb(this, [&] {
        TeacherStore teachers(m_db);
        if (const std::optional<TeacherRecord> t = teachers.byNumber(number)) {
            m_name->setText(t->name);
            m_title->setText(t->title);
            m_tel->setText(t->tel);
            m_sex->setCurrentIndex(t->sex == QStringLiteral("女") ? 1 : 0);
        }
        // A teacher who heads a class, in any term, cannot be deleted.
        if (teachers.headsAClass(m_chosenName.trimmed()))
            m_delete->setEnabled(false);
        const QByteArray photo = teachers.photo(number);
        writePhotoCopy(QStringLiteral("Teacher"), number, photo);
        m_photo->showPhoto(photo);
    });
}

bool Frm_Teacher::choosePhotoFile(const QString &path)
{
    return m_photo->takeFile(path);
}

void Frm_Teacher::addTeacher()
{
    const QString name = m_name->text().trimmed();
    if (name.isEmpty())
        return;
    const QString duplicate = QStringLiteral("教师姓名已经存在!");
    try {
        TeacherStore teachers(m_db);
        if (teachers.nameExists(name)) {
            ShowMsg(duplicate, MsgWarning, kTitle, this);
            return;
        }
        teachers.add(TeacherRecord{0, name, m_sex->currentText(), m_tel->text().trimmed(),
                                   m_title->text().trimmed()},
                     m_photo->chosenBytes());
    } catch (const DbError &error) {
        reportDbErrorOrDuplicate(error, duplicate, this);
        return;
    }
    ShowMsg(QStringLiteral("添加成功!"), MsgInfo, kTitle, this);
    clearEditArea();
    loadList();
}

void Frm_Teacher::modifyTeacher()
{
    const QString name = m_name->text().trimmed();
    if (m_chosenNumber.isEmpty() || name.isEmpty())
        return;
    const QString duplicate = QStringLiteral("教师姓名已经存在!");
    try {
        TeacherStore teachers(m_db);
        if (teachers.nameTakenByOther(name, m_chosenName.trimmed())) {
            ShowMsg(duplicate, MsgWarning, kTitle, this);
            return;
        }
        const std::optional<QByteArray> photo = m_photo->hasChosenFile()
                ? std::optional<QByteArray>(m_photo->chosenBytes())
                : std::nullopt;
        teachers.update(TeacherRecord{m_chosenNumber.toInt(), name, m_sex->currentText(),
                                      m_tel->text().trimmed(), m_title->text().trimmed()},
                        photo);
    } catch (const DbError &error) {
        reportDbErrorOrDuplicate(error, duplicate, this);
        return;
    }
    ShowMsg(QStringLiteral("修改成功!"), MsgInfo, kTitle, this);
    clearEditArea();
    m_modify->setEnabled(false);
    loadList();
}

void Frm_Teacher::deleteTeacher()
{
    if (m_grid->rowCount() < 1 || m_chosenNumber.isEmpty())
        return;
    if (ShowMsg(QStringLiteral("您确定删除：") + m_name->text() + QStringLiteral("教师的档案吗?"),
                MsgYesNoWarning, kTitle, this) != MsgYes)
        return;
    const bool ok = guardDb(this, [&] {
        TeacherStore teachers(m_db);
        // Another workstation may have made the teacher head of a class meanwhile.
        if (teachers.headsAClass(m_chosenName.trimmed())) {
            ShowMsg(QStringLiteral("该教师是班主任，不能删除!"), MsgWarning, kTitle, this);
            return;
        }
        teachers.remove(m_chosenNumber.toInt());
        ShowMsg(QStringLiteral("操作成功!"), MsgInfo, kTitle, this);
    });
    if (!ok)
        return;
    clearEditArea();
    m_delete->setEnabled(false);
    loadList();
}
