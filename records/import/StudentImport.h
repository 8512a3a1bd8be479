#pragma once
// Batch import of students from a spreadsheet: every worksheet, rows 2 to
// the last non-empty cell of column A, columns up to the last non-empty
// cell of row 1 (A number, B name, C sex, D entry date, E address, F photo,
// G card flag), the chosen class as the table's 4th column. No widgets: the
// window and gatebookctl share it.
#include <QDate>
#include <QList>
#include <QString>
#include <QVariant>

#include <exception>
#include <functional>
#include <vector>

class Database;

namespace sheetread {
struct Workbook;
}

// Why an import did not happen, in words for the person importing. Nothing
// of the import is stored when it is thrown.
class ImportError : public std::exception
{
public:
    explicit ImportError(QString message);
    const QString &message() const { return m_message; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    QString m_message;
    QByteArray m_what;
};

// "取消操作" during the import: rolled back, nothing stored.
class ImportCancelled : public std::exception
{
public:
    const char *what() const noexcept override { return "import cancelled"; }
};

struct ImportedStudent
{
    int sheet = 0; // index into StudentImportPlan::sheets
    int row = 0; // one-based row of the worksheet
    int number = 0; // 0: the database gives the next free number
    QString name;
    QString sex;
    QDate entered; // null when the cell is empty
    QString address;
    int cardFlag = 0;
};

struct ImportSheet
{
    QString name;
    int students = 0;
};

struct StudentImportPlan
{
    QString gradeId; // written into every row
    QList<ImportSheet> sheets;
    std::vector<ImportedStudent> students;
};

// Reads PATH and checks every row; throws ImportError naming the sheet, row
// and column of the first value that cannot be stored.
StudentImportPlan planStudentImport(const QString &path, const QString &gradeId);
StudentImportPlan planStudentImport(const sheetread::Workbook &workbook, const QString &gradeId);

// Called with the rows stored so far and the total; false cancels.
using ImportProgress = std::function<bool(int done, int total)>;

// Stores the plan in one transaction. A student number already in the
// database fails the whole import (ImportError naming sheet, row and number).
// Throws ImportCancelled when PROGRESS says so; either way nothing is stored.
void storeStudentImport(Database &db, const StudentImportPlan &plan,
                        const ImportProgress &progress = {});
