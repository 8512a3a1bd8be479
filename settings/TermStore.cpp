/*
 * Reads and writes the term table through Database, passing each call an operation label: the
 * shared kOp for reads and checks, and a separate label per write. Rows become Term values through
 * termFrom, and the current term is always the row with the greatest term_id, whatever its dates.
 * Writes report success as an affected-row count above zero, so a term removed elsewhere makes
 * change return false.
 */
#include "settings/TermStore.h"

#include "foundation/Database.h"

namespace {
const QString kOp = QStringLiteral("教学日历");

// Positions 0 to 3 follow the select lists of newestFirst and currentTerm (term_id, term_name,
// start_time, end_time); a change to either select's column order must be made here too.
Term termFrom(const QSqlQuery &q)
{
    return Term{q.value(0).toInt(), q.value(1).toString(), q.value(2).toDate(),
                q.value(3).toDate()};
}
} // namespace

QList<Term> TermStore::newestFirst()
{
    return m_db.rows(kOp,
                     QStringLiteral("select term_id,term_name,start_time,end_time from term "
                                    "order by term_id desc"),
                     {}, termFrom);
}

// A null scalar becomes nullopt rather than an id of 0, so callers can tell "no term" apart from a
// real id.
std::optional<int> TermStore::currentTermId()
{
    const QVariant id = m_db.scalar(
            kOp, QStringLiteral("select term_id from term order by term_id desc limit 1"));
    if (id.isNull())
        return std::nullopt;
    return id.toInt();
}

std::optional<Term> TermStore::currentTerm()
{
    return m_db.firstRow(kOp,
                         QStringLiteral("select term_id,term_name,start_time,end_time from term "
                                        "order by term_id desc limit 1"),
                         {}, termFrom);
}

bool TermStore::nameExists(const QString &name)
{
    return m_db.exists(kOp, QStringLiteral("select term_name from term where term_name=?"), {name});
}

// The term_id<>? condition leaves out the term being edited, so saving a term under its own
// unchanged name is not a clash.
bool TermStore::nameTakenByOther(const QString &name, int termId)
{
    return m_db.exists(
            kOp, QStringLiteral("select term_name from term where term_name=? and term_id<>?"),
            {name, termId});
}

bool TermStore::hasClasses(int termId)
{
    return m_db.exists(kOp, QStringLiteral("select grade_id from grade where term_id=?"), {termId});
}

void TermStore::add(const QString &name, const QDate &start, const QDate &end)
{
    m_db.execute(QStringLiteral("新增学期"),
                 QStringLiteral("insert into term(term_name,start_time,end_time) values(?,?,?)"),
                 {name, start, end});
}

bool TermStore::change(int termId, const QString &name, const QDate &start, const QDate &end)
{
    return m_db.execute(
                   QStringLiteral("修改学期"),
                   QStringLiteral(
                           "update term set term_name=?,start_time=?,end_time=? where term_id=?"),
                   {name, start, end, termId}) > 0;
}

// False covers both a term that is already gone and a term that still has classes; a caller that
// must say which has to ask hasClasses separately.
bool TermStore::removeIfNoClasses(int termId)
{
    return m_db.execute(
                   QStringLiteral("删除学期"),
                   QStringLiteral(
                           "delete from term where term_id=? "
                           "and not exists(select 1 from grade where grade.term_id=term.term_id)"),
                   {termId}) > 0;
}
