/*
 * Drives the login window Frm_Log and the password window Frm_Pwd on each backend by filling their
 * boxes and pressing buttons found by object name. A MessageRecorder records the message boxes
 * they raise. The fixture adds accounts with quotes and Chinese text beside the built-in warden.
 * Success shows through the loggedIn signal, the dialog result and UserStore.authenticate.
 * Refusals show through the recorded text, style and title. A last test, on SQLite only, saves
 * screenshots of both windows.
 */
#include "controls/xpcmdbutton.h"
#include "foundation/F_Md5.h"
#include "foundation/UserStore.h"
#include "shell/Frm_Log.h"
#include "shell/Frm_Pwd.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TestDatabase.h"

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Adds two accounts whose names and passwords hold a quote or Chinese text to each backend's
// scratch database.
class LoginWindows : public BackendTest
{
protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        UserStore(*db).add("o'brien", MD5("pa'ss"));
        UserStore(*db).add("李老师", MD5("密码"));
    }
    // Records the message boxes raised by the windows; tests clear it before each step they check.
    MessageRecorder shown;
};

// One login attempt: the raw box contents, whether loggedIn should fire, and the refusal text when
// it should not.
struct LoginCase
{
    const char *name;
    const char *password;
    bool accepted;
    const char *message; // shown when refused
};

// Name and password are trimmed before checking, and loggedIn carries the trimmed name. Blank-only
// boxes still count as filled and then fail as wrong input; only truly empty boxes get the
// empty-field message. Each case uses a new window.
TEST_P(LoginWindows, LogInAcceptsOnlyMatchingNameAndPassword)
{
    const LoginCase cases[] = {
            {"warden", "warden", true, ""},
            {"  warden  ", " warden ", true, ""}, // both trimmed
            {"o'brien", "pa'ss", true, ""},
            {"李老师", "密码", true, ""},
            {"warden", "wrong", false, "您的输入有误,请核实!"},
            {"nobody", "warden", false, "您的输入有误,请核实!"},
            {"' or '1'='1", "' or '1'='1", false, "您的输入有误,请核实!"},
            {"warden' --", "x", false, "您的输入有误,请核实!"},
            {"   ", "   ", false,
             "您的输入有误,请核实!"}, // blanks are content, then hashed as empty
            {"", "warden", false, "用户名或则密码不能为空!"},
            {"warden", "", false, "用户名或则密码不能为空!"},
    };
    for (const LoginCase &c : cases) {
        Frm_Log login(*db);
        QSignalSpy spy(&login, &Frm_Log::loggedIn);
        shown.clear();
        login.nameBox()->setText(QString::fromUtf8(c.name));
        login.passwordBox()->setText(QString::fromUtf8(c.password));
        login.findChild<xpcmdbutton *>("xpcmdbutton1")->press();
        if (c.accepted) {
            ASSERT_EQ(spy.count(), 1) << c.name;
            EXPECT_EQ(spy.at(0).at(0).toString(), QString::fromUtf8(c.name).trimmed());
            EXPECT_TRUE(shown.messages.isEmpty());
        } else {
            EXPECT_EQ(spy.count(), 0) << c.name;
            EXPECT_EQ(shown.lastText(), QString::fromUtf8(c.message)) << c.name;
            EXPECT_EQ(shown.lastStyle(), MsgWarning);
            EXPECT_EQ(shown.messages.last().title, QStringLiteral("提示"));
            // A refusal leaves the name box exactly as typed, untrimmed.
            EXPECT_EQ(login.nameBox()->text(), QString::fromUtf8(c.name))
                    << "boxes keep their content";
        }
    }
}

