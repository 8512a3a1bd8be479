// Loading the student grid of one class of 60 and the teacher grid of 300
// on a school of 3,000 students (each with a 20 KB photo), on SQLite and,
// when the test cluster is running (GATEBOOK_TEST_PG_HOST), on PostgreSQL;
// each beside the raw query that returns the same rows (the grid should
// stay within twice its time).
#include "kit/ListGrid.h"
#include "records/ClassStore.h"
#include "records/Frm_Student.h"
#include "records/Frm_Teacher.h"
#include "records/PersonStores.h"
#include "settings/TermStore.h"
#include "tests/support/TestDatabase.h"

#include <QApplication>
#include <QComboBox>

#include <benchmark/benchmark.h>

namespace {

// These two give fifty classes: 3000 / 60.
constexpr int kStudents = 3000;
constexpr int kClassSize = 60;
constexpr int kTeachers = 300;

// db is declared after scratch, so db is destroyed first, before the scratch database it was
// opened from.
struct School
{
    std::unique_ptr<testsupport::ScratchDatabase> scratch;
    std::unique_ptr<Database> db;
};

// Builds each backend's school on first use and keeps it in a function-local map. The rows are
// therefore inserted once per backend, during the setup of whichever benchmark asks first, outside
// any timed loop. A set db marks a school as already built.
School &school(DbBackend backend)
{
    static std::map<DbBackend, School> schools;
    School &s = schools[backend];
    if (s.db)
        return s;
    s.scratch = std::make_unique<testsupport::ScratchDatabase>(backend);
    s.db = s.scratch->open();
    Database &db = *s.db;
    // The same 20 KB photo, one byte repeated, is stored with every student and teacher.
    const QByteArray photo(20 * 1024, '\x5a');
    db.transaction("bench", [&] {
        TermStore(db).add("2026春", QDate(2026, 2, 20), QDate(2026, 7, 10));
        for (int c = 0; c < kStudents / kClassSize; ++c)
            ClassStore(db).add(QStringLiteral("%1班").arg(c + 1), QString(), 1);
        for (int i = 0; i < kStudents; ++i) {
            // Students 0 to 59 go to class 1, 60 to 119 to class 2, and so on until 2940 to 2999
            // fill class 50. Even numbers get 男 and odd numbers 女.
            StudentStore(db).add(
                    StudentRecord{0, QStringLiteral("学生%1").arg(i), i % 2 ? "女" : "男",
                                  GradeRef::ofClass(i / kClassSize + 1), QDate(2025, 9, 1),
                                  QStringLiteral("某区某路%1号").arg(i)},
                    photo);
        }
        for (int i = 0; i < kTeachers; ++i)
            TeacherStore(db).add(
                    TeacherRecord{0, QStringLiteral("教师%1").arg(i), "女", "13800000000", "一级"},
                    photo);
    });
    return s;
}

// The window and its combo choices are set before the loop, so only the reload by L() is timed.
void StudentGridOfClass(benchmark::State &state, DbBackend backend)
{
    Database &db = *school(backend).db;
    Frm_Student window(db);
    auto *terms = window.findChild<QComboBox *>("Combo1");
    auto *classes = window.findChild<QComboBox *>("Combo2");
    terms->setCurrentIndex(0);
    window.chooseTerm(0);
    // Picks the middle entry of the class list, index count()/2, which is 25 when fifty classes
    // are listed.
    classes->setCurrentIndex(classes->count() / 2);
    auto *grid = window.findChild<ListGrid *>("MSFlexGrid1");
    for (auto _ : state) {
        window.L();
        benchmark::DoNotOptimize(grid->rowCount());
    }
    // Reports how many rows the last reload left in the grid, to be checked against the 60 of one
    // class.
    state.counters["rows"] = grid->rowCount();
}

void TeacherGrid(benchmark::State &state, DbBackend backend)
{
    Database &db = *school(backend).db;
    Frm_Teacher window(db);
    auto *grid = window.findChild<ListGrid *>("MSFlexGrid1");
    for (auto _ : state) {
        window.loadList();
        benchmark::DoNotOptimize(grid->rowCount());
    }
    state.counters["rows"] = grid->rowCount();
}

void StudentQueryOfClass(benchmark::State &state, DbBackend backend)
{
    Database &db = *school(backend).db;
    // 3000 / 60 / 2 + 1 = 26, the middle one of the fifty classes.
    const int gradeId = kStudents / kClassSize / 2 + 1;
    qsizetype rows = 0;
    for (auto _ : state) {
        rows = StudentStore(db).ofClass(gradeId).size();
        benchmark::DoNotOptimize(rows);
    }
    state.counters["rows"] = double(rows);
}

void TeacherQuery(benchmark::State &state, DbBackend backend)
{
    Database &db = *school(backend).db;
    qsizetype rows = 0;
    for (auto _ : state) {
        rows = TeacherStore(db).all().size();
        benchmark::DoNotOptimize(rows);
    }
    state.counters["rows"] = double(rows);
}

} // namespace

int main(int argc, char **argv)
{
    // Set before QApplication is built, so the widgets need no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    for (DbBackend backend : testsupport::testBackends()) {
        // Any backend other than SQLite is labelled PostgreSQL.
        const std::string name = backend == DbBackend::Sqlite ? "SQLite" : "PostgreSQL";
        benchmark::RegisterBenchmark(("StudentGridOfClass60/" + name).c_str(), StudentGridOfClass,
                                     backend)
                ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("StudentQueryOfClass60/" + name).c_str(), StudentQueryOfClass,
                                     backend)
                ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("TeacherGrid300/" + name).c_str(), TeacherGrid, backend)
                ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("TeacherQuery300/" + name).c_str(), TeacherQuery, backend)
                ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
