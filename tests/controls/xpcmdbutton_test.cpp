/*
 * Tests xpcmdbutton through ButtonFixture: painting, hover tracking, mouse and key signals, the
 * Enabled, State, Caption and Font properties, and access keys. Looks are compared as numbers,
 * with 0 normal, 1 pressed, 2 disabled, 3 hover and 4 default, matching the named constants the
 * tests also use. moveTo sends a real move, which starts the hover timer. placeCursor only changes
 * what that timer reads, so MouseOut here always comes from the timer and never from a leave
 * event. Pixel checks take a grab converted to RGB32 and compare fixed positions measured from the
 * edges.
 */
#include "tests/controls/ButtonFixture.h"

#include <QSignalSpy>

#include <optional>

namespace {

// Short helper that keeps the colour table below readable.
QRgb c(int r, int g, int b)
{
    return qRgb(r, g, b);
}

const QRgb White = qRgb(255, 255, 255);
const QRgb DarkBlue = qRgb(0, 60, 116);
// The corner colour of every look except disabled, whose corners are White.
const QRgb Corner = qRgb(221, 215, 197);

// How each look case puts the button into its look before the picture is taken.
enum class Bring { Idle, Press, Disable, Hover, MakeDefault };

// An optional colour set to std::nullopt leaves that part of the picture unchecked.
struct LookCase
{
    const char *name;
    Bring bring;
    int look;
    QRgb border;
    QRgb corner;
    QRgb ringTop1; // first row inside the border
    QRgb ringTop2;
    std::optional<QRgb> ringSides; // left and right columns
    std::optional<QRgb> ringBottom;
    QRgb face; // the stretched middle
    std::optional<QRgb> faceTop; // first face row
    std::optional<QRgb> faceBottom; // last face row
};

// Five cases, one per look, with the look number matching the case order.
const LookCase LookCases[] = {
        {"normal", Bring::Idle, 0, DarkBlue, Corner, White, White, White, White, c(233, 235, 245),
         c(253, 253, 253), c(205, 204, 223)},
        {"pressed", Bring::Press, 1, DarkBlue, Corner, c(172, 171, 189), c(172, 171, 189),
         std::nullopt, White, c(207, 209, 219), c(179, 178, 197), std::nullopt},
        {"disabled", Bring::Disable, 2, c(196, 195, 191), White, c(241, 241, 237), c(241, 241, 237),
         c(241, 241, 237), c(241, 241, 237), c(241, 241, 237), c(241, 241, 237), c(241, 241, 237)},
        {"hover", Bring::Hover, 3, DarkBlue, Corner, c(255, 240, 207), c(253, 216, 137),
         c(252, 202, 105), std::nullopt, c(244, 245, 253), std::nullopt, c(214, 215, 231)},
        {"default", Bring::MakeDefault, 4, DarkBlue, Corner, c(206, 231, 255), c(188, 212, 246),
         c(160, 190, 236), std::nullopt, c(233, 235, 245), c(253, 253, 253), c(205, 204, 223)},
};

struct SizedLook
{
    LookCase look;
    QSize size;
};

// Every look at every size: 5 looks times 3 sizes gives 15 cases. The smallest, 18x21, still
// leaves face columns 3 and 14 between the side frames.
std::vector<SizedLook> sizedLooks()
{
    std::vector<SizedLook> out;
    for (const LookCase &l : LookCases)
        for (QSize s : {QSize(18, 21), QSize(90, 28), QSize(201, 60)})
            out.push_back({l, s});
    return out;
}

} // namespace

class ButtonLook : public ButtonFixture, public ::testing::WithParamInterface<SizedLook>
{ };

