/*
 * Tests the main window shell through MainWindowFixture, which supplies openMainWindow, the
 * recorder of shown messages with scripted answers, per-window lifecycle counters and config.
 * Table-driven cases in kMenuItems cover the menu bar: captions, placement, enabling by registered
 * factory, and each item opening a fresh working window. Further tests cover the exit confirmation
 * from menu and toolbar, the contact message built from config.contactTel, the nine-slot toolbar
 * and the modal password dialog. They also cover mdishow, which toggles only the maximise hint of
 * a widget and keeps it visible.
 */
#include "tests/shell/ShellFixture.h"

#include "shell/Frm_Pwd.h"
#include "shell/frmmg.h"
#include "shell/mdishow.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>
#include <QToolBar>

#include <optional>

using namespace shelltest;

namespace {

// One menu item. window is the working window the item opens, or nullopt for items that show a
// message, a dialog or quit.
struct MenuCase
{
    const char *menu; // the drop-down holding the item; nullptr on the menu bar itself
    const char *name;
    const char *caption;
    std::optional<WorkingWindow> window;
};

// Rows sharing a window, such as the three settings items or the three card items, all open that
// same kind. Only the sys drop-down's order is checked against this table.
const MenuCase kMenuItems[] = {
        {"sys", "sys_jx", "教学日历设置", WorkingWindow::Sys_From},
        {"sys", "sys_kq", "考勤设置", WorkingWindow::Sys_From},
        {"sys", "sys_user", "管理员设置", WorkingWindow::Sys_From},
        {"sys", "chg_pwd", "修改密码", std::nullopt},
        {"dangan", "student_da", "学生档案", WorkingWindow::Frm_Student},
        {"dangan", "teacherda", "教师档案", WorkingWindow::Frm_Teacher},
        {"gatebook", "st_card", "学生制卡", WorkingWindow::Frm_Card},
        {"gatebook", "zx_card", "卡片注销", WorkingWindow::Frm_Card},
        {"gatebook", "gs_card", "卡片挂失", WorkingWindow::Frm_Card},
        {"kq", "day_kq", "日考勤", WorkingWindow::Frm_Day},
        {"kq", "mou_kq", "月考勤", WorkingWindow::Frm_Mon},
        {nullptr, "sys_bj", "班级管理", WorkingWindow::Frm_Grade},
        {"tj", "student_tj", "学生人数统计", WorkingWindow::Frm_Tj_Student},
        {"tj", "tj_teacher", "教师人数统计", WorkingWindow::Frm_Tj_teacher},
        {"tj", "by_student", "毕业学生统计", WorkingWindow::Frm_Tj_By},
        {"helpy", "s_c", "系统简介", WorkingWindow::Frm_s_jj},
        {"helpy", "contactus", "联系我们", std::nullopt},
        {nullptr, "exit", "退出系统", std::nullopt},
};

class MainWindow : public MainWindowFixture
{
protected:
    // Searches the whole window by object name and returns nullptr when the name is absent or
    // duplicated, so ASSERT_NE also catches two actions sharing one name.
    QAction *item(const char *name) const
    {
        const auto matches = window->findChildren<QAction *>(QString::fromLatin1(name));
        return matches.size() == 1 ? matches.first() : nullptr;
    }
};

TEST_F(MainWindow, TitleAndUserName)
{
    MDIForm1 &main = openMainWindow();
    EXPECT_EQ(main.windowTitle(), QStringLiteral("Gatebook管理系统"));
    // user_name starts empty. setProperty returns true only for a declared Qt property, so this
    // proves user_name is one. The getter must then read the value back, apostrophe included.
    EXPECT_TRUE(main.property("user_name").toString().isEmpty());
    EXPECT_TRUE(main.setProperty("user_name", QStringLiteral("o'brien")));
    EXPECT_EQ(main.user_name(), QStringLiteral("o'brien"));
}

TEST_F(MainWindow, MenuBarHoldsTheDropDownsInOrder)
{
    MDIForm1 &main = openMainWindow();
    struct Top
    {
        const char *name;
        const char *caption;
        bool dropDown;
    };
    // dropDown says whether the bar entry opens a menu (true) or acts directly (false).
    const Top tops[] = {
            {"sys", "系统配置", true},          {"dangan", "档案管理", true},
            {"gatebook", "Gatebook管理", true}, {"kq", "考勤管理", true},
            {"sys_bj", "班级管理", false},      {"tj", "查询统计", true},
            {"helpy", "帮助信息", true},        {"exit", "退出系统", false},
    };
    const QList<QAction *> bar = main.menuBar()->actions();
    ASSERT_EQ(bar.size(), int(std::size(tops)));
    for (int i = 0; i < bar.size(); ++i) {
        SCOPED_TRACE(tops[i].name);
        EXPECT_EQ(bar[i]->objectName(), QString::fromLatin1(tops[i].name));
        EXPECT_EQ(bar[i]->text(), QString::fromUtf8(tops[i].caption));
        // A drop-down's QMenu carries the same object name as its bar action, which is what lets
        // later lookups find the menu by that name.
        EXPECT_EQ(bar[i]->menu() != nullptr, tops[i].dropDown);
        if (bar[i]->menu()) {
            EXPECT_EQ(bar[i]->menu()->objectName(), QString::fromLatin1(tops[i].name));
        }
    }
}

TEST_F(MainWindow, EveryItemSitsInItsMenuWithItsCaption)
{
    MDIForm1 &main = openMainWindow();
    for (const MenuCase &c : kMenuItems) {
        SCOPED_TRACE(c.name);
        QAction *action = item(c.name);
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->text(), QString::fromUtf8(c.caption));
        // An item with menu == nullptr sits on the bar itself, so its siblings are the bar's
        // actions.
        const QList<QAction *> siblings = c.menu
                ? main.menuBar()->findChild<QMenu *>(QString::fromLatin1(c.menu))->actions()
                : main.menuBar()->actions();
        EXPECT_TRUE(siblings.contains(action));
    }
    // Drop-downs list their items in the table's order.
    QStringList sys;
    for (QAction *a : main.menuBar()->findChild<QMenu *>("sys")->actions())
        sys << a->objectName();
    EXPECT_EQ(sys, QStringList({"sys_jx", "sys_kq", "sys_user", "chg_pwd"}));
}

