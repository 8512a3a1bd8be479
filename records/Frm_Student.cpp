/*
 * Builds the student window: term and class choosers, an edit area with a photo, command buttons,
 * and a sortable grid of the chosen class's students. Choosing a term refills the class chooser
 * and empties the grid. Choosing a class reloads the grid through L and enables import. Picking a
 * row stores the student's number and name in m_chosenNumber and m_chosenName, fills the edit area
 * from the database, and enables delete, modify and transfer. Those actions then work from the two
 * fields and the typed values, with database errors caught by guarded or guardAction.
 */
#include "records/Frm_Student.h"

#include "controls/xpcmdbutton.h"
#include "foundation/Database.h"
#include "kit/ActionGuard.h"
#include "kit/FormLayout.h"
#include "kit/ListGrid.h"
#include "kit/PhotoBox.h"
#include "kit/ShowMsg.h"
#include "records/ClassListExport.h"
#include "records/Frm_Ch.h"
#include "records/ModFun.h"
#include "records/PersonStores.h"
#include "records/import/Frm_Db.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDesktopServices>
#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QUrl>
#include <QVBoxLayout>

namespace {
const QString kTitle = QStringLiteral("提示");
} // namespace

Frm_Student::Frm_Student(Database &db, QWidget *parent)
    : QWidget(parent)
    , m_db(db)
    , m_openWorkbook([](const QString &path) {
        return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    })
{
    setObjectName(QStringLiteral("Frm_Student"));
    setWindowTitle(QStringLiteral("学生档案管理"));
    auto *layout = new QVBoxLayout(this);

    auto *choose = new QGridLayout;
    m_terms = makeChooser(QStringLiteral("Combo1"), this);
    m_classes = makeChooser(QStringLiteral("Combo2"), this, 140);
    addLabeledRow(choose, 0, QStringLiteral("请选择学期："), m_terms);
    addLabeledRow(choose, 0, QStringLiteral("班级："), m_classes, 2);
    choose->setColumnStretch(4, 1);
    layout->addLayout(choose);

    auto *edit = new QHBoxLayout;
    auto *grid = new QGridLayout;
    m_name = makeLineEdit(QStringLiteral("Text1"), this);
    m_sex = makeSexChooser(QStringLiteral("Combo3"), this);
    m_entered = makeDateBox(QStringLiteral("DTPicker1"), this);
    m_address = makeLineEdit(QStringLiteral("Text2"), this);
    addLabeledRow(grid, 0, QStringLiteral("姓名："), m_name);
    addLabeledRow(grid, 0, QStringLiteral("性别："), m_sex, 2);
    addLabeledRow(grid, 1, QStringLiteral("入校时间："), m_entered);
    addLabeledRow(grid, 2, QStringLiteral("家庭住址："), m_address);
    grid->addWidget(new QLabel(QStringLiteral("提示：双击列表选择学生"), this), 3, 1, 1, 3);
    m_name->setMaximumWidth(200);
    m_address->setMaximumWidth(420);
    edit->addLayout(grid);
    m_photo =
            addPhotoBox(edit, QStringLiteral("请选择照片："), QStringLiteral("选择学生照片"), this);
    layout->addLayout(edit);

    auto *buttons = new QHBoxLayout;
    m_add = addCommandButton(buttons, QStringLiteral("添加学生"), QStringLiteral("xpcmdbutton1"),
                             this, 90);
    m_delete = addCommandButton(buttons, QStringLiteral("删除学生"), QStringLiteral("xpcmdbutton2"),
                                this, 90);
    m_modify = addCommandButton(buttons, QStringLiteral("修改档案"), QStringLiteral("xpcmdbutton3"),
                                this, 90);
    m_export = addCommandButton(buttons, QStringLiteral("打印档案"), QStringLiteral("xpcmdbutton4"),
                                this, 90);
    m_transfer = addCommandButton(buttons, QStringLiteral("学生调班"),
                                  QStringLiteral("xpcmdbutton5"), this, 90);
    m_import = addCommandButton(buttons, QStringLiteral("批量数据导入"),
                                QStringLiteral("xpcmdbutton6"), this, 110);
    buttons->addStretch();
    layout->addLayout(buttons);

    // The header comes from the same helper the export uses, so grid and workbook headings match.
    m_grid = new ListGrid(QStringLiteral("MSFlexGrid1"), studentGridHeader(), this);
    m_grid->setAccessibleName(QStringLiteral("学生列表"));
    m_grid->enableHeaderSort();
    m_grid->fitColumns({10, 10, 8, 8, 5, 3});
    layout->addWidget(m_grid, 1);

    // At the start no class is chosen, so the buttons that need a picked student or a chosen class
    // stay disabled until pickStudent or chooseClass enables them.
    guarded(this, [&] { FillTermCombo(m_terms, m_db); });
    m_sex->setCurrentIndex(0);
    m_delete->setEnabled(false);
    m_modify->setEnabled(false);
    m_transfer->setEnabled(false);
    m_import->setEnabled(false);

    connect(m_terms, &QComboBox::activated, this, &Frm_Student::chooseTerm);
    connect(m_classes, &QComboBox::activated, this, &Frm_Student::chooseClass);
    connect(m_grid, &ListGrid::rowPicked, this, &Frm_Student::pickStudent);
    connect(m_add, &xpcmdbutton::Click, this, &Frm_Student::addStudent);
    connect(m_delete, &xpcmdbutton::Click, this, &Frm_Student::deleteStudent);
    connect(m_modify, &xpcmdbutton::Click, this, &Frm_Student::modifyStudent);
    connect(m_export, &xpcmdbutton::Click, this, [this] { exportList(); });
    connect(m_transfer, &xpcmdbutton::Click, this, &Frm_Student::transferStudent);
    connect(m_import, &xpcmdbutton::Click, this, &Frm_Student::importStudents);
}