// Each look, at the skin's own size and stretched: the frame keeps its
// 3 pixels and only the middle grows.
TEST_P(ButtonLook, DrawsTheLooksColoursWithAFixedFrame)
{
    const LookCase &lc = GetParam().look;
    // Resized first, so that mid and the hover or press position lie inside the new size.
    button->resize(GetParam().size);
    const QPoint mid(button->width() / 2, button->height() / 2);
    switch (lc.bring) {
    case Bring::Idle:
        break;
    case Bring::Press:
        // press moves the test cursor to mid first, so the hover timer does not read the cursor as
        // outside while the button is held.
        press(Qt::LeftButton, {}, mid);
        break;
    case Bring::Disable:
        button->setEnabled(false);
        break;
    case Bring::Hover:
        moveTo(mid);
        break;
    case Bring::MakeDefault:
        button->setState(1);
        break;
    }
    // Asserted, so a wrong look stops the test before the pixel checks.
    ASSERT_EQ(button->look(), lc.look);
    const QImage img = rendered();
    // The pressed look lasts only while the button is held, so the release waits until after the
    // grab.
    if (lc.bring == Bring::Press)
        release(Qt::LeftButton, {}, mid);

    // For 90x28 this gives x = 45 and y = 14.
    const int w = img.width(), h = img.height(), x = w / 2, y = h / 2;
    ASSERT_EQ(QSize(w, h), GetParam().size);
    for (QPoint p : {QPoint(0, 0), QPoint(w - 1, 0), QPoint(0, h - 1), QPoint(w - 1, h - 1)})
        EXPECT_EQ(rgb(img.pixel(p)), rgb(lc.corner)) << "corner " << p.x() << "," << p.y();
    // Besides the middle of each edge, (1,0) and (0,h-2) sit right next to corners, which shows
    // that a corner is a single pixel.
    for (QPoint p : {QPoint(x, 0), QPoint(x, h - 1), QPoint(0, y), QPoint(w - 1, y), QPoint(1, 0),
                     QPoint(0, h - 2)})
        EXPECT_EQ(rgb(img.pixel(p)), rgb(lc.border)) << "border " << p.x() << "," << p.y();
    EXPECT_EQ(rgb(img.pixel(x, 1)), rgb(lc.ringTop1));
    EXPECT_EQ(rgb(img.pixel(x, 2)), rgb(lc.ringTop2));
    if (lc.ringSides) {
        // For a 90-wide button these are columns 1, 2, 87 and 88: the two ring columns on each
        // side.
        for (int col : {1, 2, w - 3, w - 2})
            EXPECT_EQ(rgb(img.pixel(col, y)), rgb(*lc.ringSides)) << "side column " << col;
    }
    if (lc.ringBottom) {
        // For a height of 28 these are rows 26 and 25.
        EXPECT_EQ(rgb(img.pixel(x, h - 2)), rgb(*lc.ringBottom));
        EXPECT_EQ(rgb(img.pixel(x, h - 3)), rgb(*lc.ringBottom));
    }
    // The face starts right after the 3-pixel frame on every side.
    for (QPoint p : {QPoint(x, y), QPoint(3, y), QPoint(w - 4, y)})
        EXPECT_EQ(rgb(img.pixel(p)), rgb(lc.face)) << "face " << p.x() << "," << p.y();
    if (lc.faceTop) {
        // Row 3 is the first row after the frame. At a height of 28 the last face row, h-4, is 24.
        EXPECT_EQ(rgb(img.pixel(x, 3)), rgb(*lc.faceTop));
    }
    if (lc.faceBottom) {
        EXPECT_EQ(rgb(img.pixel(x, h - 4)), rgb(*lc.faceBottom));
    }
}

// Generated names read like "hover_90x28".
INSTANTIATE_TEST_SUITE_P(Looks, ButtonLook, ::testing::ValuesIn(sizedLooks()),
                         [](const ::testing::TestParamInfo<SizedLook> &info) {
                             return std::string(info.param.look.name) + "_" +
                                     std::to_string(info.param.size.width()) + "x" +
                                     std::to_string(info.param.size.height());
                         });

using ButtonTest = ButtonFixture;

// Below twice the frame there is no room for edges or middle; the corners
// still come out and nothing is drawn outside.
TEST_F(ButtonTest, SmallButtonsDrawOnlyTheirCorners)
{
    // Includes 0x0 and a 2-pixel-wide strip: the grab must match the widget size in every case.
    for (QSize s : {QSize(0, 0), QSize(1, 1), QSize(4, 4), QSize(2, 40)}) {
        button->resize(s);
        EXPECT_EQ(rendered().size(), s);
    }
    // 6x6 is exactly twice the 3-pixel frame, so the face has no room and only the frame pieces
    // show.
    button->resize(6, 6);
    const QImage img = rendered();
    for (QPoint p : {QPoint(0, 0), QPoint(5, 0), QPoint(0, 5), QPoint(5, 5)})
        EXPECT_EQ(rgb(img.pixel(p)), rgb(Corner)) << p.x() << "," << p.y();
    for (QPoint p : {QPoint(3, 0), QPoint(0, 2), QPoint(5, 3)})
        EXPECT_EQ(rgb(img.pixel(p)), rgb(DarkBlue)) << p.x() << "," << p.y();
    // (2,2) is the ring's inner corner, which is White in the normal look.
    EXPECT_EQ(rgb(img.pixel(2, 2)), rgb(White));
}