TEST_F(MainWindow, ItemsOfMissingWindowsAreDisabled)
{
    // Only the card and monthly windows get factories.
    registerCounting(WorkingWindow::Frm_Card);
    registerCounting(WorkingWindow::Frm_Mon);
    openMainWindow();
    for (const MenuCase &c : kMenuItems) {
        // Expected enabled are items without a window, items of the two registered windows, and
        // the introduction item, which stays enabled with no registration at all.
        const bool expected = !c.window || *c.window == WorkingWindow::Frm_Card ||
                *c.window == WorkingWindow::Frm_Mon || *c.window == WorkingWindow::Frm_s_jj;
        EXPECT_EQ(item(c.name)->isEnabled(), expected) << c.name;
    }
}

TEST_F(MainWindow, EachWindowItemOpensItsWindowAfresh)
{
    registerAllCounting();
    MDIForm1 &main = openMainWindow();
    for (const MenuCase &c : kMenuItems) {
        if (!c.window)
            continue;
        SCOPED_TRACE(c.name);
        // Copied before the trigger so the build count can be compared afterwards.
        const Lifecycle before = lifecycles[*c.window];
        item(c.name)->trigger();
        EXPECT_EQ(lifecycles[*c.window].built, before.built + 1);
        // One alive instance means the previous one of the same kind was destroyed. For example,
        // sys_kq after sys_jx leaves a single settings window.
        EXPECT_EQ(lifecycles[*c.window].alive(), 1);
        ASSERT_EQ(openFrames().size(), 1);
        EXPECT_EQ(main.workingWindow(*c.window), openFrames().first()->widget());
    }
    // Three items, plus the start, built the settings window four times.
    EXPECT_EQ(lifecycles[WorkingWindow::Sys_From].built, 4);
}

// how picks menu or toolbar, answer is the scripted reply to the prompt, and closes says whether
// the main window must end up hidden.
struct QuitCase
{
    const char *how;
    int answer;
    bool closes;
};

TEST_F(MainWindow, QuitAsksFirstFromMenuAndToolbar)
{
    const QuitCase cases[] = {
            {"menu", MsgNo, false},
            {"menu", MsgYes, true},
            {"toolbar", MsgNo, false},
            {"toolbar", MsgYes, true},
    };
    registerAllCounting();
    for (const QuitCase &c : cases) {
        SCOPED_TRACE(std::string(c.how) + (c.closes ? " yes" : " no"));
        // Opened per case, so a case that closed the window does not affect the next one.
        MDIForm1 &main = openMainWindow();
        // Group 2 is opened first so a "no" can be shown to leave the panel state untouched.
        main.panel()->showGroup(2);
        shown.clear();
        // answers holds the reply the next message box returns.
        shown.answers = {c.answer};
        if (std::string(c.how) == "menu")
            item("exit")->trigger();
        else
            main.toolbar()->actions().at(8)->trigger();

        ASSERT_EQ(shown.messages.size(), 1);
        EXPECT_EQ(shown.lastText(), QStringLiteral("您确定要退出系统吗?"));
        EXPECT_EQ(shown.lastStyle(), MsgYesNoWarning);
        EXPECT_EQ(shown.messages.last().title, QStringLiteral("提示"));
        EXPECT_EQ(main.isVisible(), !c.closes);
        if (!c.closes) {
            // Everything stays as it was.
            EXPECT_EQ(main.panel()->group(), 2);
            EXPECT_EQ(openFrames().size(), 1);
            EXPECT_NE(main.workingWindow(WorkingWindow::Sys_From), nullptr);
        }
    }
}

