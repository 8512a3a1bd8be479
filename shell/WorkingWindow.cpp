/*
 * Maps each WorkingWindow to its class name and a builder, and keeps one process-wide registry of
 * the factories the main window may use. The registry starts with only Frm_s_jj, whose builder
 * needs neither argument. registerProgramWindows copies every builder from the table in,
 * registerWorkingWindow adds or removes a single entry, and resetWorkingWindowRegistry returns the
 * registry to the starting set. Lookups go through the registry, while names come straight from
 * the table.
 */
#include "shell/WorkingWindow.h"

#include "attendance/Frm_Day.h"
#include "attendance/Frm_Mon.h"
#include "cards/Frm_Card.h"
#include "records/Frm_Grade.h"
#include "records/Frm_Student.h"
#include "records/Frm_Teacher.h"
#include "reports/HeadCountWindow.h"
#include "settings/Sys_From.h"
#include "shell/Frm_s_jj.h"
#include "shell/MDIForm1.h"

#include <map>

namespace {

// Builder for windows whose constructor takes only the database; the main window argument is
// ignored.
template<typename Window>
QWidget *build(Database &db, MDIForm1 &)
{
    return new Window(db);
}

struct WindowEntry
{
    WorkingWindow window;
    const char *name;
    QWidget *(*build)(Database &db, MDIForm1 &mainWindow);
};

// The one list of the working windows: the menus, the panel, navigation and
// registration all go by it.
constexpr WindowEntry kWindows[] = {
        {WorkingWindow::Sys_From, "Sys_From", build<Sys_From>},
        {WorkingWindow::Frm_Grade, "Frm_Grade", build<Frm_Grade>},
        {WorkingWindow::Frm_Teacher, "Frm_Teacher", build<Frm_Teacher>},
        {WorkingWindow::Frm_Student, "Frm_Student", build<Frm_Student>},
        {WorkingWindow::Frm_Card, "Frm_Card",
         [](Database &db, MDIForm1 &main) -> QWidget * { return new Frm_Card(db, main.config()); }},
        {WorkingWindow::Frm_Day, "Frm_Day", build<Frm_Day>},
        {WorkingWindow::Frm_Mon, "Frm_Mon", build<Frm_Mon>},
        {WorkingWindow::Frm_Tj_Student, "Frm_Tj_Student", build<Frm_Tj_Student>},
        {WorkingWindow::Frm_Tj_By, "Frm_Tj_By", build<Frm_Tj_By>},
        {WorkingWindow::Frm_Tj_teacher, "Frm_Tj_teacher", build<Frm_Tj_teacher>},
        {WorkingWindow::Frm_s_jj, "Frm_s_jj",
         [](Database &, MDIForm1 &) -> QWidget * { return new Frm_s_jj; }},
};

// This runs at compile time because entry() indexes the table by the enum's value. An enum member
// without a table row in the same place stops the build.
constexpr bool tableFollowsTheEnum()
{
    if (std::size(kWindows) != kWorkingWindowCount)
        return false;
    for (std::size_t i = 0; i < std::size(kWindows); ++i)
        if (kWindows[i].window != WorkingWindow(i))
            return false;
    return true;
}
static_assert(tableFollowsTheEnum(), "one entry per working window, in the enum's order");

const WindowEntry &entry(WorkingWindow window)
{
    return kWindows[std::size_t(window)];
}

std::map<WorkingWindow, WorkingWindowFactory> shellWindows()
{
    return {{WorkingWindow::Frm_s_jj, entry(WorkingWindow::Frm_s_jj).build}};
}

std::map<WorkingWindow, WorkingWindowFactory> &registry()
{
    // Built on the first call, so the registry exists whatever order static objects are
    // initialised in.
    static std::map<WorkingWindow, WorkingWindowFactory> factories = shellWindows();
    return factories;
}

} // namespace

QString workingWindowName(WorkingWindow window)
{
    return QString::fromLatin1(entry(window).name);
}

void registerWorkingWindow(WorkingWindow window, WorkingWindowFactory factory)
{
    if (factory)
        registry()[window] = std::move(factory);
    else
        registry().erase(window);
}

void registerProgramWindows()
{
    for (const WindowEntry &e : kWindows)
        registerWorkingWindow(e.window, e.build);
}

bool isWorkingWindowRegistered(WorkingWindow window)
{
    return registry().count(window) != 0;
}

WorkingWindowFactory workingWindowFactory(WorkingWindow window)
{
    const auto it = registry().find(window);
    // An unregistered window yields an empty std::function, which callers can test through its
    // bool conversion.
    return it == registry().end() ? WorkingWindowFactory() : it->second;
}

void resetWorkingWindowRegistry()
{
    registry() = shellWindows();
}