// ---- hover timer and MouseOut ----

struct ExitCase
{
    const char *name;
    int state;
    QPoint exit; // relative to the button; right/bottom use its size
    bool fromRight;
    bool fromBottom;
    int idleLook;
};

class ButtonHover : public ButtonFixture, public ::testing::WithParamInterface<ExitCase>
{ };

TEST_P(ButtonHover, LeavingRaisesMouseOutOnceAndRestoresTheIdleLook)
{
    const ExitCase &ec = GetParam();
    // Set before hovering, so leaving returns to look 0 or 4 depending on the state.
    button->setState(ec.state);
    QSignalSpy out(button, &xpcmdbutton::MouseOut);

    moveTo({10, 10});
    EXPECT_EQ(button->look(), xpcmdbutton::Hover);

    // The timer keeps reading the cursor; while it stays inside, nothing happens.
    const int before = cursorReads;
    // Three reads show the timer is running. The cursor is still inside, so there is no MouseOut
    // yet.
    ASSERT_TRUE(waitFor([&] { return cursorReads >= before + 3; }));
    EXPECT_EQ(out.count(), 0);
    EXPECT_EQ(button->look(), xpcmdbutton::Hover);

    // The right and bottom cases add the size: for a 90-wide button, "right" puts x at 91. That is
    // the first column counted as outside, since x = 90 still counts as inside.
    placeCursor(QPoint(ec.exit.x() + (ec.fromRight ? button->width() : 0),
                       ec.exit.y() + (ec.fromBottom ? button->height() : 0)));
    ASSERT_TRUE(waitFor([&] { return out.count() > 0; }));
    EXPECT_EQ(button->look(), ec.idleLook);

    // The timer is off now: no further reads, no second MouseOut.
    const int readsAtOut = cursorReads;
    QTest::qWait(60);
    // No reads during 60 ms shows that MouseOut stopped the timer.
    EXPECT_EQ(cursorReads, readsAtOut);
    EXPECT_EQ(out.count(), 1);
}

INSTANTIATE_TEST_SUITE_P(
        Exits, ButtonHover,
        ::testing::Values(ExitCase{"left", 0, {-1, 10}, false, false, 0},
                          ExitCase{"above", 0, {10, -1}, false, false, 0},
                          ExitCase{"right", 0, {1, 10}, true, false, 0},
                          ExitCase{"below", 0, {10, 1}, false, true, 0},
                          ExitCase{"far_away_default", 1, {500, 500}, true, true, 4}),
        [](const ::testing::TestParamInfo<ExitCase> &info) { return info.param.name; });

TEST_F(ButtonTest, CursorOnTheRightAndBottomEdgesStillCountsAsInside)
{
    QSignalSpy out(button, &xpcmdbutton::MouseOut);
    moveTo({10, 10});
    // (90,28) lies one past the last pixel yet still counts as inside, so the button's bounds
    // check includes the right and bottom edges.
    placeCursor({button->width(), button->height()});
    const int before = cursorReads;
    ASSERT_TRUE(waitFor([&] { return cursorReads >= before + 3; }));
    EXPECT_EQ(out.count(), 0);
    EXPECT_EQ(button->look(), xpcmdbutton::Hover);
}

TEST_F(ButtonTest, HoverTimerIsOffUntilTheMouseMoves)
{
    QSignalSpy out(button, &xpcmdbutton::MouseOut);
    QTest::qWait(60);
    // The SetUp move to (1,1) lands on the window corner and not on the button, so the timer has
    // not started.
    EXPECT_EQ(cursorReads, 0);
    EXPECT_EQ(out.count(), 0);
}

TEST_F(ButtonTest, MouseOutArrivesAgainAfterAReturn)
{
    QSignalSpy out(button, &xpcmdbutton::MouseOut);
    for (int round = 1; round <= 2; ++round) {
        // The x changes each round because Qt drops a move to where the pointer already is.
        // placeCursor sends no event, so the pointer is still at the last moveTo position.
        moveTo({10 + round, 10});
        EXPECT_EQ(button->look(), xpcmdbutton::Hover);
        placeCursor({-20, -20});
        // The spy counts across rounds, so round 2 waits for the second MouseOut.
        ASSERT_TRUE(waitFor([&] { return out.count() == round; }));
        EXPECT_EQ(button->look(), xpcmdbutton::Normal);
    }
}

