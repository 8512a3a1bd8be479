#pragma once
// What the backup tests share: a program folder on one backend with a small
// school in its database, and the database's rows as comparable text.
#include "foundation/Backup.h"
#include "foundation/Database.h"
#include "tests/support/TestDatabase.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace backuptest {

using testsupport::ScratchDatabase;

inline const QDateTime kMorning(QDate(2026, 9, 1), QTime(7, 30));
// The writer's students are numbered from here (tests/foundation/BackupWriter.cpp).
constexpr int kFirstWritten = 100000;

struct Result
{
    int code = -1;
    QString out;
    QString err;
};

// Waits for CONDITION, looking again every few milliseconds.
inline bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 60000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(20);
    }
    return true;
}

inline QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(bytes);
}

// Every table of a database, each as its rows in one order, every value with
// its type: two databases are the same when their Tables are equal.
using Tables = std::map<std::string, std::vector<std::string>>;

inline std::string cellText(const QVariant &v)
{
    if (v.isNull())
        return "NULL";
    if (v.typeId() == QMetaType::QByteArray)
        return "bytes:" + v.toByteArray().toHex().toStdString();
    return std::string(v.typeName()) + ":" + v.toString().toStdString();
}

inline Tables snapshot(Database &db)
{
    const QString op = QStringLiteral("读取");
    const QString names = db.backend() == DbBackend::Sqlite
            ? QStringLiteral("select name from sqlite_master where type='table' order by name")
            : QStringLiteral("select table_name from information_schema.tables where "
                             "table_schema=current_schema() and table_type='BASE TABLE' "
                             "order by table_name");
    QStringList tables;
    for (QSqlQuery q = db.run(op, names); q.next();)
        tables << q.value(0).toString();
    Tables result;
    for (const QString &table : tables) {
        const int columns = db.run(op, QStringLiteral("select * from %1 where 1=0").arg(table))
                                    .record()
                                    .count();
        QStringList order;
        for (int i = 1; i <= columns; ++i)
            order << QString::number(i);
        auto &rows = result[table.toStdString()];
        QSqlQuery q = db.run(
                op, QStringLiteral("select * from %1 order by %2").arg(table, order.join(',')));
        while (q.next()) {
            std::string row;
            for (int i = 0; i < columns; ++i)
                row += (i ? " | " : "") + cellText(q.value(i));
            rows.push_back(row);
        }
    }
    return result;
}

inline void expectSameTables(const Tables &actual, const Tables &expected)
{
    std::vector<std::string> actualNames, expectedNames;
    for (const auto &[name, rows] : actual)
        actualNames.push_back(name);
    for (const auto &[name, rows] : expected)
        expectedNames.push_back(name);
    ASSERT_EQ(actualNames, expectedNames);
    for (const auto &[name, rows] : expected)
        EXPECT_EQ(actual.at(name), rows) << "table " << name;
}

// A small school: terms, slots, a class, teachers and students with photos,
// a card, a lost card, swipes and a second account. Returns the id of the
// term whose name the writer uses as its marker.
inline int seed(Database &db)
{
    const QString op = QStringLiteral("准备");
    const auto term = [&](const QString &name, QDate first, QDate last) {
        return db
                .insertReturning(op,
                                 QStringLiteral("insert into term(term_name,start_time,end_time) "
                                                "values(?,?,?)"),
                                 {name, first, last}, QStringLiteral("term"),
                                 QStringLiteral("term_id"))
                .toInt();
    };
    const int marker = term(QStringLiteral("w0"), QDate(2026, 2, 20), QDate(2026, 7, 10));
    const int autumn = term(QStringLiteral("2026秋"), QDate(2026, 9, 1), QDate(2027, 1, 20));
    db.execute(op, QStringLiteral("insert into kq(kq_name,kq_time,term_id) values(?,?,?)"),
               {QStringLiteral("0|1|4"), QStringLiteral("07:30|11:30|19:00"), autumn});
    db.execute(op,
               QStringLiteral("insert into grade(grade_name,grade_teacher,term_id) values(?,?,?)"),
               {QStringLiteral("一(1)班"), QStringLiteral("王老师"), autumn});
    const QByteArray photo("\x89PNG\r\n\x1a\n\0\xff\x01", 11);
    const QString teacher =
            QStringLiteral("insert into teacher(teacher_no,teacher_name,teacher_sex,teacher_tel,"
                           "teacher_zc,teacher_img) values(0,?,?,?,?,?)");
    db.execute(op, teacher,
               {QStringLiteral("王老师"), QStringLiteral("女"), QStringLiteral("010-1234"),
                QStringLiteral("高级"), photo});
    db.execute(op, teacher,
               {QStringLiteral("O'Neil"), QStringLiteral("男"), QString(), QString(),
                QVariant(QMetaType::fromType<QByteArray>())});
    const QString student = QStringLiteral(
            "insert into student(student_no,student_name,student_sex,grade_id,intime,address,"
            "student_img) values(0,?,?,?,?,?,?)");
    db.execute(op, student,
               {QStringLiteral("张三"), QStringLiteral("男"), QStringLiteral("1"),
                QDate(2025, 9, 1), QStringLiteral("北京路 1 号"), photo});
    db.execute(op, student,
               {QStringLiteral("李'四"), QStringLiteral("女"), QStringLiteral("2026-07-01"),
                QDate(2020, 9, 1), QString(), QVariant(QMetaType::fromType<QByteArray>())});
    const int zhang = db.scalar(op,
                                QStringLiteral("select student_no from student where "
                                               "student_name=?"),
                                {QStringLiteral("张三")})
                              .toInt();
    db.execute(op,
               QStringLiteral("insert into card(student_no,card_no,holder_name,grade_id,"
                              "card_date) values(?,?,?,?,?)"),
               {zhang, QStringLiteral("0A1B2C3D"), QStringLiteral("张三"), QStringLiteral("1"),
                QDate(2026, 9, 2)});
    db.execute(op,
               QStringLiteral("insert into card_lost(card_no,student_no,lost_date) values(?,?,?)"),
               {QStringLiteral("99887766"), zhang, QDate(2026, 3, 1)});
    for (const QTime &at : {QTime(7, 25), QTime(11, 40)})
        db.execute(op,
                   QStringLiteral("insert into student_event(student_no,event_date,event_time) "
                                  "values(?,?,?)"),
                   {zhang, QDate(2026, 9, 2), at});
    db.execute(op, QStringLiteral("insert into user_t(username,password) values(?,?)"),
               {QStringLiteral("office"), QStringLiteral("0123456789ABCDEF")});
    return marker;
}

