// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QString>

#include <functional>
#include <mutex>

// One line per event and per fault, from any thread. By default to standard
// error, which systemd keeps in its journal.
class GateLog
{
public:
    using Sink = std::function<void(const QString &line)>;
    explicit GateLog(Sink sink = {});
    void operator()(const QString &line);

private:
    Sink m_sink;
    std::mutex m_mutex;
};
