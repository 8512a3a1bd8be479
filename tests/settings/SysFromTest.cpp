/*
 * Drives the settings window Sys_From on each test backend. It works the window's widgets, found
 * by object name, and checks two results: the message boxes MessageRecorder captures, and what the
 * window wrote to the database. The SettingsWindow fixture builds the window on the fixture's db
 * and destroys it before that database is torn down; reopen builds a new window to see what the
 * window loads. The tests cover terms (add, change, delete) and slot saving. They also cover
 * accounts (add, delete), failing statements on a renamed table, and a layout check of every page.
 */
#include "controls/xpcmdbutton.h"
#include "foundation/AppPaths.h"
#include "foundation/ErrorLog.h"
#include "foundation/F_Md5.h"
#include "foundation/UserStore.h"
#include "settings/Sys_From.h"
#include "settings/TermStore.h"
#include "tests/support/FailingDatabase.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TestDatabase.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class SettingsWindow : public BackendTest
{
protected:
    // The window is built on *db, so it can only be made after BackendTest::SetUp has opened the
    // database.
    void SetUp() override
    {
        BackendTest::SetUp();
        window = std::make_unique<Sys_From>(*db);
    }
    // Resetting the window first means it never outlives the database it was built on.
    void TearDown() override
    {
        window.reset();
        BackendTest::TearDown();
    }
    // EXPECT_TRUE rather than ASSERT_TRUE lets the helper return a value: a missing name is
    // reported with the name, and nullptr is returned.
    template<typename T>
    T *child(const char *name)
    {
        T *w = window->findChild<T *>(QString::fromLatin1(name));
        EXPECT_TRUE(w) << name;
        return w;
    }
    // Term and slot buttons are QPushButtons and are clicked; the account buttons are xpcmdbutton
    // widgets and are pressed instead.
    void click(const char *button) { child<QPushButton>(button)->click(); }
    void press(const char *button) { child<xpcmdbutton>(button)->press(); }
    QStringList items(const char *list)
    {
        QStringList texts;
        auto *l = child<QListWidget>(list);
        for (int i = 0; i < l->count(); ++i)
            texts << l->item(i)->text();
        return texts;
    }
    // Exactly one exact match is required, so two rows with the same text fail here. itemClicked
    // is emitted by hand because setCurrentItem changes the current item without emitting that
    // signal.
    void clickItem(const char *list, const QString &text)
    {
        auto *l = child<QListWidget>(list);
        const auto found = l->findItems(text, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << text.toStdString();
        l->setCurrentItem(found.first());
        emit l->itemClicked(found.first());
    }
    // Fills the three add-term inputs and clicks Command1; the checks and messages that follow
    // come from that click.
    void addTerm(const QString &name, QDate start, QDate end)
    {
        child<QLineEdit>("Text1")->setText(name);
        child<QDateEdit>("DTPicker1")->setDate(start);
        child<QDateEdit>("DTPicker2")->setDate(end);
        click("Command1");
    }
    // make_unique builds the new window before the assignment destroys the old one, so the two
    // briefly exist on the same db.
    void reopen() { window = std::make_unique<Sys_From>(*db); }

    // Declared before window, so the window is destroyed first while the recorder still exists.
    MessageRecorder shown;
    std::unique_ptr<Sys_From> window;
};

TEST_P(SettingsWindow, AddTermChecksNameAndDates)
{
    // A name of spaces alone is refused as empty, so the name is trimmed before it is checked.
    addTerm("   ", QDate(2026, 2, 1), QDate(2026, 7, 1));
    EXPECT_EQ(shown.lastText(), QStringLiteral("学期名称为空!"));
    EXPECT_EQ(shown.lastStyle(), MsgStop);
    // Equal start and end dates are refused as well, so the end must be strictly later than the
    // start.
    addTerm("T", QDate(2026, 2, 1), QDate(2026, 2, 1));
    EXPECT_EQ(shown.lastText(), QStringLiteral("结束日期小于起始日期!"));
    EXPECT_EQ(child<QLineEdit>("Text1")->text(), QStringLiteral("T")) << "a refused input stays";
    EXPECT_TRUE(items("List1").isEmpty());

    // Leading and trailing spaces are trimmed and the quote is kept, so adding the trimmed name
    // next is a duplicate.
    addTerm("  2026春'季 ", QDate(2026, 2, 1), QDate(2026, 7, 1));
    EXPECT_EQ(shown.lastText(), QStringLiteral("添加成功!"));
    EXPECT_EQ(shown.lastStyle(), MsgInfo);
    EXPECT_TRUE(child<QLineEdit>("Text1")->text().isEmpty());
    addTerm("2026春'季", QDate(2026, 2, 1), QDate(2026, 7, 1));
    EXPECT_EQ(shown.lastText(), QStringLiteral("该学期已经存在,不要重复添加!"));
    EXPECT_EQ(shown.lastStyle(), MsgWarning);

    // 2020秋 has the earliest dates but is added last, so it lists first and becomes current.
    addTerm("2020秋", QDate(2020, 9, 1), QDate(2021, 1, 20));
    EXPECT_EQ(items("List1"), (QStringList{"2020秋", "2026春'季"})) << "newest first";
    // List2 shows the same terms as List1, in the same order.
    EXPECT_EQ(items("List2"), items("List1"));
    EXPECT_EQ(TermStore(*db).currentTerm()->name, QStringLiteral("2020秋"))
            << "the term added last is current";
}

TEST_P(SettingsWindow, ChangeTermFillsFromListAndKeepsCurrentTerm)
{
    addTerm("A", QDate(2025, 9, 1), QDate(2026, 1, 15));
    addTerm("B", QDate(2026, 2, 1), QDate(2026, 7, 1));
    // Clicking a term in List1 fills the change inputs Text2, DTPicker3 and DTPicker4 from that
    // term.
    clickItem("List1", "A");
    EXPECT_EQ(child<QLineEdit>("Text2")->text(), QStringLiteral("A"));
    EXPECT_EQ(child<QDateEdit>("DTPicker3")->date(), QDate(2025, 9, 1));
    EXPECT_EQ(child<QDateEdit>("DTPicker4")->date(), QDate(2026, 1, 15));

    child<QDateEdit>("DTPicker4")->setDate(QDate(2026, 1, 31));
    // After a successful change the name box is emptied; the row changed is the one for A, read
    // back by name below.
    click("Command2");
    EXPECT_EQ(shown.lastText(), QStringLiteral("修改成功!"));
    EXPECT_TRUE(child<QLineEdit>("Text2")->text().isEmpty());
    EXPECT_EQ(db->scalar("t", "select end_time from term where term_name='A'").toDate(),
              QDate(2026, 1, 31));

    clickItem("List1", "A");
    // " B " trims to B, which another term holds, so the change is refused as a duplicate.
    child<QLineEdit>("Text2")->setText(" B ");
    click("Command2");
    EXPECT_EQ(shown.lastText(), QStringLiteral("该学期已经存在,不要重复添加!"));

    clickItem("List1", "B");
    // B is the current term; renaming it keeps it current under its new name.
    child<QLineEdit>("Text2")->setText("B'2");
    click("Command2");
    EXPECT_EQ(shown.lastText(), QStringLiteral("修改成功!"));
    EXPECT_EQ(TermStore(*db).currentTerm()->name, QStringLiteral("B'2"));
}

TEST_P(SettingsWindow, DeleteTermRefusedWhileItHasClasses)
{
    // With no term chosen, Command3 does nothing and shows no box.
    click("Command3");
    EXPECT_TRUE(shown.messages.isEmpty()) << "nothing to delete, nothing said";

    addTerm("A", QDate(2025, 9, 1), QDate(2026, 1, 15));
    addTerm("B", QDate(2026, 2, 1), QDate(2026, 7, 1));
    const int a = db->scalar("t", "select term_id from term where term_name='A'").toInt();
    // One grade row for A is enough to make A undeletable.
    db->execute("t", "insert into grade(grade_name,grade_teacher,term_id) values(?,?,?)",
                {"一班", "", a});
    clickItem("List2", "A");
    click("Command3");
    EXPECT_EQ(shown.lastText(), QStringLiteral("当前学期中有班级，不能删除!"));
    EXPECT_TRUE(TermStore(*db).nameExists("A"));

    clickItem("List2", "B");
    click("Command3");
    EXPECT_EQ(shown.lastText(), QStringLiteral("删除成功!"));
    // After B goes, A is the only term left and becomes current.
    EXPECT_EQ(items("List2"), QStringList{"A"});
    EXPECT_EQ(TermStore(*db).currentTerm()->name, QStringLiteral("A"));
}

// Another workstation renames the listed term "A" to "A2" and adds a new
// "A" after this window read its lists: the buttons still act on the term
// that was chosen, never on whichever term now bears its old name.
TEST_P(SettingsWindow, TermButtonsActOnTheChosenTermEvenWhenRenamedElsewhere)
{
    addTerm("A", QDate(2025, 9, 1), QDate(2026, 1, 15));
    addTerm("B", QDate(2026, 2, 1), QDate(2026, 7, 1));
    const auto endOf = [&](const char *name) {
        return db->scalar("t", "select end_time from term where term_name=?", {name}).toDate();
    };
    // The rename and the new A happen behind the window's back, so its lists still show the A it
    // read at opening.
    db->execute("t", "update term set term_name='A2' where term_name='A'");
    TermStore(*db).add("A", QDate(2027, 2, 1), QDate(2027, 7, 1));
    // The new A is added last, so it is current; its id tells it apart from the renamed row.
    const int newA = TermStore(*db).currentTerm()->id;

    // The listed A is the row now named A2; the checks below show the change reached that row, and
    // that the new A kept its dates and stayed current.
    clickItem("List1", "A");
    child<QLineEdit>("Text2")->setText("A3");
    child<QDateEdit>("DTPicker4")->setDate(QDate(2026, 1, 31));
    click("Command2");
    EXPECT_EQ(shown.lastText(), QStringLiteral("修改成功!"));
    EXPECT_EQ(endOf("A3"), QDate(2026, 1, 31));
    EXPECT_EQ(endOf("A"), QDate(2027, 7, 1)) << "the new term of the old name is untouched";
    EXPECT_EQ(TermStore(*db).currentTerm()->id, newA);

    // B is chosen before it is renamed to B9 and a new B is added, so the delete must remove the
    // B9 row.
    clickItem("List2", "B");
    db->execute("t", "update term set term_name='B9' where term_name='B'");
    TermStore(*db).add("B", QDate(2028, 2, 1), QDate(2028, 7, 1));
    click("Command3");
    EXPECT_EQ(shown.lastText(), QStringLiteral("删除成功!"));
    EXPECT_FALSE(TermStore(*db).nameExists("B9")) << "the chosen term went";
    EXPECT_TRUE(TermStore(*db).nameExists("B")) << "the new term of the old name stayed";
}

TEST_P(SettingsWindow, SlotsSaveInOrderAndUpdateOneRow)
{
    // tick checks the slot's box, which must enable its time edit, clears the edit and types
    // digits from its start; typing 0730 ends up stored as 07:30, so the edit supplies the colon.
    const auto tick = [&](int slot, const char *typed) {
        auto *box =
                child<QCheckBox>(QStringLiteral("Check%1").arg(slot + 1).toLatin1().constData());
        box->setChecked(true);
        auto *time = child<QLineEdit>(
                QStringLiteral("MaskEdBox%1").arg(slot + 1).toLatin1().constData());
        EXPECT_TRUE(time->isEnabled());
        time->clear();
        time->setCursorPosition(0);
        QTest::keyClicks(time, QString::fromLatin1(typed));
    };
    // Saving before any term exists is refused and writes no kq row.
    tick(0, "0730");
    click("Command4");
    EXPECT_EQ(shown.lastText(), QStringLiteral("请先添加学期!"));
    EXPECT_EQ(db->scalar("t", "select count(*) from kq").toInt(), 0);

    addTerm("T", QDate(2026, 2, 1), QDate(2026, 7, 1));
    child<QLineEdit>("MaskEdBox2")->setText("99:99"); // unticked: ignored whatever it holds
    tick(2, "1400");
    tick(5, "2100");
    click("Command4");
    EXPECT_EQ(shown.lastText(), QStringLiteral("设置成功!"));
    EXPECT_EQ(db->scalar("t", "select kq_name from kq").toString(), "0|2|5");
    EXPECT_EQ(db->scalar("t", "select kq_time from kq").toString(), "07:30|14:00|21:00");

    // Hour 25, minute 60 and a time of only two digits are each refused, and each leaves the saved
    // row as it was.
    const char *refused[] = {"2500", "1260", "12"};
    for (const char *typed : refused) {
        shown.clear();
        tick(4, typed);
        click("Command4");
        EXPECT_EQ(shown.lastText(), QStringLiteral("请将时间设置正确！")) << typed;
        EXPECT_EQ(db->scalar("t", "select kq_name from kq").toString(), "0|2|5") << typed;
    }
    // Unticking a slot disables its time edit; with slots 0 and 4 unticked, only 2 and 5 remain,
    // and they replace the single row.
    child<QCheckBox>("Check5")->setChecked(false);
    EXPECT_FALSE(child<QLineEdit>("MaskEdBox5")->isEnabled());
    child<QCheckBox>("Check1")->setChecked(false);
    click("Command4");
    EXPECT_EQ(db->scalar("t", "select kq_name from kq").toString(), "2|5");
    EXPECT_EQ(db->scalar("t", "select count(*) from kq").toInt(), 1);

    // With every slot unticked, saving shows no box and leaves the stored row unchanged.
    shown.clear();
    for (int i = 1; i <= 6; ++i)
        child<QCheckBox>(QStringLiteral("Check%1").arg(i).toLatin1().constData())
                ->setChecked(false);
    click("Command4");
    EXPECT_TRUE(shown.messages.isEmpty());
    EXPECT_EQ(db->scalar("t", "select kq_name from kq").toString(), "2|5");

    // A new window reloads the saved choice; boxes are numbered from 1, so Check3 and MaskEdBox3
    // are slot 2.
    reopen();
    EXPECT_FALSE(child<QCheckBox>("Check1")->isChecked());
    EXPECT_TRUE(child<QCheckBox>("Check3")->isChecked());
    EXPECT_EQ(child<QLineEdit>("MaskEdBox3")->displayText(), QStringLiteral("14:00"));
    EXPECT_EQ(child<QLineEdit>("MaskEdBox6")->displayText(), QStringLiteral("21:00"));
}

TEST_P(SettingsWindow, AccountsAddDeleteAndProtectBuiltIn)
{
    // warden is in the account list from the start; clicking it leaves the name box empty, while
    // other accounts fill it.
    clickItem("List3", "warden");
    EXPECT_TRUE(child<QLineEdit>("Text3")->text().isEmpty());

    child<QLineEdit>("Text3")->setText("office");
    // A password of spaces alone is refused as empty, and the name box is cleared even though
    // nothing was added.
    child<QLineEdit>("Text4")->setText("   ");
    press("xpcmdbutton1");
    EXPECT_EQ(shown.lastText(), QStringLiteral("用户名或则密码为空!"));
    EXPECT_TRUE(child<QLineEdit>("Text3")->text().isEmpty());

    // Name and password are both trimmed, and the quote in the name is kept.
    child<QLineEdit>("Text3")->setText("  o'neil ");
    child<QLineEdit>("Text4")->setText(" s3cret ");
    press("xpcmdbutton1");
    EXPECT_EQ(shown.lastText(), QStringLiteral("添加成功"));
    EXPECT_TRUE(items("List3").contains("o'neil"));
    // The new account logs in with the password as the login window hashes it.
    EXPECT_TRUE(UserStore(*db).authenticate("o'neil", MD5(QStringLiteral(" s3cret ").trimmed())));

    // o'neil with a trailing space trims to the existing name, so the add is refused.
    child<QLineEdit>("Text3")->setText("o'neil ");
    child<QLineEdit>("Text4")->setText("x");
    press("xpcmdbutton1");
    EXPECT_EQ(shown.lastText(), QStringLiteral("用户名已经存在!"));

    clickItem("List3", "o'neil");
    EXPECT_EQ(child<QLineEdit>("Text3")->text(), QStringLiteral("o'neil"));
    // The recorder answers the confirmation box with the queued MsgNo; the account stays, but the
    // name box is still emptied.
    shown.answers << MsgNo;
    press("xpcmdbutton2");
    EXPECT_EQ(shown.lastText(), QStringLiteral("确定删除该用户吗?"));
    EXPECT_TRUE(child<QLineEdit>("Text3")->text().isEmpty()) << "No still empties the name box";
    EXPECT_TRUE(UserStore(*db).exists("o'neil"));

    clickItem("List3", "o'neil");
    // A queued MsgYes lets the delete go ahead, and the account leaves both the store and the
    // list.
    shown.answers << MsgYes;
    press("xpcmdbutton2");
    EXPECT_FALSE(UserStore(*db).exists("o'neil"));
    EXPECT_FALSE(items("List3").contains("o'neil"));
}

TEST_P(SettingsWindow, AccountPasswordOutsideGbkIsRefused)
{
    // The password is two emoji; the add is refused with a message naming unusable characters, and
    // no account is written.
    child<QLineEdit>("Text3")->setText("office");
    child<QLineEdit>("Text4")->setText(QStringLiteral("😀😀"));
    press("xpcmdbutton1");
    EXPECT_TRUE(shown.lastText().contains(QStringLiteral("无法使用的字符")))
            << shown.lastText().toStdString();
    EXPECT_FALSE(UserStore(*db).exists("office"));
}

TEST_P(SettingsWindow, FailedStatementIsReportedLoggedAndTheWindowStaysUsable)
{
    // The program folder points at a temporary directory, so the error log is written and read
    // there.
    QTemporaryDir home;
    AppPaths::setProgramFolder(home.path());
    // With term renamed away, the add's statement fails.
    db->execute("t", "alter table term rename to term_gone");
    addTerm("T", QDate(2026, 2, 1), QDate(2026, 7, 1));
    ASSERT_EQ(shown.messages.size(), 1);
    EXPECT_EQ(shown.messages.first().style, MsgStop);
    EXPECT_EQ(shown.messages.first().title, QStringLiteral("提示"));
    EXPECT_TRUE(shown.messages.first().text.startsWith(QStringLiteral("教学日历失败：")))
            << shown.messages.first().text.toStdString();
    // The log file sits in an error folder under the program folder, named for the current day by
    // ErrorLog::fileNameFor. Its text must name the failing location.
    QFile log(QDir(home.filePath("error")).filePath(ErrorLog::fileNameFor(QDate::currentDate())));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly)) << "the failure is written to the error log";
    EXPECT_TRUE(QString::fromUtf8(log.readAll()).contains(QStringLiteral("; 位置教学日历")));

    // With the table back, the same add succeeds and lists T, so the failure left the window
    // usable.
    db->execute("t", "alter table term_gone rename to term");
    shown.clear();
    addTerm("T", QDate(2026, 2, 1), QDate(2026, 7, 1));
    EXPECT_EQ(shown.lastText(), QStringLiteral("添加成功!"));
    EXPECT_EQ(items("List1"), QStringList{"T"});
}

