// SPDX-License-Identifier: GPL-3.0-or-later
#include "gate/Sender.h"

#include "foundation/Database.h"
#include "gate/GateClock.h"
#include "gate/GateCore.h"
#include "gate/GateLog.h"
#include "gate/Journal.h"

#include <QSysInfo>
#include <QThread>

namespace {
// Fault key under which every database failure is set and cleared on the core, so a successful
// connect clears what any earlier failure set.
const QString kDbFault = QStringLiteral("database");
}

Sender::Sender(DbSettings settings, GateCore &core, QString gateName, SenderOptions options)
    : m_settings(std::move(settings))
    , m_core(core)
    , m_gateName(std::move(gateName))
    , m_options(options)
{
    // The options' busy timeout overrides whatever the settings carried, so the embedded database
    // waits that long on another program's lock.
    m_settings.busyTimeoutMs = m_options.busyTimeoutMs;
    // libpq's shortest connect timeout: readers never wait for it anyway.
    m_settings.connectTimeoutSeconds = 2;
}

Sender::~Sender()
{
    // stop() comes before join(): without the stop flag the thread's loop would never leave its
    // wait, and join would block.
    stop();
    join();
}

void Sender::start()
{
    // The thread runs run() on this object, so the Sender must outlive it; the destructor's join
    // keeps that rule.
    m_thread.reset(QThread::create([this] { run(); }));
    m_thread->start();
}

void Sender::awaitFirstAttempt(int limitMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Returns on m_attempted or when limitMs passes. run() also sets m_attempted when it ends, so
    // a thread that stops early does not keep callers waiting the full limit.
    m_answered.wait_for(lock, std::chrono::milliseconds(limitMs), [&] { return m_attempted; });
}

void Sender::stop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wakeUp.notify_all();
}

void Sender::join()
{
    if (m_thread) {
        m_thread->wait();
        m_thread.reset();
    }
}

void Sender::wake()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_woken = true;
    }
    m_wakeUp.notify_all();
}

void Sender::hold(bool held)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_held = held;
        // Waking the loop makes a release take effect at once, not at the next heartbeat or retry
        // deadline.
        m_woken = true;
    }
    m_wakeUp.notify_all();
}

std::optional<gate::CardLookup> Sender::lookup(const QString &cardNo)
{
    // Without a connection nothing is queued, so the reader goes straight to the local copy
    // instead of waiting lookupTimeoutMs.
    if (!m_connected)
        return std::nullopt;
    auto request = std::make_shared<Lookup>();
    request->cardNo = cardNo;
    std::unique_lock<std::mutex> lock(m_mutex);
    // After stop the thread may already have drained the queue, and a request pushed now would
    // never be answered.
    if (m_stop)
        return std::nullopt;
    m_lookups.push_back(request);
    m_wakeUp.notify_all();
    // awaitFirstAttempt also waits on this condition variable, so the predicate on this request's
    // own done flag filters out the other wake-ups.
    if (!m_answered.wait_for(lock, std::chrono::milliseconds(m_options.lookupTimeoutMs),
                             [&] { return request->done; })) {
        // This is still under the lock, so serveLookups either sees the flag and skips the request
        // or has already taken it. The shared_ptr keeps the request alive for a late answer that
        // nobody reads.
        request->abandoned = true;
        return std::nullopt;
    }
    return request->result;
}

void Sender::lost(const QString &what, const QString &reason)
{
    // Dropping the connection is what makes run() reconnect: every stage checks m_db, and connect
    // is only tried while it is null.
    m_db.reset();
    m_connected = false;
    m_lastError = reason;
    m_core.setFault(kDbFault,
                    QStringLiteral("%1失败：%2；刷卡记录暂存在本地，连上后补送（待送 %3 条）")
                            .arg(what, reason)
                            .arg(m_core.journal().backlog()));
}

// The new Database is kept only after open and the schema check both succeed, so m_db never holds
// a half-ready connection.
bool Sender::connect()
{
    try {
        auto db = std::make_unique<Database>(m_settings);
        db->open();
        db->ensureSchema();
        m_db = std::move(db);
    } catch (const DbError &e) {
        lost(QStringLiteral("连接数据库"), e.reason());
        return false;
    }
    m_connected = true;
    m_lastError.clear();
    m_core.clearFault(kDbFault);
    m_core.log()(QStringLiteral("已连接数据库 %1（待送 %2 条）")
                         .arg(m_settings.describe())
                         .arg(m_core.journal().backlog()));
    refresh();
    // refresh() may fail and call lost(), which resets m_db; connect then reports failure and
    // run() schedules a retry after retryMs.
    return m_db != nullptr;
}

void Sender::serveLookups()
{
    for (;;) {
        std::shared_ptr<Lookup> request;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_lookups.empty())
                return;
            request = m_lookups.front();
            m_lookups.pop_front();
            if (request->abandoned)
                continue;
        }
        // Stays nullopt when there is no connection or the query fails; the reader then treats the
        // answer as unavailable.
        std::optional<gate::CardLookup> result;
        if (m_db) {
            try {
                GateStore store(*m_db);
                gate::CardLookup found;
                found.online = true;
                found.holder = store.cardHolder(request->cardNo);
                // Lost status is asked only when no holder was found, so a card in use is never
                // reported lost.
                found.lost = !found.holder && store.cardLost(request->cardNo);
                result = found;
            } catch (const DbError &e) {
                lost(QStringLiteral("查询卡片"), e.reason());
            }
        }
        {
            // The query ran without the mutex, so wake(), hold() and new lookups are never blocked
            // by a slow database.
            std::lock_guard<std::mutex> lock(m_mutex);
            request->result = result;
            request->done = true;
        }
        m_answered.notify_all();
    }
}

