// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "foundation/DbSettings.h"
#include "gate/CardJudge.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

class Database;
class GateCore;
class QThread;

struct SenderOptions
{
    int batchSize = 200; // swipes per transaction
    int retryMs = 2000; // between attempts to reach the database
    int heartbeatMs = 15000; // gate_status, at least every 30 s
    int refreshMs = 180000; // the local copy of the valid cards
    int lookupTimeoutMs = 300; // a reader waits no longer for the database
    int busyTimeoutMs = 1000; // the embedded database locked by another program
    int keepDays = 30; // delivered journal entries are kept this long
};

// The one connection to the school database, on a thread of its own: it
// delivers the journal in order and in batches (marking entries delivered
// only after their commit), answers the readers' card lookups, refreshes
// the local copy of the valid cards every few minutes and at every
// reconnection, and writes the heartbeat. While the database cannot be
// reached it tries again every retryMs; nothing waits for it meanwhile.
class Sender
{
public:
    Sender(DbSettings settings, GateCore &core, QString gateName, SenderOptions options = {});
    ~Sender();
    Sender(const Sender &) = delete;
    Sender &operator=(const Sender &) = delete;

    void start();
    // Waits until the first attempt to reach the database has ended (at
    // most LIMIT ms), so that the first cards are checked against it.
    void awaitFirstAttempt(int limitMs);
    // Asks the thread to end: it delivers what it can once more, writes a
    // last heartbeat and ends. join() waits for that.
    void stop();
    void join();

    // New entries in the journal.
    void wake();
    // The database's answer, or nullopt when it cannot answer within
    // lookupTimeoutMs (then the reader uses the local copy).
    std::optional<gate::CardLookup> lookup(const QString &cardNo);

    bool connected() const { return m_connected; }
    // Holds delivery back (lookups are still answered) until released.
    void hold(bool held);
    // Swipes added to student_event by this sender, and deliveries made.
    qint64 delivered() const { return m_delivered; }
    int refreshes() const { return m_refreshes; }

private:
    struct Lookup
    {
        QString cardNo;
        std::optional<gate::CardLookup> result;
        bool done = false;
        bool abandoned = false;
    };

    void run();
    bool connect();
    void lost(const QString &what, const QString &reason);
    void serveLookups();
    bool deliverBatch();
    void refresh();
    void heartbeat();

    DbSettings m_settings;
    GateCore &m_core;
    QString m_gateName;
    SenderOptions m_options;
    std::unique_ptr<QThread> m_thread;
    std::unique_ptr<Database> m_db; // sender thread only

    mutable std::mutex m_mutex;
    std::condition_variable m_wakeUp;
    std::condition_variable m_answered;
    std::deque<std::shared_ptr<Lookup>> m_lookups;
    bool m_stop = false;
    bool m_woken = false;
    bool m_held = false;
    bool m_attempted = false;

    std::atomic<bool> m_connected{false};
    std::atomic<qint64> m_delivered{0};
    std::atomic<int> m_refreshes{0};
    QString m_lastError; // sender thread only
};