// After a delete the list is refilled; when it takes the focus again Qt makes
// its first row (the current term) the current item without selecting it.
// Only a chosen term is deleted or changed.
TEST_P(SettingsWindow, TermButtonsActOnTheChosenTermNeverOnTheCurrentItem)
{
    addTerm("A", QDate(2025, 9, 1), QDate(2026, 1, 15));
    addTerm("B", QDate(2026, 2, 1), QDate(2026, 7, 1));
    addTerm("C", QDate(2026, 9, 1), QDate(2027, 1, 15));
    // Deleting B refills both lists with C and A.
    clickItem("List2", "B");
    click("Command3");
    EXPECT_EQ(shown.lastText(), QStringLiteral("删除成功!"));
    // Does by hand what Qt does when a list takes focus again: row 0 becomes the current item, but
    // nothing is selected.
    for (const char *name : {"List1", "List2"}) {
        auto *list = child<QListWidget>(name);
        list->setFocus();
        list->setCurrentRow(0, QItemSelectionModel::NoUpdate);
        ASSERT_TRUE(list->currentItem());
    }
    shown.clear();
    // A current item alone is not a choice, so the delete shows nothing.
    click("Command3");
    EXPECT_TRUE(shown.messages.isEmpty());
    child<QLineEdit>("Text2")->setText("X");
    child<QDateEdit>("DTPicker3")->setDate(QDate(2027, 2, 1));
    child<QDateEdit>("DTPicker4")->setDate(QDate(2027, 7, 1));
    // The change is refused with a request to choose a term, even though all three inputs are
    // filled.
    click("Command2");
    EXPECT_EQ(shown.lastText(), QStringLiteral("请选择要修改的学期!"));
    EXPECT_EQ(items("List2"), (QStringList{"C", "A"})) << "nothing deleted or renamed";

    // The keyboard chooses a term to change.
    auto *list = child<QListWidget>("List1");
    list->setFocus();
    // Down and then Up move the selection by keyboard. Whichever item ends up selected must fill
    // the change inputs: A starts on 2025-09-01 and C on 2026-09-01.
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Up);
    EXPECT_EQ(child<QLineEdit>("Text2")->text(), list->selectedItems().value(0)->text());
    EXPECT_EQ(child<QDateEdit>("DTPicker3")->date(),
              list->selectedItems().value(0)->text() == "A" ? QDate(2025, 9, 1)
                                                            : QDate(2026, 9, 1));
}

