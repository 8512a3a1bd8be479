// Writing the class list workbook of 3,000 students with buildExcel (every
// cell kept as text), against a bare libxlsxwriter program that writes the
// same cells with the same layout but no quote-prefix mark. vs_bare and
// vs_bare_cpu are the ratio of the two.
#include "foundation/AppPaths.h"
#include "reports/buildExcel.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <ctime>
#include <vector>

namespace {

constexpr int kStudents = 3000;

// Built on the first call only: a header row and 3,000 student rows, with a leading apostrophe on
// every cell. Student numbers run from 2006001 to 2009000, the names cycle through five, and the
// address numbers run from 1 to 3000.
const QList<QStringList> &classList()
{
    static const QList<QStringList> table = [] {
        QList<QStringList> t{
                {"'学生编号", "'学生姓名", "'性别", "'所在班级", "'入校时间", "'家庭地址"}};
        const QStringList names{"张三", "李四", "王五", "赵六", "陈晓明"};
        for (int i = 0; i < kStudents; ++i)
            t.append({"'" + QString::number(2006001 + i), "'" + names.at(i % names.size()),
                      i % 2 ? "'女" : "'男", "'初一(1)班", "'2025/9/1",
                      "'海淀区中关村大街" + QString::number(i + 1) + "号"});
        return t;
    }();
    return table;
}

// The same cells through libxlsxwriter alone: title and note merged, header,
// data rows, borders, column and row formats, landscape, print titles.
void writeBare(const QString &path)
{
    // Built on the first call only, so the first timed bare write also pays for it. mid(1) drops
    // each cell's leading apostrophe, and the rest is kept as UTF-8 for libxlsxwriter.
    static std::vector<std::vector<QByteArray>> cells = [] {
        std::vector<std::vector<QByteArray>> out;
        for (const QStringList &row : classList()) {
            std::vector<QByteArray> r;
            for (const QString &v : row)
                r.push_back(v.mid(1).toUtf8());
            out.push_back(r);
        }
        return out;
    }();
    lxw_workbook *wb = workbook_new(QFile::encodeName(path).constData());
    lxw_worksheet *ws = workbook_add_worksheet(wb, "班级档案");
    // Each call adds a new format to this workbook, always with a thin border. The two align calls
    // set the vertical and the horizontal alignment, which libxlsxwriter keeps apart.
    const auto format = [&](uint8_t align, double size, bool bold) {
        lxw_format *f = workbook_add_format(wb);
        format_set_font_size(f, size);
        format_set_align(f, LXW_ALIGN_VERTICAL_CENTER);
        format_set_align(f, align);
        if (bold)
            format_set_bold(f);
        format_set_border(f, LXW_BORDER_THIN);
        format_set_num_format_index(f, 49);
        return f;
    };
    lxw_format *title = format(LXW_ALIGN_CENTER, 14, true);
    lxw_format *centre = format(LXW_ALIGN_CENTER, 10, false);
    lxw_format *left = format(LXW_ALIGN_LEFT, 10, false);
    // The column default carries only the font size and vertical centring, with no border.
    lxw_format *column = workbook_add_format(wb);
    format_set_font_size(column, 10);
    format_set_align(column, LXW_ALIGN_VERTICAL_CENTER);

    worksheet_set_landscape(ws);
    worksheet_set_column(ws, 0, 9, LXW_DEF_COL_WIDTH, column);
    worksheet_set_row(ws, 0, 40, nullptr);
    // The title and the note each span columns 0 to 5, the six table columns. The header goes in
    // row 2 and the data starts at row 3.
    worksheet_merge_range(ws, 0, 0, 0, 5, "初一(1)班档案", title);
    worksheet_merge_range(ws, 1, 0, 1, 5, "学生人数:3000", centre);
    worksheet_set_row(ws, 2, 18, centre);
    for (lxw_col_t c = 0; c < 6; ++c)
        worksheet_write_string(ws, 2, c, cells[0][c].constData(), centre);
    // Rows 0 and 1, the title and the note, repeat at the top of every printed page.
    worksheet_repeat_rows(ws, 0, 1);
    for (size_t i = 1; i < cells.size(); ++i) {
        // Table row i lands on sheet row i + 2, so the first student (i = 1) is on row 3 and the
        // last (i = 3000) on row 3002.
        const lxw_row_t row = lxw_row_t(i + 2);
        worksheet_set_row(ws, row, 18, left);
        for (lxw_col_t c = 0; c < 6; ++c)
            worksheet_write_string(ws, row, c, cells[i][c].constData(), left);
    }
    // workbook_close writes the file and frees the workbook; its result is not checked here.
    workbook_close(wb);
}

// The callers below take an empty path from saveAs as failure.
QString writeWithBuildExcel(const QString &path)
{
    buildExcel writer;
    writer.initClass();
    writer.setSheetTitle("初一(1)班档案");
    writer.setSheetName("班级档案");
    writer.setSheetNote("学生人数:" + QString::number(kStudents));
    writer.WriteExcel(classList());
    return writer.saveAs(path);
}

struct Times
{
    double wall = 0;
    double cpu = 0;
};

// The CPU time of the whole process, across all threads, in seconds.
double cpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

template<typename Write>
Times timed(Write &&write)
{
    QElapsedTimer wall;
    // The CPU reading is taken just before the wall timer starts and again right after the elapsed
    // time is read, so both readings bracket only write().
    const double cpu = cpuSeconds();
    wall.start();
    write();
    return {double(wall.nsecsElapsed()) / 1e9, cpuSeconds() - cpu};
}

// Sorts its own copy. For an even count it returns the upper middle value, v[20] for 40 ratios; an
// empty list gives 0.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void Bare(benchmark::State &state, QString path)
{
    for (auto _ : state)
        writeBare(path);
}

// Each iteration writes the workbook both ways, one after the other, so that
// the load of a shared machine weighs on both alike; the counters are the
// medians of the per-iteration ratios, by elapsed and by CPU time.
void BuildExcelAgainstBare(benchmark::State &state, QString ours, QString bare)
{
    std::vector<double> wall, cpu;
    for (auto _ : state) {
        const Times b = timed([&] { writeBare(bare); });
        const Times o = timed([&] {
            if (writeWithBuildExcel(ours).isEmpty())
                state.SkipWithError("the workbook was not written");
        });
        // A ratio above 1 means buildExcel took longer than the bare program in that iteration.
        wall.push_back(o.wall / b.wall);
        cpu.push_back(o.cpu / b.cpu);
    }
    state.counters["vs_bare"] = median(wall);
    state.counters["vs_bare_cpu"] = median(cpu);
}

void BuildExcel(benchmark::State &state, QString path)
{
    for (auto _ : state) {
        if (writeWithBuildExcel(path).isEmpty())
            state.SkipWithError("the workbook was not written");
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The folder and both workbooks are removed when dir goes out of scope at the end of main. The
    // program folder is pointed into it before any workbook is written.
    QTemporaryDir dir;
    AppPaths::setProgramFolder(dir.path());
    const QString bare = dir.filePath("bare.xlsx");
    const QString ours = dir.filePath("buildExcel.xlsx");
    benchmark::RegisterBenchmark("ClassList3000/bare_libxlsxwriter", Bare, bare)
            ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ClassList3000/buildExcel", BuildExcel, ours)
            ->Unit(benchmark::kMillisecond);
    // Fixed at 40 iterations, so each counter is the median of 40 ratios.
    benchmark::RegisterBenchmark("ClassList3000/buildExcel_vs_bare", BuildExcelAgainstBare, ours,
                                 bare)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(40);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
