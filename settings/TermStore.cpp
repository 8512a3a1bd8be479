#include "settings/TermStore.h"

#include "foundation/Database.h"

namespace {
const QString kOp = QStringLiteral("教学日历");

Term termFrom(const QSqlQuery &q)
{
    return Term{q.value(0).toInt(), q.value(1).toString(), q.value(2).toDate(),
                q.value(3).toDate()};
}
} // namespace

QList<Term> TermStore::newestFirst()
{
    QSqlQuery q = m_db.run(kOp,
                           QStringLiteral("select term_id,term_name,start_time,end_time from term "
                                          "order by term_id desc"));
    QList<Term> terms;
    while (q.next())
        terms << termFrom(q);
    return terms;
}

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
    QSqlQuery q = m_db.run(kOp,
                           QStringLiteral("select term_id,term_name,start_time,end_time from term "
                                          "order by term_id desc limit 1"));
    if (!q.next())
        return std::nullopt;
    return termFrom(q);
}

bool TermStore::nameExists(const QString &name)
{
    return m_db.exists(kOp, QStringLiteral("select term_name from term where term_name=?"), {name});
}

bool TermStore::nameTakenByOther(const QString &newName, const QString &oldName)
{
    return m_db.exists(
            kOp, QStringLiteral("select term_name from term where term_name=? and term_name<>?"),
            {newName, oldName});
}

bool TermStore::hasClasses(const QString &name)
{
    return m_db.exists(kOp,
                       QStringLiteral("select grade.grade_id from grade inner join term on "
                                      "grade.term_id=term.term_id "
                                      "where term.term_name=?"),
                       {name});
}

void TermStore::add(const QString &name, const QDate &start, const QDate &end)
{
    m_db.execute(QStringLiteral("新增学期"),
                 QStringLiteral("insert into term(term_name,start_time,end_time) values(?,?,?)"),
                 {name, start, end});
}

bool TermStore::change(const QString &oldName, const QString &newName, const QDate &start,
                       const QDate &end)
{
    return m_db.execute(
                   QStringLiteral("修改学期"),
                   QStringLiteral(
                           "update term set term_name=?,start_time=?,end_time=? where term_name=?"),
                   {newName, start, end, oldName}) > 0;
}

bool TermStore::removeIfNoClasses(const QString &name)
{
    return m_db.execute(
                   QStringLiteral("删除学期"),
                   QStringLiteral(
                           "delete from term where term_name=? "
                           "and not exists(select 1 from grade where grade.term_id=term.term_id)"),
                   {name}) > 0;
}
