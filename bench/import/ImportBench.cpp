// Importing 10,000 students (two sheets of 5,000) from .xlsx and from .xls,
// reading included, against the raw insert of the same rows in one
// transaction with one prepared statement; on SQLite and, when the test
// cluster is running (GATEBOOK_TEST_PG_HOST), on PostgreSQL. Goal: the
// import within 2 x the raw insert. (freexl turns each date cell of a .xls
// into a date by counting days one by one from 1900: most of the .xls
// figure is that.)
#include "records/import/StudentImport.h"
#include "tests/support/TestDatabase.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <xlsxwriter.h>
#include <zlib.h>

#include <cstdio>
#include <map>

namespace {

// kStudents / kPerSheet gives the sheet count of 2.
constexpr int kStudents = 10000;
constexpr int kPerSheet = 5000;

QTemporaryDir &folder()
{
    // Function-local static: the folder is created on first use and removed when the program
    // exits.
    static QTemporaryDir dir;
    return dir;
}

// The .xlsx through libxlsxwriter: numbers, text and date cells.
QString xlsxFile()
{
    // Written once on the first call; later calls return the same path. Each sheet has a header
    // row, then rows with number 1000000+n, a name, a sex chosen by parity, the same date for
    // every row and an address. For example, the first data row of the second sheet has n 5000 and
    // number 1005000.
    static const QString path = [] {
        const QString p = folder().filePath(QStringLiteral("students.xlsx"));
        lxw_workbook *wb = workbook_new(p.toUtf8().constData());
        lxw_format *date = workbook_add_format(wb);
        format_set_num_format(date, "yyyy-mm-dd");
        lxw_datetime day = {2026, 9, 1, 0, 0, 0};
        const char *header[] = {"学号", "姓名", "性别", "入校时间", "家庭住址"};
        for (int s = 0; s < kStudents / kPerSheet; ++s) {
            lxw_worksheet *ws =
                    workbook_add_worksheet(wb, QStringLiteral("%1年级").arg(s + 1).toUtf8());
            for (int c = 0; c < 5; ++c)
                worksheet_write_string(ws, 0, lxw_col_t(c), header[c], nullptr);
            for (int i = 0; i < kPerSheet; ++i) {
                const int n = s * kPerSheet + i;
                const auto row = lxw_row_t(i + 1);
                worksheet_write_number(ws, row, 0, 1000000 + n, nullptr);
                worksheet_write_string(ws, row, 1, QStringLiteral("学生%1").arg(n).toUtf8(),
                                       nullptr);
                worksheet_write_string(ws, row, 2, n % 2 ? "女" : "男", nullptr);
                worksheet_write_datetime(ws, row, 3, &day, date);
                worksheet_write_string(ws, row, 4, QStringLiteral("某区某路%1号").arg(n).toUtf8(),
                                       nullptr);
            }
        }
        workbook_close(wb);
        return p;
    }();
    return path;
}

// The .xls was saved by xlwt (make-students-xls.py) and is kept gzipped.
QString xlsFile()
{
    // Unpacks the gzipped .xls from the bench data folder once. If either file fails to open,
    // nothing is copied and the path is still returned.
    static const QString path = [] {
        const QString p = folder().filePath(QStringLiteral("students.xls"));
        gzFile in = gzopen(GATEBOOK_BENCH_IMPORT "/students-10000.xls.gz", "rb");
        FILE *out = std::fopen(p.toUtf8().constData(), "wb");
        char buf[65536];
        int n = 0;
        // gzread returns 0 at the end and a negative value on error, and either one ends the copy.
        while (in && out && (n = gzread(in, buf, sizeof buf)) > 0)
            std::fwrite(buf, 1, size_t(n), out);
        if (in)
            gzclose(in);
        if (out)
            std::fclose(out);
        return p;
    }();
    return path;
}

struct Target
{
    std::unique_ptr<testsupport::ScratchDatabase> scratch;
    std::unique_ptr<Database> db;
};

std::map<DbBackend, Target> &targets()
{
    // One scratch database per backend, reused by every benchmark of that backend until main
    // clears the map.
    static std::map<DbBackend, Target> all;
    return all;
}

Database &database(DbBackend backend)
{
    Target &t = targets()[backend];
    // Opened on the first request for that backend.
    if (!t.db) {
        t.scratch = std::make_unique<testsupport::ScratchDatabase>(backend);
        t.db = t.scratch->open();
    }
    return *t.db;
}

void emptyStudents(benchmark::State &state, Database &db)
{
    // The delete is untimed, so each iteration starts from an empty student table.
    state.PauseTiming();
    db.execute(QStringLiteral("bench"), QStringLiteral("delete from student"));
    state.ResumeTiming();
}

std::map<std::string, double> &best()
{
    // Best seconds per key, read by main after all runs.
    static std::map<std::string, double> seconds;
    return seconds;
}

void note(benchmark::State &state, const std::string &key, double seconds)
{
    double &b = best()[key];
    // The map default-inserts 0, so 0 means no time has been stored yet.
    if (b == 0 || seconds < b)
        b = seconds;
    state.counters["students"] = kStudents;
}

// One prepared insert of the already-known rows, in one transaction.
void rawInsert(benchmark::State &state, DbBackend backend)
{
    Database &db = database(backend);
    // The plan is read once, outside the loop, so only the insert is timed here; it uses the same
    // rows the xlsx import stores.
    const StudentImportPlan plan = planStudentImport(xlsxFile(), QStringLiteral("1"));
    for (auto _ : state) {
        emptyStudents(state, db);
        const auto start = std::chrono::steady_clock::now();
        // Bypasses storeStudentImport: one statement is prepared once, bound per row and committed
        // once.
        QSqlDatabase c = db.connection();
        c.transaction();
        QSqlQuery q(c);
        q.prepare(QStringLiteral("insert into student(student_no,student_name,student_sex,"
                                 "grade_id,intime,address,card_flag) values (?,?,?,?,?,?,?)"));
        for (const ImportedStudent &s : plan.students) {
            q.bindValue(0, s.number);
            q.bindValue(1, s.name);
            q.bindValue(2, s.sex);
            q.bindValue(3, plan.gradeId);
            q.bindValue(4, s.entered);
            q.bindValue(5, s.address);
            q.bindValue(6, s.cardFlag);
            // A failed row marks the run skipped, but the loop goes on.
            if (!q.exec())
                state.SkipWithError("raw insert failed");
        }
        c.commit();
        note(state, "raw/" + std::to_string(int(backend)),
             std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}

void import(benchmark::State &state, DbBackend backend, bool xls)
{
    Database &db = database(backend);
    const QString file = xls ? xlsFile() : xlsxFile();
    for (auto _ : state) {
        emptyStudents(state, db);
        const auto start = std::chrono::steady_clock::now();
        // The plan is made inside the timed span, so reading the file counts toward the import.
        const StudentImportPlan plan = planStudentImport(file, QStringLiteral("1"));
        storeStudentImport(db, plan);
        if (plan.students.size() != size_t(kStudents))
            state.SkipWithError("not every student was read");
        note(state, std::string(xls ? "xls/" : "xlsx/") + std::to_string(int(backend)),
             std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}

const char *name(DbBackend backend)
{
    return backend == DbBackend::Sqlite ? "SQLite" : "PostgreSQL";
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Each available backend gets three benchmarks of 5 iterations each, and note keeps the best
    // of the 5.
    for (DbBackend backend : testsupport::testBackends()) {
        const std::string b = name(backend);
        benchmark::RegisterBenchmark(("RawInsert/" + b).c_str(), rawInsert, backend)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(5);
        benchmark::RegisterBenchmark(("ImportXlsx/" + b).c_str(), import, backend, false)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(5);
        benchmark::RegisterBenchmark(("ImportXls/" + b).c_str(), import, backend, true)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(5);
    }
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\n10,000 students, best of 5 (goal: import <= 2 x raw insert)\n");
    for (DbBackend backend : testsupport::testBackends()) {
        // The keys are built from the backend's integer value, the same way note built them.
        const std::string k = std::to_string(int(backend));
        const double raw = best()["raw/" + k];
        for (const char *kind : {"xlsx", "xls"}) {
            const double t = best()[std::string(kind) + "/" + k];
            std::printf("%-10s %-5s import %7.1f ms  raw insert %7.1f ms  ratio %.2f\n",
                        name(backend), kind, t * 1000, raw * 1000, raw > 0 ? t / raw : 0.0);
        }
    }
    std::fflush(stdout);
    targets().clear(); // while the application object still exists
    benchmark::Shutdown();
    return 0;
}
