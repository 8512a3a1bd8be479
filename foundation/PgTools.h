#pragma once
#include "foundation/Backup.h"
#include "foundation/DbSettings.h"

#include <QString>
#include <QStringList>

class Database;

// Backups of a PostgreSQL database through the server's own client tools,
// pg_dump and pg_restore, of the server's major version.
namespace PgTools {

// The major version in a tool's "--version" line, e.g. 15 in
// "pg_dump (PostgreSQL) 15.18 (Debian 15.18-0+deb12u1)"; 0 when there is none.
int toolMajor(const QString &versionText);

// The server's major version (15 for 15.18).
int serverMajor(Database &db);

// Where the client tools of MAJOR are looked for: Debian's versioned folder
// first, then PATH.
QStringList toolFolders(int major);

// The tool NAME of MAJOR from the first of FOLDERS that has it. Throws DbError
// (for OPERATION) saying the tool is missing, or which version was found.
QString findTool(const QString &name, int major, const QStringList &folders,
                 const QString &operation);

// pg_dump --format=custom of the database to TARGET.
void dump(const DbSettings &settings, const QString &target);

// Restores FILE into a new database on the server, upgrades it, then renames
// the database in use to "<name>_before_restore_<time>" and the new one into
// its place, in one transaction.
RestoreResult restore(const DbSettings &settings, const QString &file, const QDateTime &now);

} // namespace PgTools
