#pragma once
#include "settings/SlotStore.h"

#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class Database;
struct StudentRecord;
class ListGrid;
class QComboBox;
class QGridLayout;
class QLabel;
class xpcmdbutton;

// How a written workbook is shown to the user (the desktop's spreadsheet
// program by default).
using WorkbookOpener = std::function<void(const QString &path)>;

// What the two attendance windows share: a frame captioned with the window's
// name holding its choosers, the buttons "检 索" and "导出", the grid under
// the current term's slot columns and the summary line below it.
class AttendanceWindow : public QWidget
{
    Q_OBJECT
public:
    // "检 索": checks the choices, then fills the grid and the summary line.
    // Returns true when the grid was filled.
    virtual bool search() = 0;
    // "导出": searches, then writes the grid as a workbook. Returns its path
    // ("" when nothing was written).
    virtual QString exportGrid() = 0;

    void setWorkbookOpener(WorkbookOpener opener) { m_openWorkbook = std::move(opener); }

protected:
    // The class chooser "Combo1" comes with the window; the subclass adds
    // its own choosers to controls() and then calls setUp().
    AttendanceWindow(Database &db, const QString &objectName, QWidget *parent);

    QGridLayout *controls() const { return m_controls; }
    // Reads the current term's slots (without them the window says
    // "请先进行考勤设置!" and its class chooser and buttons stay disabled),
    // lays the window out under CAPTION with the buttons at the end of
    // BUTTONROW and the headings HEADER gives for the slots, fills the class
    // chooser and connects the buttons to search() and exportGrid().
    void setUp(const QString &caption, int buttonRow, QStringList (*header)(const SlotChoice &));
    // Fills the class chooser with the classes of the current term, none chosen.
    void fillClasses();
    // Empties the grid and the summary line, then reads the students of the
    // class at INDEX of the class chooser: nullopt when no class is chosen
    // or the read failed (reported).
    std::optional<QList<StudentRecord>> clearAndReadClass(int index);
    // Writes the grid as shown (sorted or not) as a workbook titled TITLE
    // with NOTE and shows it through the opener; a failure is told in a box.
    // Returns the path ("" when nothing was written).
    QString exportShownGrid(const QString &title, const QString &sheetName, const QString &note);

    Database &m_db;
    int m_slotCount = 0;
    QComboBox *m_classes;
    ListGrid *m_grid = nullptr;
    QLabel *m_summary = nullptr;

private:
    std::optional<SlotChoice> readSlots();

    QGridLayout *m_controls;
    xpcmdbutton *m_search = nullptr;
    xpcmdbutton *m_export = nullptr;
    QStringList m_headings;
    WorkbookOpener m_openWorkbook;
};
