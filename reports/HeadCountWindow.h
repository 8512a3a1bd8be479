#pragma once
#include "reports/HeadCountStore.h"

#include <QString>
#include <QWidget>

class Database;
class QChart;
class QChartView;
class xpcmdbutton;

// What one statistics window counts and says.
struct HeadCountDesign
{
    QString objectName; // "Frm_Tj_Student"
    QString caption; // the window's title
    HeadCount (HeadCountStore::*count)();
    QString emptyMessage; // "该学期无任何班级,请先添加班级!"
    QString titlePrefix; // "本学期学生人数 共计:("
    QString categoryTitle; // "班级", or "" for none
    QString valueTitle; // "学生人数", or "" for none
    bool labelsAreDates = false; // graduation dates, shown in the short date form
};

// A head-count window: a bar chart counted once when it opens, one column
// per group labelled "name(count)", the total in the title. The plot area is
// filled with (0, 200, 255), framed and shadowed.
class HeadCountWindow : public QWidget
{
    Q_OBJECT
public:
    HeadCountWindow(Database &db, HeadCountDesign design, QWidget *parent = nullptr);

    QChart *chart() const { return m_chart; }
    QChartView *chartView() const { return m_view; }
    // What the chart shows (empty when nothing was counted).
    const HeadCount &counts() const { return m_counts; }
    // Saves the chart as a PNG picture; false when the file cannot be written.
    bool savePicture(const QString &path);

private:
    void fill(Database &db);
    void askAndSavePicture();

    HeadCountDesign m_design;
    HeadCount m_counts;
    QChart *m_chart;
    QChartView *m_view;
    xpcmdbutton *m_save;
};

// Students per class of the current term.
class Frm_Tj_Student : public HeadCountWindow
{
    Q_OBJECT
public:
    explicit Frm_Tj_Student(Database &db, QWidget *parent = nullptr);
};

// Graduates per graduation date.
class Frm_Tj_By : public HeadCountWindow
{
    Q_OBJECT
public:
    explicit Frm_Tj_By(Database &db, QWidget *parent = nullptr);
};

// Teachers per sex.
class Frm_Tj_teacher : public HeadCountWindow
{
    Q_OBJECT
public:
    explicit Frm_Tj_teacher(Database &db, QWidget *parent = nullptr);
};
