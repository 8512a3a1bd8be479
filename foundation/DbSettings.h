#pragma once
#include <QString>

enum class DbBackend { Sqlite, Postgres };

// Where the one database connection goes.
struct DbSettings
{
    DbBackend backend = DbBackend::Sqlite;
    QString sqlitePath; // embedded database file
    QString host; // PostgreSQL host name, address or socket folder
    int port = 5432;
    QString dbName = QStringLiteral("gatebook");
    QString user = QStringLiteral("sa");
    QString password = QStringLiteral("5738142");
    int connectTimeoutSeconds = 5;
    // How long a statement waits for another program's lock on the embedded
    // database before it gives up.
    int busyTimeoutMs = 10000;

    // Human-readable, without the password.
    QString describe() const;
};
