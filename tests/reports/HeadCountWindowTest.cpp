/*
 * Drives the three chart windows built on HeadCountWindow, for students per class, graduates per
 * date and teachers per sex, on every test backend. Each test fills the database, opens a window
 * and reads back the chart's title, axis titles, category labels and bar values through shown().
 * The fixture's MessageRecorder catches what a window reports, so an empty or failing count is
 * checked as exactly one warning or stop message and a chart with no series. The last test saves
 * each chart as a PNG and samples its plot-area colour.
 */
#include "reports/HeadCountWindow.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TestDatabase.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QImage>
#include <QTemporaryDir>
#include <QValueAxis>

#include <gtest/gtest.h>

namespace {

// The category labels, value-axis title and bar values a chart shows.
struct Shown
{
    QStringList labels;
    QString categoryTitle;
    QString valueTitle;
    QList<qreal> values;
};

// Any category axis supplies the labels and its title, and any other axis is taken as the value
// axis; every series is treated as a bar series, and the values of all its sets are appended in
// order.
Shown shown(const HeadCountWindow &w)
{
    Shown s;
    for (QAbstractAxis *axis : w.chart()->axes()) {
        if (auto *c = qobject_cast<QBarCategoryAxis *>(axis)) {
            s.labels = c->categories();
            s.categoryTitle = c->titleText();
        } else {
            s.valueTitle = axis->titleText();
        }
    }
    for (QAbstractSeries *series : w.chart()->series())
        for (QBarSet *set : static_cast<QBarSeries *>(series)->barSets())
            for (int i = 0; i < set->count(); ++i)
                s.values << set->at(i);
    return s;
}

class HeadCountWindows : public BackendTest
{
protected:
    void addStudents(int first, int count, const QString &grade)
    {
        db->execute("t",
                    "with recursive n(i) as (select 0 union all select i+1 from n where i+1<?) "
                    "insert into student(student_no,student_name,grade_id) "
                    "select ?+i,'学生',? from n",
                    {count, first, grade});
    }
    void addTeacher(const QString &name, const QString &sex)
    {
        db->execute("t", "insert into teacher(teacher_no,teacher_name,teacher_sex) values(0,?,?)",
                    {name, sex});
    }
    // Adds one term with id 1 and three classes in it; students go to grade ids 1 and 3, so the
    // counts read 40, 0 and 38, and the middle class shows that empty classes still appear.
    void schoolWithThreeClasses()
    {
        db->execute("t", "insert into term(term_name,start_time,end_time) values(?,?,?)",
                    {"2026春", QDate(2026, 2, 20), QDate(2026, 7, 10)});
        for (const char *name : {"一(1)班", "一(2)班", "一(3)班"})
            db->execute("t", "insert into grade(grade_name,grade_teacher,term_id) values(?,'',1)",
                        {QString::fromUtf8(name)});
        addStudents(1, 40, "1");
        addStudents(100, 38, "3");
    }
    MessageRecorder messages;
};

TEST_P(HeadCountWindows, StudentsPerClass)
{
    schoolWithThreeClasses();
    Frm_Tj_Student w(*db);
    EXPECT_TRUE(messages.messages.isEmpty());
    // The total 78 is 40 + 0 + 38.
    EXPECT_EQ(w.chart()->title(), "本学期学生人数 共计:(78)");
    const Shown s = shown(w);
    EXPECT_EQ(s.labels, (QStringList{"一(1)班(40)", "一(2)班(0)", "一(3)班(38)"}));
    EXPECT_EQ(s.values, (QList<qreal>{40, 0, 38}));
    EXPECT_EQ(s.categoryTitle, "班级");
    EXPECT_EQ(s.valueTitle, "学生人数");
    EXPECT_EQ(w.chart()->plotAreaBackgroundBrush().color(), QColor(0, 200, 255));
    EXPECT_TRUE(w.chart()->isPlotAreaBackgroundVisible());
}

TEST_P(HeadCountWindows, GraduatesByDateAndTeachersOfOneSex)
{
    addStudents(1, 3, "2024-07-05");
    addStudents(10, 2, "2019-07-01");
    addStudents(20, 5, "1");
    Frm_Tj_By graduates(*db);
    EXPECT_EQ(graduates.chart()->title(), "毕业生统计 共计:(5)");
    // Stored dates like 2024-07-05 are expected as 2024/7/5, earliest first; the five students of
    // grade "1" are not graduates, so the total is 2 + 3 = 5.
    EXPECT_EQ(shown(graduates).labels, (QStringList{"2019/7/1(2)", "2024/7/5(3)"}));
    EXPECT_EQ(shown(graduates).categoryTitle, "毕业日期");
    EXPECT_EQ(shown(graduates).valueTitle, "毕业人数");

    for (const char *name : {"王", "李", "赵"})
        addTeacher(QString::fromUtf8(name), "女");
    Frm_Tj_teacher teachers(*db);
    EXPECT_EQ(teachers.chart()->title(), "本校教师 共计:(3)");
    const Shown t = shown(teachers);
    EXPECT_EQ(t.labels, QStringList{"女(3)"});
    EXPECT_EQ(t.values, QList<qreal>{3});
    // The teacher chart is expected to carry no axis titles at all.
    EXPECT_TRUE(t.categoryTitle.isEmpty());
    EXPECT_TRUE(t.valueTitle.isEmpty());
    EXPECT_TRUE(messages.messages.isEmpty());
}

TEST_P(HeadCountWindows, EmptyCountsSayWhyAndDrawNothing)
{
    struct Case
    {
        std::function<HeadCountWindow *()> open;
        QString message;
    };
    // Each case builds its window on the heap so one loop can cover all three; the unique_ptr
    // deletes it before the next case starts.
    const Case cases[] = {
            {[&] { return new Frm_Tj_Student(*db); }, "该学期无任何班级,请先添加班级!"},
            {[&] { return new Frm_Tj_By(*db); }, "暂无毕业学生!"},
            {[&] { return new Frm_Tj_teacher(*db); }, "暂无任何教师!"},
    };
    addStudents(1, 4, "7"); // students of a class, no graduate
    for (const Case &c : cases) {
        // Cleared for every case, so each window must raise exactly its own single warning.
        messages.clear();
        std::unique_ptr<HeadCountWindow> w(c.open());
        EXPECT_EQ(messages.texts(), QStringList{c.message});
        EXPECT_EQ(messages.lastStyle(), MsgWarning);
        EXPECT_TRUE(w->chart()->series().isEmpty());
        EXPECT_TRUE(w->chart()->title().isEmpty());
    }
}

TEST_P(HeadCountWindows, AFailedStatementIsReportedOnce)
{
    // Dropping the table makes the teacher count's statement fail, which must yield exactly one
    // stop message whose text is printed if the prefix check fails.
    db->execute("t", "drop table teacher");
    Frm_Tj_teacher w(*db);
    ASSERT_EQ(messages.messages.size(), 1);
    EXPECT_EQ(messages.lastStyle(), MsgStop);
    EXPECT_TRUE(messages.lastText().startsWith("统计教师人数失败"))
            << messages.lastText().toStdString();
    EXPECT_TRUE(w.chart()->series().isEmpty());
}

TEST_P(HeadCountWindows, ChartsSavedAsPictures)
{
    schoolWithThreeClasses();
    addStudents(500, 120, "2024-07-05");
    addStudents(700, 95, "2025-07-04");
    addTeacher("王", "女");
    addTeacher("李", "女");
    addTeacher("周", "男");
    QTemporaryDir dir;
    // Sizes and shows the window so the chart is laid out, then saves it. It maps a point 8 pixels
    // inside the plot area's top-left corner from scene to view coordinates to find that pixel in
    // the picture. Saving into a folder that does not exist must fail.
    const auto check = [&](HeadCountWindow &w, const QString &name) {
        w.resize(820, 520);
        w.show();
        const QString path = dir.filePath(name + ".png");
        ASSERT_TRUE(w.savePicture(path));
        const QImage image(path);
        ASSERT_FALSE(image.isNull());
        // The plot area's fill shows in the picture.
        const QRectF area = w.chart()->plotArea();
        const QPoint inside = w.chartView()->mapFromScene(area.topLeft() + QPointF(8, 8));
        EXPECT_EQ(image.pixelColor(inside), QColor(0, 200, 255)) << name.toStdString();
        EXPECT_FALSE(w.savePicture(dir.filePath("missing/folder/x.png")));
        testsupport::saveScreenshot(&w, name);
    };
    Frm_Tj_Student students(*db);
    check(students, "chart_students");
    Frm_Tj_By graduates(*db);
    check(graduates, "chart_graduates");
    Frm_Tj_teacher teachers(*db);
    check(teachers, "chart_teachers");
}

INSTANTIATE_TEST_SUITE_P(Backends, HeadCountWindows,
                         ::testing::ValuesIn(testsupport::testBackends()),
                         testsupport::backendName);

} // namespace
