/*
 * Builds the teacher window: an edit area with a photo, add, modify and delete buttons, and a
 * sortable grid of all teachers. Picking a row stores the teacher's number and name, refreshes the
 * edit area from the database, and enables modify and delete. Delete is disabled again when the
 * teacher heads a class. Add, modify and delete work from the typed fields and the picked number,
 * then clear the edit area and reload the grid. Database errors are caught by guarded or
 * guardAction.
 */
#include "records/Frm_Teacher.h"

#include "controls/xpcmdbutton.h"
#include "foundation/Database.h"
#include "kit/ActionGuard.h"
#include "kit/FormLayout.h"
#include "kit/ListGrid.h"
#include "kit/PhotoBox.h"
#include "kit/ShowMsg.h"
#include "records/ModFun.h"
#include "records/PersonStores.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {
const QString kTitle = QStringLiteral("提示");
// Shown by both add and modify, the two places that check teacher names.
const QString kDuplicate = QStringLiteral("教师姓名已经存在!");
} // namespace

Frm_Teacher::Frm_Teacher(Database &db, QWidget *parent)
    : QWidget(parent)
    , m_db(db)
{
    setObjectName(QStringLiteral("Frm_Teacher"));
    setWindowTitle(QStringLiteral("教师档案管理"));
    auto *layout = new QVBoxLayout(this);

    auto *edit = new QHBoxLayout;
    auto *grid = new QGridLayout;
    m_name = makeLineEdit(QStringLiteral("Text1"), this);
    m_sex = makeSexChooser(QStringLiteral("Combo1"), this);
    m_title = makeLineEdit(QStringLiteral("Text2"), this);
    m_tel = makeLineEdit(QStringLiteral("Text3"), this);
    addLabeledRow(grid, 0, QStringLiteral("教师姓名："), m_name);
    addLabeledRow(grid, 1, QStringLiteral("教师性别："), m_sex);
    addLabeledRow(grid, 2, QStringLiteral("教师职称："), m_title);
    addLabeledRow(grid, 3, QStringLiteral("联系方式："), m_tel);
    for (QLineEdit *box : {m_name, m_title, m_tel})
        box->setMaximumWidth(260);
    edit->addLayout(grid);
    m_photo = addPhotoBox(edit, QStringLiteral("教师形象："), QStringLiteral("选择教师形象照片"),
                          this);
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

    m_grid = new ListGrid(QStringLiteral("MSFlexGrid1"),
                          {QStringLiteral("教师编号"), QStringLiteral("教师姓名"),
                           QStringLiteral("性别"), QStringLiteral("联系方式"),
                           QStringLiteral("职称")},
                          this);
    m_grid->setAccessibleName(QStringLiteral("教师列表"));
    m_grid->enableHeaderSort();
    m_grid->fitColumns({8, 5, 5, 5, 5});
    layout->addWidget(m_grid, 1);

    // Index 1 is the entry pickTeacher selects for 女.
    m_sex->setCurrentIndex(1);
    // The list loads at once, since teachers are not split by term or class.
    loadList();

    connect(m_grid, &ListGrid::rowPicked, this, &Frm_Teacher::pickTeacher);
    connect(m_add, &xpcmdbutton::Click, this, &Frm_Teacher::addTeacher);
    connect(m_modify, &xpcmdbutton::Click, this, &Frm_Teacher::modifyTeacher);
    connect(m_delete, &xpcmdbutton::Click, this, &Frm_Teacher::deleteTeacher);
}

void Frm_Teacher::readList()
{
    m_grid->clear();
    QList<GridRow> rows;
    for (const TeacherRecord &t : TeacherStore(m_db).all())
        rows.append({t.number, {t.number, t.name, t.sex, t.tel, t.title}, QVariant::fromValue(t)});
    m_grid->setRows(std::move(rows));
}

void Frm_Teacher::loadList()
{
    guarded(this, [&] { readList(); });
}

void Frm_Teacher::clearEditArea()
{
    m_chosenName.clear();
    // 0 marks that no teacher is picked. Modify and delete return at once while it holds.
    m_chosenNumber = 0;
    m_name->clear();
    m_title->clear();
    m_tel->clear();
    m_photo->clearPhoto();
}

