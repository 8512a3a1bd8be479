// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "gate/CardJudge.h"
#include "gate/GateConfig.h"
#include "gate/GateStore.h"

#include <QDateTime>
#include <QHash>
#include <QMap>
#include <QString>

#include <atomic>
#include <functional>
#include <mutex>

class GateClock;
class GateLog;
class Journal;

// What the readers of every line share: the card check (the database when it
// answers in time, otherwise the local copy), the debounce, the journal the
// swipes and refusals go into, the current faults and the log. Thread-safe.
class GateCore
{
public:
    // Asks the database; nullopt when it cannot answer now.
    using OnlineLookup = std::function<std::optional<gate::CardLookup>(const QString &cardNo)>;

    GateCore(Journal &journal, GateClock &clock, GateLog &log, int debounceSeconds);

    void setOnlineLookup(OnlineLookup lookup) { m_online = std::move(lookup); }
    // Called after each entry is in the journal (wakes the sender).
    void setRecordedHook(std::function<void()> hook) { m_recorded = std::move(hook); }

    gate::CardLookup lookup(const QString &cardNo);
    // The local copy of the valid cards (kept in the journal by the sender).
    void setCardList(CardList cards);
    int copiedCards() const;

    enum class Outcome {
        Recorded, // a new swipe, in the journal
        Repeat, // the same card within the debounce: not recorded again
    };
    // Records an accepted card unless it was recorded within the debounce.
    // In the journal when it returns. Throws JournalError.
    Outcome recordSwipe(const GateReader &reader, const QString &cardNo, const CardHolder &holder);
    // Records a refusal, once per card within the debounce. Throws JournalError.
    void recordRefusal(const GateReader &reader, const QString &cardNo, gate::Verdict verdict);

    // Faults that last (a silent reader, the database away), by what they are about.
    void setFault(const QString &key, const QString &message);
    void clearFault(const QString &key);
    QString faults() const;

    // A fault the service cannot go on with (the journal cannot be written).
    void fail(const QString &message);
    bool failed() const { return m_failed; }
    QString failure() const;
    void setFailureHook(std::function<void()> hook) { m_onFailure = std::move(hook); }

    GateClock &clock() { return m_clock; }
    GateLog &log() { return m_log; }
    Journal &journal() { return m_journal; }
    int debounceSeconds() const { return m_debounceMs / 1000; }

    std::atomic<int> recorded{0};
    std::atomic<int> repeats{0};
    std::atomic<int> refused{0};

private:
    // Whether CARD was noted within the debounce in MAP; notes it if not.
    bool seenRecently(QHash<QString, qint64> &map, const QString &card);

    Journal &m_journal;
    GateClock &m_clock;
    GateLog &m_log;
    const qint64 m_debounceMs;
    OnlineLookup m_online;
    std::function<void()> m_recorded;
    std::function<void()> m_onFailure;

    mutable std::mutex m_mutex;
    CardList m_cards;
    QHash<QString, qint64> m_lastSwipe; // card -> steady ms
    QHash<QString, qint64> m_lastRefusal;
    QMap<QString, QString> m_faults;
    std::atomic<bool> m_failed{false};
    QString m_failure;
};
