/*
 * Puts five buttons side by side, each in one look whose number equals its index (0 idle, 1
 * pressed, 2 disabled, 3 hovered, 4 default). It checks those looks and saves a picture of the
 * row. The file size is checked only when GATEBOOK_SCREENSHOTS is set.
 */
#include "controls/xpcmdbutton.h"
#include "tests/support/Screenshot.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

// The five looks side by side, stretched beyond the skin's cell.
TEST(ButtonScreenshot, FiveLooks)
{
    QWidget host;
    QPalette pal = host.palette();
    pal.setColor(QPalette::Window, QColor(236, 233, 216));
    host.setPalette(pal);
    host.setAutoFillBackground(true);
    auto *row = new QHBoxLayout(&host);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(10);

    const QString captions[] = {QStringLiteral("登 录"), QStringLiteral("取 消"),
                                QStringLiteral("修 改"), QStringLiteral("退 出"),
                                QStringLiteral("确 定(&O)")};
    xpcmdbutton *buttons[5];
    for (int i = 0; i < 5; ++i) {
        buttons[i] = new xpcmdbutton(captions[i], &host);
        buttons[i]->setFixedSize(90, 28);
        // Each button's cursor source always reports a point inside that button, so no hover timer
        // sees the pointer leave.
        buttons[i]->setCursorSource([b = buttons[i]] { return b->mapToGlobal(QPoint(5, 5)); });
        row->addWidget(buttons[i]);
    }
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));

    buttons[2]->setEnabled(false);
    buttons[4]->setState(1);
    QWindow *window = host.windowHandle();
    // Only button 3 gets the hover move. Button 1 is pressed next and stays held until the
    // screenshot has been taken.
    QTest::mouseMove(window, buttons[3]->mapTo(&host, QPoint(5, 5)));
    QTest::mousePress(window, Qt::LeftButton, {}, buttons[1]->mapTo(&host, QPoint(5, 5)));
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(buttons[i]->look(), i) << "button " << i;

    const QString path = testsupport::saveScreenshot(&host, QStringLiteral("xpcmdbutton_looks"));
    // Released after saving, so the picture shows the pressed look and no mouse button stays held.
    QTest::mouseRelease(window, Qt::LeftButton, {}, buttons[1]->mapTo(&host, QPoint(5, 5)));
    if (!qEnvironmentVariableIsEmpty("GATEBOOK_SCREENSHOTS")) {
        EXPECT_GT(QFileInfo(path).size(), 0) << path.toStdString();
    }
}
