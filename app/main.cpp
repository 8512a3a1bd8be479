#include "ControlAccessibility.h"
#include "Frm_Day.h"
#include "Frm_Grade.h"
#include "Frm_Mon.h"
#include "Frm_Student.h"
#include "Frm_Teacher.h"
#include "HeadCountWindow.h"
#include "Init.h"
#include "MDIForm1.h"
#include "Sys_From.h"
#include "WorkingWindow.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Gatebook"));
    QApplication::setApplicationDisplayName(QStringLiteral("Gatebook管理系统"));
    if (QFontDatabase::hasFamily(QStringLiteral("WenQuanYi Micro Hei"))) {
        QFont font(QStringLiteral("WenQuanYi Micro Hei"));
        font.setPointSize(10);
        QApplication::setFont(font);
    }
    installControlAccessibility();

    registerWorkingWindow(WorkingWindow::Sys_From,
                          [](Database &db, MDIForm1 &) { return new Sys_From(db); });
    registerWorkingWindow(WorkingWindow::Frm_Grade,
                          [](Database &db, MDIForm1 &) { return new Frm_Grade(db); });
    registerWorkingWindow(WorkingWindow::Frm_Teacher,
                          [](Database &db, MDIForm1 &) { return new Frm_Teacher(db); });
    registerWorkingWindow(WorkingWindow::Frm_Student,
                          [](Database &db, MDIForm1 &) { return new Frm_Student(db); });
    registerWorkingWindow(WorkingWindow::Frm_Day,
                          [](Database &db, MDIForm1 &) { return new Frm_Day(db); });
    registerWorkingWindow(WorkingWindow::Frm_Mon,
                          [](Database &db, MDIForm1 &) { return new Frm_Mon(db); });
    registerWorkingWindow(WorkingWindow::Frm_Tj_Student,
                          [](Database &db, MDIForm1 &) { return new Frm_Tj_Student(db); });
    registerWorkingWindow(WorkingWindow::Frm_Tj_By,
                          [](Database &db, MDIForm1 &) { return new Frm_Tj_By(db); });
    registerWorkingWindow(WorkingWindow::Frm_Tj_teacher,
                          [](Database &db, MDIForm1 &) { return new Frm_Tj_teacher(db); });

    return Init::run(
            [](Database &db, const AppConfig &config, const QString &userName) -> QWidget * {
                auto *window = new MDIForm1(db, config);
                window->setAttribute(Qt::WA_DeleteOnClose);
                window->show();
                window->setUser_name(userName);
                return window;
            });
}
