#pragma once
#include "foundation/DbSettings.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

// Copies of the whole school database: gatebookctl backup and restore, and
// the office program's daily copy. Failures throw DbError with a message a
// person can act on; a refused restore changes nothing.

// <program folder>/backup/gatebook-YYYYMMDD-HHMMSS.db (.dump on PostgreSQL);
// a name taken already gets "-2", "-3" and so on.
QString defaultBackupPath(const QString &programFolder, DbBackend backend, const QDateTime &now);

// Writes a consistent copy of the database to TARGET while other programs
// keep using it: SQLite's online backup, or pg_dump's custom format. TARGET
// must not exist; it appears whole or not at all. Returns its absolute path.
QString backupDatabase(const DbSettings &settings, const QString &target);

struct RestoreResult
{
    int fileVersion = 0; // schema version of the file
    int version = 0; // after the upgrade
    // The replaced database: a file beside the new one, or a database on the
    // same server. Empty when there was none.
    QString keptAs;
};

// Replaces the database with the copy in FILE. Refused while a gatebook or a
// gatebook-gate holds PROGRAMFOLDER, and when FILE is damaged, not a Gatebook
// database or of a newer schema; an older schema is upgraded. NOW names the
// kept database.
RestoreResult restoreDatabase(const QString &programFolder, const DbSettings &settings,
                              const QString &file, const QDateTime &now);

constexpr int kDailyBackupsKept = 14;

struct DailyBackup
{
    QString written; // empty when the day had its copy already
    QStringList removed; // older copies beyond the kept ones
};

// <program folder>/backup/daily/gatebook-YYYYMMDD-HHMMSS.<ext>: written
// unless NOW's day has one, then all but the newest KEEP are removed.
DailyBackup dailyBackup(const QString &programFolder, const DbSettings &settings,
                        const QDateTime &now, int keep = kDailyBackupsKept);

// The office program's start on the embedded database: the day's copy, and
// when that fails one line in the error log and the text to show (empty when
// there is nothing to say). Never throws.
QString dailyBackupAtStart(const QString &programFolder, const DbSettings &settings,
                           const QDateTime &now);
