#pragma once
#include <QDialog>

class Database;
class QLineEdit;
class xpcmdbutton;

// The login window "系统登录": checks a name and password against user_t.
// A dialog, so that screen readers present it as one.
class Frm_Log : public QDialog
{
    Q_OBJECT
public:
    explicit Frm_Log(Database &db, QWidget *parent = nullptr);

    QLineEdit *nameBox() const { return m_name; }
    QLineEdit *passwordBox() const { return m_password; }

signals:
    // A name and password matched; userName is the trimmed name.
    void loggedIn(const QString &userName);

public slots:
    void logIn();

private:
    Database &m_db;
    QLineEdit *m_name;
    QLineEdit *m_password;
    xpcmdbutton *m_logIn;
};
