#include "MDIForm1.h"

#include "Database.h"

MDIForm1::MDIForm1(Database& db, const AppConfig& config, QWidget* parent)
    : QMainWindow(parent)
    , m_db(db)
    , m_config(config)
{
    setObjectName(QStringLiteral("MDIForm1"));
    setWindowTitle(QStringLiteral("Gatebook管理系统"));
    resize(1024, 720);
}
