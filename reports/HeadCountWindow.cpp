/*
 * Builds a bar-chart window from a HeadCountDesign. The constructor adds the save button and a
 * styled QChart, then fill counts once through the design's HeadCountStore member. fill adds one
 * bar set, a category axis of "label(count)" texts and a whole-number value axis. The three
 * Frm_Tj_ classes only pass their designs, and the save button asks for a path and writes the view
 * as a PNG.
 */
#include "reports/HeadCountWindow.h"

#include "controls/xpcmdbutton.h"
#include "foundation/DateText.h"
#include "kit/ActionGuard.h"
#include "kit/FormLayout.h"
#include "kit/ShowMsg.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QFileDialog>
#include <QGraphicsRectItem>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QValueAxis>

namespace {

const QColor kPlotFill(0, 200, 255);
const QColor kBars(0, 0, 160);
constexpr int kShadowOffset = 6;

// The value axis in whole heads: a step of 1, 2 or 5 times a power of ten
// giving at most eight intervals, with room above the highest bar.
void setWholeRange(QValueAxis *axis, qint64 highest)
{
    // Example: highest 37 gives a target of 40.7. Steps 1, 2 and 5 leave more than eight
    // intervals, while 10 gives 4.07, so the step is 10. The top is then (37/10+1)*10 = 40, with 5
    // ticks from 0 to 40. A highest of 0 is treated as 1, giving step 1 and top 2.
    const double target = std::max<qint64>(highest, 1) * 1.1;
    const qint64 step = [&] {
        for (qint64 base = 1;; base *= 10)
            for (int m : {1, 2, 5})
                if (target / double(base * m) <= 8)
                    return base * m;
    }();
    // The top is the next multiple of the step strictly above the highest count, so the tallest
    // bar never reaches the top of the axis.
    const qint64 top = (std::max<qint64>(highest, 1) / step + 1) * step;
    axis->setRange(0, double(top));
    axis->setTickCount(int(top / step) + 1);
    axis->setLabelFormat(QStringLiteral("%d"));
}

// The plot area's drop shadow, kept under it as the chart lays itself out.
void addPlotShadow(QChart *chart)
{
    // Parented to the chart, so it is deleted with it; a Z value of -1 draws it below the plot
    // area.
    auto *shadow = new QGraphicsRectItem(chart);
    shadow->setBrush(QColor(96, 96, 96));
    shadow->setPen(Qt::NoPen);
    shadow->setZValue(-1);
    // The chart is also the connection's context, so the lambda goes with the chart. The shadow
    // follows each new plot area, moved kShadowOffset pixels right and down.
    QObject::connect(chart, &QChart::plotAreaChanged, chart, [shadow](const QRectF &area) {
        shadow->setRect(area.translated(kShadowOffset, kShadowOffset));
    });
}

} // namespace

HeadCountWindow::HeadCountWindow(Database &db, HeadCountDesign design, QWidget *parent)
    : QWidget(parent)
    , m_design(std::move(design))
    , m_chart(new QChart)
{
    setObjectName(m_design.objectName);
    setWindowTitle(m_design.caption);
    auto *layout = new QVBoxLayout(this);
    auto *buttons = new QHBoxLayout;
    m_save = addCommandButton(buttons, QStringLiteral("保存图片"), QStringLiteral("xpcmdbutton1"),
                              this, 90);
    buttons->addStretch();
    layout->addLayout(buttons);

    // The chart's style: the plot area filled, framed thick and shadowed.
    m_chart->setPlotAreaBackgroundBrush(kPlotFill);
    m_chart->setPlotAreaBackgroundPen(QPen(Qt::black, 3));
    m_chart->setPlotAreaBackgroundVisible(true);
    m_chart->legend()->hide();
    m_chart->setFont(font());
    m_chart->setTitleFont(QFont(font().family(), 14, QFont::Bold));
    addPlotShadow(m_chart);
    // QChartView takes ownership of the chart, which was created without a parent in the
    // initializer list.
    m_view = new QChartView(m_chart, this);
    m_view->setObjectName(QStringLiteral("MSChart1"));
    m_view->setAccessibleName(m_design.caption);
    m_view->setRenderHint(QPainter::Antialiasing);
    layout->addWidget(m_view, 1);

    // The count happens once here, before the save button is connected; nothing refreshes it
    // later.
    fill(db);
    connect(m_save, &xpcmdbutton::Click, this, &HeadCountWindow::askAndSavePicture);
}

