#pragma once
#include <QString>

#include <array>
#include <functional>

class Database;
class MDIForm1;
class QWidget;

// The working windows of the main window, in the order OpenChild closes them.
// At most one of them is open at a time.
enum class WorkingWindow {
    Sys_From,
    Frm_Grade,
    Frm_Teacher,
    Frm_Student,
    Frm_Card,
    Frm_Day,
    Frm_Mon,
    Frm_Tj_Student,
    Frm_Tj_By,
    Frm_Tj_teacher,
    Frm_s_jj,
};

inline constexpr std::array<WorkingWindow, 11> kWorkingWindows = {
        WorkingWindow::Sys_From,       WorkingWindow::Frm_Grade,      WorkingWindow::Frm_Teacher,
        WorkingWindow::Frm_Student,    WorkingWindow::Frm_Card,       WorkingWindow::Frm_Day,
        WorkingWindow::Frm_Mon,        WorkingWindow::Frm_Tj_Student, WorkingWindow::Frm_Tj_By,
        WorkingWindow::Frm_Tj_teacher, WorkingWindow::Frm_s_jj,
};

// The window's class name, e.g. "Frm_Card".
QString workingWindowName(WorkingWindow window);

// Builds a fresh instance of a working window. The main window takes
// ownership of what it returns; nullptr means the window could not be built.
using WorkingWindowFactory = std::function<QWidget *(Database &db, MDIForm1 &mainWindow)>;

// The subsystems that own working windows are linked after the shell, so they
// make their windows known here (app/main.cpp does it before the main window
// is created). An empty factory removes the window. Menu items and panel
// pictures of a window without a factory are disabled.
void registerWorkingWindow(WorkingWindow window, WorkingWindowFactory factory);
bool isWorkingWindowRegistered(WorkingWindow window);
// The factory, or an empty one.
WorkingWindowFactory workingWindowFactory(WorkingWindow window);
// Back to the windows the shell itself provides (the introduction).
void resetWorkingWindowRegistry();
