/*
 * Tests how the main window opens working windows through OpenChild. Opening any kind first closes
 * whatever frame is open and then builds a new instance from the registered factory, so at most
 * one frame exists at a time. An unregistered kind only closes the open one, and a factory that
 * throws is reported while the main window keeps working. Lifecycle counters from the fixture
 * track builds and destructions per kind. The pure placement functions formPlacement and
 * formGeometry are tested on worked numbers: the form takes the right four fifths, left of the
 * panel.
 */
#include "tests/shell/ShellFixture.h"

#include "foundation/AppPaths.h"
#include "foundation/DbError.h"
#include "shell/ResizeForm.h"
#include "shell/frmmg.h"

#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using namespace shelltest;

namespace {

class Navigation : public MainWindowFixture
{ };

TEST_F(Navigation, StartsOnTheSettingsWindow)
{
    // With the settings window registered, startup opens it once.
    registerAllCounting();
    MDIForm1 &main = openMainWindow();

    ASSERT_EQ(openFrames().size(), 1);
    EXPECT_EQ(lifecycles[WorkingWindow::Sys_From].built, 1);
    ASSERT_NE(main.workingWindow(WorkingWindow::Sys_From), nullptr);
    EXPECT_EQ(main.workingWindow(WorkingWindow::Sys_From)->objectName(),
              QStringLiteral("Sys_From"));
    EXPECT_TRUE(main.workingSubWindow(WorkingWindow::Sys_From)->isVisible());

    // Showing the window again (restored from the task bar) opens nothing new.
    main.hide();
    main.show();
    // Lets any show handling run before checking that nothing was rebuilt.
    QApplication::processEvents();
    EXPECT_EQ(lifecycles[WorkingWindow::Sys_From].built, 1);
}

TEST_F(Navigation, StartsEmptyWithoutASettingsWindow)
{
    // With no factories registered, startup opens no frame but still shows the panel.
    MDIForm1 &main = openMainWindow();
    EXPECT_TRUE(openFrames().isEmpty());
    EXPECT_TRUE(main.panel()->isVisible());
}

TEST_F(Navigation, AnyWindowClosesTheOpenOne)
{
    registerAllCounting();
    MDIForm1 &main = openMainWindow();
    // Every ordered pair, including the same kind twice, runs in one main window, so each step
    // starts from the previous pair's open window.
    for (WorkingWindow first : kWorkingWindows) {
        for (WorkingWindow second : kWorkingWindows) {
            const QString pair = workingWindowName(first) + " -> " + workingWindowName(second);
            main.OpenChild(first);
            // Snapshot taken after first is open, so the destroyed count below isolates the effect
            // of opening second.
            const Lifecycle before = lifecycles[first];
            ASSERT_EQ(before.alive(), 1) << pair.toStdString();

            main.OpenChild(second);
            // The first instance is destroyed even when second is the same kind; the new instance
            // then counts as the single alive one.
            EXPECT_EQ(lifecycles[first].destroyed, before.destroyed + 1) << pair.toStdString();
            ASSERT_EQ(openFrames().size(), 1) << pair.toStdString();
            EXPECT_EQ(openFrames().first()->widget()->objectName(), workingWindowName(second))
                    << pair.toStdString();
            for (WorkingWindow other : kWorkingWindows) {
                EXPECT_EQ(lifecycles[other].alive(), other == second ? 1 : 0)
                        << pair.toStdString() << " " << workingWindowName(other).toStdString();
                EXPECT_EQ(main.workingWindow(other) != nullptr, other == second)
                        << pair.toStdString() << " " << workingWindowName(other).toStdString();
            }
        }
    }
}

TEST_F(Navigation, ReopeningTheOpenWindowBuildsItAfresh)
{
    registerAllCounting();
    MDIForm1 &main = openMainWindow();
    main.OpenChild(WorkingWindow::Frm_Student);
    QWidget *first = main.workingWindow(WorkingWindow::Frm_Student);
    ASSERT_NE(first, nullptr);
    // Marks the first instance so the check on the second proves it is a new object carrying no
    // state over.
    first->setProperty("unsavedInput", QStringLiteral("半填的表格"));

    main.OpenChild(WorkingWindow::Frm_Student);
    const Lifecycle &student = lifecycles[WorkingWindow::Frm_Student];
    EXPECT_EQ(student.built, 2);
    EXPECT_EQ(student.destroyed, 1);
    QWidget *second = main.workingWindow(WorkingWindow::Frm_Student);
    ASSERT_NE(second, nullptr);
    EXPECT_FALSE(second->property("unsavedInput").isValid());
    EXPECT_EQ(openFrames().size(), 1);
}

TEST_F(Navigation, AWindowWithoutFactoryOnlyClosesTheOpenOne)
{
    // Only the settings window gets a factory; the card window has none.
    registerCounting(WorkingWindow::Sys_From);
    MDIForm1 &main = openMainWindow();
    ASSERT_EQ(lifecycles[WorkingWindow::Sys_From].alive(), 1);

    main.OpenChild(WorkingWindow::Frm_Card);
    EXPECT_EQ(lifecycles[WorkingWindow::Sys_From].alive(), 0);
    EXPECT_TRUE(openFrames().isEmpty());
}

TEST_F(Navigation, AWindowClosedByItsCloseBoxIsNoLongerOpen)
{
    registerAllCounting();
    MDIForm1 &main = openMainWindow();
    QMdiSubWindow *frame = main.workingSubWindow(WorkingWindow::Sys_From);
    ASSERT_NE(frame, nullptr);
    // Closing the frame forgets the window at once, while the widget itself is deleted later
    // through a posted DeferredDelete event.
    frame->close();
    EXPECT_EQ(main.workingWindow(WorkingWindow::Sys_From), nullptr);
    // Delivers the deferred deletions so the destroyed counter is updated before it is read.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(lifecycles[WorkingWindow::Sys_From].alive(), 0);

    main.OpenChild(WorkingWindow::Sys_From);
    EXPECT_EQ(lifecycles[WorkingWindow::Sys_From].alive(), 1);
    EXPECT_EQ(openFrames().size(), 1);
}

TEST_F(Navigation, AWindowThatFailsToLoadIsReportedAndTheMainWindowStaysUsable)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString previousFolder = AppPaths::programFolder();
    // Points the program folder at an empty temporary directory for this test; the previous folder
    // is restored at the end.
    AppPaths::setProgramFolder(home.path());

