/*
 * Writes one-line, quoted entries to a per-day error file under the program folder. WriteErrorLog
 * creates the folder if needed and picks today's file with fileNameFor. It builds the entry with
 * entryLine and appends it. A number of 0 writes nothing.
 */
#include "foundation/ErrorLog.h"

#include "foundation/AppPaths.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>

namespace {

// One entry is one line: a server's reason may span several lines.
QString oneLine(QString text)
{
    // Each run of CR, LF, NEL, line separators or paragraph separators becomes one space, so
    // "a\r\nb" becomes "a b".
    static const QRegularExpression breaks(QStringLiteral("[\\r\\n\\x{0085}\\x{2028}\\x{2029}]+"));
    return text.replace(breaks, QStringLiteral(" "));
}

} // namespace

namespace ErrorLog {

QString fileNameFor(const QDate &day)
{
    // The parts are not zero-padded, so 3 March 2021 gives "202133.err".
    return QString::number(day.year()) + QString::number(day.month()) + QString::number(day.day()) +
            QStringLiteral(".err");
}

QByteArray entryLine(const QDateTime &when, qint32 number, const QString &description,
                     const QString &location)
{
    // The date follows the system locale's short form, while the time is always 24-hour HH:mm:ss.
    const QLocale locale = QLocale::system();
    const QString moment = locale.toString(when.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
            when.time().toString(QStringLiteral("HH:mm:ss"));
    const QString text = QStringLiteral("时间：") + moment + QStringLiteral("; 错误号：") +
            QString::number(number) + QStringLiteral("; 错误描述：") + oneLine(description) +
            QStringLiteral("; 位置") + oneLine(location);
    // The whole text is wrapped in double quotes and encoded as UTF-8 before the CR LF is added.
    return (QLatin1Char('"') + text + QLatin1Char('"')).toUtf8() + "\r\n";
}

} // namespace ErrorLog

void WriteErrorLog(const QDateTime &when, qint32 number, const QString &description,
                   const QString &location)
{
    if (number == 0)
        return;
    const QString folder = AppPaths::inProgramFolder(QStringLiteral("error"));
    QDir().mkpath(folder);
    QFile file(QDir(folder).filePath(ErrorLog::fileNameFor(QDate::currentDate())));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return; // the log is best effort: a failure to log must not hide the failure itself
    file.write(ErrorLog::entryLine(when, number, description, location));
}