int Frm_Student::chosenClassId() const
{
    // -1 means no class is chosen. Callers test for a negative value before using the id.
    return m_classes->currentIndex() < 0 ? -1 : m_classes->currentData().toInt();
}

void Frm_Student::chooseTerm(int index)
{
    // The old term's classes, list and import button are dropped before the new term is read, so a
    // failing read leaves them empty.
    m_classes->clear();
    m_import->setEnabled(false);
    m_grid->clear();
    if (index < 0)
        return;
    guarded(this, [&] { FillClassCombo(m_classes, m_db, m_terms->itemData(index).toInt()); });
    // No class is preselected, so the grid stays empty until the user chooses one.
    m_classes->setCurrentIndex(-1);
}

void Frm_Student::chooseClass(int)
{
    // Import is enabled only while a class id is chosen.
    L();
    m_import->setEnabled(chosenClassId() >= 0);
}

void Frm_Student::L()
{
    m_grid->clear();
    // readList refills the grid, then forgetPick empties the edit area so no stale pick outlives
    // the reload.
    guarded(this, [&] { readList(); });
    forgetPick();
}

void Frm_Student::forgetPick()
{
    clearEditArea();
    m_delete->setEnabled(false);
    m_modify->setEnabled(false);
}

void Frm_Student::readList()
{
    m_grid->clear();
    const int gradeId = chosenClassId();
    // With no class chosen the grid stays empty.
    if (gradeId < 0)
        return;
    const QString className = m_classes->currentText();
    QList<GridRow> rows;
    for (const StudentRecord &s : StudentStore(m_db).ofClass(gradeId))
        rows.append({s.number, studentGridValues(s, className), QVariant::fromValue(s)});
    m_grid->setRows(std::move(rows));
}

void Frm_Student::clearEditArea()
{
    m_name->clear();
    m_address->clear();
    m_photo->clearPhoto();
    // 0 marks that no student is picked. Modify, delete and transfer test for it.
    m_chosenNumber = 0;
    m_chosenName.clear();
}

void Frm_Student::pickStudent(int row)
{
    // Only the number and name are taken from the grid row. The fields shown are read fresh from
    // the database by number below.
    const std::optional<StudentRecord> picked = m_grid->record<StudentRecord>(row);
    if (!picked)
        return;
    m_chosenNumber = picked->number;
    m_chosenName = picked->name;
    m_delete->setEnabled(true);
    m_modify->setEnabled(true);
    m_transfer->setEnabled(true);
    guarded(this, [&] {
        StudentStore students(m_db);
        if (const std::optional<StudentRecord> s = students.byNumber(m_chosenNumber)) {
            m_name->setText(s->name);
            m_address->setText(s->address);
            // Any sex text other than 女 selects the first entry.
            m_sex->setCurrentIndex(s->sex == QStringLiteral("女") ? 1 : 0);
            // An invalid stored date leaves the date box at its previous value.
            if (s->entered.isValid())
                m_entered->setDate(s->entered);
        }
        showStoredPhoto(m_photo, QStringLiteral("Student"), m_chosenNumber,
                        students.photo(m_chosenNumber));
    });
}

StudentRecord Frm_Student::typedStudent(int number, int gradeId) const
{
    // Fields follow StudentRecord order: number, name, sex, class reference, entry date, address.
    // Example: typedStudent(0, 7) describes a new student of class 7, with 0 passed as the number
    // when adding.
    return StudentRecord{number,
                         m_name->text().trimmed(),
                         m_sex->currentText(),
                         GradeRef::ofClass(gradeId),
                         m_entered->date(),
                         m_address->text().trimmed()};
}

