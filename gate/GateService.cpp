// SPDX-License-Identifier: GPL-3.0-or-later
#include "gate/GateService.h"

#include "gate/GateClock.h"
#include "gate/GateCore.h"
#include "gate/Journal.h"
#include "gate/ReaderLoop.h"

#include <QThread>

// The given clock is used, or one is made and owned. m_ownClock is declared before m_clock, so it
// exists when m_clock takes its pointer.
GateService::GateService(GateServiceOptions options)
    : m_options(std::move(options))
    , m_ownClock(m_options.clock ? nullptr : std::make_unique<GateClock>())
    , m_clock(m_options.clock ? m_options.clock : m_ownClock.get())
    , m_log(m_options.log)
{ }

GateService::~GateService()
{
    stop();
    wait();
}

void GateService::start()
{
    m_journal = std::make_unique<Journal>(m_options.journalPath);
    m_core = std::make_unique<GateCore>(*m_journal, *m_clock, m_log,
                                        m_options.config.debounceSeconds);
    m_sender = std::make_unique<Sender>(m_options.database, *m_core, m_options.config.name,
                                        m_options.sender);
    // The hooks capture this and use m_sender, so they are set before the sender or any reader
    // loop starts.
    m_core->setOnlineLookup([this](const QString &card) { return m_sender->lookup(card); });
    m_core->setRecordedHook([this] { m_sender->wake(); });
    // A fatal fault only raises m_stop; the threads end after their current exchange, and the
    // owner still has to call wait.
    m_core->setFailureHook([this] { stop(); });
    m_log(QStringLiteral("gatebook-gate 启动：%1 个读卡器，%2 条串口线，本地记录 %3（待送 %4 条，"
                         "门禁编号 %5）")
                  .arg(m_options.config.readers.size())
                  .arg(m_options.config.lines().size())
                  .arg(m_journal->path())
                  .arg(m_journal->backlog())
                  .arg(m_journal->gateId()));
    m_sender->start();
    // The first cards are checked against the database when it answers;
    // when it does not, the readers start on the journal's copy.
    m_sender->awaitFirstAttempt(10000);
    // Each serial device gets one ReaderLoop and one thread, all sharing m_core and m_stop.
    for (const QList<GateReader> &line : m_options.config.lines()) {
        m_loops.push_back(std::make_unique<ReaderLoop>(line, *m_core, m_stop));
        ReaderLoop *loop = m_loops.back().get();
        // m_loops owns the loops; m_loopList only exposes their pointers through loops().
        m_loopList << loop;
        m_threads.emplace_back(QThread::create([loop] { loop->run(); }));
        m_threads.back()->start();
    }
}

void GateService::stop()
{
    // Called from the failure hook on another thread as well, hence the atomic flag.
    m_stop = true;
}

void GateService::wait()
{
    for (auto &thread : m_threads)
        thread->wait();
    // The cleared list makes a second wait, such as the destructor's, return at once for the
    // readers.
    m_threads.clear();
    // The readers are done; the sender delivers what it can, then ends.
    if (m_sender) {
        m_sender->stop();
        m_sender->join();
    }
}

bool GateService::failed() const
{
    // Before start there is no core, so failed is false and failure is empty.
    return m_core && m_core->failed();
}

QString GateService::failure() const
{
    return m_core ? m_core->failure() : QString();
}
