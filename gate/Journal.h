// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "gate/GateStore.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <exception>
#include <mutex>
#include <string>

struct sqlite3;

// A swipe or refusal kept on the gate computer until the school database
// has it. seq grows with every entry and is never reused.
struct JournalSwipe
{
    qint64 seq = 0;
    int studentNo = 0;
    QString cardNo;
    QString gate;
    QDateTime at; // the gate computer's clock
};

struct JournalRefusal
{
    qint64 seq = 0;
    QDateTime at;
    QString gate;
    QString cardNo;
    QString reason;
};

class JournalError : public std::exception
{
public:
    explicit JournalError(QString message);
    const QString &message() const { return m_message; }
    const char *what() const noexcept override { return m_what.c_str(); }

private:
    QString m_message;
    std::string m_what;
};

// The gate's local journal: an SQLite file (write-ahead log, synchronous
// commits, held exclusively by one service). Every entry is on disk when
// add*() returns, before the reader beeps; the sender marks entries
// delivered only after the school database committed them. It also keeps
// the last copy of the valid cards, for when the database cannot be reached.
// Thread-safe. Every method throws JournalError on failure.
class Journal
{
public:
    // Opens the journal, or creates it when there is none. A file that is
    // not a sound journal is set aside (renamed "<name>.damaged-<time>") and
    // the service stops; while such a copy lies there and no journal exists,
    // no new one is created, so the service never starts afresh silently.
    explicit Journal(const QString &path);
    ~Journal();
    Journal(const Journal &) = delete;
    Journal &operator=(const Journal &) = delete;

    const QString &path() const { return m_path; }
    // The stable id of this gate computer, made when the journal was.
    const QString &gateId() const { return m_gateId; }
    // The id a swipe or refusal goes into the database with.
    QString eventId(qint64 seq) const;
    QString refusalId(qint64 seq) const;

    qint64 addSwipe(int studentNo, const QString &cardNo, const QString &gate, const QDateTime &at);
    qint64 addRefusal(const QDateTime &at, const QString &gate, const QString &cardNo,
                      const QString &reason);

    // The oldest entries not yet delivered, oldest first.
    QList<JournalSwipe> pendingSwipes(int limit);
    QList<JournalRefusal> pendingRefusals(int limit);
    // Marks the entries up to and including SEQ delivered.
    void markSwipesDelivered(qint64 seq);
    void markRefusalsDelivered(qint64 seq);
    // Swipes not yet delivered.
    qint64 backlog();

    // The copy of the valid cards and when it was taken.
    void saveCardList(const CardList &cards, const QDateTime &at);
    CardList cardList();
    QDateTime cardListTime();

    // The latest swipe of each card recorded at or after SINCE.
    QHash<QString, QDateTime> lastSwipes(const QDateTime &since);
    // Drops delivered entries recorded before BEFORE.
    void prune(const QDateTime &before);

    // Damaged copies set aside next to PATH.
    static QStringList setAside(const QString &path);

private:
    void openExisting();
    void create();
    [[noreturn]] void damaged(const QString &why);
    [[noreturn]] void fail(const QString &operation);
    void exec(const char *sql);

    QString m_path;
    QString m_gateId;
    sqlite3 *m_db = nullptr;
    std::mutex m_mutex;
};