// Walks one password dialog through its outcomes in order. A blank old password asks for a
// password. A wrong one clears only the old box and leaves the stored hash alone. The right one,
// typed with spaces, stores the new hash and accepts the dialog.
TEST_P(LoginWindows, PasswordChangePaths)
{
    Frm_Pwd pwd(*db, "warden");
    EXPECT_EQ(pwd.nameBox()->text(), QStringLiteral("warden"));
    auto *confirm = pwd.findChild<xpcmdbutton *>("xpcmdbutton1");

    // Two spaces trim to empty, so this counts as no password.
    pwd.oldPasswordBox()->setText("  ");
    pwd.newPasswordBox()->setText("new");
    confirm->press();
    EXPECT_EQ(shown.lastText(), QStringLiteral("请输入密码!"));

    pwd.oldPasswordBox()->setText("wrong");
    pwd.newPasswordBox()->setText("new'one");
    confirm->press();
    EXPECT_EQ(shown.lastText(), QStringLiteral("旧密码输入有误!"));
    EXPECT_TRUE(pwd.oldPasswordBox()->text().isEmpty());
    EXPECT_EQ(pwd.newPasswordBox()->text(), QStringLiteral("new'one"));
    EXPECT_TRUE(UserStore(*db).authenticate("warden", MD5("warden")));

    // The new box still holds new'one from the previous press.
    pwd.oldPasswordBox()->setText(" warden ");
    confirm->press();
    EXPECT_EQ(shown.lastText(), QStringLiteral("密码修改成功!"));
    EXPECT_EQ(pwd.result(), QDialog::Accepted);
    EXPECT_TRUE(UserStore(*db).authenticate("warden", MD5("new'one")));
    EXPECT_FALSE(UserStore(*db).authenticate("warden", MD5("warden")));
}

// "😀😀" hashes like "??": neither the change nor the login may take it.
TEST_P(LoginWindows, PasswordOutsideGbkIsRefused)
{
    // The change is refused with the character message and the dialog is not accepted, so warden's
    // old hash stays.
    Frm_Pwd pwd(*db, "warden");
    pwd.oldPasswordBox()->setText("warden");
    pwd.newPasswordBox()->setText(QStringLiteral("😀😀"));
    pwd.findChild<xpcmdbutton *>("xpcmdbutton1")->press();
    EXPECT_TRUE(shown.lastText().contains(QStringLiteral("无法使用的字符")))
            << shown.lastText().toStdString();
    EXPECT_NE(pwd.result(), QDialog::Accepted);
    EXPECT_TRUE(UserStore(*db).authenticate("warden", MD5("warden")));

    UserStore(*db).add("office", MD5("??"));
    Frm_Log login(*db);
    QSignalSpy loggedIn(&login, &Frm_Log::loggedIn);
    login.nameBox()->setText("office");
    login.passwordBox()->setText(QStringLiteral("😀😀"));
    login.findChild<xpcmdbutton *>("xpcmdbutton1")->press();
    EXPECT_EQ(loggedIn.count(), 0);
    EXPECT_EQ(shown.lastText(), QStringLiteral("您的输入有误,请核实!"));
    login.passwordBox()->setText("??");
    login.findChild<xpcmdbutton *>("xpcmdbutton1")->press();
    EXPECT_EQ(loggedIn.count(), 1);
}

TEST_P(LoginWindows, NameWithBlanksChangesTheTrimmedAccount)
{
    // The check finds the trimmed name; the update must change that same row
    // rather than report success over nothing.
    Frm_Pwd pwd(*db, "warden");
    // The name box is editable and overrides the account passed to the constructor.
    pwd.nameBox()->setText(" warden ");
    pwd.oldPasswordBox()->setText("warden");
    pwd.newPasswordBox()->setText("fresh");
    pwd.findChild<xpcmdbutton *>("xpcmdbutton1")->press();
    EXPECT_EQ(shown.lastText(), QStringLiteral("密码修改成功!"));
    EXPECT_TRUE(UserStore(*db).authenticate("warden", MD5("fresh")));
}

