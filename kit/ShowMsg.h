#pragma once
#include <QString>

#include <functional>

class QWidget;

// Message box styles and answers, as the windows use them.
enum MsgStyle : int {
    MsgStop = 16,
    MsgWarning = 48,
    MsgInfo = 64,
    MsgYesNoWarning = 52,
};
constexpr int MsgOk = 1;
constexpr int MsgYes = 6;
constexpr int MsgNo = 7;

struct ShownMessage
{
    QString text;
    int style = 0;
    QString title;
};

// Every message box of the program goes through here. Returns MsgYes or
// MsgNo for a Yes/No box, MsgOk otherwise. An empty title shows the
// program's title.
int ShowMsg(const QString &text, int style, const QString &title = QStringLiteral("提示"),
            QWidget *parent = nullptr);

// Tests (and only tests) replace the box by a handler that records the
// message and gives the answer. Returns the previous handler.
using MsgHandler = std::function<int(const ShownMessage &)>;
MsgHandler setMsgHandler(MsgHandler handler);

inline const QString kProgramTitle = QStringLiteral("Gatebook管理系统");
