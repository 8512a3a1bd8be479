// Attendance and head counts on a generated school (3,000 students, five
// school years, about ten million swipes), on SQLite and, when the test
// cluster is running (GATEBOOK_TEST_PG_HOST), on PostgreSQL. Run by hand:
// generating the school takes minutes per backend.
//
// GATEBOOK_BENCH_YEARS / GATEBOOK_BENCH_STUDENTS shrink the school for a
// quick try.
#include "attendance/AttendanceStore.h"
#include "attendance/Frm_Day.h"
#include "attendance/Frm_Mon.h"
#include "kit/ListGrid.h"
#include "records/PersonStores.h"
#include "reports/HeadCountStore.h"
#include "reports/HeadCountWindow.h"
#include "tests/support/TestDatabase.h"
#include "tools/school-gen/SchoolGenerator.h"

#include <QApplication>
#include <QChartView>
#include <QComboBox>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QSqlRecord>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>

namespace {

// One generated school per backend, built once and shared by every benchmark of that backend.
struct School
{
    // scratch is declared before db, so db is destroyed first when a School is dropped.
    std::unique_ptr<testsupport::ScratchDatabase> scratch;
    std::unique_ptr<Database> db;
    SchoolFacts facts;
    int slotCount = 0;
    int gradeId = 0; // a class of 60 in the middle of the school
    QDate day; // a school day of the current term
    int studentNo = 0; // a student of that class
};

// Dropped before the application object ends.
std::map<DbBackend, School> &schools()
{
    static std::map<DbBackend, School> all;
    return all;
}

School &school(DbBackend backend)
{
    // operator[] inserts an empty School on first use. A non-null db marks a school that has
    // already been generated.
    School &s = schools()[backend];
    if (s.db)
        return s;
    s.scratch = std::make_unique<testsupport::ScratchDatabase>(backend);
    s.db = s.scratch->open();
    SchoolShape shape;
    // Each environment variable overrides the generator's default shape only when it is set.
    if (qEnvironmentVariableIsSet("GATEBOOK_BENCH_YEARS"))
        shape.years = qEnvironmentVariableIntValue("GATEBOOK_BENCH_YEARS");
    if (qEnvironmentVariableIsSet("GATEBOOK_BENCH_STUDENTS"))
        shape.students = qEnvironmentVariableIntValue("GATEBOOK_BENCH_STUDENTS");
    const char *name = backend == DbBackend::Sqlite ? "SQLite" : "PostgreSQL";
    QElapsedTimer clock;
    clock.start();
    // The generator's progress lines go to stderr, prefixed with the backend and the elapsed
    // seconds.
    s.facts = generateSchool(*s.db, shape, [&](const QString &line) {
        std::fprintf(stderr, "[%s %.1fs] %s\n", name, clock.elapsed() / 1000.0,
                     line.toUtf8().constData());
    });
    std::fprintf(stderr, "[%s] school generated: %lld swipes in %.1f s\n", name,
                 static_cast<long long>(s.facts.swipes), clock.elapsed() / 1000.0);
    // The optional is dereferenced without a check, so the current term must have slots.
    s.slotCount = AttendanceStore(*s.db).slotsOfTerm(s.facts.currentTermId)->indexes.size();
    // The middle entry of the current classes, e.g. index 25 of 50.
    s.gradeId = s.facts.currentClasses[s.facts.currentClasses.size() / 2];
    s.day = s.facts.currentTermStart.addDays(30);
    // Days 6 and 7 are Saturday and Sunday, so a day landing on a weekend moves on to the
    // following Monday.
    while (s.day.dayOfWeek() > 5)
        s.day = s.day.addDays(1);
    // The first student that ofClass returns; the class must not be empty.
    s.studentNo = StudentStore(*s.db).ofClass(s.gradeId).first().number;
    return s;
}

// Runs SQL and reads every column of every row as text, as a window would;
// returns the number of rows.
int readEveryColumn(Database &db, const char *sql, const QVariantList &values)
{
    int rows = 0;
    db.forEachRow("bench", sql, values, [&](const QSqlQuery &q) {
        // Each column is converted to text and passed to DoNotOptimize, so the conversion is not
        // dropped.
        for (int c = 0, columns = q.record().count(); c < columns; ++c)
            benchmark::DoNotOptimize(q.value(c).toString());
        ++rows;
    });
    return rows;
}

// The daily view as the store gives it: the class's students, one
// statement for their swipes, placement in C++.
void DayOfClass_Store(benchmark::State &state, DbBackend backend)
{
    School &s = school(backend);
    AttendanceStore store(*s.db);
    int rows = 0;
    for (auto _ : state) {
        // Times the student read, the swipe statement and the placement together. The counter
        // records the class size from the last run.
        const ClassDay day = store.classDay(s.gradeId, s.day, s.slotCount);
        rows = day.students.size();
        benchmark::DoNotOptimize(day.absent);
    }
    state.counters["students"] = rows;
}

// The search of the daily window: the swipes of the class's students.
void DayOfClass_Swipes(benchmark::State &state, DbBackend backend)
{
    School &s = school(backend);
    AttendanceStore store(*s.db);
    for (auto _ : state) {
        // Times only the swipe statement and the placement, without reading the students.
        DaySwipes swipes = store.classSwipes(s.gradeId, s.day, s.slotCount);
        benchmark::DoNotOptimize(swipes);
    }
}

// One hand-written statement returning the same students and swipes.
void DayOfClass_OneQuery(benchmark::State &state, DbBackend backend)
{
    School &s = school(backend);
    int rows = 0;
    for (auto _ : state) {
        // The left join keeps a student with no swipe that day as one row with a null time. So
        // rows counts students plus extra swipes: 60 students, 50 of them with two swipes, give
        // 110 rows.
        rows = readEveryColumn(*s.db,
                               "select s.student_no,s.student_name,s.student_sex,e.event_time "
                               "from student s left join student_event e on "
                               "e.student_no=s.student_no and e.event_date=? "
                               "where s.grade_id=? order by s.student_no,e.event_time",
                               {s.day, GradeRef::ofClass(s.gradeId).value()});
    }
    state.counters["rows"] = rows;
}

// The statement per student of the original design, for comparison.
void DayOfClass_PerRow(benchmark::State &state, DbBackend backend)
{
    School &s = school(backend);
    const QList<StudentRecord> students = StudentStore(*s.db).ofClass(s.gradeId);
    for (auto _ : state) {
        // One statement per student, so a class of 60 costs 60 statements plus the student read in
        // each iteration.
        for (const StudentRecord &st : StudentStore(*s.db).ofClass(s.gradeId)) {
            readEveryColumn(*s.db,
                            "select * from student_event where student_no=? and "
                            "event_date=? order by event_time",
                            {st.number, s.day});
        }
    }
    state.counters["students"] = students.size();
}

void MonthOfStudent_Store(benchmark::State &state, DbBackend backend)
{
    School &s = school(backend);
    AttendanceStore store(*s.db);
    // The range starts 15 days before the sample day. first.addDays(30) as the inclusive end makes
    // it 31 days.
    const QDate first = s.day.addDays(-15);
    for (auto _ : state) {
        const QList<DayCells> days =
                store.studentDays(s.studentNo, first, first.addDays(30), s.slotCount);
        benchmark::DoNotOptimize(days.size());
    }
}

void MonthOfStudent_OneQuery(benchmark::State &state, DbBackend backend)
{
    School &s = school(backend);
    const QDate first = s.day.addDays(-15);
    int rows = 0;
    for (auto _ : state) {
        // Returns only the swipes of the range. Days without swipes yield no rows, unlike
        // studentDays, which returns every day.
        rows = readEveryColumn(*s.db,
                               "select event_date,event_time from student_event where "
                               "student_no=? and event_date between ? and ? "
                               "order by event_date,event_time",
                               {s.studentNo, first, first.addDays(30)});
    }
    state.counters["swipes"] = rows;
}

void MonthOfStudent_PerRow(benchmark::State &state, DbBackend backend)
{
    School &s = school(backend);
    const QDate first = s.day.addDays(-15);
    for (auto _ : state) {
        // Runs 31 statements, one per day, including days with no swipes.
        for (QDate d = first; d <= first.addDays(30); d = d.addDays(1)) {
            readEveryColumn(*s.db,
                            "select * from student_event where student_no=? and "
                            "event_date=? order by event_time",
                            {s.studentNo, d});
        }
    }
}

// The daily window's whole refresh: "检 索" on a chosen class of 60.
void DayWindowSearch(benchmark::State &state, DbBackend backend)
{
    School &s = school(backend);
    Frm_Day window(*s.db);
    // The date is set before choosing the class, because a date change refills the class chooser
    // and would wipe the choice.
    window.findChild<QDateEdit *>("DTPicker1")->setDate(s.day);
    auto *classes = window.findChild<QComboBox *>("Combo1");
    classes->setCurrentIndex(classes->findData(s.gradeId));
    // setCurrentIndex does not emit activated, so chooseClass is called directly to list the
    // students.
    window.chooseClass(classes->currentIndex());
    for (auto _ : state)
        benchmark::DoNotOptimize(window.search());
    state.counters["rows"] = window.findChild<ListGrid *>("MSFlexGrid1")->rowCount();
}

// The monthly window's whole refresh over 31 days.
void MonthWindowSearch(benchmark::State &state, DbBackend backend)
{
    School &s = school(backend);
    Frm_Mon window(*s.db);
    auto *classes = window.findChild<QComboBox *>("Combo1");
    classes->setCurrentIndex(classes->findData(s.gradeId));
    window.chooseClass(classes->currentIndex());
    auto *students = window.findChild<QComboBox *>("Combo2");
    // Setting the index does not emit activated, so chooseStudent never runs here. The dates set
    // afterwards clear nothing, since this window does not connect dateChanged.
    students->setCurrentIndex(students->findData(s.studentNo));
    window.findChild<QDateEdit *>("DTPicker1")->setDate(s.day.addDays(-15));
    // The range from day - 15 to day + 15 is 31 days, matching the store benchmark's range.
    window.findChild<QDateEdit *>("DTPicker2")->setDate(s.day.addDays(15));
    for (auto _ : state)
        benchmark::DoNotOptimize(window.search());
    state.counters["rows"] = window.findChild<ListGrid *>("MSFlexGrid1")->rowCount();
}

// A statistics window from opening to its chart drawn.
template<typename Window>
void ChartWindow(benchmark::State &state, DbBackend backend)
{
    School &s = school(backend);
    for (auto _ : state) {
        // A fresh window is built in each iteration, so each run includes construction. grab
        // forces the chart to be painted at 820×520.
        Window window(*s.db);
        window.resize(820, 520);
        benchmark::DoNotOptimize(window.chartView()->grab());
    }
}

// Parameterised on the HeadCountStore member to time, so one body serves all three counts.
template<HeadCount (HeadCountStore::*Count)()>
void HeadCountQuery(benchmark::State &state, DbBackend backend)
{
    School &s = school(backend);
    HeadCountStore store(*s.db);
    qint64 total = 0;
    for (auto _ : state)
        total = (store.*Count)().total;
    state.counters["total"] = double(total);
}

} // namespace

