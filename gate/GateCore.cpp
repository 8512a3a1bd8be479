// SPDX-License-Identifier: GPL-3.0-or-later
#include "gate/GateCore.h"

#include "gate/GateClock.h"
#include "gate/GateLog.h"
#include "gate/Journal.h"

// The debounce is kept in milliseconds as a 64-bit value, so a setting of 60 becomes 60000 and
// large settings cannot overflow int.
GateCore::GateCore(Journal &journal, GateClock &clock, GateLog &log, int debounceSeconds)
    : m_journal(journal)
    , m_clock(clock)
    , m_log(log)
    , m_debounceMs(qint64(debounceSeconds) * 1000)
{
    // The journal's card copy is loaded first, so lookup can answer before the sender supplies a
    // fresh list or the database answers.
    m_cards = m_journal.cardList();
    // Swipes recorded just before a restart still count for the debounce,
    // so a card left on the reader is not recorded again.
    const QDateTime now = m_clock.now();
    const qint64 steady = m_clock.steadyMs();
    // Journal swipes are mapped onto the steady clock. A swipe 20 s ago with a 60 s debounce is
    // stored as steady - 20000, so seenRecently treats it as seen for 40 s more.
    const auto last = m_journal.lastSwipes(now.addMSecs(-m_debounceMs));
    for (auto it = last.begin(); it != last.end(); ++it) {
        const qint64 ago = it.value().msecsTo(now);
        // Times in the future (the wall clock went back) and times at or past the debounce are
        // skipped.
        if (ago >= 0 && ago < m_debounceMs)
            m_lastSwipe.insert(it.key(), steady - ago);
    }
}

gate::CardLookup GateCore::lookup(const QString &cardNo)
{
    if (m_online) {
        // The online call runs before m_mutex is taken, so a slow database does not hold up swipes
        // and refusals on other lines.
        if (std::optional<gate::CardLookup> found = m_online(cardNo)) {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Keep the copy in step with what the database just said.
            if (found->holder)
                m_cards.valid.insert(cardNo, *found->holder);
            else
                m_cards.valid.remove(cardNo);
            // A lost card is only added here, never removed; the lost set shrinks only when
            // setCardList replaces the whole copy.
            if (found->lost)
                m_cards.lost.insert(cardNo);
            return *found;
        }
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    // Local answer: holder stays empty for an unknown card, and lost is set independently of it.
    gate::CardLookup copied;
    const auto it = m_cards.valid.constFind(cardNo);
    if (it != m_cards.valid.constEnd())
        copied.holder = *it;
    copied.lost = m_cards.lost.contains(cardNo);
    return copied;
}

void GateCore::setCardList(CardList cards)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The whole copy is swapped under the lock, so a lookup sees either the old list or the new
    // one.
    m_cards = std::move(cards);
}

int GateCore::copiedCards() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return int(m_cards.valid.size());
}

// A repeat does not refresh the stored time, so a card held on the reader records once per window.
// With 60 s, swipes at 0, 30 and 61 s record at 0 and 61.
bool GateCore::seenRecently(QHash<QString, qint64> &map, const QString &card)
{
    const qint64 now = m_clock.steadyMs();
    const auto it = map.find(card);
    if (it != map.end() && now - *it < m_debounceMs)
        return true;
    map.insert(card, now);
    return false;
}

GateCore::Outcome GateCore::recordSwipe(const GateReader &reader, const QString &cardNo,
                                        const CardHolder &holder)
{
    // The whole swipe runs under one lock, so two lines cannot both pass the debounce for the same
    // card.
    std::lock_guard<std::mutex> lock(m_mutex);
    const QDateTime at = m_clock.now();
    if (seenRecently(m_lastSwipe, cardNo)) {
        ++repeats;
        m_log(QStringLiteral("%1：%2 %3 再次刷卡（%4 秒内只记一次）")
                      .arg(reader.name)
                      .arg(holder.studentNo)
                      .arg(holder.name)
                      .arg(m_debounceMs / 1000));
        return Outcome::Repeat;
    }
    qint64 seq = 0;
    try {
        seq = m_journal.addSwipe(holder.studentNo, cardNo, reader.name, at);
    } catch (...) {
        // The note made by seenRecently is taken back, so the next swipe of this card is tried
        // again rather than counted as a repeat. The exception then goes on to the caller.
        m_lastSwipe.remove(cardNo);
        throw;
    }
    ++recorded;
    m_log(QStringLiteral("%1：%2 %3 刷卡 %4，卡号 %5，记录 %6")
                  .arg(reader.name)
                  .arg(holder.studentNo)
                  .arg(holder.name, at.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")), cardNo,
                       m_journal.eventId(seq)));
    // The hook runs with m_mutex held, so it must not call a GateCore method that locks it.
    if (m_recorded)
        m_recorded();
    return Outcome::Recorded;
}

void GateCore::recordRefusal(const GateReader &reader, const QString &cardNo, gate::Verdict verdict)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Every refusal counts here, repeats included, unlike swipes, where repeats go to repeats.
    ++refused;
    const QString text = gate::verdictText(verdict);
    // The key joins card and verdict text, so the same card refused for another reason within the
    // window is journaled again. Refusal times are kept apart from swipe times.
    if (seenRecently(m_lastRefusal, cardNo + QLatin1Char('/') + text)) {
        m_log(QStringLiteral("%1：卡号 %2 再次被拒（%3）").arg(reader.name, cardNo, text));
        return;
    }
    const QDateTime at = m_clock.now();
    m_journal.addRefusal(at, reader.name, cardNo, text);
    m_log(QStringLiteral("%1：拒绝卡号 %2：%3").arg(reader.name, cardNo, text));
    if (m_recorded)
        m_recorded();
}

void GateCore::setFault(const QString &key, const QString &message)
{
    bool changed = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A missing key reads as an empty message, so any non-empty first message counts as a
        // change.
        changed = m_faults.value(key) != message;
        m_faults.insert(key, message);
    }
    // One line per fault, not one per failed attempt.
    if (changed)
        m_log(message);
}

void GateCore::clearFault(const QString &key)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // No log line is written; a later setFault with the same message logs again because the key is
    // gone.
    m_faults.remove(key);
}

QString GateCore::faults() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // QMap yields values in key order, so the joined text is stable between calls.
    return QStringList(m_faults.values()).join(QStringLiteral("；"));
}

void GateCore::fail(const QString &message)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Only the first failure is kept and logged. The log and hook run after the lock is
        // released, so the hook may call failure().
        if (m_failed)
            return;
        m_failure = message;
        m_failed = true;
    }
    m_log(message);
    if (m_onFailure)
        m_onFailure();
}

QString GateCore::failure() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_failure;
}
