/*
 * Checks the introduction window's text and how it is shown. The static introductionText() must
 * equal the expected lines joined with CR LF. The window's read-only box shows those lines inside
 * a titled group frame. Opening it twice through the main window leaves one frame, and a
 * screenshot of it is saved.
 */
#include "tests/shell/ShellFixture.h"

#include "shell/Frm_s_jj.h"
#include "tests/support/Screenshot.h"

#include <QGroupBox>
#include <QTextBrowser>

using namespace shelltest;

namespace {

// One entry per displayed line. The empty entries are blank separator lines, so joining gives two
// breaks in a row between sections.
const QStringList kLines = {
        "本系统是为中小学量身定制的Gatebook门禁管理系统，系统采用分布式的架构，由一个服务端和若干个"
        "客户端组成(客户端可根据实际需要扩展)",
        "",
        "系统主要功能:",
        "一、自动记录学生的进、离校时间",
        "二、自动统计学生的考勤信息",
        "三、支持学生档案的批量导入和档案的导出(execl)",
        "四、支持生成考勤信息报表",
        "五、自动统计学校师生人数，生成柱状图",
        "六、考勤的时间可动态的设置",
        "七、支持日考勤和月考勤的统计",
        "",
        "系统模块组成:",
        "系统配置模块(设置教学日历，考勤时间，管理员信息等)",
        "档案管理模块 (学生档案的管理?教师档案的管理)",
        "卡片管理模块(发卡，销卡，挂失)",
        "考勤管理模块 (日考勤、月考勤)",
        "班级管理模块 (班级的增、删、升等)",
        "查询统计模块(统计学校的师生人数，男女比列等)",
};

TEST(Introduction, TextIsExactWithCrLfAndNoFinalBreak)
{
    // join puts CR LF only between entries, so the text has no break after the last line; the next
    // check pins that down.
    EXPECT_EQ(Frm_s_jj::introductionText(), kLines.join(QStringLiteral("\r\n")));
    EXPECT_FALSE(Frm_s_jj::introductionText().endsWith(QLatin1Char('\n')));
}

TEST(Introduction, ShowsTheTextLineByLineInAReadOnlyBoxInItsFrame)
{
    Frm_s_jj window;
    QTextBrowser *box = window.findChild<QTextBrowser *>(QStringLiteral("RichTextBox1"));
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isReadOnly());
    // Splitting at '\n' alone must give back the lines with no stray '\r', so the box's plain text
    // uses bare line feeds even though introductionText() uses CR LF.
    EXPECT_EQ(box->toPlainText().split(QLatin1Char('\n')), kLines);
    auto *frame = qobject_cast<QGroupBox *>(box->parentWidget());
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->title(), QStringLiteral("系统简介"));
    // Any non-empty accessible name passes; the wording is not fixed.
    EXPECT_FALSE(box->accessibleName().isEmpty());
}

class IntroductionWindow : public MainWindowFixture
{ };

TEST_F(IntroductionWindow, OpeningItTwiceShowsTheTextOnce)
{
    MDIForm1 &main = openMainWindow();
    main.OpenChild(WorkingWindow::Frm_s_jj);
    // The second open replaces the first, so exactly one frame remains.
    main.OpenChild(WorkingWindow::Frm_s_jj);
    ASSERT_EQ(openFrames().size(), 1);
    auto *intro = qobject_cast<Frm_s_jj *>(main.workingWindow(WorkingWindow::Frm_s_jj));
    ASSERT_NE(intro, nullptr);
    EXPECT_EQ(intro->textBox()->toPlainText().split(QLatin1Char('\n')), kLines);
    EXPECT_EQ(openFrames().first()->windowTitle(), QStringLiteral("系统简介"));
}

TEST_F(IntroductionWindow, Screenshot)
{
    MDIForm1 &main = openMainWindow(QSize(1024, 720));
    main.OpenChild(WorkingWindow::Frm_s_jj);
    // Runs pending layout and paint events so the grab shows the laid-out window.
    QApplication::processEvents();
    testsupport::saveScreenshot(&main, QStringLiteral("shell_introduction"));
    EXPECT_TRUE(main.workingWindow(WorkingWindow::Frm_s_jj)->isVisible());
}

} // namespace
