/*
 * Drives the records windows and their dialogs (class, teacher, student, promotion, head teacher
 * and transfer) against each backend, finding child widgets by object name. Buttons are pressed
 * through xpcmdbutton::press, and combo choices go through choose, which also fires the activated
 * signal a user would cause. Message boxes are captured by MessageRecorder, whose answers queue
 * must be filled before a press that asks a question. Results are checked both in the grids and
 * directly in the database. The failure tests take one table away around each action with
 * stopBoxesWhileTableGone and expect exactly one stop box and unchanged data. Separate tests save
 * screenshots and check that photo copies never write through a link.
 */
#include "controls/xpcmdbutton.h"
#include "foundation/AppPaths.h"
#include "kit/ListGrid.h"
#include "records/ClassDialogs.h"
#include "records/ClassStore.h"
#include "records/Frm_Ch.h"
#include "records/Frm_Grade.h"
#include "records/Frm_Student.h"
#include "records/Frm_Teacher.h"
#include "records/ModFun.h"
#include "records/PersonStores.h"
#include "settings/TermStore.h"
#include "tests/support/FailingDatabase.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestFiles.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// The smallest GIF there is (Qt reads GIF but cannot write it).
const QByteArray kGif(
        "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00!\xf9\x04\x01\x00\x00\x00\x00"
        ",\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02D\x01\x00;",
        43);

using testsupport::imageBytes;
using testsupport::writeFile;

// setCurrentIndex alone does not emit activated, so the signal is emitted by hand to run the slots
// bound to a user's choice. ASSERT_GE returns only from this helper, and the calling test carries
// on.
void choose(QComboBox *combo, const QString &text)
{
    const int i = combo->findText(text);
    ASSERT_GE(i, 0) << text.toStdString();
    combo->setCurrentIndex(i);
    emit combo->activated(i);
}

// Reads the displayed text of column c from every row, top to bottom.
QStringList column(ListGrid *grid, int c)
{
    QStringList texts;
    for (int r = 0; r < grid->rowCount(); ++r)
        texts << grid->text(r, c);
    return texts;
}

// Runs ACT on the next modal dialog of type T once it shows.
template<typename T>
void onNextDialog(std::function<void(T *)> act)
{
    // The zero-delay timer fires once an event loop runs, and the modal dialog's own loop is such
    // a loop. So this must be called before the press that opens the dialog, and it acts on the
    // first visible top-level widget of type T.
    QTimer::singleShot(0, [act] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (auto *dialog = qobject_cast<T *>(w); dialog && dialog->isVisible()) {
                act(dialog);
                return;
            }
        }
        ADD_FAILURE() << "no dialog shown";
    });
}

// The program folder points at a temporary directory, so photo copies and exported workbooks land
// there. Teacher, Student and excel are created up front. SetUp also adds two terms, with ids 1
// and 2, and two teachers.
class RecordWindows : public BackendTest
{
protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        AppPaths::setProgramFolder(home.path());
        QDir(home.path()).mkpath("Teacher");
        QDir(home.path()).mkpath("Student");
        QDir(home.path()).mkpath("excel");
        TermStore(*db).add("2025秋", QDate(2025, 9, 1), QDate(2026, 1, 20));
        TermStore(*db).add("2026春", QDate(2026, 2, 20), QDate(2026, 7, 10));
        TeacherStore(*db).add(TeacherRecord{0, "王老师", "女", "13800000000", "一级"}, {});
        TeacherStore(*db).add(TeacherRecord{0, "李老师", "男", "", "二级"}, {});
    }
    template<typename T>
    static T *child(QWidget *w, const char *name)
    {
        // A missing widget records a failure, and the helper then returns null.
        T *c = w->findChild<T *>(QString::fromLatin1(name));
        EXPECT_TRUE(c) << name;
        return c;
    }
    static void press(QWidget *w, const char *button) { child<xpcmdbutton>(w, button)->press(); }
    // Looks a class id up by name and term, which identify one class.
    int classId(const QString &name, int term)
    {
        return db
                ->scalar("t", "select grade_id from grade where grade_name=? and term_id=?",
                         {name, term})
                .toInt();
    }

    QTemporaryDir home;
    // Records every message box the windows show, and answers yes/no questions from its answers
    // queue.
    MessageRecorder shown;
};

