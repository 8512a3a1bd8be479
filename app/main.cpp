#include "Init.h"
#include "MDIForm1.h"
#include "ControlAccessibility.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>

int main(int argc, char** argv)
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

    return Init::run([](Database& db, const AppConfig& config, const QString& userName) -> QWidget* {
        auto* window = new MDIForm1(db, config);
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->show();
        window->setUser_name(userName);
        return window;
    });
}
