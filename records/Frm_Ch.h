/*
 * Declares the transfer dialog. The student's name and number are also exposed as properties, with
 * the number kept as text and converted with toInt when the transfer runs.
 */
#pragma once
#include <QDialog>

class Database;
class QComboBox;

// "学生调班": moves one student, with its cards, into another class of the
// same term.
class Frm_Ch : public QDialog
{
    Q_OBJECT
    Q_PROPERTY(QString Student_n READ Student_n WRITE setStudent_n)
    Q_PROPERTY(QString student_no READ student_no WRITE setStudent_no)
public:
    Frm_Ch(Database &db, const QString &studentName, const QString &studentNo, int termid,
           QWidget *parent = nullptr);

    QString Student_n() const { return m_name; }
    void setStudent_n(const QString &name) { m_name = name; }
    QString student_no() const { return m_number; }
    void setStudent_no(const QString &number) { m_number = number; }

    void confirm();

private:
    Database &m_db;
    QString m_name;
    QString m_number;
    // Filled in the constructor, with class ids as item data.
    QComboBox *m_classes;
};