TEST_F(MainWindow, ClosingByTheCloseBoxDoesNotAsk)
{
    MDIForm1 &main = openMainWindow();
    // close() succeeds with no prompt; only the exit commands ask for confirmation.
    EXPECT_TRUE(main.close());
    EXPECT_TRUE(shown.messages.isEmpty());
}

TEST_F(MainWindow, ContactMessageGivesTheConfiguredTelephone)
{
    // One number containing an apostrophe and one placeholder string. The text must end with tel
    // appended verbatim after the fixed lines.
    for (const QString &tel : {QStringLiteral("0571-8888'6666"), QStringLiteral("未设置")}) {
        config.contactTel = tel;
        openMainWindow();
        shown.clear();
        item("contactus")->trigger();
        ASSERT_EQ(shown.messages.size(), 1);
        EXPECT_EQ(
                shown.lastText(),
                QStringLiteral("感谢您使用我们的产品\r\n如果您觉得不错，请于我联系\r\n联系电话：") +
                        tel);
        EXPECT_EQ(shown.lastStyle(), MsgInfo);
        EXPECT_EQ(shown.messages.last().title, QStringLiteral("^_^"));
    }
}

TEST_F(MainWindow, ToolbarHasFiveButtonsBetweenSeparators)
{
    MDIForm1 &main = openMainWindow();
    QToolBar *bar = main.toolbar();
    EXPECT_EQ(bar->objectName(), QStringLiteral("Toolbar1"));
    EXPECT_EQ(main.findChildren<QToolBar *>().size(), 1);
    struct Button
    {
        int position;
        const char *caption;
        const char *key;
    };
    // Positions are 1-based, hence at(position - 1). Key is the button's string property.
    const Button buttons[] = {
            {1, "档案管理", "class"}, {3, "Gatebook管理", "student"}, {5, "考勤管理", "kq_day"},
            {7, "查询统计", "tj"},    {9, "退出系统", "exit"},
    };
    const QList<QAction *> actions = bar->actions();
    // Five buttons at odd positions 1 to 9 with separators at the even positions 2 to 8.
    ASSERT_EQ(actions.size(), 9);
    for (int p : {2, 4, 6, 8})
        EXPECT_TRUE(actions.at(p - 1)->isSeparator()) << p;
    for (const Button &b : buttons) {
        QAction *a = actions.at(b.position - 1);
        EXPECT_FALSE(a->isSeparator()) << b.position;
        EXPECT_EQ(a->text(), QString::fromUtf8(b.caption)) << b.position;
        EXPECT_EQ(a->property("Key").toString(), QString::fromLatin1(b.key)) << b.position;
        EXPECT_FALSE(a->icon().isNull()) << b.position;
    }
}

TEST_F(MainWindow, ChangePasswordShowsThePasswordWindowModallyForTheUser)
{
    MDIForm1 &main = openMainWindow();
    main.setUser_name(QStringLiteral("李老师"));
    QString seenName;
    bool seenModal = false;
    // trigger() does not return until the dialog closes, so the check is queued with a zero timer.
    // It runs inside the dialog's event loop, records the name box text and modality, then rejects
    // so trigger() can return.
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<Frm_Pwd *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        seenName = dialog->nameBox()->text();
        seenModal = dialog->isModal();
        dialog->reject();
    });
    item("chg_pwd")->trigger();
    EXPECT_TRUE(seenModal);
    EXPECT_EQ(seenName, QStringLiteral("李老师"));
    // Once rejected, no modal widget may remain.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST(Mdishow, SwitchesOnlyTheMaximiseBox)
{
    // A null widget is accepted and ignored.
    mdishow(nullptr, false); // nothing happens

    QWidget top;
    // On a top-level widget, false clears only the maximise hint and keeps the minimise, close and
    // title hints.
    mdishow(&top, false);
    EXPECT_FALSE(top.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(top.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_TRUE(top.windowFlags().testFlag(Qt::WindowCloseButtonHint));
    EXPECT_TRUE(top.windowFlags().testFlag(Qt::WindowTitleHint));
    EXPECT_TRUE(top.isWindow());

    // QWidget::setWindowFlags hides a shown widget, so the visibility checks after each call show
    // that mdishow leaves it shown.
    top.show();
    mdishow(&top, true);
    EXPECT_TRUE(top.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(top.windowFlags().testFlag(Qt::WindowCloseButtonHint));
    EXPECT_TRUE(top.isVisible());
    mdishow(&top, false);
    EXPECT_FALSE(top.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(top.isVisible());
}

TEST_F(MainWindow, HasNoMaximiseBox)
{
    MDIForm1 &main = openMainWindow();
    // The main window itself is opened with the maximise box switched off.
    EXPECT_FALSE(main.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(main.windowFlags().testFlag(Qt::WindowCloseButtonHint));
    EXPECT_TRUE(main.isVisible());
}

} // namespace
