#pragma once
#include <QWidget>

#include <functional>

class Database;
class PhotoBox;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QTableWidget;
class xpcmdbutton;

// The student window "学生档案管理": the students of one class, with photos.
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
    // Writes the class list workbook; returns its path ("" when nothing was written).
    QString exportList();
    void transferStudent();
    // "批量数据导入": the import window for the chosen class, then L().
    void importStudents();

    // How a written workbook is shown to the user (the desktop's spreadsheet
    // program by default; tests replace it).
    void setWorkbookOpener(std::function<void(const QString &)> opener)
    {
        m_openWorkbook = std::move(opener);
    }

private:
    void reloadList();
    void clearEditArea();
    int chosenClassId() const;

    Database &m_db;
    QComboBox *m_terms;
    QComboBox *m_classes;
    QLineEdit *m_name;
    QComboBox *m_sex;
    QDateEdit *m_entered;
    QLineEdit *m_address;
    PhotoBox *m_photo;
    QTableWidget *m_grid;
    xpcmdbutton *m_add;
    xpcmdbutton *m_delete;
    xpcmdbutton *m_modify;
    xpcmdbutton *m_export;
    xpcmdbutton *m_transfer;
    xpcmdbutton *m_import;
    QString m_chosenNumber;
    QString m_chosenName;
    std::function<void(const QString &)> m_openWorkbook;
};
