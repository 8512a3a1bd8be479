#pragma once
#include "records/ClassStore.h"

#include <QWidget>

#include <optional>

class Database;
class ListGrid;
class QComboBox;
class QLineEdit;

// The class window "班级管理": the classes of a term, added, deleted,
// graduated, promoted and given a new head teacher. The buttons act on the
// class selected in the grid; with none selected they do nothing.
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
    // Throws DbError; the callers guard.
    void loadClasses();
    // The class selected in the grid, if any.
    std::optional<ClassRow> selectedClass() const;
    // The selected class once the user answered Yes to BEFORE + its name + AFTER.
    std::optional<ClassRow> confirmedClass(const QString &before, const QString &after);

    Database &m_db;
    QComboBox *m_terms;
    QLineEdit *m_name;
    QComboBox *m_teachers;
    ListGrid *m_grid;
};