TEST_P(RecordWindows, ClassWindowAddsListsAndGuardsButtons)
{
    Frm_Grade w(*db);
    auto *grid = child<ListGrid>(&w, "MSFlexGrid1");
    // With no term chosen, pressing delete and graduate shows no message at all.
    press(&w, "xpcmdbutton2"); // no term chosen: buttons do nothing
    press(&w, "xpcmdbutton4");
    EXPECT_TRUE(shown.messages.isEmpty());
    // The term combo lists the newest term first but starts with no selection.
    EXPECT_EQ(child<QComboBox>(&w, "Combo1")->currentIndex(), -1);
    EXPECT_EQ(child<QComboBox>(&w, "Combo1")->itemText(0), QStringLiteral("2026春"))
            << "newest term first";

    choose(child<QComboBox>(&w, "Combo1"), "2025秋");
    // The leading and trailing spaces are trimmed before storing, and the quote is kept.
    child<QLineEdit>(&w, "Text1")->setText("  一(1)班'甲 ");
    choose(child<QComboBox>(&w, "Combo2"), "王老师");
    press(&w, "xpcmdbutton1");
    EXPECT_EQ(shown.lastText(), QStringLiteral("添加成功"));
    EXPECT_EQ(column(grid, 1), QStringList{"一(1)班'甲"});
    EXPECT_EQ(column(grid, 2), QStringList{"王老师"});
    EXPECT_EQ(column(grid, 3), QStringList{"2025秋"});

    // Adding the same name again in the same term is refused, and the text box is cleared.
    child<QLineEdit>(&w, "Text1")->setText("一(1)班'甲");
    press(&w, "xpcmdbutton1");
    EXPECT_EQ(shown.lastText(), QStringLiteral("班级已经存在,不要重复添加!"));
    EXPECT_TRUE(child<QLineEdit>(&w, "Text1")->text().isEmpty());

    choose(child<QComboBox>(&w, "Combo1"), "2026春");
    child<QLineEdit>(&w, "Text1")->setText("一(1)班");
    press(&w, "xpcmdbutton1");
    EXPECT_EQ(shown.lastText(), QStringLiteral("添加成功")) << "the same name in another term";
    // The grid lists only the chosen term's classes, so after switching to 2026春 it has one row.
    EXPECT_EQ(grid->rowCount(), 1);
}

TEST_P(RecordWindows, ClassWindowDeletesAndGraduates)
{
    ClassStore(*db).add("三班", "王老师", 1);
    ClassStore(*db).add("四班", "李老师", 1);
    const int three = classId("三班", 1);
    StudentStore(*db).add(
            StudentRecord{0, "甲", "男", GradeRef::ofClass(three), QDate(2025, 9, 1), ""}, {});
    Frm_Grade w(*db);
    auto *grid = child<ListGrid>(&w, "MSFlexGrid1");
    choose(child<QComboBox>(&w, "Combo1"), "2025秋");
    // The current row is not a choice: with nothing selected nothing happens.
    grid->setFocus();
    // The current index is set, but the selection is then cleared. Actions need a selected row, so
    // all four buttons must stay silent.
    grid->setCurrentIndex(grid->model()->index(0, 0));
    grid->selectionModel()->clearSelection();
    for (const char *button : {"xpcmdbutton2", "xpcmdbutton3", "xpcmdbutton4", "xpcmdbutton5"})
        press(&w, button);
    EXPECT_TRUE(shown.messages.isEmpty());
    grid->selectRow(0);

    // The first graduation question is answered No, which leaves the student in place. The second
    // is answered Yes.
    shown.answers << MsgNo;
    press(&w, "xpcmdbutton4");
    EXPECT_EQ(shown.lastText(), QStringLiteral("你确定班级:三班的学生毕业吗?"));
    EXPECT_EQ(shown.lastStyle(), MsgYesNoWarning);
    EXPECT_EQ(StudentStore(*db).ofClass(three).size(), 1);
    shown.answers << MsgYes;
    press(&w, "xpcmdbutton4");
    EXPECT_EQ(shown.lastText(), QStringLiteral("操作成功!"));
    EXPECT_TRUE(StudentStore(*db).ofClass(three).isEmpty());
    // Graduation empties the class list but keeps the class itself in the grid.
    EXPECT_EQ(grid->rowCount(), 2) << "the class stays listed";

    grid->selectRow(1);
    shown.answers << MsgYes;
    // The delete question is answered Yes, and afterwards only 三班 is listed.
    press(&w, "xpcmdbutton2");
    EXPECT_EQ(shown.messages[shown.messages.size() - 1].text,
              QStringLiteral("你确定删除班级:四班吗?"));
    EXPECT_EQ(column(grid, 1), QStringList{"三班"});
}

