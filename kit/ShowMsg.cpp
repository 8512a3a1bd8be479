/*
 * Routes every message either to a handler installed with setMsgHandler or to a modal QMessageBox,
 * and maps the answer to MsgOk, MsgYes or MsgNo.
 */
#include "kit/ShowMsg.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>

namespace {
MsgHandler g_handler;
}

MsgHandler setMsgHandler(MsgHandler handler)
{
    // Hands back the old handler so a caller can put it back; installing an empty handler brings
    // back the real box.
    MsgHandler previous = std::move(g_handler);
    g_handler = std::move(handler);
    return previous;
}

int ShowMsg(const QString &text, int style, const QString &title, QWidget *parent)
{
    const ShownMessage message{text, style, title.isEmpty() ? kProgramTitle : title};
    // With a handler set, no box is built and the parent is ignored.
    if (g_handler)
        return g_handler(message);

    QMessageBox box(parent ? parent : QApplication::activeWindow());
    box.setWindowTitle(message.title);
    box.setText(text);
    // The high four bits pick the icon and the low four the buttons. For example, MsgYesNoWarning
    // 52 is 48 | 4: a warning icon with Yes and No.
    const int icon = style & 0xF0;
    box.setIcon(icon == MsgStop              ? QMessageBox::Critical
                        : icon == MsgWarning ? QMessageBox::Warning
                        : icon == MsgInfo    ? QMessageBox::Information
                                             : QMessageBox::NoIcon);
    const bool yesNo = (style & 0x0F) == 4;
    if (yesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        box.button(QMessageBox::Yes)->setText(QStringLiteral("是(&Y)"));
        box.button(QMessageBox::No)->setText(QStringLiteral("否(&N)"));
    } else {
        box.setStandardButtons(QMessageBox::Ok);
        box.button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
    }
    const int answer = box.exec();
    if (yesNo)
        return answer == QMessageBox::Yes ? MsgYes : MsgNo;
    return MsgOk;
}
