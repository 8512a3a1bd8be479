#pragma once
#include <QMainWindow>

#include "AppConfig.h"

class Database;

// The main window after login. It carries the logged-in administrator's name.
class MDIForm1 : public QMainWindow {
    Q_OBJECT
    Q_PROPERTY(QString user_name READ user_name WRITE setUser_name)
public:
    MDIForm1(Database& db, const AppConfig& config, QWidget* parent = nullptr);

    QString user_name() const { return m_userName; }
    void setUser_name(const QString& name) { m_userName = name; }

    Database& database() const { return m_db; }

private:
    Database& m_db;
    AppConfig m_config;
    QString m_userName;
};
