#pragma once
#include "kit/ShowMsg.h"

#include <QList>

#include <utility>

// Records every message box the program shows while it lives and answers
// Yes/No boxes with the next queued answer (Yes when none is queued).
class MessageRecorder
{
public:
    MessageRecorder()
    {
        m_previous = setMsgHandler([this](const ShownMessage &m) {
            messages << m;
            if ((m.style & 0x0F) != 4)
                return MsgOk;
            return answers.isEmpty() ? MsgYes : answers.takeFirst();
        });
    }
    ~MessageRecorder() { setMsgHandler(std::move(m_previous)); }
    MessageRecorder(const MessageRecorder &) = delete;
    MessageRecorder &operator=(const MessageRecorder &) = delete;

    QString lastText() const { return messages.isEmpty() ? QString() : messages.last().text; }
    int lastStyle() const { return messages.isEmpty() ? -1 : messages.last().style; }
    QStringList texts() const
    {
        QStringList t;
        for (const ShownMessage &m : messages)
            t << m.text;
        return t;
    }
    void clear() { messages.clear(); }

    QList<ShownMessage> messages;
    QList<int> answers;

private:
    MsgHandler m_previous;
};