bool Sender::deliverBatch()
{
    Journal &journal = m_core.journal();
    const QList<JournalSwipe> pending = journal.pendingSwipes(m_options.batchSize);
    // Refusals go out only once no swipe is pending, so swipes always go first.
    const QList<JournalRefusal> refusals = pending.isEmpty()
            ? journal.pendingRefusals(m_options.batchSize)
            : QList<JournalRefusal>();
    if (pending.isEmpty() && refusals.isEmpty())
        return false;
    try {
        GateStore store(*m_db);
        if (!pending.isEmpty()) {
            QList<GateSwipe> swipes;
            swipes.reserve(pending.size());
            for (const JournalSwipe &s : pending)
                swipes << GateSwipe{journal.eventId(s.seq),
                                    s.studentNo,
                                    s.at.date(),
                                    s.at.time(),
                                    s.gate,
                                    s.cardNo};
            // added can be below pending.size() when some event ids are already stored, for
            // example after a delivery repeated past a crash.
            const int added = store.deliverSwipes(swipes, journal.gateId());
            m_core.log()(QStringLiteral("已送出 %1 条刷卡记录（待送 %2 条）")
                                 .arg(pending.size())
                                 .arg(journal.backlog() - pending.size()));
            // Only now: a crash before this line repeats the delivery, and the
            // event ids keep it from doubling a swipe.
            journal.markSwipesDelivered(pending.last().seq);
            m_delivered += added;
        } else {
            QList<GateRefusal> rows;
            for (const JournalRefusal &r : refusals)
                rows << GateRefusal{journal.refusalId(r.seq), r.at, r.gate, r.cardNo, r.reason};
            store.deliverRefusals(rows);
            // As with swipes, refusals are marked only after deliverRefusals returned without
            // throwing.
            journal.markRefusalsDelivered(refusals.last().seq);
        }
    } catch (const DbError &e) {
        lost(QStringLiteral("送出刷卡记录"), e.reason());
        return false;
    }
    return true;
}

void Sender::refresh()
{
    if (!m_db)
        return;
    try {
        const CardList cards = GateStore(*m_db).cardList();
        const QDateTime now = m_core.clock().now();
        m_core.journal().saveCardList(cards, now);
        m_core.setCardList(cards);
        // Delivered entries older than keepDays are pruned: with keepDays 30, anything before now
        // minus 30 days.
        m_core.journal().prune(now.addDays(-m_options.keepDays));
        ++m_refreshes;
    } catch (const DbError &e) {
        lost(QStringLiteral("读取有效卡片"), e.reason());
    }
}

void Sender::heartbeat()
{
    if (!m_db)
        return;
    try {
        const QString faults = m_core.faults();
        // The status carries the core's current faults, or when there are none the last database
        // error. That error is cleared after the write, so it is reported once.
        GateStore(*m_db).writeStatus({m_core.journal().gateId(), m_gateName,
                                      QSysInfo::machineHostName(), m_core.clock().now(),
                                      m_core.journal().backlog(),
                                      faults.isEmpty() ? m_lastError : faults});
        m_lastError.clear();
    } catch (const DbError &e) {
        lost(QStringLiteral("写入门禁状态"), e.reason());
    }
}

void Sender::run()
{
    using Clock = std::chrono::steady_clock;
    using std::chrono::milliseconds;
    auto nextConnect = Clock::now();
    auto nextHeartbeat = Clock::now();
    // The first refresh runs inside connect(), so this timer starts one interval ahead.
    auto nextRefresh = Clock::now() + milliseconds(m_options.refreshMs);
    try {
        for (;;) {
            bool stopping = false;
            bool held = false;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                // Without a connection the wait ends at the next connect attempt instead of the
                // next refresh; a lookup, wake() or stop() ends it earlier.
                auto until = std::min(nextHeartbeat, m_db ? nextRefresh : nextConnect);
                m_wakeUp.wait_until(lock, until,
                                    [&] { return m_stop || m_woken || !m_lookups.empty(); });
                m_woken = false;
                stopping = m_stop;
                held = m_held;
            }
            // A wake-up can come before nextConnect; in that case no attempt is made on this pass.
            if (!m_db && Clock::now() >= nextConnect) {
                if (connect())
                    nextRefresh = Clock::now() + milliseconds(m_options.refreshMs);
                else
                    nextConnect = Clock::now() + milliseconds(m_options.retryMs);
                std::lock_guard<std::mutex> lock(m_mutex);
                // Only the first attempt, whether it succeeds or not, releases awaitFirstAttempt.
                if (!m_attempted) {
                    m_attempted = true;
                    m_answered.notify_all();
                }
            }
            serveLookups();
            // Lookups are answered between batches: a reader never waits
            // behind the backlog.
            while (m_db && !held && !stopping && deliverBatch())
                serveLookups();
            if (m_db && Clock::now() >= nextRefresh) {
                refresh();
                nextRefresh = Clock::now() + milliseconds(m_options.refreshMs);
            }
            if (Clock::now() >= nextHeartbeat) {
                heartbeat();
                nextHeartbeat = Clock::now() + milliseconds(m_options.heartbeatMs);
            }
            if (!m_db)
                nextConnect = std::max(nextConnect, Clock::now());
            if (stopping)
                break;
        }
        // A last delivery and heartbeat; what is left waits in the journal.
        if (m_db && !m_held) {
            while (deliverBatch()) { }
        }
        heartbeat();
    } catch (const JournalError &e) {
        m_core.fail(e.message());
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Requests still queued are marked done with no result, so their readers return nullopt at
        // once instead of waiting out the timeout.
        for (auto &request : m_lookups)
            request->done = true;
        m_lookups.clear();
        m_attempted = true;
    }
    m_answered.notify_all();
    m_db.reset();
    m_connected = false;
}
