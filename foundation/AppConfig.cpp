#include "foundation/AppConfig.h"

#include "foundation/Database.h"
#include "foundation/RWini.h"

#include <QDir>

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
    if (!problem.isEmpty())
        throw ConfigError(
                QStringLiteral("无法读取配置文件 %1：%2")
                        .arg(QDir::toNativeSeparators(RWini::resolveCaseInsensitive(
                                     QDir(programFolder).filePath(QStringLiteral("Config.ini")))),
                             problem));

    AppConfig config;
    config.serverName =
            ini.ReadString(QStringLiteral("database"), QStringLiteral("servername"), 20);
    config.comPort = ini.ReadInt(QStringLiteral("com"), QStringLiteral("port"));
    config.readerNo = ini.ReadInt(QStringLiteral("com"), QStringLiteral("jh"));

    const int port = ini.ReadInt(QStringLiteral("database"), QStringLiteral("port"));
    if (port > 0 && port < 65536)
        config.dbPort = port;
    const auto text = [&](const char *key, QString *target) {
        const QString v = ini.ReadString(QStringLiteral("database"), QLatin1String(key), 256);
        if (!v.isEmpty())
            *target = v;
    };
    text("database", &config.dbName);
    text("user", &config.dbUser);
    text("password", &config.dbPassword);
    config.serialDevice = ini.ReadString(QStringLiteral("com"), QStringLiteral("device"), 256);
    const QString tel = ini.ReadString(QStringLiteral("contact"), QStringLiteral("tel"), 64);
    if (!tel.isEmpty())
        config.contactTel = tel;
    return config;
}

DbSettings AppConfig::dbSettings(const QString &programFolder) const
{
    DbSettings s;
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
    db->open();
    db->ensureSchema();
    return db;
}