TEST_P(RecordWindows, HeadTeacherDialogPreselectsAndStoresEmptyWhenNothingChosen)
{
    ClassStore(*db).add("一班", "李老师", 1);
    const int c = classId("一班", 1);
    {
        // The dialog preselects the class's current head teacher and shows the class name
        // read-only. Choosing 王老师 and confirming stores that name.
        Frm_T dialog(*db, c);
        auto *teachers = child<QComboBox>(&dialog, "Combo1");
        EXPECT_EQ(teachers->currentText(), QStringLiteral("李老师"));
        EXPECT_EQ(child<QLineEdit>(&dialog, "Text1")->text(), QStringLiteral("一班"));
        teachers->setCurrentIndex(teachers->findText("王老师"));
        press(&dialog, "xpcmdbutton1");
        EXPECT_EQ(shown.lastText(), QStringLiteral("操作成功!"));
        EXPECT_EQ(shown.messages.last().title, QStringLiteral("OK"));
        EXPECT_EQ(ClassStore(*db).byId(c)->headTeacher, QStringLiteral("王老师"));
    }
    {
        Frm_T dialog(*db, c);
        // With no teacher selected, confirming stores an empty head teacher.
        child<QComboBox>(&dialog, "Combo1")->setCurrentIndex(-1);
        press(&dialog, "xpcmdbutton1");
        EXPECT_EQ(ClassStore(*db).byId(c)->headTeacher, QString());
    }
    // The stored head teacher is now empty, which no teacher's name matches, so nothing is
    // preselected.
    Frm_T none(*db, c);
    EXPECT_EQ(child<QComboBox>(&none, "Combo1")->currentIndex(), -1) << "no teacher of that name";
}

TEST_P(RecordWindows, PromotionDialogOffersLaterTermsAndMovesTheClass)
{
    ClassStore(*db).add("一班", "", 1);
    ClassStore(*db).add("二年级一班", "", 2);
    const int from = classId("一班", 1);
    const int to = classId("二年级一班", 2);
    StudentStore(*db).add(
            StudentRecord{0, "甲", "男", GradeRef::ofClass(from), QDate(2025, 9, 1), ""}, {});
    // Opened from the newest term, the dialog offers no later term. Pressing confirm then does
    // nothing and shows nothing.
    Frm_Up newest(*db, "2026春", 2, to, "二年级一班");
    EXPECT_EQ(child<QComboBox>(&newest, "Combo1")->count(), 0);
    press(&newest, "xpcmdbutton1");
    EXPECT_TRUE(shown.messages.isEmpty()) << "nothing chosen, nothing done";

    Frm_Up dialog(*db, "2025秋", 1, from, "一班");
    EXPECT_EQ(child<QLineEdit>(&dialog, "Text1")->text(), QStringLiteral("2025秋"));
    choose(child<QComboBox>(&dialog, "Combo1"), "2026春");
    // Choosing the target term fills Combo2 with that term's classes, with the first one selected.
    EXPECT_EQ(child<QComboBox>(&dialog, "Combo2")->currentText(), QStringLiteral("二年级一班"));
    press(&dialog, "xpcmdbutton1");
    EXPECT_EQ(shown.lastText(), QStringLiteral("操作成功!"));
    EXPECT_EQ(StudentStore(*db).ofClass(to).size(), 1);
    EXPECT_TRUE(StudentStore(*db).ofClass(from).isEmpty());
}

