#pragma once
#include <QDialog>

class Database;
class QLineEdit;
class xpcmdbutton;

// The password change window, shown modally by the main window for the
// logged-in administrator.
class Frm_Pwd : public QDialog
{
    Q_OBJECT
public:
    Frm_Pwd(Database &db, const QString &userName, QWidget *parent = nullptr);

    QLineEdit *nameBox() const { return m_name; }
    QLineEdit *oldPasswordBox() const { return m_old; }
    QLineEdit *newPasswordBox() const { return m_new; }

public slots:
    void confirm();

private:
    Database &m_db;
    QLineEdit *m_name;
    QLineEdit *m_old;
    QLineEdit *m_new;
    xpcmdbutton *m_confirm;
};
