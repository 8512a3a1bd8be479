#pragma once
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// Writes tables to a new .xlsx workbook, one worksheet per WriteExcel:
// title over the table (row 1), a note line (row 2), the header row (row 3)
// and the data rows, bordered, landscape, rows 1-2 repeated on every page.
//
// Every value becomes a text cell. A leading apostrophe is the spreadsheet's
// "keep as text" mark: it is stripped and the cell gets the quote prefix.
// A NUL character is dropped; a text over a cell's 32,767 characters is cut
// there and the cut reported by notices().
//
// Use: initClass; set title, sheet name and note; WriteExcel; destoryClass.
class buildExcel
{
public:
    buildExcel();
    ~buildExcel();
    buildExcel(const buildExcel &) = delete;
    buildExcel &operator=(const buildExcel &) = delete;

    void setSheetName(const QString &name) { m_sheetName = name; }
    QString sheetName() const { return m_sheetName; }
    void setSheetTitle(const QString &title) { m_title = title; }
    void setSheetNote(const QString &note) { m_note = note; }

    // Starts a new, empty workbook.
    void initClass();

    // Adds a worksheet named with the sheet name, laid out with the title
    // and note as they are now. Row 0 of TABLE is the header row; its length
    // is the number of columns; rows 1.. are the data rows.
    void WriteExcel(const QList<QStringList> &table);

    // SAVE: writes the workbook to <program folder>/excel/<title><yyyyMMddhhmmss>.xlsx
    // ("-2", "-3" ... before the extension when that name is taken) and
    // returns its path. A failure is written to the error log and gives an
    // empty path. Not SAVE: the workbook is dropped.
    QString destoryClass(bool save);

    // Writes the workbook to FILE_PATH, replacing a file of that name; the
    // path on success, empty on failure (logged like destoryClass).
    QString saveAs(const QString &filePath);

    // Why the last save failed.
    QString errorString() const { return m_error; }
    // What the last save had to change to fit the workbook (a cell cut at
    // its 32,767-character limit); empty when every value went in whole.
    QStringList notices() const { return m_notices; }

    // The clock that stamps the file name (tests pin it).
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

    // "<title><yyyyMMddhhmmss>.xlsx", or with "-COPY" before the extension
    // when COPY > 1. Characters no file name can hold, and control characters,
    // become "_"; the name always stays in the folder it is saved in; a very
    // long title is shortened so that the name stays within 255 bytes.
    static QString fileNameFor(const QString &title, const QDateTime &when, int copy = 1);

private:
    struct Sheet
    {
        QString name;
        QString title;
        QString note;
        QList<QStringList> table;
    };

    enum class Target { NewName, Replace };
    QString save(const QString &folder, const QString &fileName, Target target,
                 const QString &location);
    QString fail(qint32 number, const QString &description, const QString &location);

    QString m_sheetName;
    QString m_title;
    QString m_note;
    QList<Sheet> m_sheets;
    QString m_error;
    QStringList m_notices;
    std::function<QDateTime()> m_clock;
};
