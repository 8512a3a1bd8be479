// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QTime>

#include <optional>

class Database;

// The holder of a card in table card.
struct CardHolder
{
    int studentNo = 0;
    QString name; // the student's name, or the name at issue when the student is gone
};

// Every card a gate may accept, and the cards reported lost.
struct CardList
{
    QHash<QString, CardHolder> valid; // by card_no
    QSet<QString> lost;
};

// One accepted swipe as it goes into student_event.
struct GateSwipe
{
    QString eventId; // unique: gate id and sequence
    int studentNo = 0;
    QDate date;
    QTime time;
    QString gate; // the reader's name
    QString cardNo;
};

struct GateRefusal
{
    QString refusalId;
    QDateTime at;
    QString gate;
    QString cardNo;
    QString reason; // the text the reader showed
};

struct GateStatus
{
    QString gateId;
    QString gateName;
    QString host;
    QDateTime lastSeen;
    qint64 backlog = 0;
    QString lastError;
};

// All SQL the gate service runs on the school database. Throws DbError.
class GateStore
{
public:
    // PostgreSQL channel notified after each delivery (payload: gate id and
    // the number of swipes added).
    static constexpr const char *kNotifyChannel = "gate_event";

    explicit GateStore(Database &db)
        : m_db(db)
    { }

    std::optional<CardHolder> cardHolder(const QString &cardNo);
    bool cardLost(const QString &cardNo);
    CardList cardList();

    // Adds the swipes in one transaction; a swipe whose event id is recorded
    // already is skipped, so a delivery may be repeated. Returns the swipes
    // added. On PostgreSQL listeners of kNotifyChannel hear of it at commit.
    int deliverSwipes(const QList<GateSwipe> &swipes, const QString &gateId);
    // The same for refusals (skipped by refusal id).
    int deliverRefusals(const QList<GateRefusal> &refusals);
    // The gate's row in gate_status, added or replaced.
    void writeStatus(const GateStatus &status);
    std::optional<GateStatus> status(const QString &gateId);

    // Text forms the gate stores times in (the gate computer's clock).
    static QString timeText(const QTime &time);
    static QString dateTimeText(const QDateTime &when);

private:
    Database &m_db;
};