    registerAllCounting();
    // A factory that throws DbError. OpenChild must catch it, show a stop message containing the
    // error's context text and leave no frame.
    registerWorkingWindow(WorkingWindow::Frm_Grade, [](Database &, MDIForm1 &) -> QWidget * {
        throw DbError(DbError::Kind::Statement, QStringLiteral("读取班级"),
                      QStringLiteral("no such table: grade"));
    });
    MDIForm1 &main = openMainWindow();
    main.OpenChild(WorkingWindow::Frm_Grade);

    ASSERT_EQ(shown.messages.size(), 1);
    EXPECT_TRUE(shown.lastText().contains(QStringLiteral("读取班级")));
    EXPECT_EQ(shown.lastStyle(), MsgStop);
    EXPECT_TRUE(openFrames().isEmpty());

    // Opening another window afterwards still works.
    main.OpenChild(WorkingWindow::Frm_Day);
    EXPECT_EQ(lifecycles[WorkingWindow::Frm_Day].alive(), 1);
    AppPaths::setProgramFolder(previousFolder);
}

// The program's own windows, as main() registers them: each menu item and
// picture opens the window of its name (a table row pointing at the wrong
// class would show here).
TEST_F(Navigation, TheProgramsWindowsOpenUnderTheirNames)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString previousFolder = AppPaths::programFolder();
    AppPaths::setProgramFolder(home.path());
    config.serialDevice = home.filePath(QStringLiteral("no-reader")); // fails at once

    // Registers the real factories rather than counting ones.
    registerProgramWindows();
    MDIForm1 &main = openMainWindow();
    for (WorkingWindow kind : kWorkingWindows) {
        SCOPED_TRACE(workingWindowName(kind).toStdString());
        EXPECT_TRUE(isWorkingWindowRegistered(kind));
        main.OpenChild(kind);
        QWidget *opened = main.workingWindow(kind);
        ASSERT_NE(opened, nullptr);
        // The object name must match the kind's name, so a kind mapped to the wrong class fails
        // here.
        EXPECT_EQ(opened->objectName(), workingWindowName(kind));
        EXPECT_EQ(openFrames().size(), 1);
    }
    // Opening one more window closes the loop's last one before the folder is restored.
    main.OpenChild(WorkingWindow::Frm_s_jj);
    AppPaths::setProgramFolder(previousFolder);
}

