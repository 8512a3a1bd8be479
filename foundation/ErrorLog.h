#pragma once
#include <QDateTime>
#include <QString>

// The daily error log under <program folder>/error/.
namespace ErrorLog {

// "2008912.err" for 12 September 2008: year, month and day without leading zeros.
QString fileNameFor(const QDate &day);

// The quoted line written for one failure, ending in CR LF.
QByteArray entryLine(const QDateTime &when, qint32 number, const QString &description,
                     const QString &location);

} // namespace ErrorLog

// Appends one entry to today's file; number 0 writes nothing.
void WriteErrorLog(const QDateTime &when, qint32 number, const QString &description,
                   const QString &location);
