/*
 * Tests the left panel (frmmg), an accordion of four group buttons, each over a frame of clickable
 * pictures, with exactly one frame open. expectGroupLayout checks the stacking rule used after
 * every change. The panel starts on group 4 and switches by button press, by showGroup or by
 * toolbar position, never by the toolbar Key property. Each picture has a caption label, belongs
 * to a group frame and opens a working window afresh on click or accessible press. Pictures are
 * disabled when their window has no factory and show a one-pixel border while pressed. The pure
 * function layoutPanelGroup is also checked on worked numbers.
 */
#include "tests/shell/ShellFixture.h"

#include "controls/xpcmdbutton.h"
#include "shell/ResizeForm.h"
#include "shell/frmmg.h"

#include <QAccessible>
#include <QAction>
#include <QFrame>
#include <QTest>
#include <QToolBar>

using namespace shelltest;

namespace {

// The accordion's rule for an open group: the buttons above and including
// it stacked from button 1, its frame right under its button, the buttons
// below it stacked right under the frame; one frame visible.
void expectGroupLayout(const frmmg &panel, int group)
{
    SCOPED_TRACE(group);
    EXPECT_EQ(panel.group(), group);
    // Button 1's geometry anchors the column: every button and frame shares its x and width, and
    // every button shares its height.
    const QRect first = panel.groupButton(1)->geometry();
    for (int g = 1; g <= 4; ++g) {
        // isVisibleTo the panel rather than isVisible, so the check does not depend on the panel's
        // own visibility.
        EXPECT_EQ(panel.groupFrame(g)->isVisibleTo(const_cast<frmmg *>(&panel)), g == group)
                << "frame " << g;
        EXPECT_EQ(panel.groupButton(g)->x(), first.x()) << "button " << g;
        EXPECT_EQ(panel.groupButton(g)->width(), first.width()) << "button " << g;
        EXPECT_EQ(panel.groupButton(g)->height(), first.height()) << "button " << g;
        EXPECT_EQ(panel.groupFrame(g)->x(), first.x()) << "frame " << g;
        EXPECT_EQ(panel.groupFrame(g)->width(), first.width()) << "frame " << g;
    }
    // Walks top to bottom: each button starts where the element above ended, and only the open
    // group's frame adds height, so closed frames take no space.
    int expectedTop = first.top();
    for (int g = 1; g <= 4; ++g) {
        const QRect button = panel.groupButton(g)->geometry();
        EXPECT_EQ(button.top(), expectedTop) << "button " << g;
        expectedTop = button.top() + button.height();
        if (g == group) {
            const QRect frame = panel.groupFrame(g)->geometry();
            EXPECT_EQ(frame.top(), expectedTop) << "frame " << g;
            EXPECT_GT(frame.height(), 0);
            expectedTop = frame.top() + frame.height();
        }
    }
}

class Panel : public MainWindowFixture
{ };

TEST_F(Panel, StartsWithTheStatisticsGroupOpenAtTheLeftFifth)
{
    MDIForm1 &main = openMainWindow();
    frmmg &panel = *main.panel();
    // Group 4 is open at start, so picture 8 in group 4 is visible and picture 1 in closed group 1
    // is hidden.
    expectGroupLayout(panel, 4);
    EXPECT_EQ(panel.groupButton(1)->pos(), QPoint(0, 0));
    EXPECT_TRUE(panel.picture(8)->isVisible());
    EXPECT_FALSE(panel.picture(1)->isVisible());

    const QSize inner = main.innerSize();
    // The panel spans the full inner height from the origin with the width given by panelWidth.
    EXPECT_EQ(panel.geometry(), QRect(0, 0, panelWidth(inner.width()), inner.height()));
}

TEST_F(Panel, EachGroupButtonOpensItsGroupFromAnyOther)
{
    MDIForm1 &main = openMainWindow();
    frmmg &panel = *main.panel();
    // All 16 from/to pairs, including pressing the button of the group already open.
    for (int from = 1; from <= 4; ++from) {
        for (int to = 1; to <= 4; ++to) {
            panel.showGroup(from);
            panel.groupButton(to)->press();
            expectGroupLayout(panel, to);
        }
    }
}

TEST_F(Panel, ButtonsBelowTheOpenGroupMoveDownByItsFrame)
{
    MDIForm1 &main = openMainWindow();
    frmmg &panel = *main.panel();
    panel.showGroup(4);
    // With group 4 open, nothing above button 2 is expanded, so this is its position with the
    // groups above it closed.
    const int button2AllClosedBelow = panel.groupButton(2)->y();
    panel.showGroup(1);
    // Opening group 1 pushes button 2 down by frame 1's height, and frame 1 takes button 2's
    // former top.
    EXPECT_EQ(panel.groupButton(2)->y(), button2AllClosedBelow + panel.groupFrame(1)->height());
    EXPECT_EQ(panel.groupFrame(1)->y(), button2AllClosedBelow);
}

TEST_F(Panel, ReopeningTheOpenGroupKeepsItsLayout)
{
    MDIForm1 &main = openMainWindow();
    frmmg &panel = *main.panel();
    panel.showGroup(2);
    QList<QRect> before;
    for (int g = 1; g <= 4; ++g)
        before << panel.groupButton(g)->geometry() << panel.groupFrame(g)->geometry();
    // Reopening the open group must neither close it nor shift anything.
    panel.showGroup(2);
    QList<QRect> after;
    for (int g = 1; g <= 4; ++g)
        after << panel.groupButton(g)->geometry() << panel.groupFrame(g)->geometry();
    EXPECT_EQ(after, before);
}

TEST_F(Panel, ToolbarSwitchesGroupsByPositionAndOpensNoWindow)
{
    registerAllCounting();
    MDIForm1 &main = openMainWindow();
    const QList<QAction *> actions = main.toolbar()->actions();
    ASSERT_EQ(actions.size(), 9);
    struct Case
    {
        int position;
        int group;
    };
    // Positions 1, 3, 5 and 7 map to groups 1 to 4; the repeats and reversed order check switching
    // from any group.
    const Case cases[] = {{1, 1}, {3, 2}, {5, 3}, {7, 4}, {1, 1}, {7, 4}, {3, 2}};
    for (const Case &c : cases) {
        actions.at(c.position - 1)->trigger();
        expectGroupLayout(*main.panel(), c.group);
    }
    // Only the startup settings window was ever built, and no message was shown.
    EXPECT_EQ(lifecycles[WorkingWindow::Sys_From].built, 1);
    EXPECT_EQ(openFrames().size(), 1);
    EXPECT_TRUE(shown.messages.isEmpty());
}

TEST_F(Panel, TheKeyOfAToolbarButtonDoesNotChooseItsAction)
{
    MDIForm1 &main = openMainWindow();
    QList<QAction *> actions = main.toolbar()->actions();
    // Swap the keys of the first two buttons: the position still decides.
    const QVariant key1 = actions[0]->property("Key");
    actions[0]->setProperty("Key", actions[2]->property("Key"));
    actions[2]->setProperty("Key", key1);
    // After the swap, position 1 still opens group 1.
    actions[0]->trigger();
    EXPECT_EQ(main.panel()->group(), 1);
}

// number is 1 to 10, group is the 1-based frame holding the picture, and window is the kind it
// opens.
struct PictureCase
{
    int number;
    int group;
    const char *caption;
    WorkingWindow window;
};

// Pictures 3 to 5 all open the card window.
const PictureCase kPictures[] = {
        {1, 1, "教师档案", WorkingWindow::Frm_Teacher},
        {2, 1, "学生档案", WorkingWindow::Frm_Student},
        {3, 2, "学生制卡", WorkingWindow::Frm_Card},
        {4, 2, "卡片注销", WorkingWindow::Frm_Card},
        {5, 2, "卡片挂失", WorkingWindow::Frm_Card},
        {6, 3, "日考勤", WorkingWindow::Frm_Day},
        {7, 3, "月考勤", WorkingWindow::Frm_Mon},
        {8, 4, "学生人数统计", WorkingWindow::Frm_Tj_Student},
        {9, 4, "教师人数统计", WorkingWindow::Frm_Tj_teacher},
        {10, 4, "毕业学生统计", WorkingWindow::Frm_Tj_By},
};

TEST_F(Panel, PicturesSitInTheirGroupWithTheirCaptions)
{
    MDIForm1 &main = openMainWindow();
    frmmg &panel = *main.panel();
    const QStringList captions = {"档案管理", "Gatebook管理", "考勤管理", "查询统计"};
    for (int g = 1; g <= 4; ++g) {
        // Object names follow fixed patterns numbered from 1.
        EXPECT_EQ(panel.groupButton(g)->objectName(), QStringLiteral("xpcmdbutton%1").arg(g));
        EXPECT_EQ(panel.groupButton(g)->Caption(), captions[g - 1]);
        EXPECT_EQ(panel.groupFrame(g)->objectName(), QStringLiteral("Frame%1").arg(g));
    }
    for (const PictureCase &c : kPictures) {
        SCOPED_TRACE(c.number);
        PanelPicture *picture = panel.picture(c.number);
        QLabel *label = panel.pictureLabel(c.number);
        EXPECT_EQ(picture->objectName(), QStringLiteral("Image%1").arg(c.number));
        EXPECT_EQ(label->objectName(), QStringLiteral("Label%1").arg(c.number));
        EXPECT_EQ(label->text(), QString::fromUtf8(c.caption));
        EXPECT_EQ(picture->accessibleName(), QString::fromUtf8(c.caption));
        // Each picture is a child of its group's frame and is the caption label's buddy. Its
        // window() returns the WorkingWindow it opens.
        EXPECT_EQ(picture->parentWidget(), panel.groupFrame(c.group));
        EXPECT_EQ(label->buddy(), picture);
        EXPECT_EQ(picture->window(), c.window);
        // The caption sits under its picture (laid out once the group opens).
        panel.showGroup(c.group);
        QApplication::processEvents();
        // The caption's top is at or below the picture's bottom edge.
        EXPECT_GE(label->y(), picture->y() + picture->height());
        EXPECT_FALSE(picture->icon().isNull());
    }
}

TEST_F(Panel, ClickingAPictureOpensItsWindowAfresh)
{
    registerAllCounting();
    MDIForm1 &main = openMainWindow();
    frmmg &panel = *main.panel();
    for (const PictureCase &c : kPictures) {
        SCOPED_TRACE(c.number);
        panel.showGroup(c.group);
        const int builtBefore = lifecycles[c.window].built;
        // Each click builds a new instance, even of the kind already open.
        QTest::mouseClick(panel.picture(c.number), Qt::LeftButton);
        EXPECT_EQ(lifecycles[c.window].built, builtBefore + 1);
        ASSERT_EQ(openFrames().size(), 1);
        EXPECT_EQ(openFrames().first()->widget()->objectName(), workingWindowName(c.window));
        // Clicking the caption does nothing.
        QTest::mouseClick(panel.pictureLabel(c.number), Qt::LeftButton);
        EXPECT_EQ(lifecycles[c.window].built, builtBefore + 1);
    }
    // The three card pictures each built the card window afresh.
    EXPECT_EQ(lifecycles[WorkingWindow::Frm_Card].built, 3);
    // Each card instance was closed by the next click: pictures 4 and 5 closed the first two, and
    // picture 6's daily window closed the third.
    EXPECT_EQ(lifecycles[WorkingWindow::Frm_Card].destroyed, 3);
}

TEST_F(Panel, PicturesArePushButtonsForAssistiveTechnology)
{
    registerAllCounting();
    MDIForm1 &main = openMainWindow();
    frmmg &panel = *main.panel();
    for (const PictureCase &c : kPictures) {
        SCOPED_TRACE(c.number);
        panel.showGroup(c.group);
        // Each picture must expose a button role, its caption as name and a press action.
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(panel.picture(c.number));
        ASSERT_NE(face, nullptr);
        EXPECT_EQ(face->role(), QAccessible::Button);
        EXPECT_EQ(face->text(QAccessible::Name), QString::fromUtf8(c.caption));
        QAccessibleActionInterface *actions = face->actionInterface();
        ASSERT_NE(actions, nullptr);
        ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
        const int builtBefore = lifecycles[c.window].built;
        actions->doAction(QAccessibleActionInterface::pressAction());
        // Press animates the click and delivers it from the event loop.
        EXPECT_TRUE(QTest::qWaitFor([&] { return lifecycles[c.window].built == builtBefore + 1; },
                                    5000));
    }
}

TEST_F(Panel, PicturesOfMissingWindowsAreDisabled)
{
    // Only the daily window has a factory, so only picture 6 and its label are enabled.
    registerCounting(WorkingWindow::Frm_Day);
    MDIForm1 &main = openMainWindow();
    frmmg &panel = *main.panel();
    for (const PictureCase &c : kPictures) {
        const bool available = c.window == WorkingWindow::Frm_Day;
        EXPECT_EQ(panel.picture(c.number)->isEnabled(), available) << c.number;
        EXPECT_EQ(panel.pictureLabel(c.number)->isEnabled(), available) << c.number;
    }
    panel.showGroup(3);
    // Picture 7 opens the unregistered monthly window and is disabled, so the click opens nothing.
    QTest::mouseClick(panel.picture(7), Qt::LeftButton);
    EXPECT_TRUE(openFrames().isEmpty());
    QTest::mouseClick(panel.picture(6), Qt::LeftButton);
    EXPECT_EQ(lifecycles[WorkingWindow::Frm_Day].built, 1);
}

TEST_F(Panel, APressedPictureShowsASingleLineBorderUntilReleased)
{
    registerAllCounting();
    MDIForm1 &main = openMainWindow();
    frmmg &panel = *main.panel();
    PanelPicture *picture = panel.picture(9);
    // Press and release at the same point, so the pair counts as a click.
    const QPoint centre = picture->rect().center();
    // The pressed border is drawn in the palette's WindowText colour.
    const QColor line = picture->palette().color(QPalette::WindowText);

    // Pixel (0, 0) lies on the border and (1, 1) just inside it, which proves the border is one
    // pixel wide.
    auto corner = [&] { return picture->grab().toImage().pixelColor(0, 0); };
    auto inside = [&] { return picture->grab().toImage().pixelColor(1, 1); };
    EXPECT_NE(corner(), line);

    QTest::mousePress(picture, Qt::LeftButton, {}, centre);
    EXPECT_TRUE(picture->showsPressedBorder());
    EXPECT_EQ(corner(), line);
    EXPECT_NE(inside(), line); // one line wide
    EXPECT_EQ(lifecycles[WorkingWindow::Frm_Tj_teacher].built, 0); // the click opens, not the press

    QTest::mouseRelease(picture, Qt::LeftButton, {}, centre);
    EXPECT_FALSE(picture->showsPressedBorder());
    EXPECT_NE(corner(), line);
    EXPECT_EQ(lifecycles[WorkingWindow::Frm_Tj_teacher].built, 1);
}

TEST_F(Panel, FollowsTheMainWindowsInnerSize)
{
    // Unlike the working window's frame, the panel is re-laid out when the main window is resized.
    MDIForm1 &main = openMainWindow(QSize(800, 600));
    const QSize small = main.innerSize();
    main.resize(1500, 1000);
    QApplication::processEvents();
    const QSize large = main.innerSize();
    ASSERT_GT(large.width(), small.width());
    frmmg &panel = *main.panel();
    EXPECT_EQ(panel.geometry(), QRect(0, 0, panelWidth(large.width()), large.height()));
    // The group buttons and frames span the panel; the layout rule still holds.
    EXPECT_EQ(panel.groupButton(1)->width(), panel.width());
    expectGroupLayout(panel, 4);
}

// layoutPanelGroup(top, button heights, frame heights, open group). For group 1: button 1 at 5,
// frame 1 at 5 + 30 = 35, button 2 at 35 + 100 = 135, button 3 at 166 and button 4 at 198. For
// group 4 the buttons stack 5, 35, 66, 98 and the frame sits at 98 + 33 = 131.
TEST(PanelLayout, StacksButtonsAroundTheOpenFrame)
{
    const std::array<int, 4> buttons = {30, 31, 32, 33};
    const std::array<int, 4> frames = {100, 200, 300, 400};
    struct Case
    {
        int group;
        std::array<int, 4> tops;
        int frameTop;
    };
    const Case cases[] = {
            {1, {5, 135, 166, 198}, 35},
            {2, {5, 35, 266, 298}, 66},
            {3, {5, 35, 66, 398}, 98},
            {4, {5, 35, 66, 98}, 131},
    };
    for (const Case &c : cases) {
        const PanelLayout layout = layoutPanelGroup(5, buttons, frames, c.group);
        EXPECT_EQ(layout.buttonTop, c.tops) << c.group;
        EXPECT_EQ(layout.frameTop, c.frameTop) << c.group;
    }
}

} // namespace