void HeadCountWindow::fill(Database &db)
{
    HeadCountStore store(db);
    // The design's member pointer picks which count runs, on a store made for this call. When
    // guarded reports failure, the chart stays empty and m_counts keeps its default.
    if (!guarded(this, [&] { m_counts = (store.*m_design.count)(); }))
        return;
    // With no groups only the warning is shown: no series or axes are added, so the chart stays
    // blank.
    if (m_counts.groups.isEmpty()) {
        ShowMsg(m_design.emptyMessage, MsgWarning, QStringLiteral("提示"), this);
        return;
    }
    auto *bars = new QBarSet(QString());
    bars->setColor(kBars);
    bars->setBorderColor(kBars.darker());
    QStringList labels;
    qint64 highest = 0;
    for (const HeadCountGroup &g : m_counts.groups) {
        *bars << double(g.count);
        highest = std::max(highest, g.count);
        // Date labels are read as ISO text and shown in the short form. Each column then reads,
        // for example, "3班(42)" for a class with 42 students.
        const QString label = m_design.labelsAreDates
                ? shortDateText(QDate::fromString(g.label, Qt::ISODate))
                : g.label;
        labels << QStringLiteral("%1(%2)").arg(label).arg(g.count);
    }
    auto *series = new QBarSeries;
    series->append(bars);
    m_chart->addSeries(series);

    auto *categories = new QBarCategoryAxis;
    categories->append(labels);
    categories->setTitleText(m_design.categoryTitle);
    auto *values = new QValueAxis;
    // The highest count sets the value axis range, while the bars themselves were appended as
    // doubles.
    setWholeRange(values, highest);
    values->setTitleText(m_design.valueTitle);
    m_chart->addAxis(categories, Qt::AlignBottom);
    m_chart->addAxis(values, Qt::AlignLeft);
    series->attachAxis(categories);
    series->attachAxis(values);
    // For example, a total of 120 with the prefix "本学期学生人数 共计:(" gives the title "本学期学生人数
    // 共计:(120)".
    m_chart->setTitle(m_design.titlePrefix + QString::number(m_counts.total) + QLatin1Char(')'));
}

bool HeadCountWindow::savePicture(const QString &path)
{
    // grab renders the chart view widget at its current size, so the picture matches the screen;
    // save returns false when the file cannot be written.
    return m_view->grab().save(path, "PNG");
}

void HeadCountWindow::askAndSavePicture()
{
    QString path = QFileDialog::getSaveFileName(this, QStringLiteral("保存图片"),
                                                m_design.caption + QStringLiteral(".png"),
                                                QStringLiteral("PNG 图片 (*.png)"));
    if (path.isEmpty())
        return;
    // A missing extension is added: "chart" becomes "chart.png", while "chart.PNG" is kept as
    // typed.
    if (!path.endsWith(QLatin1String(".png"), Qt::CaseInsensitive))
        path += QLatin1String(".png");
    if (savePicture(path))
        ShowMsg(QStringLiteral("保存成功!"), MsgInfo, QStringLiteral("提示"), this);
    else
        ShowMsg(QStringLiteral("保存失败：无法写入") + path, MsgStop, QStringLiteral("提示"), this);
}

Frm_Tj_Student::Frm_Tj_Student(Database &db, QWidget *parent)
    : HeadCountWindow(db,
                      {QStringLiteral("Frm_Tj_Student"), QStringLiteral("学生人数统计"),
                       &HeadCountStore::studentsPerClass,
                       QStringLiteral("该学期无任何班级,请先添加班级!"),
                       QStringLiteral("本学期学生人数 共计:("), QStringLiteral("班级"),
                       QStringLiteral("学生人数")},
                      parent)
{ }

Frm_Tj_By::Frm_Tj_By(Database &db, QWidget *parent)
    : HeadCountWindow(db,
                      {QStringLiteral("Frm_Tj_By"), QStringLiteral("毕业学生统计"),
                       &HeadCountStore::graduatesPerDate, QStringLiteral("暂无毕业学生!"),
                       QStringLiteral("毕业生统计 共计:("), QStringLiteral("毕业日期"),
                       QStringLiteral("毕业人数"), true},
                      parent)
{ }

// No axis titles, and labelsAreDates stays false, so teacher_sex values are shown as stored.
Frm_Tj_teacher::Frm_Tj_teacher(Database &db, QWidget *parent)
    : HeadCountWindow(db,
                      {QStringLiteral("Frm_Tj_teacher"), QStringLiteral("教师人数统计"),
                       &HeadCountStore::teachersPerSex, QStringLiteral("暂无任何教师!"),
                       QStringLiteral("本校教师 共计:("), QString(), QString()},
                      parent)
{ }
