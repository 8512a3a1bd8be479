#pragma once
#include <QDialog>

class Database;
class QComboBox;
class QLineEdit;

// "班级升班": moves every student of one class into a class of a later term.
class Frm_Up : public QDialog
{
    Q_OBJECT
public:
    Frm_Up(Database &db, const QString &oldtermname, int oldtermid, int oldgradeid,
           const QString &oldgradename, QWidget *parent = nullptr);

    void chooseTerm(int index);
    void confirm();

private:
    Database &m_db;
    int m_oldGradeId;
    QComboBox *m_terms;
    QComboBox *m_classes;
};

// "调整教师": sets a class's head teacher.
class Frm_T : public QDialog
{
    Q_OBJECT
public:
    Frm_T(Database &db, int gradeid, QWidget *parent = nullptr);

    int gradeid() const { return m_gradeId; }
    void confirm();

private:
    Database &m_db;
    int m_gradeId;
    QLineEdit *m_className;
    QComboBox *m_teachers;
};