TEST_P(RecordWindows, TeacherWindowChecksNamesGuardsHeadTeachersAndCopiesPhotos)
{
    QTemporaryDir files;
    const QByteArray gif = kGif;
    const QString gifPath = writeFile(files, "photo.gif", gif);
    ClassStore(*db).add("一班", "王老师", 1);

    Frm_Teacher w(*db);
    auto *grid = child<ListGrid>(&w, "MSFlexGrid1");
    EXPECT_EQ(child<QComboBox>(&w, "Combo1")->currentText(), QStringLiteral("女"));
    EXPECT_EQ(grid->rowCount(), 2);

    // The surrounding spaces are trimmed before the name check, so " 王老师 " clashes with the
    // existing teacher.
    child<QLineEdit>(&w, "Text1")->setText(" 王老师 ");
    press(&w, "xpcmdbutton1");
    EXPECT_EQ(shown.lastText(), QStringLiteral("教师姓名已经存在!"));

    // choosePhotoFile judges the file's content, not its extension. A text file named .gif is
    // refused, and so is a file one byte over kMaxPhotoBytes, with a size message.
    EXPECT_FALSE(w.choosePhotoFile(writeFile(files, "notes.gif", "just text")));
    EXPECT_EQ(shown.lastText(), QStringLiteral("不是 GIF、JPEG 或 PNG 图片!"));
    EXPECT_FALSE(
            w.choosePhotoFile(writeFile(files, "huge.png", QByteArray(kMaxPhotoBytes + 1, 'x'))));
    EXPECT_TRUE(shown.lastText().startsWith(QStringLiteral("图片文件太大")));
    ASSERT_TRUE(w.choosePhotoFile(gifPath));
    child<QLineEdit>(&w, "Text1")->setText("赵'老师");
    press(&w, "xpcmdbutton1");
    EXPECT_EQ(shown.lastText(), QStringLiteral("添加成功!"));
    ASSERT_EQ(grid->rowCount(), 3);
    EXPECT_TRUE(child<QLineEdit>(&w, "Text1")->text().isEmpty());

    const int zhaoRow = column(grid, 1).indexOf("赵'老师");
    const QString zhaoNo = grid->text(zhaoRow, 0);
    // The photo copy goes to Teacher/<number>.gif. It is deleted here so that only pickTeacher can
    // recreate it.
    const QString copy = QDir(home.filePath("Teacher")).filePath(zhaoNo + ".gif");
    QFile::remove(copy);
    w.pickTeacher(zhaoRow);
    QFile copied(copy);
    ASSERT_TRUE(copied.open(QIODevice::ReadOnly));
    EXPECT_EQ(copied.readAll(), gif) << "stored bytes unchanged, written out on each pick";
    copied.close();
    // The new teacher heads no class, so the delete button is enabled.
    EXPECT_TRUE(child<xpcmdbutton>(&w, "xpcmdbutton3")->isEnabled());

    // Renaming to one's own name passes.
    press(&w, "xpcmdbutton2");
    EXPECT_EQ(shown.lastText(), QStringLiteral("修改成功!"));
    // After a successful modify, the modify button stays disabled until the next pick.
    EXPECT_FALSE(child<xpcmdbutton>(&w, "xpcmdbutton2")->isEnabled());
    EXPECT_EQ(TeacherStore(*db).photo(zhaoNo.toInt()), gif) << "no new photo keeps the old one";

    const int wangRow = column(grid, 1).indexOf("王老师");
    w.pickTeacher(wangRow);
    EXPECT_EQ(child<QComboBox>(&w, "Combo1")->currentText(), QStringLiteral("女"));
    EXPECT_EQ(child<QLineEdit>(&w, "Text3")->text(), QStringLiteral("13800000000"));
    // 王老师 heads 一班, so the delete button is disabled for this pick.
    EXPECT_FALSE(child<xpcmdbutton>(&w, "xpcmdbutton3")->isEnabled())
            << "a head teacher cannot be deleted";
    // After the rename the class still holds 王老师. The teacher now named 王芳 therefore heads nothing
    // and can be deleted.
    child<QLineEdit>(&w, "Text1")->setText("王芳");
    press(&w, "xpcmdbutton2");
    EXPECT_EQ(ClassStore(*db).byId(classId("一班", 1))->headTeacher, QStringLiteral("王老师"));
    w.pickTeacher(column(grid, 1).indexOf("王芳"));
    EXPECT_TRUE(child<xpcmdbutton>(&w, "xpcmdbutton3")->isEnabled())
            << "after a rename the class keeps the old name";
    // Yes answers the delete confirmation.
    shown.answers << MsgYes;
    press(&w, "xpcmdbutton3");
    EXPECT_EQ(shown.lastText(), QStringLiteral("操作成功!"));
    EXPECT_FALSE(column(grid, 1).contains("王芳"));
}

