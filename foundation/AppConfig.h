#pragma once
#include <QString>
#include <QStringList>

#include "foundation/DbSettings.h"

#include <exception>
#include <memory>
#include <string>

class Database;

// The workstation settings read from Config.ini once at start-up.
struct AppConfig
{
    QString serverName; // [database] servername: empty = embedded database
    int comPort = -1; // [com] port
    int readerNo = -1; // [com] jh
    // Extensions for PostgreSQL and the serial device.
    int dbPort = 5432; // [database] port
    QString dbName = QStringLiteral("gatebook"); // [database] database
    QString dbUser = QStringLiteral("sa"); // [database] user
    QString dbPassword = QStringLiteral("5738142"); // [database] password
    QString serialDevice; // [com] device: overrides the port number
    QString contactTel = QStringLiteral("未设置"); // [contact] tel: shown by 联系我们
    // Values that are read, but probably not as the writer meant (a comment
    // after a value, a server name cut short): said by `gatebookctl config`
    // and in the error log at start-up.
    QStringList warnings;

    DbSettings dbSettings(const QString &programFolder) const;
};

// A Config.ini that exists but cannot be read or decoded: starting on the
// defaults would quietly open another database than the one configured.
class ConfigError : public std::exception
{
public:
    explicit ConfigError(QString message);
    // "无法读取配置文件 <path>：<reason>"
    const QString &message() const { return m_message; }
    const char *what() const noexcept override { return m_what.c_str(); }

private:
    QString m_message;
    std::string m_what;
};

// Reads <programFolder>/Config.ini (created empty when missing). Throws
// ConfigError when the file exists but cannot be read or decoded.
AppConfig loadAppConfig(const QString &programFolder);

// The embedded database file in the program folder.
QString embeddedDatabasePath(const QString &programFolder);

// Opens the configured database; the embedded one is created with its schema
// (and the built-in account) on first use, an older schema is upgraded.
// Throws DbError.
std::unique_ptr<Database> openConfiguredDatabase(const AppConfig &config,
                                                 const QString &programFolder);