// A program folder whose Config.ini names one database of the backend.
class School
{
public:
    explicit School(DbBackend backend)
        : backend(backend)
    {
        if (backend == DbBackend::Sqlite) {
            settings.sqlitePath = home.filePath("gatebook.db");
            return;
        }
        m_scratch = std::make_unique<ScratchDatabase>(backend);
        settings = m_scratch->settings();
        writeBytes(home.filePath("Config.ini"),
                   QStringLiteral("[database]\nservername=%1\nport=%2\ndatabase=%3\n")
                           .arg(settings.host)
                           .arg(settings.port)
                           .arg(settings.dbName)
                           .toUtf8());
    }
    ~School()
    {
        for (const QString &name : m_kept)
            ScratchDatabase::dropPostgres(name);
    }

    QString folder() const { return home.path(); }
    QString ext() const
    {
        return backend == DbBackend::Sqlite ? QStringLiteral(".db") : QStringLiteral(".dump");
    }
    std::unique_ptr<Database> open(bool withSchema = true) const
    {
        return openAt(settings, withSchema);
    }
    static std::unique_ptr<Database> openAt(const DbSettings &s, bool withSchema = false)
    {
        auto db = std::make_unique<Database>(s);
        db->open();
        if (withSchema)
            db->ensureSchema();
        return db;
    }
    // The database a restore kept: a file, or a database on the server
    // (dropped with the school).
    DbSettings kept(const QString &keptAs)
    {
        DbSettings s = settings;
        if (backend == DbBackend::Sqlite) {
            s.sqlitePath = keptAs;
        } else {
            s.dbName = keptAs;
            m_kept << keptAs;
        }
        return s;
    }
    Result ctl(const QStringList &args) const
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("GATEBOOK_HOME", home.path());
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(GATEBOOKCTL_PATH), args);
        EXPECT_TRUE(p.waitForStarted());
        p.closeWriteChannel();
        EXPECT_TRUE(p.waitForFinished(120000));
        return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
                QString::fromUtf8(p.readAllStandardError())};
    }

    // What a refused restore must leave as it was: every row, and the files
    // of the folder or the databases of the server.
    struct State
    {
        Tables tables;
        QStringList places;
        bool operator==(const State &o) const { return tables == o.tables && places == o.places; }
    };
    State state() const
    {
        State s;
        s.tables = snapshot(*open(false));
        if (backend == DbBackend::Postgres) {
            auto admin = openAt([&] {
                DbSettings a = settings;
                a.dbName = QStringLiteral("postgres");
                return a;
            }());
            // Those of this school: other tests make and drop theirs meanwhile.
            for (QSqlQuery q = admin->run("读取",
                                          "select datname from pg_database where "
                                          "starts_with(datname, ?) order by 1",
                                          {settings.dbName});
                 q.next();)
                s.places << q.value(0).toString();
        }
        // Lock files come and go with the programs that hold the folder.
        const QDir dir(home.path());
        for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden, QDir::Name)) {
            if (name.endsWith(QLatin1String(".lock")))
                continue;
            s.places << name + ":" +
                            QCryptographicHash::hash(fileBytes(dir.filePath(name)),
                                                     QCryptographicHash::Sha256)
                                    .toHex();
        }
        return s;
    }

    const DbBackend backend;
    QTemporaryDir home;
    QTemporaryDir files; // files to restore from, outside the program folder
    DbSettings settings;

private:
    std::unique_ptr<ScratchDatabase> m_scratch;
    QStringList m_kept;
};

// Another database of the school's backend, made by PREPARE and backed up
// into the school's files as NAME.
inline QString copyOfOther(School &school, const QString &name, bool withSchema,
                           const std::function<void(Database &)> &prepare)
{
    const QString target = school.files.filePath(name + school.ext());
    if (school.backend == DbBackend::Sqlite) {
        DbSettings s;
        s.sqlitePath = school.files.filePath(name + "-source.db");
        {
            auto db = School::openAt(s, withSchema);
            prepare(*db);
        }
        return backupDatabase(s, target);
    }
    ScratchDatabase other(DbBackend::Postgres);
    {
        auto db = other.open(withSchema);
        prepare(*db);
    }
    return backupDatabase(other.settings(), target);
}

} // namespace backuptest
