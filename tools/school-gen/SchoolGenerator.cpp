/*
 * Fills a database with a made-up school: terms, classes, teachers, students and graduates in one
 * transaction, then years of gate swipes in a second. generateSchool drives everything from a
 * SchoolShape. termsOf turns each year into an autumn and a spring term, and SwipeSource walks
 * every weekday of those terms, drawing each student's swipes from a generator seeded by the
 * shape, so the same shape gives the same rows. Swipes skip the Database statements and use the
 * native driver handle: a prepared insert on SQLite, or a COPY stream otherwise. The day index on
 * student_event is dropped before that load and created again after it, then analyze runs.
 */
#include "tools/school-gen/SchoolGenerator.h"

#include "foundation/Database.h"
#include "records/GradeRef.h"

#include <QSqlDriver>
#include <QSqlQuery>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <random>
#include <string>

namespace {

// The operation name passed with every statement and every DbError raised here.
const QString kOp = QStringLiteral("生成学校数据");
// The times around which the gates are passed, in the order of a day.
constexpr std::array<int, 6> kBaseMinutes = {7 * 60 + 30,  11 * 60 + 40, 14 * 60,
                                             17 * 60 + 20, 19 * 60,      21 * 60};

// A term's name and dates. Swipes are made for days from start up to the day before end.
struct TermSpan
{
    QString name;
    QDate start;
    QDate end;
};

// Two terms per school year from firstYear: autumn from 1 September to 20 January, and spring from
// 20 February to 10 July. For example, firstYear 2020 with years 2 gives four terms, the last one
// ending on 10 July 2022.
QList<TermSpan> termsOf(const SchoolShape &shape)
{
    QList<TermSpan> terms;
    for (int y = shape.firstYear; y < shape.firstYear + shape.years; ++y) {
        terms << TermSpan{QStringLiteral("%1秋").arg(y), QDate(y, 9, 1), QDate(y + 1, 1, 20)};
        terms << TermSpan{QStringLiteral("%1春").arg(y + 1), QDate(y + 1, 2, 20),
                          QDate(y + 1, 7, 10)};
    }
    return terms;
}

// The swipes of all students, day by day as the gates write them.
class SwipeSource
{
public:
    // Keeps a reference to shape, which must outlive the source. Only Monday to Friday (dayOfWeek
    // 1 to 5) are kept, with no holidays. m_rng moves forward with every call to day, so the days
    // must be read in order from the first to get the same swipes again.
    SwipeSource(const SchoolShape &shape, const QList<TermSpan> &terms)
        : m_shape(shape)
        , m_rng(shape.seed)
    {
        for (const TermSpan &t : terms)
            for (QDate d = t.start; d < t.end; d = d.addDays(1))
                if (d.dayOfWeek() <= 5)
                    m_days << d;
    }
    int dayCount() const { return m_days.size(); }