TEST_P(RecordWindows, StudentWindowAddModifyDeleteTransferAndExport)
{
    QTemporaryDir files;
    const QByteArray jpeg = imageBytes("jpeg", Qt::blue);
    const QByteArray png = imageBytes("png", Qt::green);
    ClassStore(*db).add("一班", "", 1);
    ClassStore(*db).add("二班", "", 1);
    const int one = classId("一班", 1);
    const int two = classId("二班", 1);

    Frm_Student w(*db);
    QString opened;
    // The opener is replaced so that export records the path and reports success without starting
    // any program.
    w.setWorkbookOpener([&](const QString &path) {
        opened = path;
        return true;
    });
    auto *grid = child<ListGrid>(&w, "MSFlexGrid1");
    child<QLineEdit>(&w, "Text1")->setText("张三");
    // The checks run in order: first the term, then the class. The message names whichever is
    // missing first.
    press(&w, "xpcmdbutton1");
    EXPECT_EQ(shown.lastText(), QStringLiteral("请选择学期!"));
    choose(child<QComboBox>(&w, "Combo1"), "2025秋");
    press(&w, "xpcmdbutton1");
    EXPECT_EQ(shown.lastText(), QStringLiteral("请选择班级!"));
    choose(child<QComboBox>(&w, "Combo2"), "一班");

    ASSERT_TRUE(w.choosePhotoFile(writeFile(files, "a.jpg", jpeg)));
    // The name is stored trimmed and the quotes survive. Re-adding the trimmed name to the same
    // class is refused.
    child<QLineEdit>(&w, "Text1")->setText(" O'Brien 张 ");
    child<QLineEdit>(&w, "Text2")->setText("北京市'海淀区");
    child<QDateEdit>(&w, "DTPicker1")->setDate(QDate(2025, 9, 1));
    press(&w, "xpcmdbutton1");
    EXPECT_EQ(shown.lastText(), QStringLiteral("添加成功!"));
    child<QLineEdit>(&w, "Text1")->setText("O'Brien 张");
    press(&w, "xpcmdbutton1");
    EXPECT_EQ(shown.lastText(), QStringLiteral("该学生已经存在!"));
    child<QLineEdit>(&w, "Text1")->setText("李四");
    press(&w, "xpcmdbutton1");
    ASSERT_EQ(grid->rowCount(), 2);
    EXPECT_EQ(column(grid, 3), (QStringList{"一班", "一班"}));

    const int row = column(grid, 1).indexOf("O'Brien 张");
    // The grid key of a row is the student number, which also names the photo copy.
    const int number = grid->key(row).toInt();
    w.pickStudent(row);
    EXPECT_EQ(child<QLineEdit>(&w, "Text2")->text(), QStringLiteral("北京市'海淀区"));
    EXPECT_EQ(child<QDateEdit>(&w, "DTPicker1")->date(), QDate(2025, 9, 1));
    // The copy is named .gif even for JPEG bytes, and holds exactly the stored bytes.
    QFile copy(QDir(home.filePath("Student")).filePath(QString::number(number) + ".gif"));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), jpeg);
    copy.close();

    // Renaming a student to a name another student in the class already has is refused.
    child<QLineEdit>(&w, "Text1")->setText("李四");
    press(&w, "xpcmdbutton3");
    EXPECT_EQ(shown.lastText(), QStringLiteral("该学生姓名已经存在!"));
    child<QLineEdit>(&w, "Text1")->setText("O'Brien 张");
    child<QLineEdit>(&w, "Text2")->setText("上海");
    press(&w, "xpcmdbutton3");
    EXPECT_EQ(shown.lastText(), QStringLiteral("修改成功!"));
    // Modify without a new photo keeps the JPEG and the class.
    EXPECT_EQ(StudentStore(*db).photo(number), jpeg);
    EXPECT_EQ(StudentStore(*db).byNumber(number)->grade, GradeRef::ofClass(one));

    // A new photo replaces the stored one, and the copy is rewritten on the next pick.
    w.pickStudent(column(grid, 1).indexOf("O'Brien 张"));
    ASSERT_TRUE(w.choosePhotoFile(writeFile(files, "b.png", png)));
    press(&w, "xpcmdbutton3");
    w.pickStudent(column(grid, 1).indexOf("O'Brien 张"));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), png);
    copy.close();

    opened.clear();
    // The exported workbook is an .xlsx file whose name starts with the class name followed by 档案.
    // The opener receives the same path.
    const QString workbook = w.exportList();
    EXPECT_TRUE(workbook.endsWith(".xlsx")) << workbook.toStdString();
    EXPECT_TRUE(QFileInfo(workbook).fileName().startsWith(QStringLiteral("一班档案")));
    EXPECT_TRUE(QFile::exists(workbook));
    EXPECT_EQ(opened, workbook);
    shown.clear();
    // A desktop without a spreadsheet program: the window says where it saved.
    w.setWorkbookOpener([](const QString &) { return false; });
    const QString saved = w.exportList();
    EXPECT_EQ(shown.lastText(), QStringLiteral("档案已保存到：") + QDir::toNativeSeparators(saved));
    EXPECT_EQ(shown.lastStyle(), MsgInfo);

    // A card for this student, stored with class 一 as its grade_id.
    db->execute(
            "t",
            "insert into card(student_no,card_no,holder_name,grade_id,card_date) values(?,?,?,?,?)",
            {number, "CARD-X", "O'Brien 张", QString::number(one), QDate(2025, 9, 2)});
    w.pickStudent(column(grid, 1).indexOf("O'Brien 张"));
    // The transfer dialog opens modally from xpcmdbutton5. The action queued here chooses 二班 and
    // confirms inside that dialog's event loop.
    onNextDialog<Frm_Ch>([&](Frm_Ch *dialog) {
        choose(dialog->findChild<QComboBox *>("Combo1"), "二班");
        dialog->findChild<xpcmdbutton *>("xpcmdbutton1")->press();
    });
    press(&w, "xpcmdbutton5");
    // The grid still shows 一班, so the moved student disappears from it, and the card's grade_id
    // follows to 二班.
    EXPECT_EQ(column(grid, 1), QStringList{"李四"}) << "the moved student leaves the list";
    EXPECT_EQ(db->scalar("t", "select grade_id from card where card_no='CARD-X'").toString(),
              QString::number(two));

    choose(child<QComboBox>(&w, "Combo2"), "二班");
    // The only student in 二班 is deleted, and the card goes with it. A second press, with no pick
    // left, shows the prompt.
    w.pickStudent(0);
    press(&w, "xpcmdbutton2");
    EXPECT_EQ(grid->rowCount(), 0);
    EXPECT_FALSE(db->exists("t", "select * from card where card_no='CARD-X'"))
            << "cards go with the student";
    press(&w, "xpcmdbutton2");
    EXPECT_EQ(shown.lastText(), QStringLiteral("双击列表选择您要删除得学生档案!"))
            << "a second press asks for a pick";
}

