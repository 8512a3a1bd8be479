// SPDX-License-Identifier: GPL-3.0-or-later
#include "gate/GateStore.h"

#include "foundation/Database.h"

namespace {
// Every query names one of these operations when it runs.
const QString kLookupOp = QStringLiteral("查询卡片");
const QString kDeliverOp = QStringLiteral("送出刷卡记录");
const QString kRefusalOp = QStringLiteral("送出拒绝记录");
const QString kStatusOp = QStringLiteral("写入门禁状态");

// Holder of each card: the student's present name when there is one.
const QString kHolderSelect =
        QStringLiteral("select c.card_no,c.student_no,coalesce(s.student_name,c.holder_name) "
                       "from card c left join student s on s.student_no=c.student_no");

// A driver may return the column as a QDateTime or as text. Text is parsed in the format
// dateTimeText writes, and anything else gives an invalid QDateTime.
QDateTime dateTimeOf(const QVariant &value)
{
    if (value.typeId() == QMetaType::QDateTime)
        return value.toDateTime();
    return QDateTime::fromString(value.toString(), QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}
} // namespace

QString GateStore::timeText(const QTime &time)
{
    return time.toString(QStringLiteral("hh:mm:ss"));
}

QString GateStore::dateTimeText(const QDateTime &when)
{
    return when.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

std::optional<CardHolder> GateStore::cardHolder(const QString &cardNo)
{
    return m_db.firstRow(kLookupOp, kHolderSelect + QStringLiteral(" where c.card_no=?"), {cardNo},
                         [](const QSqlQuery &row) {
                             // Column 1 is student_no. Column 2 is the student's name, or the
                             // card's holder_name when the student row is missing or the name is
                             // null.
                             return CardHolder{row.value(1).toInt(), row.value(2).toString()};
                         });
}

bool GateStore::cardLost(const QString &cardNo)
{
    // Only presence matters, so one row is enough.
    return m_db.exists(kLookupOp,
                       QStringLiteral("select card_no from card_lost where card_no=? limit 1"),
                       {cardNo});
}

CardList GateStore::cardList()
{
    // Every row or a failure: half a list would refuse cards at the gate.
    CardList list;
    m_db.forEachRow(kLookupOp, kHolderSelect, {}, [&](const QSqlQuery &row) {
        // Keyed by card_no; if the query returned a card twice, the later row would replace the
        // earlier one.
        list.valid.insert(row.value(0).toString(),
                          CardHolder{row.value(1).toInt(), row.value(2).toString()});
    });
    m_db.forEachRow(kLookupOp, QStringLiteral("select distinct card_no from card_lost"), {},
                    [&](const QSqlQuery &row) { list.lost.insert(row.value(0).toString()); });
    return list;
}

int GateStore::deliverSwipes(const QList<GateSwipe> &swipes, const QString &gateId)
{
    // An empty list returns 0 without opening a transaction.
    if (swipes.isEmpty())
        return 0;
    return m_db.transaction(kDeliverOp, [&] {
        QSqlQuery insert = m_db.prepare(
                kDeliverOp,
                QStringLiteral("insert into student_event(student_no,event_date,event_time,gate,"
                               "card_no,event_id) values(?,?,?,?,?,?) "
                               "on conflict (event_id) do nothing"));
        int added = 0;
        for (const GateSwipe &s : swipes) {
            // The statement is prepared once and run per swipe. The time is bound as hh:mm:ss text
            // from the gate's clock.
            m_db.runPrepared(kDeliverOp, insert,
                             {s.studentNo, s.date, timeText(s.time), s.gate, s.cardNo, s.eventId});
            // A skipped duplicate affects 0 rows, and an unknown count (-1) is clamped to 0. Five
            // swipes with two already stored give 3.
            added += qMax(insert.numRowsAffected(), 0);
        }
        // Sent when the transaction commits, so a listener never reads ahead.
        if (added > 0 && m_db.backend() == DbBackend::Postgres)
            m_db.run(kDeliverOp, QStringLiteral("select pg_notify(?,?)"),
                     {QString::fromLatin1(kNotifyChannel),
                      QStringLiteral("%1 %2").arg(gateId).arg(added)});
        return added;
    });
}

int GateStore::deliverRefusals(const QList<GateRefusal> &refusals)
{
    if (refusals.isEmpty())
        return 0;
    return m_db.transaction(kRefusalOp, [&] {
        QSqlQuery insert =
                m_db.prepare(kRefusalOp,
                             QStringLiteral("insert into gate_refusal(refusal_id,refused_at,gate,"
                                            "card_no,reason) values(?,?,?,?,?) "
                                            "on conflict (refusal_id) do nothing"));
        int added = 0;
        for (const GateRefusal &r : refusals) {
            // refused_at is written as yyyy-MM-dd hh:mm:ss text in the gate computer's time.
            m_db.runPrepared(kRefusalOp, insert,
                             {r.refusalId, dateTimeText(r.at), r.gate, r.cardNo, r.reason});
            // The count is kept as for swipes, but no notification follows refusals.
            added += qMax(insert.numRowsAffected(), 0);
        }
        return added;
    });
}

void GateStore::writeStatus(const GateStatus &s)
{
    // Upsert on gate_id keeps one row per gate, and every other column is replaced each time.
    m_db.execute(kStatusOp,
                 QStringLiteral("insert into gate_status(gate_id,gate_name,host,last_seen,backlog,"
                                "last_error) values(?,?,?,?,?,?) on conflict (gate_id) do update "
                                "set gate_name=excluded.gate_name,host=excluded.host,"
                                "last_seen=excluded.last_seen,backlog=excluded.backlog,"
                                "last_error=excluded.last_error"),
                 {s.gateId, s.gateName, s.host, dateTimeText(s.lastSeen), s.backlog, s.lastError});
}

std::optional<GateStatus> GateStore::status(const QString &gateId)
{
    return m_db.firstRow(kStatusOp,
                         QStringLiteral("select gate_name,host,last_seen,backlog,last_error "
                                        "from gate_status where gate_id=?"),
                         {gateId}, [&](const QSqlQuery &row) {
                             // gate_id comes from the argument rather than the row, and backlog is
                             // read as 64-bit.
                             return GateStatus{gateId,
                                               row.value(0).toString(),
                                               row.value(1).toString(),
                                               dateTimeOf(row.value(2)),
                                               row.value(3).toLongLong(),
                                               row.value(4).toString()};
                         });
}