// ---- mouse buttons ----

TEST_F(ButtonTest, LeftButtonHeldWhileMovingKeepsThePressedLook)
{
    QSignalSpy down(button, &xpcmdbutton::MouseDown);
    QSignalSpy up(button, &xpcmdbutton::MouseUp);
    QSignalSpy clicks(button, &xpcmdbutton::Click);

    press(Qt::LeftButton, Qt::ShiftModifier, {10, 12});
    EXPECT_EQ(button->look(), xpcmdbutton::Pressed);
    ASSERT_EQ(down.count(), 1);
    // The arguments are button, shift, x, y: left is 1, Shift gives 1, and the position is in
    // button coordinates.
    EXPECT_EQ(down.at(0), (QVariantList{1, 1, 10, 12}));

    // The spy is made after the press, so the move that press sends first is not counted.
    QSignalSpy move(button, &xpcmdbutton::MouseMove);
    for (int x : {20, 40, 60}) {
        moveTo({x, 12});
        EXPECT_EQ(button->look(), xpcmdbutton::Pressed) << "at x " << x;
    }
    ASSERT_EQ(move.count(), 3);
    // The move reports the held left button but shift 0, because moveTo sends no modifiers.
    EXPECT_EQ(move.at(2), (QVariantList{1, 0, 60, 12}));

    release(Qt::LeftButton, {}, {60, 12});
    EXPECT_EQ(button->look(), xpcmdbutton::Normal);
    ASSERT_EQ(up.count(), 1);
    EXPECT_EQ(up.at(0), (QVariantList{1, 0, 60, 12}));
    EXPECT_EQ(clicks.count(), 1);
}

TEST_F(ButtonTest, ReleaseReturnsToTheDefaultLookForADefaultButton)
{
    button->setState(1);
    press(Qt::LeftButton, {}, {10, 10});
    EXPECT_EQ(button->look(), xpcmdbutton::Pressed);
    release(Qt::LeftButton, {}, {10, 10});
    EXPECT_EQ(button->look(), xpcmdbutton::Default);
}

TEST_F(ButtonTest, OtherButtonsHeldShowHoverNotPressed)
{
    QSignalSpy clicks(button, &xpcmdbutton::Click);
    press(Qt::RightButton, {}, {10, 10});
    // A right press also shows the pressed look, but only the left button keeps it while moving.
    EXPECT_EQ(button->look(), xpcmdbutton::Pressed);
    QSignalSpy move(button, &xpcmdbutton::MouseMove);
    moveTo({30, 10});
    EXPECT_EQ(button->look(), xpcmdbutton::Hover);
    ASSERT_EQ(move.count(), 1);
    // A held right button is reported as 2.
    EXPECT_EQ(move.at(0).at(0).toInt(), 2);
    release(Qt::RightButton, {}, {30, 10});
    EXPECT_EQ(button->look(), xpcmdbutton::Normal);
    EXPECT_EQ(clicks.count(), 0);
}

TEST_F(ButtonTest, MovesOutsideWhileHeldAreNotReported)
{
    press(Qt::LeftButton, {}, {10, 10});
    QSignalSpy move(button, &xpcmdbutton::MouseMove);
    // x = width + 30 lies outside the button: no MouseMove is raised while the look stays pressed.
    moveTo({button->width() + 30, 10});
    EXPECT_EQ(move.count(), 0);
    EXPECT_EQ(button->look(), xpcmdbutton::Pressed);
    release(Qt::LeftButton, {}, {button->width() + 30, 10});
}

TEST_F(ButtonTest, ClickRaisesClickOnce)
{
    QSignalSpy clicks(button, &xpcmdbutton::Click);
    click(Qt::LeftButton, {}, {10, 10});
    EXPECT_EQ(clicks.count(), 1);
}