int main(int argc, char **argv)
{
    // Set before QApplication is created, so widgets can be built without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    for (DbBackend backend : testsupport::testBackends()) {
        const std::string name = backend == DbBackend::Sqlite ? "/SQLite" : "/PostgreSQL";
        // Each benchmark name gets the backend suffix and reports in milliseconds. backend is
        // passed to fn as its extra argument.
        const auto add = [&](const char *label, auto fn) {
            benchmark::RegisterBenchmark((label + name).c_str(), fn, backend)
                    ->Unit(benchmark::kMillisecond);
        };
        add("DayOfClass60_Store", DayOfClass_Store);
        add("DayOfClass60_Swipes", DayOfClass_Swipes);
        add("DayOfClass60_OneQuery", DayOfClass_OneQuery);
        add("DayOfClass60_PerRow", DayOfClass_PerRow);
        add("MonthOfStudent31_Store", MonthOfStudent_Store);
        add("MonthOfStudent31_OneQuery", MonthOfStudent_OneQuery);
        add("MonthOfStudent31_PerRow", MonthOfStudent_PerRow);
        add("DayWindow60_Search", DayWindowSearch);
        add("MonthWindow31_Search", MonthWindowSearch);
        add("ChartStudents_Window", ChartWindow<Frm_Tj_Student>);
        add("ChartGraduates_Window", ChartWindow<Frm_Tj_By>);
        add("ChartTeachers_Window", ChartWindow<Frm_Tj_teacher>);
        add("StudentsPerClass_Query", HeadCountQuery<&HeadCountStore::studentsPerClass>);
        add("GraduatesPerDate_Query", HeadCountQuery<&HeadCountStore::graduatesPerDate>);
        add("TeachersPerSex_Query", HeadCountQuery<&HeadCountStore::teachersPerSex>);
    }
    // Initialize parses the benchmark flags, such as a name filter, after all registrations.
    // Schools are generated lazily by the first benchmark that runs for each backend, so a backend
    // whose benchmarks are all filtered out is never built.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    schools().clear();
    return 0;
}
