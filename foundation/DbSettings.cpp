/*
 * Describes the connection target for display, leaving the password out.
 */
#include "foundation/DbSettings.h"

QString DbSettings::describe() const
{
    if (backend == DbBackend::Sqlite)
        return QStringLiteral("SQLite %1").arg(sqlitePath);
    return QStringLiteral("PostgreSQL %1@%2:%3/%4").arg(user, host).arg(port).arg(dbName);
}
