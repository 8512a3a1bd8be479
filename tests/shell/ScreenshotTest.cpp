// Pictures of the main window and of each panel group, for a person to look at.
#include "tests/shell/ShellFixture.h"

#include "shell/frmmg.h"
#include "tests/support/Screenshot.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>

using namespace shelltest;

namespace {

// Stands in for the settings window, which lives in a later library.
class SettingsStandIn : public QWidget
{
public:
    // Builds a fixed settings form: one group box with two prefilled line edits, so the picture
    // shows filled-in fields rather than an empty window.
    SettingsStandIn()
    {
        setWindowTitle(QStringLiteral("系统设置"));
        auto *layout = new QVBoxLayout(this);
        auto *group = new QGroupBox(QStringLiteral("教学日历设置"), this);
        auto *form = new QFormLayout(group);
        form->addRow(QStringLiteral("学期名称："),
                     new QLineEdit(QStringLiteral("2024-2025学年第一学期"), group));
        form->addRow(QStringLiteral("开始日期："),
                     new QLineEdit(QStringLiteral("2024-09-01"), group));
        layout->addWidget(group);
        // The stretch holds the group box at the top instead of letting it spread over the
        // window's height.
        layout->addStretch();
    }
};

// Adds nothing to the fixture; it only gives these tests their own suite name.
class Screenshots : public MainWindowFixture
{ };

TEST_F(Screenshots, MainWindowAfterLogin)
{
    registerAllCounting();
    // Sys_From gets a factory that builds the settings form, so the picture shows that form
    // instead of a counting label.
    registerWorkingWindow(WorkingWindow::Sys_From,
                          [](Database &, MDIForm1 &) -> QWidget * { return new SettingsStandIn; });
    MDIForm1 &main = openMainWindow(QSize(1024, 720));
    main.setUser_name(QStringLiteral("warden"));
    // Checks what the picture must show before taking it: an open settings window and panel group
    // 4.
    ASSERT_NE(main.workingWindow(WorkingWindow::Sys_From), nullptr);
    ASSERT_EQ(main.panel()->group(), 4);
    // Writes nothing when GATEBOOK_SCREENSHOTS is unset, so the test still runs and passes without
    // producing files.
    testsupport::saveScreenshot(&main, QStringLiteral("shell_main_window"));
}

TEST_F(Screenshots, EachPanelGroup)
{
    registerAllCounting();
    MDIForm1 &main = openMainWindow(QSize(1024, 720));
    // Shows groups 1 to 4 in turn; processEvents lets the show and its layout take effect before
    // visibility is checked and the panel is grabbed.
    for (int g = 1; g <= 4; ++g) {
        main.panel()->showGroup(g);
        QApplication::processEvents();
        ASSERT_TRUE(main.panel()->groupFrame(g)->isVisible());
        // Names the files shell_panel_group1 to shell_panel_group4.
        testsupport::saveScreenshot(main.panel(), QStringLiteral("shell_panel_group%1").arg(g));
    }
}

} // namespace
