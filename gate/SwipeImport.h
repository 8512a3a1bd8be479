// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>
#include <QTime>

#include <exception>
#include <string>

class Database;

// Swipes from a terminal that keeps its own log, as CSV: a header row, then
// per row the student number or the card serial (8 hex digits), the date
// yyyy-mm-dd, the time hh:mm[:ss] and optionally the gate; UTF-8 or GBK.

struct SwipeLine
{
    int row = 0; // as the file counts it: the header is row 1
    QString who; // student number or card serial
    QDate date;
    QTime time;
    QString gate;
};

// A file that cannot be imported; message() names the first bad row.
class SwipeImportError : public std::exception
{
public:
    explicit SwipeImportError(QString message);
    const QString &message() const { return m_message; }
    const char *what() const noexcept override { return m_what.c_str(); }

private:
    QString m_message;
    std::string m_what;
};

struct SwipeImportResult
{
    int rows = 0; // swipes in the file
    int added = 0;
    int skipped = 0; // recorded already (or twice in the file)
};

// The rows of a swipe file. Throws SwipeImportError.
QList<SwipeLine> readSwipeFile(const QByteArray &bytes);

// Adds the swipes of FILE to student_event, all or nothing; a swipe of the
// same student at the same day and time as one recorded already is skipped,
// so importing a file twice adds nothing. Throws SwipeImportError (before
// anything is written) or DbError (nothing written).
SwipeImportResult importSwipes(Database &db, const QString &file);
