#pragma once
#include "controls/xpcmdbutton.h"

#include <QDeadlineTimer>
#include <QImage>
#include <QLabel>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <functional>

// A shown window holding one button. The button reads a cursor position the
// test controls: offscreen there is no real cursor for its hover timer.
class ButtonFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        host.resize(320, 140);
        button = new xpcmdbutton(&host);
        button->setGeometry(40, 40, 90, 28);
        button->setCursorSource([this] {
            ++cursorReads;
            return cursor;
        });
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
        cursor = host.mapToGlobal(QPoint(-100, -100));
        // Qt drops a move to where the pointer already is; start every test
        // from a corner of the window, away from the button.
        QTest::mouseMove(host.windowHandle(), QPoint(1, 1));
    }

    // A failed check must not leave a mouse button held for the next test.
    void TearDown() override
    {
        for (Qt::MouseButton b : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton})
            if (QTestPrivate::qtestMouseButtons.testFlag(b))
                QTest::mouseRelease(host.windowHandle(), b, {}, QPoint(1, 1));
    }

    // Mouse input goes through the window, as real input does: the window
    // decides which widget gets it (grabs, the transparent caption).
    QPoint inWindow(QPoint local) const { return button->mapTo(&host, local); }

    // Moves the (test) cursor and sends the matching mouse move.
    void moveTo(QPoint local)
    {
        cursor = button->mapToGlobal(local);
        QTest::mouseMove(host.windowHandle(), inWindow(local));
    }
    // The pointer gets there first (Qt would make up that move anyway).
    void press(Qt::MouseButton b, Qt::KeyboardModifiers m = {}, QPoint local = {10, 10})
    {
        moveTo(local);
        QTest::mousePress(host.windowHandle(), b, m, inWindow(local));
    }
    void release(Qt::MouseButton b, Qt::KeyboardModifiers m = {}, QPoint local = {10, 10})
    {
        moveTo(local);
        QTest::mouseRelease(host.windowHandle(), b, m, inWindow(local));
    }
    void click(Qt::MouseButton b, Qt::KeyboardModifiers m = {}, QPoint local = {10, 10})
    {
        press(b, m, local);
        release(b, m, local);
    }

    // Puts the cursor somewhere without an event, as when it leaves quickly.
    void placeCursor(QPoint local) { cursor = button->mapToGlobal(local); }

    QLabel *caption() const { return button->findChild<QLabel *>(); }

    QImage rendered() const
    {
        return button->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

    static bool waitFor(const std::function<bool()> &done, int ms = 3000)
    {
        QDeadlineTimer deadline(ms);
        while (!done() && !deadline.hasExpired())
            QTest::qWait(5);
        return done();
    }

    QWidget host;
    xpcmdbutton *button = nullptr;
    QPoint cursor;
    int cursorReads = 0;
};

inline std::string rgb(QRgb c)
{
    return std::to_string(qRed(c)) + "," + std::to_string(qGreen(c)) + "," +
            std::to_string(qBlue(c));
}
