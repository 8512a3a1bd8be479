#pragma once
#include <QWidget>

class Database;
class QComboBox;
class QLineEdit;
class QTableWidget;
class xpcmdbutton;

// The class window "班级管理": the classes of a term, added, deleted,
// graduated, promoted and given a new head teacher.
class Frm_Grade : public QWidget
{
    Q_OBJECT
public:
    explicit Frm_Grade(Database &db, QWidget *parent = nullptr);

    // Reloads the class list of the chosen term.
    void LoadDb();

    void addClass();
    void deleteClass();
    void graduateClass();
    void promoteClass();
    void changeHeadTeacher();

private:
    // The class in the grid's current row; false when the list is empty.
    bool currentClass(int *id, QString *name) const;

    Database &m_db;
    QComboBox *m_terms;
    QLineEdit *m_name;
    QComboBox *m_teachers;
    QTableWidget *m_grid;
};
