/*
 * Converts a term's attendance slots between the form's edits and table kq, which keeps one row
 * per term holding the chosen slot indexes and their times as two parallel "|"-joined strings.
 * fromStored keeps only entries whose name is a single digit 0 to 5, so callers can index
 * six-element arrays with the result. currentTermChoice reads the row of the term with the highest
 * term_id; saveForCurrentTerm inserts or overwrites the row of TermStore's current term inside one
 * transaction.
 */
#include "settings/SlotStore.h"

#include "foundation/Database.h"
#include "settings/TermStore.h"

#include <QRegularExpression>

QString slotName(const QString &index)
{
    static const char *const names[kSlotCount] = {"上午进校", "上午离校", "下午进校",
                                                  "下午离校", "晚上进校", "晚上离校"};
    // Only one character, '0' to '5', is accepted: "3" gives names[3], while "03", "6" and "" give
    // an empty string. fromStored uses that empty result to reject entries.
    if (index.size() == 1 && index[0] >= QLatin1Char('0') && index[0] <= QLatin1Char('5'))
        return QString::fromUtf8(names[index[0].unicode() - '0']);
    return QString();
}

QString SlotChoice::namesText() const
{
    QStringList parts;
    for (int i : indexes)
        parts << QString::number(i);
    return parts.join(QLatin1Char('|'));
}

QString SlotChoice::timesText() const
{
    return times.join(QLatin1Char('|'));
}

SlotChoice SlotChoice::fromStored(const QString &names, const QString &times)
{
    SlotChoice choice;
    // Splitting an empty string gives one empty entry, which slotName rejects, so an empty stored
    // row becomes an empty choice.
    const QStringList n = names.split(QLatin1Char('|'));
    const QStringList t = times.split(QLatin1Char('|'));
    for (int k = 0; k < n.size(); ++k) {
        if (slotName(n[k]).isEmpty())
            continue;
        choice.indexes << n[k].toInt();
        // Times are paired by position k, so a dropped name also drops its time: names "0|9|5"
        // with times "07:30|08:00|21:00" give indexes 0,5 and times 07:30,21:00. A missing time
        // becomes "".
        choice.times << (k < t.size() ? t[k] : QString());
    }
    return choice;
}

SlotChoice storedChoice(const QSqlQuery &row)
{
    // Reads columns 0 and 1 in select order, kq_name then kq_time.
    return SlotChoice::fromStored(row.value(0).toString(), row.value(1).toString());
}

bool isValidSlotTime(const QString &text)
{
    // Needs two digits each side: "07:30" and "23:59" match; "7:30", "24:00" and "12:60" do not.
    static const QRegularExpression form(QStringLiteral("^([01][0-9]|2[0-3]):[0-5][0-9]$"));
    return form.match(text).hasMatch();
}

std::optional<SlotChoice> SlotStore::currentTermChoice()
{
    return m_db.firstRow(QStringLiteral("读取考勤时间"),
                         QStringLiteral("select kq_name,kq_time from kq where term_id="
                                        "(select term_id from term order by term_id desc limit 1)"),
                         {}, storedChoice);
}

bool SlotStore::saveForCurrentTerm(const SlotChoice &choice)
{
    const QString op = QStringLiteral("保存考勤时间");
    return m_db.transaction(op, [&] {
        const std::optional<int> term = TermStore(m_db).currentTermId();
        // Returning false from the lambda is how saveForCurrentTerm reports that there is no term.
        if (!term)
            return false;
        // One row per term, also when two workstations save at once.
        m_db.execute(
                op,
                QStringLiteral("insert into kq(kq_name,kq_time,term_id) values(?,?,?) on "
                               "conflict(term_id) "
                               "do update set kq_name=excluded.kq_name,kq_time=excluded.kq_time"),
                {choice.namesText(), choice.timesText(), *term});
        return true;
    });
}
