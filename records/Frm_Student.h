#pragma once
#include <QWidget>

#include <functional>
#include <utility>

class Database;
struct StudentRecord;
class ListGrid;
class PhotoBox;
class QComboBox;
class QDateEdit;
class QLineEdit;
class xpcmdbutton;

// The student window "学生档案管理": the students of one class, with photos.
// A student is picked from the grid (double-click, or Enter/Space on the
// selected row) into the edit area; modify, delete and transfer act on the
// picked student.
class Frm_Student : public QWidget
{
    Q_OBJECT
public:
    explicit Frm_Student(Database &db, QWidget *parent = nullptr);

    // Reloads the list of the chosen class and clears the edit area.
    void L();

    void chooseTerm(int index);
    void chooseClass(int index);
    void pickStudent(int row);
    bool choosePhotoFile(const QString &path);
    void addStudent();
    void modifyStudent();
    void deleteStudent();
    // Writes the class list workbook as the grid shows it; returns its path
    // ("" when nothing was written). When no program opens the workbook the
    // window says where it was saved.
    QString exportList();
    void transferStudent();

    // How a written workbook is shown to the user (the desktop's spreadsheet
    // program by default; tests replace it). Returns false when nothing could
    // open it.
    void setWorkbookOpener(std::function<bool(const QString &)> opener)
    {
        m_openWorkbook = std::move(opener);
    }

private:
    // Throw DbError; the callers guard.
    void readList();
    void clearEditArea();
    void forgetPick();
    int chosenClassId() const;
    // The edit area as a record of NUMBER in class GRADEID.
    StudentRecord typedStudent(int number, int gradeId) const;

    Database &m_db;
    QComboBox *m_terms;
    QComboBox *m_classes;
    QLineEdit *m_name;
    QComboBox *m_sex;
    QDateEdit *m_entered;
    QLineEdit *m_address;
    PhotoBox *m_photo;
    ListGrid *m_grid;
    xpcmdbutton *m_add;
    xpcmdbutton *m_delete;
    xpcmdbutton *m_modify;
    xpcmdbutton *m_export;
    xpcmdbutton *m_transfer;
    xpcmdbutton *m_import;
    int m_chosenNumber = 0; // 0: none picked
    QString m_chosenName;
    std::function<bool(const QString &)> m_openWorkbook;
};
