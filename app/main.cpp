/*
 * Starts the desktop program. Help and version are answered on plain stdio before a QApplication
 * exists; otherwise it sets the application names, a CJK font when one is installed, control
 * accessibility and Chinese translation, and registers the program windows. Control then passes to
 * Init::run, whose factory builds the main MDI window from the database, configuration and user
 * name it is given.
 */
#include "controls/ControlAccessibility.h"
#include "shell/Init.h"
#include "shell/MDIForm1.h"
#include "shell/WorkingWindow.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>

#include <cstdio>
#include <cstring>

namespace {

// The program itself takes no arguments; these two answer before any window
// system is needed.
bool answeredCommandLine(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--version")) {
            std::printf("gatebook %s\n", GATEBOOK_VERSION);
            return true;
        }
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            // Printed on standard output and answered with exit code 0 before QApplication exists,
            // so help works without a display; any other argument is left for QApplication.
            std::fputs("用法：gatebook [--help | --version] [Qt 选项]\n"
                       "Gatebook管理系统：学校门禁卡的班级、教师、学生、制卡和考勤管理。\n"
                       "程序目录：GATEBOOK_HOME，或程序所在目录（可写时），或 "
                       "~/.local/share/Gatebook；\n"
                       "其中保存 Config.ini、内置数据库 gatebook.db 和 error/、excel/、Teacher/、"
                       "Student/。\n"
                       "详见 man gatebook。\n",
                       stdout);
            return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    if (answeredCommandLine(argc, argv))
        return 0;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Gatebook"));
    QApplication::setApplicationDisplayName(QStringLiteral("Gatebook管理系统"));
    // The font is applied only when the family is installed; otherwise the platform default stays.
    if (QFontDatabase::hasFamily(QStringLiteral("WenQuanYi Micro Hei"))) {
        QFont font(QStringLiteral("WenQuanYi Micro Hei"));
        font.setPointSize(10);
        QApplication::setFont(font);
    }
    installControlAccessibility();
    Init::installChinese();

    registerProgramWindows();

    return Init::run(
            [](Database &db, const AppConfig &config, const QString &userName) -> QWidget * {
                auto *window = new MDIForm1(db, config);
                // The window deletes itself when it is closed; the user name is set after it is
                // shown.
                window->setAttribute(Qt::WA_DeleteOnClose);
                window->show();
                window->setUser_name(userName);
                return window;
            });
}