void Frm_Teacher::pickTeacher(int row)
{
    // Only the number and name come from the grid row. The shown fields are read again by number.
    const std::optional<TeacherRecord> picked = m_grid->record<TeacherRecord>(row);
    if (!picked)
        return;
    m_chosenNumber = picked->number;
    m_chosenName = picked->name;
    m_modify->setEnabled(true);
    m_delete->setEnabled(true);
    guarded(this, [&] {
        TeacherStore teachers(m_db);
        if (const std::optional<TeacherRecord> t = teachers.byNumber(m_chosenNumber)) {
            m_name->setText(t->name);
            m_title->setText(t->title);
            m_tel->setText(t->tel);
            // Any sex text other than 女 selects the first entry.
            m_sex->setCurrentIndex(t->sex == QStringLiteral("女") ? 1 : 0);
        }
        // A teacher who heads a class, in any term, cannot be deleted.
        if (teachers.headsAClass(m_chosenName.trimmed()))
            m_delete->setEnabled(false);
        showStoredPhoto(m_photo, QStringLiteral("Teacher"), m_chosenNumber,
                        teachers.photo(m_chosenNumber));
    });
}

TeacherRecord Frm_Teacher::typedTeacher(int number) const
{
    // Fields follow TeacherRecord order: number, name, sex, contact, title. Number 0 is passed for
    // a new teacher.
    return TeacherRecord{number, m_name->text().trimmed(), m_sex->currentText(),
                         m_tel->text().trimmed(), m_title->text().trimmed()};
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
    guardAction(
            this,
            [&] {
                TeacherStore teachers(m_db);
                // The name is checked against all teachers. On a duplicate refuseDuplicate ends
                // the action and guardAction shows kDuplicate.
                if (teachers.nameExists(name))
                    refuseDuplicate();
                teachers.add(typedTeacher(0), m_photo->chosenBytes());
                ShowMsg(QStringLiteral("添加成功!"), MsgInfo, kTitle, this);
                clearEditArea();
                readList();
            },
            kDuplicate);
}

void Frm_Teacher::modifyTeacher()
{
    const QString name = m_name->text().trimmed();
    if (m_chosenNumber == 0 || name.isEmpty())
        return;
    guardAction(
            this,
            [&] {
                TeacherStore teachers(m_db);
                // Compared with the picked teacher's stored name, so saving a teacher under its
                // own name passes.
                if (teachers.nameTakenByOther(name, m_chosenName.trimmed()))
                    refuseDuplicate();
                teachers.update(typedTeacher(m_chosenNumber), m_photo->replacement());
                ShowMsg(QStringLiteral("修改成功!"), MsgInfo, kTitle, this);
                clearEditArea();
                m_modify->setEnabled(false);
                readList();
            },
            kDuplicate);
}

void Frm_Teacher::deleteTeacher()
{
    // Needs a non-empty grid and a picked teacher. The question names whatever is in the name box
    // at the time.
    if (m_grid->rowCount() < 1 || m_chosenNumber == 0)
        return;
    if (ShowMsg(QStringLiteral("您确定删除：") + m_name->text() + QStringLiteral("教师的档案吗?"),
                MsgYesNoWarning, kTitle, this) != MsgYes)
        return;
    guarded(this, [&] {
        TeacherStore teachers(m_db);
        // Another workstation may have made the teacher head of a class meanwhile.
        if (teachers.headsAClass(m_chosenName.trimmed())) {
            ShowMsg(QStringLiteral("该教师是班主任，不能删除!"), MsgWarning, kTitle, this);
            // Returns from the lambda only, so the pick and the edit area stay as they were.
            return;
        }
        teachers.remove(m_chosenNumber);
        ShowMsg(QStringLiteral("操作成功!"), MsgInfo, kTitle, this);
        clearEditArea();
        // Delete stays disabled until another teacher is picked.
        m_delete->setEnabled(false);
        readList();
    });
}
