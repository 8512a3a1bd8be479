// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "foundation/DbSettings.h"
#include "gate/GateConfig.h"
#include "gate/GateLog.h"
#include "gate/Sender.h"

#include <QList>
#include <QString>

#include <atomic>
#include <memory>

class GateClock;
class GateCore;
class Journal;
class QThread;
class ReaderLoop;

struct GateServiceOptions
{
    GateConfig config;
    DbSettings database;
    QString journalPath;
    GateClock *clock = nullptr; // the real clocks when null
    GateLog::Sink log; // standard error when empty
    SenderOptions sender;
};

// The gate recording service: the journal, the sender and one thread per
// serial line going round its readers.
class GateService
{
public:
    explicit GateService(GateServiceOptions options);
    ~GateService();
    GateService(const GateService &) = delete;
    GateService &operator=(const GateService &) = delete;

    // Opens the journal and starts the threads. Throws JournalError.
    void start();
    // Asks every thread to end after its current exchange; returns at once.
    void stop();
    // Waits until every thread has ended.
    void wait();

    // A fault the service stopped for (the journal cannot be written).
    bool failed() const;
    QString failure() const;

    Journal &journal() { return *m_journal; }
    GateCore &core() { return *m_core; }
    Sender &sender() { return *m_sender; }
    const QList<ReaderLoop *> &loops() const { return m_loopList; }

private:
    GateServiceOptions m_options;
    std::unique_ptr<GateClock> m_ownClock;
    GateClock *m_clock;
    GateLog m_log;
    std::unique_ptr<Journal> m_journal;
    std::unique_ptr<GateCore> m_core;
    std::unique_ptr<Sender> m_sender;
    std::vector<std::unique_ptr<ReaderLoop>> m_loops;
    QList<ReaderLoop *> m_loopList;
    std::vector<std::unique_ptr<QThread>> m_threads;
    std::atomic<bool> m_stop{false};
};