// With the account storage broken, each window shows exactly one stop-style message and stays
// usable. Once the table is renamed back, the same password window succeeds with the values still
// in its boxes.
TEST_P(LoginWindows, FailedStatementIsReportedOnceAndWindowsStayUsable)
{
    Frm_Log login(*db);
    Frm_Pwd pwd(*db, "warden");
    // Dropping loadu and renaming user_t makes both the login check and the password change fail
    // as statements.
    db->execute("t", "drop view loadu");
    db->execute("t", "alter table user_t rename to user_gone");
    login.nameBox()->setText("warden");
    login.passwordBox()->setText("warden");
    login.findChild<xpcmdbutton *>("xpcmdbutton1")->press();
    ASSERT_EQ(shown.messages.size(), 1);
    EXPECT_EQ(shown.lastStyle(), MsgStop);
    EXPECT_TRUE(shown.lastText().startsWith(QStringLiteral("登录失败：")))
            << shown.lastText().toStdString();
    EXPECT_TRUE(login.isEnabled());

    shown.clear();
    pwd.oldPasswordBox()->setText("warden");
    pwd.newPasswordBox()->setText("fresh");
    pwd.findChild<xpcmdbutton *>("xpcmdbutton1")->press();
    ASSERT_EQ(shown.messages.size(), 1);
    EXPECT_EQ(shown.lastStyle(), MsgStop);
    EXPECT_NE(pwd.result(), QDialog::Accepted);

    db->execute("t", "alter table user_gone rename to user_t");
    shown.clear();
    // Pressed again without refilling the boxes: the old and new passwords typed earlier are still
    // there.
    pwd.findChild<xpcmdbutton *>("xpcmdbutton1")->press();
    EXPECT_EQ(shown.lastText(), QStringLiteral("密码修改成功!"));
    EXPECT_TRUE(UserStore(*db).authenticate("warden", MD5("fresh")));

    // The server-down part needs setServerUp on the scratch database and runs only on PostgreSQL.
    if (GetParam() != DbBackend::Postgres)
        return;
    // A server that went down: one box; once it is back the login works.
    scratch->setServerUp(false);
    shown.clear();
    login.passwordBox()->setText("fresh");
    login.findChild<xpcmdbutton *>("xpcmdbutton1")->press();
    EXPECT_EQ(shown.messages.size(), 1);
    scratch->setServerUp(true);
    QSignalSpy loggedIn(&login, &Frm_Log::loggedIn);
    login.findChild<xpcmdbutton *>("xpcmdbutton1")->press();
    EXPECT_EQ(loggedIn.count(), 1);
}

// The cancel button closes the window. WA_DeleteOnClose plus QPointer make that visible, because
// the pointer turns null once the window is deleted. The window must also be exposed as a Dialog
// whose accessible name is its title.
TEST_P(LoginWindows, TheLoginWindowIsADialogThatCancelCloses)
{
    QPointer<Frm_Log> login = new Frm_Log(*db);
    login->setAttribute(Qt::WA_DeleteOnClose);
    login->show();
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(login.data());
    ASSERT_TRUE(iface);
    EXPECT_EQ(iface->role(), QAccessible::Dialog) << "not a filler";
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("系统登录"));
    login->findChild<xpcmdbutton *>("xpcmdbutton2")->press();
    // Deletion on close is deferred, so posted DeferredDelete events are delivered before the
    // pointer is checked.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(login.isNull()) << "取消 closes the window";
}

INSTANTIATE_TEST_SUITE_P(Backends, LoginWindows, ::testing::ValuesIn(testsupport::testBackends()),
                         testsupport::backendName);

// Saves screenshots of both windows on SQLite only, after checking the window title.
TEST(LoginScreens, Screenshots)
{
    testsupport::ScratchDatabase scratch(DbBackend::Sqlite);
    auto db = scratch.open();
    Frm_Log login(*db);
    login.nameBox()->setText("warden");
    login.passwordBox()->setText("warden");
    login.show();
    EXPECT_EQ(login.windowTitle(), QStringLiteral("系统登录"));
    // The six-letter password shows as six mask characters.
    EXPECT_EQ(login.passwordBox()->displayText(), QStringLiteral("******"));
    testsupport::saveScreenshot(&login, "login");
    Frm_Pwd pwd(*db, "warden");
    pwd.show();
    testsupport::saveScreenshot(&pwd, "password");
}

} // namespace