TEST_F(ButtonTest, ReleasingOutsideIsNoClick)
{
    QSignalSpy clicks(button, &xpcmdbutton::Click);
    QSignalSpy up(button, &xpcmdbutton::MouseUp);
    press(Qt::LeftButton, {}, {10, 10});
    // Released 5 pixels past the right edge: the button still gets MouseUp, but there is no Click
    // and the look goes back to normal.
    release(Qt::LeftButton, {}, {button->width() + 5, 10});
    EXPECT_EQ(up.count(), 1);
    EXPECT_EQ(clicks.count(), 0);
    EXPECT_EQ(button->look(), xpcmdbutton::Normal);
}

TEST_F(ButtonTest, ClickOnTheCaptionIsAClickOnTheButton)
{
    button->setCaption(QStringLiteral("登 录"));
    QSignalSpy clicks(button, &xpcmdbutton::Click);
    QSignalSpy down(button, &xpcmdbutton::MouseDown);
    const QRect label = caption()->geometry();
    ASSERT_FALSE(label.isEmpty());
    // The label's geometry is in button coordinates, so its centre is also the expected MouseDown
    // position.
    click(Qt::LeftButton, {}, label.center());
    EXPECT_EQ(clicks.count(), 1);
    ASSERT_EQ(down.count(), 1);
    EXPECT_EQ(down.at(0).at(2).toInt(), label.center().x());
    EXPECT_EQ(down.at(0).at(3).toInt(), label.center().y());
}

TEST_F(ButtonTest, MoveOnTheCaptionReportsButtonCoordinates)
{
    button->setCaption(QStringLiteral("登 录"));
    QSignalSpy move(button, &xpcmdbutton::MouseMove);
    const QRect label = caption()->geometry();
    moveTo(label.topLeft() + QPoint(2, 3));
    ASSERT_EQ(move.count(), 1);
    EXPECT_EQ(move.at(0).at(2).toInt(), label.x() + 2);
    EXPECT_EQ(move.at(0).at(3).toInt(), label.y() + 3);
    EXPECT_EQ(button->look(), xpcmdbutton::Hover);
}

// ---- Enabled ----

TEST_F(ButtonTest, DisabledDrawsLookTwoWithAGreyCaptionAndIgnoresClicks)
{
    button->setCaption(QStringLiteral("登 录"));
    QSignalSpy clicks(button, &xpcmdbutton::Click);
    // Both ways of disabling are tried. Each round re-enables through the property, so the next
    // round starts enabled.
    for (bool viaProperty : {false, true}) {
        if (viaProperty)
            ASSERT_TRUE(button->setProperty("Enabled", false));
        else
            button->setEnabled(false);
        EXPECT_EQ(button->look(), xpcmdbutton::Disabled);
        EXPECT_FALSE(button->Enabled());
        EXPECT_EQ(caption()->palette().color(QPalette::Disabled, QPalette::WindowText),
                  QColor(161, 161, 146));
        click(Qt::LeftButton);
        EXPECT_EQ(clicks.count(), 0);

        button->setProperty("Enabled", true);
        EXPECT_TRUE(button->isEnabled());
        EXPECT_EQ(button->look(), xpcmdbutton::Normal);
        EXPECT_EQ(caption()->palette().color(QPalette::Active, QPalette::WindowText),
                  QColor(0, 0, 0));
    }
}

// The darkest pixel of the caption is the text colour itself.
TEST_F(ButtonTest, CaptionIsPaintedInTheEnabledOrDisabledColour)
{
    QFont f = button->font();
    f.setPointSize(14);
    button->setFont(f);
    button->setCaption(QStringLiteral("登 录"));
    auto darkest = [&] {
        const QImage img = rendered();
        // Clipped to the 3-pixel inset so the frame is excluded: DarkBlue has qGray 48 and would
        // otherwise beat the disabled text colour.
        const QRect r = caption()->geometry().intersected(button->rect().adjusted(3, 3, -3, -3));
        QRgb best = qRgb(255, 255, 255);
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if (qGray(img.pixel(x, y)) < qGray(best))
                    best = img.pixel(x, y);
        return best;
    };
    EXPECT_EQ(rgb(darkest()), rgb(qRgb(0, 0, 0)));
    button->setEnabled(false);
    EXPECT_EQ(rgb(darkest()), rgb(qRgb(161, 161, 146)));
}

TEST_F(ButtonTest, ADisabledWindowDisablesTheLookButNotTheProperty)
{
    host.setEnabled(false);
    // Disabling the window gives the disabled look, while Enabled still reports the button's own
    // setting.
    EXPECT_EQ(button->look(), xpcmdbutton::Disabled);
    EXPECT_TRUE(button->Enabled());
    host.setEnabled(true);
    EXPECT_EQ(button->look(), xpcmdbutton::Normal);
}