    // Calls ROW(student_no, "yyyy-mm-dd", "hh:mm:ss") for every swipe of day D.
    template<typename Row>
    void day(int d, Row &&row)
    {
        // The date text is built once per day and handed by reference to every row of that day.
        const std::string date = m_days[d].toString(Qt::ISODate).toStdString();
        std::uniform_int_distribution<int> percent(0, 99);
        std::uniform_int_distribution<int> jitter(-600, 600);
        std::array<int, 6> seconds{};
        char time[16];
        for (int s = 1; s <= m_shape.students; ++s) {
            // p sets the swipe count: 3% none, 5% one, 10% two, 18% three, 59% four, and the last
            // 5% five or six by p's low bit. For example, p = 96 gives 5 and p = 97 gives 6.
            const int p = percent(m_rng);
            int n = 0;
            if (p < 3)
                n = 0; // absent
            else if (p < 8)
                n = 1;
            else if (p < 18)
                n = 2;
            else if (p < 36)
                n = 3;
            else if (p < 95)
                n = 4;
            else
                n = 5 + (p & 1);
            // Swipe j falls within 600 seconds of the j-th base time. For example, j = 0 gives
            // 27000 ± 600 seconds, from 07:20:00 to 07:40:00. Since n is at most 6, j stays inside
            // both six-element arrays.
            for (int j = 0; j < n; ++j)
                seconds[j] = kBaseMinutes[j] * 60 + jitter(m_rng);
            // Now and then the gate uploads a day's swipes late and out of order.
            if (n > 1 && percent(m_rng) < 2)
                std::reverse(seconds.begin(), seconds.begin() + n);
            for (int j = 0; j < n; ++j) {
                // The seconds become hh:mm:ss; the largest value, 21:10:00, fits easily in the
                // 16-byte buffer.
                std::snprintf(time, sizeof time, "%02d:%02d:%02d", seconds[j] / 3600,
                              seconds[j] / 60 % 60, seconds[j] % 60);
                row(s, date, time);
            }
        }
    }

private:
    const SchoolShape &m_shape;
    std::mt19937 m_rng;
    QList<QDate> m_days;
};

// TYPENAMES: the names the driver may give the handle's type.
template<typename Handle>
Handle *nativeHandle(Database &db, std::initializer_list<const char *> typeNames)
{
    // The driver returns the connection as a QVariant that wraps a pointer. Its type name must
    // match one of TYPENAMES before the pointer is read; an invalid or unknown handle throws
    // DbError.
    const QVariant v = db.connection().driver()->handle();
    const bool known = v.isValid() && std::any_of(typeNames.begin(), typeNames.end(), [&](auto n) {
                           return qstrcmp(v.typeName(), n) == 0;
                       });
    if (!known)
        throw DbError(DbError::Kind::Statement, kOp, QStringLiteral("no native handle"));
    // v.data() points at the stored Handle* itself, hence the cast to a pointer to a pointer.
    return *static_cast<Handle *const *>(v.data());
}

qint64 loadSqlite(Database &db, SwipeSource &source,
                  const std::function<void(const QString &)> &progress)
{
    sqlite3 *handle = nativeHandle<sqlite3>(db, {"sqlite3*"});
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(handle,
                           "insert into student_event(student_no,event_date,event_time) "
                           "values(?,?,?)",
                           -1, &stmt, nullptr) != SQLITE_OK)
        throw DbError(DbError::Kind::Statement, kOp, QString::fromUtf8(sqlite3_errmsg(handle)));
    qint64 rows = 0;
    bool failed = false;
    for (int d = 0; d < source.dayCount() && !failed; ++d) {
        source.day(d, [&](int no, const std::string &date, const char *time) {
            sqlite3_bind_int(stmt, 1, no);
            // The date can be bound as static because the day's string lives through the step.
            // time points into a buffer reused for every swipe, so it is bound as transient, which
            // copies it.
            sqlite3_bind_text(stmt, 2, date.data(), int(date.size()), SQLITE_STATIC);
            sqlite3_bind_text(stmt, 3, time, -1, SQLITE_TRANSIENT);
            // Once a step fails, failed stays true and later steps are skipped by short-circuit.
            // The day loop then stops after the current day.
            failed = failed || sqlite3_step(stmt) != SQLITE_DONE;
            sqlite3_reset(stmt);
            ++rows;
        });
        // Progress is reported after every 100th day, with the rows counted so far.
        if (progress && d % 100 == 99)
            progress(QStringLiteral("%1 / %2 天, %3 条")
                             .arg(d + 1)
                             .arg(source.dayCount())
                             .arg(rows));
    }
    // The message is read while the statement still exists. The statement is finalized on failure
    // as well as on success.
    const QString error = QString::fromUtf8(sqlite3_errmsg(handle));
    sqlite3_finalize(stmt);
    if (failed)
        throw DbError(DbError::Kind::Statement, kOp, error);
    return rows;
}