bool Frm_Student::choosePhotoFile(const QString &path)
{
    return m_photo->takeFile(path);
}

void Frm_Student::addStudent()
{
    // Unlike a blank name below, which returns silently, a missing term or class is reported and
    // the chooser is focused.
    if (m_terms->currentText().isEmpty() || m_terms->currentIndex() < 0) {
        ShowMsg(QStringLiteral("请选择学期!"), MsgWarning, kTitle, this);
        m_terms->setFocus();
        return;
    }
    if (m_classes->currentText().isEmpty() || chosenClassId() < 0) {
        ShowMsg(QStringLiteral("请选择班级!"), MsgWarning, kTitle, this);
        m_classes->setFocus();
        return;
    }
    const QString name = m_name->text().trimmed();
    if (name.isEmpty())
        return;
    const int gradeId = chosenClassId();
    guardAction(
            this,
            [&] {
                StudentStore students(m_db);
                // Names are checked within the chosen class only. On a duplicate refuseDuplicate
                // ends the action and guardAction shows 该学生已经存在!.
                if (students.nameExistsInClass(name, gradeId))
                    refuseDuplicate();
                students.add(typedStudent(0, gradeId), m_photo->chosenBytes());
                ShowMsg(QStringLiteral("添加成功!"), MsgInfo, kTitle, this);
                m_name->clear();
                m_address->clear();
                m_photo->clearPhoto();
                readList();
            },
            QStringLiteral("该学生已经存在!"));
}

void Frm_Student::modifyStudent()
{
    const QString name = m_name->text().trimmed();
    if (name.isEmpty() || m_chosenNumber == 0)
        return;
    const int gradeId = chosenClassId();
    guardAction(
            this,
            [&] {
                StudentStore students(m_db);
                // Compared with the picked student's stored name, so saving a student under its
                // own name is not a duplicate.
                if (students.nameTakenByOtherInClass(name, m_chosenName.trimmed(), gradeId))
                    refuseDuplicate();
                students.update(typedStudent(m_chosenNumber, gradeId), m_photo->replacement());
                ShowMsg(QStringLiteral("修改成功!"), MsgInfo, kTitle, this);
                readList();
                clearEditArea();
                m_modify->setEnabled(false);
            },
            QStringLiteral("该学生姓名已经存在!"));
}

void Frm_Student::deleteStudent()
{
    if (m_chosenNumber == 0) {
        ShowMsg(QStringLiteral("双击列表选择您要删除得学生档案!"), MsgWarning, kTitle, this);
        return;
    }
    // The student and its cards go together.
    guarded(this, [&] {
        StudentStore(m_db).removeWithCards(m_chosenNumber);
        readList();
        // The list reload and the clearing of the edit area happen only when the removal raised no
        // error.
        clearEditArea();
    });
}

QString Frm_Student::exportList()
{
    // An empty grid writes nothing and returns an empty path.
    if (m_grid->rowCount() < 1)
        return {};
    // The list as the user sees it, sorted or not, with the headings without
    // the sort marker.
    QString error, notice;
    const QString path =
            writeClassListWorkbook(m_classes->currentText(), studentGridHeader(),
                                   m_grid->gridModel()->texts(), QString(), &error, &notice);
    // An empty path means nothing was written, and error holds the reason.
    if (path.isEmpty()) {
        ShowMsg(QStringLiteral("导出失败：") + error, MsgStop, kTitle, this);
        return {};
    }
    if (!notice.isEmpty())
        ShowMsg(notice, MsgWarning, kTitle, this);
    // When the opener fails, the saved location is shown with native separators instead.
    if (!m_openWorkbook(path))
        ShowMsg(QStringLiteral("档案已保存到：") + QDir::toNativeSeparators(path), MsgInfo, kTitle,
                this);
    return path;
}

void Frm_Student::transferStudent()
{
    // Needs a picked student whose name is still in the edit box.
    if (m_name->text().trimmed().isEmpty() || m_chosenNumber == 0)
        return;
    // The dialog offers the classes of the current term. After Accepted, L reloads, so the moved
    // student leaves this class's list.
    Frm_Ch dialog(m_db, m_chosenName, QString::number(m_chosenNumber),
                  m_terms->currentData().toInt(), this);
    if (dialog.exec() == QDialog::Accepted)
        L();
}

void Frm_Student::importStudents()
{
    if (chosenClassId() < 0)
        return;
    // The import dialog receives the chosen class's reference in its stored form.
    Frm_Db dialog(m_db, GradeRef::ofClass(chosenClassId()).stored(), this);
    dialog.exec();
    L(); // however the import window was closed
}