// ---- State ----

struct StateCase
{
    const char *name;
    int first;
    int second;
    int expectedLook;
};

class ButtonState : public ButtonFixture, public ::testing::WithParamInterface<StateCase>
{ };

TEST_P(ButtonState, IdleLookFollowsState)
{
    const StateCase &sc = GetParam();
    // The first call sets a known look, and the second tests the change from it. Example: 1 then 7
    // stays at look 4, because only 0 and 1 change the idle look.
    button->setState(sc.first);
    button->setState(sc.second);
    EXPECT_EQ(button->State(), sc.second);
    EXPECT_EQ(button->look(), sc.expectedLook);
}

INSTANTIATE_TEST_SUITE_P(States, ButtonState,
                         ::testing::Values(StateCase{"zero_is_normal", 1, 0, 0},
                                           StateCase{"one_is_default", 0, 1, 4},
                                           StateCase{"two_keeps_default", 1, 2, 4},
                                           StateCase{"minus_one_keeps_normal", 0, -1, 0},
                                           StateCase{"seven_keeps_default", 1, 7, 4}),
                         [](const ::testing::TestParamInfo<StateCase> &info) {
                             return info.param.name;
                         });

TEST_F(ButtonTest, UnknownStateLeavesTheLookAsItWasEvenAfterMouseOut)
{
    QSignalSpy out(button, &xpcmdbutton::MouseOut);
    moveTo({10, 10});
    // State 3 does not change the hover look.
    button->setState(3);
    EXPECT_EQ(button->look(), xpcmdbutton::Hover);
    placeCursor({-10, -10});
    ASSERT_TRUE(waitFor([&] { return out.count() == 1; }));
    // After MouseOut the unknown state gives no idle look to return to, so the look stays at
    // hover.
    EXPECT_EQ(button->look(), xpcmdbutton::Hover);
}

TEST_F(ButtonTest, DisabledBeatsTheDefaultLook)
{
    button->setState(1);
    button->setEnabled(false);
    // Disabled wins over default. Re-enabling brings the default look back.
    EXPECT_EQ(button->look(), xpcmdbutton::Disabled);
    button->setEnabled(true);
    EXPECT_EQ(button->look(), xpcmdbutton::Default);
}

// ---- caption and font ----

struct CaptionCase
{
    const char *name;
    const char *text;
};

class ButtonCaption : public ButtonFixture, public ::testing::WithParamInterface<CaptionCase>
{ };

TEST_P(ButtonCaption, StaysCentredWhenTheCaptionChanges)
{
    // A one-character caption first, so the new caption must come out wider.
    button->setCaption(QStringLiteral("确"));
    const int shortWidth = caption()->width();
    button->setCaption(QString::fromUtf8(GetParam().text));
    EXPECT_EQ(button->Caption(), QString::fromUtf8(GetParam().text));
    const QRect r = caption()->geometry();
    EXPECT_EQ(r.size(), caption()->sizeHint());
    EXPECT_GT(r.width(), shortWidth);
    // The right margin is width minus (left + label width), since QRect::right() is one short of
    // that. Example: 90 wide with a 41-wide label gives left 24 and right 25, which is within the
    // 1-pixel allowance.
    const int left = r.left(), right = button->width() - (r.left() + r.width());
    const int top = r.top(), bottom = button->height() - (r.top() + r.height());
    EXPECT_LE(std::abs(left - right), 1) << left << " vs " << right;
    EXPECT_LE(std::abs(top - bottom), 1) << top << " vs " << bottom;
}

INSTANTIATE_TEST_SUITE_P(Captions, ButtonCaption,
                         ::testing::Values(CaptionCase{"spaced", "登 录"},
                                           CaptionCase{"four_characters", "修改密码"},
                                           CaptionCase{"latin_literal_ampersand", "Save && Close"},
                                           CaptionCase{"wider_than_button",
                                                       "这是一个比按钮本身还要宽得多的标题文字"}),
                         [](const ::testing::TestParamInfo<CaptionCase> &info) {
                             return info.param.name;
                         });