qint64 loadPostgres(Database &db, SwipeSource &source,
                    const std::function<void(const QString &)> &progress)
{
    // Two type names are accepted because the driver may report the handle's type under either
    // one.
    PGconn *conn = nativeHandle<PGconn>(db, {"PGconn*", "pg_conn*"});
    // Throws with the connection's latest error message.
    const auto fail = [&] {
        throw DbError(DbError::Kind::Statement, kOp, QString::fromUtf8(PQerrorMessage(conn)));
    };
    // COPY FROM STDIN puts the connection into copy mode; any status other than PGRES_COPY_IN
    // means copying did not start.
    PGresult *res = PQexec(conn, "copy student_event(student_no,event_date,event_time) from stdin");
    const bool started = PQresultStatus(res) == PGRES_COPY_IN;
    PQclear(res);
    if (!started)
        fail();
    std::string buffer;
    buffer.reserve(1 << 20);
    qint64 rows = 0;
    for (int d = 0; d < source.dayCount(); ++d) {
        // Rows are in COPY's text format: columns split by tabs, one row per line. The number, the
        // ISO date and the time contain no tab, newline or backslash, so nothing needs escaping.
        source.day(d, [&](int no, const std::string &date, const char *time) {
            buffer += std::to_string(no);
            buffer += '\t';
            buffer += date;
            buffer += '\t';
            buffer += time;
            buffer += '\n';
            ++rows;
        });
        // The buffer is sent only between days, once it passes 1 MiB (1048576 bytes) or after the
        // last day, so each chunk holds whole rows.
        if (buffer.size() > (1 << 20) || d + 1 == source.dayCount()) {
            // Any return value other than 1 throws.
            if (PQputCopyData(conn, buffer.data(), int(buffer.size())) != 1)
                fail();
            buffer.clear();
        }
        if (progress && d % 100 == 99)
            progress(QStringLiteral("%1 / %2 天, %3 条")
                             .arg(d + 1)
                             .arg(source.dayCount())
                             .arg(rows));
    }
    // Ends the copy; the server then reports how it went through PQgetResult.
    if (PQputCopyEnd(conn, nullptr) != 1)
        fail();
    bool ok = true;
    // Every result is read until null and cleared, and only then does a non-COMMAND_OK status
    // throw.
    while ((res = PQgetResult(conn)) != nullptr) {
        ok = ok && PQresultStatus(res) == PGRES_COMMAND_OK;
        PQclear(res);
    }
    if (!ok)
        fail();
    return rows;
}

} // namespace

