/*
 * Reads the workstation settings from Config.ini in the program folder and turns them into
 * database settings. loadAppConfig throws ConfigError when the file cannot be read or decoded;
 * otherwise it reads each key through a helper that first scans the raw value for a comment after
 * a semicolon. Anything suspicious goes into AppConfig::warnings instead of stopping the load.
 * AppConfig::dbSettings picks the embedded SQLite file when servername is blank, and PostgreSQL
 * otherwise. openConfiguredDatabase opens that database and brings its schema up to date, in that
 * order.
 */
#include "foundation/AppConfig.h"

#include "foundation/Database.h"
#include "foundation/RWini.h"

#include <QDir>

namespace {
// How much of a value is looked at for the warnings.
constexpr int kWarnScanChars = 4096;
} // namespace

QString embeddedDatabasePath(const QString &programFolder)
{
    return QDir(programFolder).filePath(QStringLiteral("gatebook.db"));
}

ConfigError::ConfigError(QString message)
    : m_message(std::move(message))
    , m_what(m_message.toStdString())
{ }

AppConfig loadAppConfig(const QString &programFolder)
{
    RWini ini(programFolder);
    ini.SpecifyIni(QDir(programFolder).filePath(QStringLiteral("Config.ini")));
    const QString problem = ini.readProblem();
    // The path in the message goes through resolveCaseInsensitive, so it names the file as it is
    // actually spelt on disk.
    if (!problem.isEmpty())
        throw ConfigError(
                QStringLiteral("无法读取配置文件 %1：%2")
                        .arg(QDir::toNativeSeparators(RWini::resolveCaseInsensitive(
                                     QDir(programFolder).filePath(QStringLiteral("Config.ini")))),
                             problem));

    AppConfig config;
    // Converts the Latin-1 section and key literals used below into QStrings.
    const auto name = [](const char *text) { return QString::fromLatin1(text); };
    // What looks wrong about a value that is read all the same.
    const auto check = [&](const char *section, const char *key) {
        // Reads up to kWarnScanChars characters, not the caller's size, so the warnings see more
        // of the value than the truncated read keeps. Example: "srv1 ;main" or "\t;x" is flagged,
        // while "a;b" is not.
        const QString whole = ini.ReadString(name(section), name(key), kWarnScanChars);
        if (whole.startsWith(QLatin1Char(';')) || whole.contains(QLatin1String(" ;")) ||
            whole.contains(QLatin1String("\t;")))
            config.warnings << QStringLiteral(
                                       "[%1] %2 的值“%3”里有分号：同一行分号后的注释也算作值，"
                                       "请把注释写在单独的一行")
                                       .arg(name(section), name(key), whole);
        return whole;
    };
    const auto readText = [&](const char *section, const char *key, int size) {
        check(section, key);
        return ini.ReadString(name(section), name(key), size);
    };
    const auto readInt = [&](const char *section, const char *key) {
        check(section, key);
        return ini.ReadInt(name(section), name(key));
    };

    // The size of 20 leaves at most 19 characters, as the warning below says. This readText
    // already ran check once, and the next line runs it again, so any semicolon warning is added
    // twice until removeDuplicates.
    config.serverName = readText("database", "servername", 20);
    // Example: a 25-character servername gives a check() result of 25 characters but a serverName
    // of 19, so 25 > 19 and the warning is added.
    if (check("database", "servername").size() > config.serverName.size())
        config.warnings << QStringLiteral(
                                   "[database] servername 超过 19 个字符，只用前 19 个：“%1”")
                                   .arg(config.serverName);
    config.comPort = readInt("com", "port");
    config.readerNo = readInt("com", "jh");

    const int port = readInt("database", "port");
    // Only 1 to 65535 is taken. A value such as 0 or 70000 leaves the default 5432.
    if (port > 0 && port < 65536)
        config.dbPort = port;
    // An empty value keeps the struct's default, so a blank user or password line still uses the
    // built-in value.
    const auto text = [&](const char *key, QString *target) {
        const QString v = readText("database", key, 256);
        if (!v.isEmpty())
            *target = v;
    };
    text("database", &config.dbName);
    text("user", &config.dbUser);
    text("password", &config.dbPassword);
    config.serialDevice = readText("com", "device", 256);
    const QString tel = readText("contact", "tel", 64);
    if (!tel.isEmpty())
        config.contactTel = tel;
    // Removes the duplicate semicolon warnings made by servername's double check.
    config.warnings.removeDuplicates();
    return config;
}

DbSettings AppConfig::dbSettings(const QString &programFolder) const
{
    DbSettings s;
    // A servername of spaces only counts as empty and also selects the embedded file.
    if (serverName.trimmed().isEmpty()) {
        s.backend = DbBackend::Sqlite;
        s.sqlitePath = embeddedDatabasePath(programFolder);
        return s;
    }
    s.backend = DbBackend::Postgres;
    s.host = serverName.trimmed();
    s.port = dbPort;
    s.dbName = dbName;
    s.user = dbUser;
    s.password = dbPassword;
    return s;
}

std::unique_ptr<Database> openConfiguredDatabase(const AppConfig &config,
                                                 const QString &programFolder)
{
    auto db = std::make_unique<Database>(config.dbSettings(programFolder));
    // open must come before ensureSchema, which creates or upgrades the tables through the open
    // connection.
    db->open();
    db->ensureSchema();
    return db;
}