TEST_F(ButtonTest, CaptionRecentresOnResizeAndFontChange)
{
    button->setCaption(QStringLiteral("取 消"));
    auto centred = [&] {
        const QRect r = caption()->geometry();
        // The same centring check, using right() + 1 as the label's far edge.
        return std::abs(r.left() - (button->width() - r.right() - 1)) <= 1 &&
                std::abs(r.top() - (button->height() - r.bottom() - 1)) <= 1 &&
                r.size() == caption()->sizeHint();
    };
    button->resize(160, 50);
    EXPECT_TRUE(centred());
    const int oldHeight = caption()->height();
    QFont big = button->font();
    big.setPointSize(big.pointSize() * 2);
    // setProperty returns true only for a property declared in the meta-object, so this also
    // checks that Font is declared.
    ASSERT_TRUE(button->setProperty("Font", big));
    EXPECT_EQ(button->Font(), big);
    EXPECT_EQ(caption()->font(), big);
    EXPECT_GT(caption()->height(), oldHeight);
    EXPECT_TRUE(centred());
}

TEST_F(ButtonTest, CaptionIsPlainText)
{
    button->setCaption(QStringLiteral("<b>x</b>"));
    // Plain text, so markup in a caption is shown as written and read back unchanged.
    EXPECT_EQ(caption()->textFormat(), Qt::PlainText);
    EXPECT_EQ(button->Caption(), QStringLiteral("<b>x</b>"));
}

TEST_F(ButtonTest, PropertiesReadBackThroughTheMetaObject)
{
    ASSERT_TRUE(button->setProperty("Caption", QStringLiteral("退 出")));
    ASSERT_TRUE(button->setProperty("State", 1));
    EXPECT_EQ(button->property("Caption").toString(), QStringLiteral("退 出"));
    EXPECT_EQ(button->property("State").toInt(), 1);
    EXPECT_TRUE(button->property("Enabled").toBool());
    EXPECT_EQ(button->look(), xpcmdbutton::Default);
}

// ---- keyboard ----

struct KeyCase
{
    const char *name;
    // shift is the expected second argument of KeyDown and KeyUp: 0 without modifiers, 1 for
    // Shift, and 3 for Ctrl+Shift.
    char typed; // sent as this character when set, which gives its text
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    int shift;
    int ascii; // 0: no KeyPress
};

class ButtonKeys : public ButtonFixture, public ::testing::WithParamInterface<KeyCase>
{ };

TEST_P(ButtonKeys, KeysRaiseKeyEventsButNeverClick)
{
    const KeyCase &kc = GetParam();
    button->setFocus();
    QSignalSpy down(button, &xpcmdbutton::KeyDown);
    QSignalSpy chars(button, &xpcmdbutton::KeyPress);
    QSignalSpy up(button, &xpcmdbutton::KeyUp);
    QSignalSpy clicks(button, &xpcmdbutton::Click);

    // A typed character also gives the event its text; Qt::Key values are sent without one.
    if (kc.typed)
        QTest::keyClick(button, kc.typed, kc.mods);
    else
        QTest::keyClick(button, kc.key, kc.mods);

    // The modifier keys arrive as keys of their own; look at ours.
    auto ofKey = [&](const QSignalSpy &spy) {
        QList<QVariantList> out;
        for (const QVariantList &args : spy)
            if (args.at(0).toInt() == int(kc.key))
                out << args;
        return out;
    };
    ASSERT_EQ(ofKey(down).size(), 1);
    EXPECT_EQ(ofKey(down).at(0), (QVariantList{int(kc.key), kc.shift}));
    ASSERT_EQ(ofKey(up).size(), 1);
    EXPECT_EQ(ofKey(up).at(0), (QVariantList{int(kc.key), kc.shift}));
    EXPECT_EQ(down.size(), up.size());
    if (kc.ascii) {
        ASSERT_EQ(chars.count(), 1);
        EXPECT_EQ(chars.at(0).at(0).toInt(), kc.ascii);
    } else {
        EXPECT_EQ(chars.count(), 0);
    }
    EXPECT_EQ(clicks.count(), 0);
}