SchoolFacts generateSchool(Database &db, const SchoolShape &shape,
                           const std::function<void(const QString &)> &progress)
{
    const QList<TermSpan> terms = termsOf(shape);
    SchoolFacts facts;
    // The number of classes is students divided by classSize, rounded up. For example, 95 students
    // in classes of 40 gives 3.
    const int classes = (shape.students + shape.classSize - 1) / shape.classSize;
    // Seeded one past the swipe seed, so teacher and student sexes come from a different sequence
    // than the swipes.
    std::mt19937 rng(shape.seed + 1);

    // Every term, class, teacher and student row goes into this one transaction.
    db.transaction(kOp, [&] {
        for (const TermSpan &t : terms) {
            const int termId =
                    db.insertReturning(kOp,
                                       QStringLiteral("insert into term(term_name,start_time,"
                                                      "end_time) values(?,?,?)"),
                                       {t.name, t.start, t.end}, QStringLiteral("term"),
                                       QStringLiteral("term_id"))
                            .toInt();
            // One kq row per term. Its four times match the first four entries of kBaseMinutes.
            db.execute(
                    kOp, QStringLiteral("insert into kq values(?,?,?)"),
                    {QStringLiteral("0|1|2|3"), QStringLiteral("07:30|11:40|14:00|17:20"), termId});
            // The class list is rebuilt for each term, so after the loop it and the currentTerm
            // fields describe only the last term, and every student is placed in its classes.
            facts.currentClasses.clear();
            for (int c = 0; c < classes; ++c)
                facts.currentClasses
                        << db.insertReturning(kOp,
                                              QStringLiteral("insert into grade(grade_name,"
                                                             "grade_teacher,term_id) "
                                                             "values(?,?,?)"),
                                              {QStringLiteral("%1年级(%2)班")
                                                       .arg(c / 10 + 1)
                                                       .arg(c % 10 + 1),
                                               QStringLiteral("教师%1").arg(c + 1), termId},
                                              QStringLiteral("grade"), QStringLiteral("grade_id"))
                                   .toInt();
            facts.currentTermId = termId;
            facts.currentTermStart = t.start;
            facts.currentTermEnd = t.end;
        }
        // A draw of rng() % 3 that is not zero, about two in three, picks the first of the two sex
        // values. The number ends in i padded to four digits, so teacher 7 ends in 0007.
        for (int i = 1; i <= shape.teachers; ++i)
            db.execute(kOp,
                       QStringLiteral("insert into teacher(teacher_no,teacher_name,teacher_sex,"
                                      "teacher_tel,teacher_zc) values(0,?,?,?,?)"),
                       {QStringLiteral("教师%1").arg(i),
                        rng() % 3 ? QStringLiteral("女") : QStringLiteral("男"),
                        QStringLiteral("1380000%1").arg(i, 4, 10, QLatin1Char('0')),
                        QStringLiteral("一级")});
        const QString insertStudent =
                QStringLiteral("insert into student(student_no,student_name,student_sex,"
                               "grade_id,intime,address) values(?,?,?,?,?,?)");
        // Students are numbered from 1 and fill the classes in order, so with classSize 40 student
        // 41 goes to the second class. All of them enroll on 1 September of firstYear.
        for (int s = 1; s <= shape.students; ++s)
            db.execute(kOp, insertStudent,
                       {s, QStringLiteral("学生%1").arg(s),
                        rng() % 2 ? QStringLiteral("女") : QStringLiteral("男"),
                        GradeRef::ofClass(facts.currentClasses[(s - 1) / shape.classSize]).value(),
                        QDate(shape.firstYear, 9, 1), QStringLiteral("某区某路%1号").arg(s)});
        facts.students = shape.students;
        // Graduate numbers continue after the students. Each year gets graduatesPerYear rows,
        // graduated on 10 July of that year and enrolled six years before, with an empty address.
        int no = shape.students;
        for (int y = 0; y < shape.years; ++y)
            for (int g = 0; g < shape.graduatesPerYear; ++g, ++facts.graduates)
                db.execute(kOp, insertStudent,
                           {++no, QStringLiteral("毕业生%1").arg(no), QStringLiteral("男"),
                            GradeRef::graduatedOn(QDate(shape.firstYear + y, 7, 10)).value(),
                            QDate(shape.firstYear + y - 6, 9, 1), QString()});
    });
    if (progress)
        progress(QStringLiteral("学期 %1 个, 学生 %2 人, 毕业生 %3 人")
                         .arg(terms.size())
                         .arg(facts.students)
                         .arg(facts.graduates));

    // The swipe index is built once after the rows are in.
    SwipeSource source(shape, terms);
    // This runs outside the load's transaction, and plain drop index requires the index to exist.
    db.execute(kOp, QStringLiteral("drop index student_event_by_day"));
    db.transaction(kOp, [&] {
        // Any backend other than SQLite takes the COPY path.
        facts.swipes = db.backend() == DbBackend::Sqlite ? loadSqlite(db, source, progress)
                                                         : loadPostgres(db, source, progress);
    });
    if (progress)
        progress(QStringLiteral("刷卡记录 %1 条, 建立索引").arg(facts.swipes));
    db.execute(kOp,
               QStringLiteral("create index student_event_by_day on student_event "
                              "(student_no,event_date)"));
    // Refreshes the planner's statistics so they cover the newly loaded rows and index.
    db.execute(kOp, QStringLiteral("analyze"));
    return facts;
}
