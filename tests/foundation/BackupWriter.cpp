// A second program writing into a Gatebook database while a backup is taken.
// Each transaction adds student 100000+N with one swipe and names the marker
// term "wN", then prints N; so the database after N commits is known exactly.
// It ends when its standard input closes.
//   backup_writer sqlite PATH TERM_ID
//   backup_writer postgres HOST PORT DBNAME TERM_ID
#include "foundation/Database.h"

#include <QCoreApplication>
#include <QDate>
#include <QTime>

#include <cstdio>
#include <poll.h>
#include <unistd.h>

namespace {

constexpr int kFirstStudent = 100000;

bool inputClosed()
{
    pollfd fd{STDIN_FILENO, POLLIN, 0};
    if (poll(&fd, 1, 0) <= 0)
        return false;
    char c = 0;
    return read(STDIN_FILENO, &c, 1) <= 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    DbSettings settings;
    int termId = 0;
    if (args.size() == 3 && args.at(0) == QLatin1String("sqlite")) {
        settings.sqlitePath = args.at(1);
        termId = args.at(2).toInt();
    } else if (args.size() == 5 && args.at(0) == QLatin1String("postgres")) {
        settings.backend = DbBackend::Postgres;
        settings.host = args.at(1);
        settings.port = args.at(2).toInt();
        settings.dbName = args.at(3);
        termId = args.at(4).toInt();
    } else {
        std::fprintf(stderr,
                     "usage: backup_writer sqlite PATH TERM_ID | postgres HOST PORT DB "
                     "TERM_ID\n");
        return 2;
    }
    try {
        Database db(settings);
        db.open();
        const QString op = QStringLiteral("写入");
        for (int n = 1; !inputClosed(); ++n) {
            const int studentNo = kFirstStudent + n;
            db.transaction(op, [&] {
                db.execute(op,
                           QStringLiteral("insert into student(student_no,student_name,"
                                          "student_sex,grade_id,intime,address) "
                                          "values(?,?,?,?,?,?)"),
                           {studentNo, QStringLiteral("写入%1").arg(n), QStringLiteral("女"),
                            QStringLiteral("1"), QDate(2026, 9, 1), QStringLiteral("门口")});
                db.execute(op,
                           QStringLiteral("insert into student_event(student_no,event_date,"
                                          "event_time) values(?,?,?)"),
                           {studentNo, QDate(2026, 9, 1), QTime(7, n % 60)});
                db.execute(op, QStringLiteral("update term set term_name=? where term_id=?"),
                           {QStringLiteral("w%1").arg(n), termId});
            });
            std::printf("%d\n", n);
            std::fflush(stdout);
        }
    } catch (const DbError &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
