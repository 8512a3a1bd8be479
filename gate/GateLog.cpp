// SPDX-License-Identifier: GPL-3.0-or-later
#include "gate/GateLog.h"

#include <cstdio>

GateLog::GateLog(Sink sink)
    : m_sink(std::move(sink))
{ }

void GateLog::operator()(const QString &line)
{
    // The lock keeps lines from all threads whole, whether they go to the sink or to standard
    // error, which is flushed after each line.
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_sink) {
        m_sink(line);
        return;
    }
    const QByteArray text = line.toUtf8() + '\n';
    std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
    std::fflush(stderr);
}