// The database fails under each action (its table renamed away): exactly one
// stop box, nothing written, and the window works again once the table is back.
TEST_P(RecordWindows, EveryActionOnAFailingDatabaseShowsOneBoxAndChangesNothing)
{
    ClassStore(*db).add("一班", "王老师", 1);
    ClassStore(*db).add("二班", "", 1);
    ClassStore(*db).add("三年级一班", "", 2);
    const int one = classId("一班", 1);
    StudentStore(*db).add(
            StudentRecord{0, "甲", "男", GradeRef::ofClass(one), QDate(2025, 9, 1), ""}, {});
    // Joins the grade, teacher and student counts, the lowest student grade_id and the lowest head
    // teacher into one string. Any insert, delete or grade_id change in these tables therefore
    // shows up as a difference.
    const auto snapshot = [&] {
        return db
                ->scalar("t",
                         "select (select count(*) from grade) || '/' || (select count(*) from "
                         "teacher) || '/' || (select count(*) from student) || '/' || "
                         "(select min(grade_id) from student) || '/' || "
                         "(select min(grade_teacher) from grade)")
                .toString();
    };
    const QString before = snapshot();

    // Every window is opened and primed before any table is taken away, so each action fails at
    // its own query and not while loading.
    Frm_Grade grade(*db);
    choose(child<QComboBox>(&grade, "Combo1"), "2025秋");
    child<ListGrid>(&grade, "MSFlexGrid1")->selectRow(0);
    Frm_Teacher teacher(*db);
    teacher.pickTeacher(0);
    Frm_Student student(*db);
    choose(child<QComboBox>(&student, "Combo1"), "2025秋");
    choose(child<QComboBox>(&student, "Combo2"), "一班");
    student.pickStudent(0);
    Frm_Up up(*db, "2025秋", 1, one, "一班");
    choose(child<QComboBox>(&up, "Combo1"), "2026春");
    Frm_T head(*db, one);
    // The transfer dialog gets the student number from the first cell of the student window's
    // grid.
    Frm_Ch transfer(*db, "甲", student.findChild<ListGrid *>()->text(0, 0), 1);
    choose(child<QComboBox>(&transfer, "Combo1"), "二班");

    // Each entry pairs an action with the table removed while it runs.
    const struct
    {
        const char *what;
        const char *table;
        std::function<void()> act;
    } cases[] = {
            {"add class", "grade",
             [&] {
                 child<QLineEdit>(&grade, "Text1")->setText("新班");
                 press(&grade, "xpcmdbutton1");
             }},
            {"delete class", "grade", [&] { press(&grade, "xpcmdbutton2"); }},
            {"graduate class", "student", [&] { press(&grade, "xpcmdbutton4"); }},
            {"add teacher", "teacher",
             [&] {
                 child<QLineEdit>(&teacher, "Text1")->setText("赵老师");
                 press(&teacher, "xpcmdbutton1");
             }},
            {"modify teacher", "teacher", [&] { press(&teacher, "xpcmdbutton2"); }},
            {"pick teacher", "teacher", [&] { teacher.pickTeacher(1); }},
            {"add student", "student",
             [&] {
                 child<QLineEdit>(&student, "Text1")->setText("乙");
                 press(&student, "xpcmdbutton1");
             }},
            {"modify student", "student", [&] { press(&student, "xpcmdbutton3"); }},
            {"delete student", "card", [&] { press(&student, "xpcmdbutton2"); }},
            {"promote class", "student", [&] { press(&up, "xpcmdbutton1"); }},
            {"change head teacher", "grade", [&] { press(&head, "xpcmdbutton1"); }},
            {"transfer student", "card", [&] { press(&transfer, "xpcmdbutton1"); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // stopBoxesWhileTableGone returns how many stop boxes the action showed while the table
        // was gone. Exactly one is expected.
        EXPECT_EQ(testsupport::stopBoxesWhileTableGone(*db, shown, c.table, c.act), 1)
                << shown.texts().join(" | ").toStdString();
        // Besides the one stop box, only yes/no warnings may appear, from actions that ask before
        // they act.
        for (const ShownMessage &m : shown.messages)
            EXPECT_TRUE(m.style == MsgStop || m.style == MsgYesNoWarning) << m.text.toStdString();
        EXPECT_EQ(snapshot(), before);
    }
    // The promotion dialog must not close as accepted after its failed promotion.
    EXPECT_FALSE(up.result() == QDialog::Accepted);

    // Back to work.
    shown.clear();
    // The same window objects work again once the tables are back, without being reopened.
    child<QLineEdit>(&grade, "Text1")->setText("新班");
    press(&grade, "xpcmdbutton1");
    EXPECT_EQ(shown.lastText(), QStringLiteral("添加成功"));
    press(&up, "xpcmdbutton1");
    EXPECT_EQ(shown.lastText(), QStringLiteral("操作成功!"));
}

// Each window opened on a database that fails shows one box, not one per list.
TEST_P(RecordWindows, OpeningOnAFailingDatabaseShowsOneBox)
{
    ClassStore(*db).add("一班", "王老师", 1);
    const struct
    {
        const char *what;
        const char *table;
        std::function<void()> open;
    } cases[] = {
            {"class window", "term", [&] { Frm_Grade w(*db); }},
            {"class window, teachers", "teacher", [&] { Frm_Grade w(*db); }},
            {"teacher window", "teacher", [&] { Frm_Teacher w(*db); }},
            {"student window", "term", [&] { Frm_Student w(*db); }},
            {"promotion", "term", [&] { Frm_Up d(*db, "2025秋", 1, 1, "一班"); }},
            {"head teacher", "teacher", [&] { Frm_T d(*db, 1); }},
            {"transfer", "grade", [&] { Frm_Ch d(*db, "甲", "1", 1); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(testsupport::stopBoxesWhileTableGone(*db, shown, c.table, c.open), 1);
        EXPECT_EQ(shown.messages.size(), 1) << shown.texts().join(" | ").toStdString();
    }
    // Only the Postgres scratch server can be stopped, so the rest of the test runs on that
    // backend alone.
    if (GetParam() != DbBackend::Postgres)
        return;
    // A server that went down: one box; once it is back the next window reconnects.
    scratch->setServerUp(false);
    shown.clear();
    {
        // The window is built and destroyed while the server is down, and its one box is counted
        // after the server is back.
        Frm_Student w(*db);
    }
    scratch->setServerUp(true);
    EXPECT_EQ(shown.messages.size(), 1) << shown.texts().join(" | ").toStdString();
    shown.clear();
    Frm_Student again(*db);
    EXPECT_TRUE(shown.messages.isEmpty());
    // The reconnected window lists both terms again.
    EXPECT_EQ(child<QComboBox>(&again, "Combo1")->count(), 2);
}

INSTANTIATE_TEST_SUITE_P(Backends, RecordWindows, ::testing::ValuesIn(testsupport::testBackends()),
                         testsupport::backendName);

// Runs on a fresh SQLite scratch database instead of the parameterized fixture. Classes are added
// to term 2, and all students get class id 1, the first class added on a fresh database.
TEST(RecordScreens, WindowsWithData)
{
    QTemporaryDir home;
    AppPaths::setProgramFolder(home.path());
    QDir(home.path()).mkpath("Student");
    testsupport::ScratchDatabase scratch(DbBackend::Sqlite);
    auto db = scratch.open();
    TermStore(*db).add("2025秋季学期", QDate(2025, 9, 1), QDate(2026, 1, 20));
    TermStore(*db).add("2026春季学期", QDate(2026, 2, 20), QDate(2026, 7, 10));
    const char *teachers[][4] = {{"王芳", "女", "13800001111", "一级教师"},
                                 {"李强", "男", "13900002222", "高级教师"},
                                 {"张丽", "女", "13700003333", "二级教师"}};
    for (const auto &t : teachers)
        TeacherStore(*db).add(TeacherRecord{0, t[0], t[1], t[2], t[3]}, {});
    ClassStore(*db).add("一(1)班", "王芳", 2);
    ClassStore(*db).add("一(2)班", "李强", 2);
    const char *students[][3] = {{"陈晓明", "男", "朝阳区建国路1号"},
                                 {"刘婷", "女", "海淀区中关村2号"},
                                 {"赵磊", "男", "西城区金融街3号"},
                                 {"孙悦", "女", "东城区王府井4号"}};
    for (const auto &s : students)
        StudentStore(*db).add(
                StudentRecord{0, s[0], s[1], GradeRef::ofClass(1), QDate(2025, 9, 1), s[2]},
                imageBytes("png", QColor(90, 140, 200)));

    Frm_Grade grade(*db);
    grade.resize(900, 520);
    grade.show();
    choose(grade.findChild<QComboBox *>("Combo1"), "2026春季学期");
    testsupport::saveScreenshot(&grade, "records_classes");

    Frm_Teacher teacher(*db);
    teacher.resize(900, 520);
    teacher.show();
    teacher.pickTeacher(0);
    testsupport::saveScreenshot(&teacher, "records_teachers");

    Frm_Student student(*db);
    student.resize(900, 560);
    student.show();
    choose(student.findChild<QComboBox *>("Combo1"), "2026春季学期");
    choose(student.findChild<QComboBox *>("Combo2"), "一(1)班");
    QApplication::processEvents();
    // The grid geometry is taken after processEvents so that layout has settled. Picking a student
    // with a photo must leave it unchanged.
    const QRect gridBefore = student.findChild<ListGrid *>()->geometry();
    student.pickStudent(1);
    QApplication::processEvents();
    EXPECT_EQ(student.findChild<ListGrid *>()->geometry(), gridBefore)
            << "showing a photo moves nothing";
    testsupport::saveScreenshot(&student, "records_students");

    Frm_Up up(*db, "2025秋季学期", 1, 1, "一(1)班");
    up.show();
    testsupport::saveScreenshot(&up, "records_promotion");
    Frm_T t(*db, 1);
    t.show();
    testsupport::saveScreenshot(&t, "records_head_teacher");
    // The transfer dialog for the first student, offering the classes of term 2.
    Frm_Ch ch(*db, "陈晓明", "1", 2);
    ch.show();
    testsupport::saveScreenshot(&ch, "records_transfer");
}

// A link at Student/5.gif pointing outside the program folder: the photo copy
// must not write through it.
TEST(PhotoCopy, NeverWritesThroughALink)
{
    // writePhotoCopy returns an empty string when it refuses to write, and the copy's path when it
    // does.
    QTemporaryDir home;
    AppPaths::setProgramFolder(home.path());
    ASSERT_TRUE(QDir(home.path()).mkpath("Student"));
    const QString outside = home.filePath("outside.conf");
    {
        QFile f(outside);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep me");
    }
    const QString copy = home.filePath("Student/5.gif");
    // Student/5.gif is created as a link to the file outside, whose content must still read "keep
    // me" afterwards.
    ASSERT_TRUE(QFile::link(outside, copy));
    EXPECT_EQ(writePhotoCopy("Student", 5, kGif), QString());
    QFile f(outside);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("keep me"));

    // A regular file of that name is replaced as before.
    ASSERT_TRUE(QFile::remove(copy));
    // Once the link is gone, the same call writes the bytes and returns the path.
    EXPECT_EQ(writePhotoCopy("Student", 5, kGif), copy);
    QFile written(copy);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), kGif);
}

} // namespace
