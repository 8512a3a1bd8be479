#include "shell/WorkingWindow.h"

#include "shell/Frm_s_jj.h"

#include <map>

namespace {

std::map<WorkingWindow, WorkingWindowFactory> builtIns()
{
    return {
            {WorkingWindow::Frm_s_jj,
             [](Database &, MDIForm1 &) -> QWidget * { return new Frm_s_jj; }},
    };
}

std::map<WorkingWindow, WorkingWindowFactory> &registry()
{
    static std::map<WorkingWindow, WorkingWindowFactory> factories = builtIns();
    return factories;
}

} // namespace

QString workingWindowName(WorkingWindow window)
{
    switch (window) {
    case WorkingWindow::Sys_From:
        return QStringLiteral("Sys_From");
    case WorkingWindow::Frm_Grade:
        return QStringLiteral("Frm_Grade");
    case WorkingWindow::Frm_Teacher:
        return QStringLiteral("Frm_Teacher");
    case WorkingWindow::Frm_Student:
        return QStringLiteral("Frm_Student");
    case WorkingWindow::Frm_Card:
        return QStringLiteral("Frm_Card");
    case WorkingWindow::Frm_Day:
        return QStringLiteral("Frm_Day");
    case WorkingWindow::Frm_Mon:
        return QStringLiteral("Frm_Mon");
    case WorkingWindow::Frm_Tj_Student:
        return QStringLiteral("Frm_Tj_Student");
    case WorkingWindow::Frm_Tj_By:
        return QStringLiteral("Frm_Tj_By");
    case WorkingWindow::Frm_Tj_teacher:
        return QStringLiteral("Frm_Tj_teacher");
    case WorkingWindow::Frm_s_jj:
        return QStringLiteral("Frm_s_jj");
    }
    return QString();
}

void registerWorkingWindow(WorkingWindow window, WorkingWindowFactory factory)
{
    if (factory)
        registry()[window] = std::move(factory);
    else
        registry().erase(window);
}

bool isWorkingWindowRegistered(WorkingWindow window)
{
    return registry().count(window) != 0;
}

WorkingWindowFactory workingWindowFactory(WorkingWindow window)
{
    const auto it = registry().find(window);
    return it == registry().end() ? WorkingWindowFactory() : it->second;
}

void resetWorkingWindowRegistry()
{
    registry() = builtIns();
}
