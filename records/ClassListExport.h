#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

struct StudentRecord;

// The student list of a class as the student window shows it and as it is
// exported to a workbook: the values (number and entry date as such, so that
// the grid sorts them by value) and their shown texts.
QStringList studentGridHeader();
QVariantList studentGridValues(const StudentRecord &student, const QString &className);
QStringList studentGridRow(const StudentRecord &student, const QString &className);

// Writes HEADER and ROWS as the class list workbook "<class>档案": every
// value marked keep-as-text, the note counting the students. Into FILEPATH
// when given (replacing it), else under <program folder>/excel/ with a time
// stamp. Returns the path, or "" with *ERROR saying why (already logged).
QString writeClassListWorkbook(const QString &className, const QStringList &header,
                               const QList<QStringList> &rows, const QString &filePath = QString(),
                               QString *error = nullptr);