namespace {

// The accessible named NAME with ROLE under ROOT, depth first.
QAccessibleInterface *findAccessible(QAccessibleInterface *root, QAccessible::Role role,
                                     const QString &name)
{
    // child(i) may yield null, which ends that branch.
    if (!root)
        return nullptr;
    // Preorder: a node is tested before its children, so the first match in depth-first order
    // wins.
    if (root->role() == role && root->text(QAccessible::Name) == name)
        return root;
    for (int i = 0; i < root->childCount(); ++i)
        if (QAccessibleInterface *found = findAccessible(root->child(i), role, name))
            return found;
    return nullptr;
}

TEST_F(Panel, IsInTheAccessibilityTreeAndTheTabChain)
{
    registerAllCounting();
    MDIForm1 &main = openMainWindow();
    frmmg &panel = *main.panel();
    panel.showGroup(1);
    // Searching from the main window's interface shows the pictures are reachable through the
    // accessibility tree.
    QAccessibleInterface *window = QAccessible::queryAccessibleInterface(&main);
    EXPECT_TRUE(findAccessible(window, QAccessible::Button, QStringLiteral("教师档案")))
            << "a panel picture is reachable for a screen reader";

    // Tab walks from the working window into the panel's pictures.
    main.activateWindow();
    // The window must be active for focus changes and Tab key events to be delivered.
    QApplication::setActiveWindow(&main);
    panel.groupButton(1)->setFocus();
    bool reached = false;
    // Up to 80 Tab presses from group button 1, stopping once focus lands on picture 1. With no
    // focus widget, the key goes to the main window.
    for (int i = 0; i < 80 && !reached; ++i) {
        QWidget *focus = QApplication::focusWidget();
        reached = focus == panel.picture(1);
        QTest::keyClick(focus ? focus : &main, Qt::Key_Tab);
    }
    EXPECT_TRUE(reached);
}

} // namespace