// Client area size in, expected left and width of the placed form out.
struct PlacementCase
{
    double width;
    double height;
    double left;
    double placedWidth;
};

// left is width / 5 rounded half to even, and the placed width is 0.8 × width unrounded. For
// 10003, 2000.6 rounds to 2001 and the width is 8002.4; for 12.5, 2.5 rounds to 2 and the width is
// 10.
TEST(Placement, RightFourFifthsWithLeftRoundedHalfToEven)
{
    const PlacementCase cases[] = {
            {10000, 7000, 2000, 8000},
            {10003, 500, 2001, 8002.4}, // 2000.6 rounds up
            {10001, 500, 2000, 8000.8}, // 2000.2 rounds down
            {12.5, 10, 2, 10}, // 2.5: halves go to the even neighbour
            {17.5, 10, 4, 14}, // 3.5
            {22.5, 10, 4, 18}, // 4.5
            {0, 0, 0, 0},
    };
    for (const PlacementCase &c : cases) {
        const FormPlacement p = formPlacement(c.width, c.height);
        EXPECT_DOUBLE_EQ(p.left, c.left) << c.width;
        EXPECT_DOUBLE_EQ(p.top, 0) << c.width;
        EXPECT_DOUBLE_EQ(p.width, c.placedWidth) << c.width;
        EXPECT_DOUBLE_EQ(p.height, c.height) << c.width;
    }
}

// The whole-pixel form starts at panelWidth and ends exactly at the right edge, with a width
// within half a pixel of 0.8 × width. For every width up to 3000 the panel and form therefore tile
// the client area without gap or overlap.
TEST(Placement, WholePixelsMeetThePanelAndTheRightEdge)
{
    for (int width = 0; width <= 3000; ++width) {
        const QRect r = formGeometry(width, 400);
        EXPECT_EQ(r.left(), panelWidth(width)) << width;
        EXPECT_EQ(r.left() + r.width(), width) << width;
        EXPECT_LE(std::abs(r.width() - width * 0.8), 0.5) << width;
        EXPECT_EQ(r.top(), 0);
        EXPECT_EQ(r.height(), 400);
    }
}

TEST_F(Navigation, TheWorkingWindowFillsTheRightOfTheClientAreaAndStaysWhenTheMainWindowGrows)
{
    registerAllCounting();
    MDIForm1 &main = openMainWindow(QSize(1003, 700));
    main.OpenChild(WorkingWindow::Frm_Mon);
    QMdiSubWindow *frame = main.workingSubWindow(WorkingWindow::Frm_Mon);
    ASSERT_NE(frame, nullptr);
    const QSize inner = main.innerSize();
    ASSERT_GT(inner.width(), 0);
    // The frame gets the formGeometry of the inner size when opened.
    EXPECT_EQ(frame->geometry(), formGeometry(inner.width(), inner.height()));
    // QRect::right() is left + width - 1, so the frame starts at the pixel after the panel's last
    // column.
    EXPECT_EQ(frame->geometry().left(), main.panel()->geometry().right() + 1);
    EXPECT_EQ(frame->geometry().right() + 1, inner.width());

    const QRect placed = frame->geometry();
    main.resize(1400, 900);
    QApplication::processEvents();
    ASSERT_GT(main.innerSize().width(), inner.width());
    // Growing the main window does not move the frame; it is placed only when opened.
    EXPECT_EQ(frame->geometry(), placed);
}

} // namespace
