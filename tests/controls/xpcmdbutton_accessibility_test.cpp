/*
 * Checks the accessibility layer that installControlAccessibility adds for xpcmdbutton. The button
 * is presented as a push button with no children. Its name is the caption with the access-key
 * marks removed, and its press action is keyed to Alt plus the marked letter. The tests also cover
 * the disabled and default states and a press action that queues Click. The fixture installs the
 * layer before the base SetUp creates the button, and each test reads the button's interface fresh
 * through iface().
 */
#include "controls/ControlAccessibility.h"
#include "tests/controls/ButtonFixture.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QSignalSpy>

#include <memory>

// Adds the accessibility interface lookups to the shared button window.
class ButtonAccessibility : public ButtonFixture
{
protected:
    void SetUp() override
    {
        // Twice on purpose: the program may call it from more than one place.
        installControlAccessibility();
        installControlAccessibility();
        // The base SetUp comes after the installs, so the button is created with the layer already
        // in place.
        ButtonFixture::SetUp();
    }

    // Queried on every call; Qt hands back the interface it keeps for that object, so repeated
    // calls see the same state.
    QAccessibleInterface *iface() const { return QAccessible::queryAccessibleInterface(button); }
    // Dereferences iface() unchecked, so callers need the button to have an interface, which
    // PresentsAPushButton asserts.
    QAccessibleActionInterface *actions() const { return iface()->actionInterface(); }
};

TEST_F(ButtonAccessibility, PresentsAPushButton)
{
    ASSERT_NE(iface(), nullptr);
    EXPECT_EQ(iface()->role(), QAccessible::Button);
    EXPECT_EQ(iface()->object(), button);
    // The caption label is part of the button, not read out twice.
    EXPECT_EQ(iface()->childCount(), 0);
}

// name_ only names the generated test. caption is what gets set, name is the expected accessible
// name, and key is the expected key bindings joined by commas.
struct NameCase
{
    const char *name_;
    const char *caption;
    const char *name;
    const char *key;
};

class AccessibleName : public ButtonAccessibility, public ::testing::WithParamInterface<NameCase>
{ };

TEST_P(AccessibleName, IsTheCaptionWithoutAccessMarks)
{
    button->setCaption(QString::fromUtf8(GetParam().caption));
    EXPECT_EQ(iface()->text(QAccessible::Name), QString::fromUtf8(GetParam().name));
    ASSERT_NE(actions(), nullptr);
    const QStringList keys =
            actions()->keyBindingsForAction(QAccessibleActionInterface::pressAction());
    // An empty binding list joins to an empty string, which is what the cases without an access
    // key expect.
    EXPECT_EQ(keys.join(u','), QString::fromUtf8(GetParam().key));
}

// Example: in "&&&Open" the first "&&" is a literal ampersand and "&O" marks O, giving the name
// "&Open" and the binding Alt+O.
INSTANTIATE_TEST_SUITE_P(
        Captions, AccessibleName,
        ::testing::Values(NameCase{"plain", "登 录", "登 录", ""},
                          NameCase{"key_in_brackets", "登 录(&L)", "登 录(L)", "Alt+L"},
                          NameCase{"key_first", "&Save", "Save", "Alt+S"},
                          NameCase{"doubled_ampersand", "R&&D", "R&D", ""},
                          NameCase{"doubled_then_key", "&&&Open", "&Open", "Alt+O"},
                          NameCase{"empty", "", "", ""}),
        [](const ::testing::TestParamInfo<NameCase> &info) { return info.param.name_; });

TEST_F(ButtonAccessibility, NameFollowsCaptionChanges)
{
    button->setCaption(QStringLiteral("读卡"));
    EXPECT_EQ(iface()->text(QAccessible::Name), QStringLiteral("读卡"));
    button->setCaption(QStringLiteral("制卡"));
    EXPECT_EQ(iface()->text(QAccessible::Name), QStringLiteral("制卡"));
}

TEST_F(ButtonAccessibility, PressActionRaisesClickOnceWithoutBlockingTheCaller)
{
    QSignalSpy clicks(button, &xpcmdbutton::Click);
    ASSERT_NE(actions(), nullptr);
    ASSERT_TRUE(actions()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    actions()->doAction(QAccessibleActionInterface::pressAction());
    // Returned before the window handled the click: a handler that opens a
    // modal dialog must not hold up the assistive tool.
    EXPECT_EQ(clicks.count(), 0);
    // waitFor polls for up to 3000 ms; the extra 20 ms then gives a second, duplicate Click the
    // chance to show up.
    ASSERT_TRUE(waitFor([&] { return clicks.count() > 0; }));
    QTest::qWait(20);
    EXPECT_EQ(clicks.count(), 1);
}

TEST_F(ButtonAccessibility, DisabledButtonSaysSoAndIgnoresPress)
{
    QSignalSpy clicks(button, &xpcmdbutton::Click);
    EXPECT_FALSE(iface()->state().disabled);
    button->setEnabled(false);
    EXPECT_TRUE(iface()->state().disabled);
    // The disabled button no longer offers the press action. doAction is still called below to
    // show that it does nothing.
    EXPECT_FALSE(actions()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    actions()->doAction(QAccessibleActionInterface::pressAction());
    QTest::qWait(20);
    EXPECT_EQ(clicks.count(), 0);
}

TEST_F(ButtonAccessibility, DefaultButtonIsMarked)
{
    EXPECT_FALSE(iface()->state().defaultButton);
    // State 1 is what makes a button the default one.
    button->setState(1);
    EXPECT_TRUE(iface()->state().defaultButton);
}

TEST_F(ButtonAccessibility, PressOnAButtonDeletedMeanwhileIsHarmless)
{
    bool clicked = false;
    QObject::connect(button, &xpcmdbutton::Click, [&] { clicked = true; });
    // The press is queued, and the button is deleted before the event loop runs. The wait then
    // lets any queued delivery happen, and the handler must not run.
    actions()->doAction(QAccessibleActionInterface::pressAction());
    delete button;
    button = nullptr;
    QTest::qWait(20);
    EXPECT_FALSE(clicked);
}

TEST_F(ButtonAccessibility, OtherWidgetsKeepTheirOwnInterfaces)
{
    auto label = std::make_unique<QLabel>(QStringLiteral("编号："), &host);
    QAccessibleInterface *li = QAccessible::queryAccessibleInterface(label.get());
    ASSERT_NE(li, nullptr);
    // A plain label keeps Qt's own StaticText interface, so the installed layer does not take over
    // other widget types.
    EXPECT_EQ(li->role(), QAccessible::StaticText);
}
