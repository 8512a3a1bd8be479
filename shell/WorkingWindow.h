#pragma once
#include <QString>

#include <array>
#include <cstddef>
#include <functional>

class Database;
class MDIForm1;
class QWidget;

// The working windows of the main window, in the order OpenChild closes them.
// At most one of them is open at a time. What else the program knows of each
// (its class name, how it is built) is in the table in WorkingWindow.cpp.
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
    Frm_s_jj, // the last one
};

inline constexpr std::size_t kWorkingWindowCount = std::size_t(WorkingWindow::Frm_s_jj) + 1;

// Every working window, in the enum's order.
inline constexpr std::array<WorkingWindow, kWorkingWindowCount> kWorkingWindows = [] {
    std::array<WorkingWindow, kWorkingWindowCount> all{};
    for (std::size_t i = 0; i < all.size(); ++i)
        all[i] = WorkingWindow(i);
    return all;
}();

// The window's class name, e.g. "Frm_Card".
QString workingWindowName(WorkingWindow window);

// Builds a fresh instance of a working window. The main window takes
// ownership of what it returns; nullptr means the window could not be built.
using WorkingWindowFactory = std::function<QWidget *(Database &db, MDIForm1 &mainWindow)>;

// Which windows can be opened: the program registers every one of them
// (registerProgramWindows, from main()); the main window's tests register
// stand-ins. An empty factory removes the window. Menu items and panel
// pictures of a window without a factory are disabled.
void registerWorkingWindow(WorkingWindow window, WorkingWindowFactory factory);
// Every working window with its own class.
void registerProgramWindows();
bool isWorkingWindowRegistered(WorkingWindow window);
// The factory, or an empty one.
WorkingWindowFactory workingWindowFactory(WorkingWindow window);
// Back to the windows that need no database to exist (the introduction).
void resetWorkingWindowRegistry();