// Every action of the three pages on a database that fails (its table renamed
// away): exactly one box, nothing written, and the page works again afterwards.
TEST_P(SettingsWindow, EveryActionOnAFailingDatabaseShowsOneBox)
{
    QTemporaryDir home;
    AppPaths::setProgramFolder(home.path());
    addTerm("A", QDate(2025, 9, 1), QDate(2026, 1, 15));
    UserStore(*db).add("office", MD5("x"));
    reopen();
    // Joins the term count, the smallest term name, the account count and the kq count into one
    // text, so a write by any failing action changes it.
    const auto snapshot = [&] {
        return db
                ->scalar("t",
                         "select (select count(*) from term) || '/' || (select min(term_name) "
                         "from term) || '/' || (select count(*) from user_t) || '/' || "
                         "(select count(*) from kq)")
                .toString();
    };
    const QString before = snapshot();
    // Each case names the table renamed away while its action runs; the term delete fails on
    // grade, the table its class check reads.
    const struct
    {
        const char *what;
        const char *table;
        std::function<void()> act;
    } cases[] = {
            {"add term", "term", [&] { addTerm("B", QDate(2026, 2, 1), QDate(2026, 7, 1)); }},
            {"change term", "term",
             [&] {
                 clickItem("List1", "A");
                 child<QLineEdit>("Text2")->setText("A2");
                 click("Command2");
             }},
            {"delete term", "grade",
             [&] {
                 clickItem("List2", "A");
                 click("Command3");
             }},
            {"save slots", "kq",
             [&] {
                 child<QCheckBox>("Check1")->setChecked(true);
                 child<QLineEdit>("MaskEdBox1")->setText("07:30");
                 click("Command4");
             }},
            {"add account", "user_t",
             [&] {
                 child<QLineEdit>("Text3")->setText("new");
                 child<QLineEdit>("Text4")->setText("pw");
                 press("xpcmdbutton1");
             }},
            {"delete account", "user_t",
             [&] {
                 child<QLineEdit>("Text3")->setText("office");
                 press("xpcmdbutton2");
             }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The helper's result must be 1 for each action. Only delete account shows two boxes in
        // all, because its confirmation box comes first.
        EXPECT_EQ(testsupport::stopBoxesWhileTableGone(*db, shown, c.table, c.act), 1)
                << shown.texts().join(" | ").toStdString();
        EXPECT_EQ(shown.messages.size(), std::string(c.what) == "delete account" ? 2 : 1)
                << shown.texts().join(" | ").toStdString();
        EXPECT_EQ(snapshot(), before);
    }

    // (The account list reads a view that follows a renamed table.)
    for (const char *table : {"term", "kq"}) {
        SCOPED_TRACE(table);
        testsupport::stopBoxesWhileTableGone(*db, shown, table, [&] { reopen(); });
        EXPECT_EQ(shown.messages.size(), 1) << "one box on opening, not one per page";
    }
    // On Postgres only, the server is also taken down while a window opens, and one box is
    // expected.
    if (GetParam() == DbBackend::Postgres) {
        scratch->setServerUp(false);
        shown.clear();
        reopen();
        scratch->setServerUp(true);
        EXPECT_EQ(shown.messages.size(), 1) << shown.texts().join(" | ").toStdString();
    }
    // With everything restored, a new window opens silently and an add succeeds, listing B before
    // A.
    shown.clear();
    reopen();
    EXPECT_TRUE(shown.messages.isEmpty());
    addTerm("B", QDate(2026, 2, 1), QDate(2026, 7, 1));
    EXPECT_EQ(shown.lastText(), QStringLiteral("添加成功!"));
    EXPECT_EQ(items("List1"), (QStringList{"B", "A"}));
}

INSTANTIATE_TEST_SUITE_P(Backends, SettingsWindow, ::testing::ValuesIn(testsupport::testBackends()),
                         testsupport::backendName);

// The controls a person uses on PAGE: composite widgets count once (a date
// box, not its inner line edit; a list, not its scroll bars).
QList<QWidget *> controlsOf(QWidget *page)
{
    // A control is a button, line edit, spin box (date edits included), item view, combo box or
    // xpcmdbutton.
    const auto isControl = [](QWidget *w) {
        return qobject_cast<QAbstractButton *>(w) || qobject_cast<QLineEdit *>(w) ||
                qobject_cast<QAbstractSpinBox *>(w) || qobject_cast<QAbstractItemView *>(w) ||
                qobject_cast<QComboBox *>(w) || qobject_cast<xpcmdbutton *>(w);
    };
    QList<QWidget *> controls;
    // findChildren returns every descendant. A widget is skipped when any parent up to page is
    // itself a control, such as a date edit's line edit or a list's scroll bars.
    for (QWidget *w : page->findChildren<QWidget *>()) {
        bool inner = false;
        for (QWidget *up = w->parentWidget(); up && up != page; up = up->parentWidget())
            inner = inner || isControl(up);
        if (isControl(w) && !inner)
            controls << w;
    }
    return controls;
}

// Each page at the window's usual size: shown, every control on it visible,
// whole (not cut off by the page or by the group around it) and clear of the
// others. The screenshots go to the README when GATEBOOK_SCREENSHOTS is set.
TEST(SettingsScreens, EachPage)
{
    // Two terms, one account and one kq row give the term, slot and account pages real content to
    // lay out.
    testsupport::ScratchDatabase scratch(DbBackend::Sqlite);
    auto db = scratch.open();
    TermStore(*db).add("2025秋季学期", QDate(2025, 9, 1), QDate(2026, 1, 20));
    TermStore(*db).add("2026春季学期", QDate(2026, 2, 20), QDate(2026, 7, 10));
    UserStore(*db).add("教务处", MD5("x"));
    db->execute("t", "insert into kq(kq_name,kq_time,term_id) values(?,?,?)",
                {"0|1|3", "07:30|11:40|17:20", 2});
    Sys_From window(*db);
    window.resize(820, 420);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    struct Page
    {
        const char *screenshot;
        int controls; // at least
    };
    // The table follows the order of the pages, and the count check keeps the two in step.
    const Page pages[] = {{"settings_terms", 11}, {"settings_slots", 13}, {"settings_accounts", 5}};
    ASSERT_EQ(window.pages()->count(), int(std::size(pages)));
    for (int i = 0; i < window.pages()->count(); ++i) {
        SCOPED_TRACE(pages[i].screenshot);
        window.pages()->setCurrentIndex(i);
        QWidget *page = window.pages()->currentWidget();
        ASSERT_TRUE(page->isVisible());
        const QList<QWidget *> controls = controlsOf(page);
        EXPECT_GE(controls.size(), pages[i].controls);
        QList<QRect> placed;
        for (QWidget *c : controls) {
            const QString name = c->objectName().isEmpty()
                    ? QString::fromLatin1(c->metaObject()->className())
                    : c->objectName();
            SCOPED_TRACE(name.toStdString());
            EXPECT_TRUE(c->isVisible());
            EXPECT_FALSE(c->rect().isEmpty());
            // Walks from the control up to page and requires each widget to lie inside its
            // parent's rect, so clipping by a group box is caught as well as clipping by the page.
            for (QWidget *up = c; up != page; up = up->parentWidget())
                EXPECT_TRUE(up->parentWidget()->rect().contains(up->geometry()))
                        << "cut off by " << up->parentWidget()->metaObject()->className();
            // Rects are mapped to page coordinates so controls in different groups can be
            // compared; each is checked against every control placed before it.
            const QRect onPage(c->mapTo(page, QPoint(0, 0)), c->size());
            for (const QRect &other : placed)
                EXPECT_FALSE(onPage.intersects(other));
            placed << onPage;
        }
        testsupport::saveScreenshot(&window, pages[i].screenshot);
    }
}

} // namespace