// Return and keypad Enter both expect character 13 and Escape expects 27. Ctrl+Shift+F2 expects no
// KeyPress at all.
INSTANTIATE_TEST_SUITE_P(
        Keys, ButtonKeys,
        ::testing::Values(KeyCase{"space", 0, Qt::Key_Space, {}, 0, ' '},
                          KeyCase{"enter", 0, Qt::Key_Return, {}, 0, '\r'},
                          KeyCase{"keypad_enter", 0, Qt::Key_Enter, Qt::KeypadModifier, 0, '\r'},
                          KeyCase{"escape", 0, Qt::Key_Escape, {}, 0, 27},
                          KeyCase{"letter", 'a', Qt::Key_A, {}, 0, 'a'},
                          KeyCase{"shift_letter", 'A', Qt::Key_A, Qt::ShiftModifier, 1, 'A'},
                          KeyCase{"ctrl_shift_f2", 0, Qt::Key_F2,
                                  Qt::ControlModifier | Qt::ShiftModifier, 3, 0}),
        [](const ::testing::TestParamInfo<KeyCase> &info) { return info.param.name; });

TEST_F(ButtonTest, TabMovesFocusBetweenButtons)
{
    auto *second = new xpcmdbutton(QStringLiteral("取 消"), &host);
    second->setGeometry(150, 40, 90, 28);
    second->show();
    // The window is made active so that setFocus really moves focus.
    host.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
    button->setFocus();
    ASSERT_TRUE(button->hasFocus());
    // The second button was added after the first, so it comes next in the tab order.
    QTest::keyClick(button, Qt::Key_Tab);
    EXPECT_TRUE(second->hasFocus());
}

// ---- access key ----

class AccessKey : public ButtonFixture
{
protected:
    // Access keys are only handled while the window is active.
    void SetUp() override
    {
        ButtonFixture::SetUp();
        host.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
    }
};

TEST_F(AccessKey, AltAndTheMarkedLetterClick)
{
    button->setCaption(QStringLiteral("登 录(&L)"));
    QSignalSpy clicks(button, &xpcmdbutton::Click);
    // Sent to the window, not the button: the key finds the button through its marked letter, and
    // the button also takes focus.
    QTest::keyClick(&host, Qt::Key_L, Qt::AltModifier);
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_TRUE(button->hasFocus());
}

TEST_F(AccessKey, LetterWithoutAltDoesNotClick)
{
    button->setCaption(QStringLiteral("登 录(&L)"));
    QSignalSpy clicks(button, &xpcmdbutton::Click);
    QTest::keyClick(&host, Qt::Key_L);
    EXPECT_EQ(clicks.count(), 0);
}

TEST_F(AccessKey, ChangedCaptionMovesTheKey)
{
    button->setCaption(QStringLiteral("登 录(&L)"));
    button->setCaption(QStringLiteral("取 消(&C)"));
    QSignalSpy clicks(button, &xpcmdbutton::Click);
    // The old letter no longer clicks once the caption changes.
    QTest::keyClick(&host, Qt::Key_L, Qt::AltModifier);
    EXPECT_EQ(clicks.count(), 0);
    QTest::keyClick(&host, Qt::Key_C, Qt::AltModifier);
    EXPECT_EQ(clicks.count(), 1);
}

TEST_F(AccessKey, DisabledButtonIgnoresItsKey)
{
    button->setCaption(QStringLiteral("登 录(&L)"));
    button->setEnabled(false);
    QSignalSpy clicks(button, &xpcmdbutton::Click);
    QTest::keyClick(&host, Qt::Key_L, Qt::AltModifier);
    EXPECT_EQ(clicks.count(), 0);
}

TEST_F(AccessKey, SharedKeyMovesFocusInsteadOfClicking)
{
    button->setCaption(QStringLiteral("&Load"));
    auto *other = new xpcmdbutton(QStringLiteral("&List"), &host);
    other->setGeometry(150, 40, 90, 28);
    other->show();
    QSignalSpy click1(button, &xpcmdbutton::Click);
    QSignalSpy click2(other, &xpcmdbutton::Click);
    // Both captions mark L. The shared key only moves focus to one of them and clicks neither.
    QTest::keyClick(&host, Qt::Key_L, Qt::AltModifier);
    EXPECT_EQ(click1.count() + click2.count(), 0);
    EXPECT_TRUE(button->hasFocus() || other->hasFocus());
}

TEST_F(AccessKey, DoubledAmpersandIsNoKey)
{
    button->setCaption(QStringLiteral("R&&D"));
    QSignalSpy clicks(button, &xpcmdbutton::Click);
    // "R&&D" has only a literal ampersand, so Alt+D is not bound.
    QTest::keyClick(&host, Qt::Key_D, Qt::AltModifier);
    EXPECT_EQ(clicks.count(), 0);
}
