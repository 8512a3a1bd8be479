#pragma once
#include <QWidget>

class Database;
struct TeacherRecord;
class ListGrid;
class PhotoBox;
class QComboBox;
class QLineEdit;
class xpcmdbutton;

// The teacher window "教师档案管理": every teacher with a photo. A teacher
// is picked from the grid (double-click, or Enter/Space on the selected
// row) into the edit area; modify and delete act on the picked teacher.
class Frm_Teacher : public QWidget
{
    Q_OBJECT
public:
    explicit Frm_Teacher(Database &db, QWidget *parent = nullptr);

    void loadList();
    // Picks the teacher of grid row ROW, as a double-click does.
    void pickTeacher(int row);
    // Takes PATH as the chosen photo (what the file dialog gives); a file that
    // is no picture or too large is refused with a message. Returns success.
    bool choosePhotoFile(const QString &path);
    void addTeacher();
    void modifyTeacher();
    void deleteTeacher();

private:
    // Throws DbError; the callers guard.
    void readList();
    void clearEditArea();
    // The edit area as a record of NUMBER.
    TeacherRecord typedTeacher(int number) const;

    Database &m_db;
    QLineEdit *m_name;
    QComboBox *m_sex;
    QLineEdit *m_title;
    QLineEdit *m_tel;
    PhotoBox *m_photo;
    ListGrid *m_grid;
    xpcmdbutton *m_add;
    xpcmdbutton *m_modify;
    xpcmdbutton *m_delete;
    int m_chosenNumber = 0; // 0: none picked
    QString m_chosenName;
};
