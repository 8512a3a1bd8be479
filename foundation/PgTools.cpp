/*
 * Backs up and restores the PostgreSQL database by running pg_dump and pg_restore, each matched to
 * the server's major version. Restore works in steps. It checks the dump's table of contents and
 * schema version, restores the dump into a newly created staging database and upgrades it there.
 * Then, in one transaction, it renames the current database aside and renames the staging one into
 * its place. MadeDatabase drops the staging database unless that swap commits.
 */
#include "foundation/PgTools.h"

#include "foundation/Database.h"
#include "foundation/DbError.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

namespace {

// Operation names that start each error message, so the operator sees which of the two actions
// failed.
const QString kBackupOp = QStringLiteral("备份数据库");
const QString kRestoreOp = QStringLiteral("恢复数据库");
// PostgreSQL's longest identifier, in bytes.
constexpr int kMaxNameBytes = 63;

QString shown(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// The outcome of one tool run; exitCode stays -1 when the tool did not start or did not exit
// normally.
struct ToolRun
{
    bool started = false;
    int exitCode = -1;
    QByteArray out;
    QString err;
};

ToolRun runTool(const QString &program, const QStringList &args,
                const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    ToolRun run;
    run.started = p.waitForStarted();
    if (!run.started) {
        run.err = p.errorString();
        return run;
    }
    // With stdin closed, the tool sees the end of its input at once instead of waiting on it.
    p.closeWriteChannel();
    // -1 waits with no time limit, so a long dump blocks this call until the tool ends.
    p.waitForFinished(-1);
    run.out = p.readAllStandardOutput();
    run.err = QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
    // A crash is recorded as -1, and each caller treats that as failure because it checks the exit
    // code against 0.
    run.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    if (p.exitStatus() != QProcess::NormalExit && run.err.isEmpty())
        run.err = p.errorString();
    return run;
}

// The connection for the tools, from Config.ini's settings only: variables
// that would send them elsewhere are dropped.
QProcessEnvironment toolEnvironment(const DbSettings &s, const QString &dbName)
{
    // Starts from the system environment but removes the variables that could point libpq at
    // another address, service or set of server options; the inserts below override the rest.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"PGHOSTADDR", "PGSERVICE", "PGSERVICEFILE", "PGOPTIONS"})
        env.remove(QLatin1String(name));
    env.insert(QStringLiteral("PGHOST"), s.host);
    env.insert(QStringLiteral("PGPORT"), QString::number(s.port));
    env.insert(QStringLiteral("PGUSER"), s.user);
    env.insert(QStringLiteral("PGPASSWORD"), s.password);
    env.insert(QStringLiteral("PGDATABASE"), dbName);
    env.insert(QStringLiteral("PGCONNECT_TIMEOUT"), QString::number(s.connectTimeoutSeconds));
    // The application name marks these sessions in pg_stat_activity, which sessionsOn reads.
    env.insert(QStringLiteral("PGAPPNAME"), QStringLiteral("gatebookctl"));
    return env;
}

QString quoteIdentifier(const QString &name)
{
    QString quoted = name;
    // Embedded quotes are doubled: a"b becomes "a""b".
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// "dbname='...'": a database name given as a connection string, so that no
// character of the name is read as one.
QString dbnameConnInfo(const QString &name)
{
    QString escaped = name;
    // Backslashes are escaped first, so the ones added before quotes are not doubled again; o'k
    // becomes dbname='o\'k'.
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    escaped.replace(QLatin1Char('\''), QLatin1String("\\'"));
    return QStringLiteral("dbname='%1'").arg(escaped);
}

// BASE with SUFFIX, BASE cut so that the whole stays a valid name.
QString nameWithSuffix(const QString &base, const QString &suffix)
{
    QString cut = base;
    // Characters are chopped until the UTF-8 length fits in 63 bytes. "_restore_" plus the
    // 15-character time makes a 24-byte suffix, which leaves 39 bytes for the base.
    while (!cut.isEmpty() && (cut + suffix).toUtf8().size() > kMaxNameBytes)
        cut.chop(1);
    return cut + suffix;
}

DbSettings withName(DbSettings s, const QString &dbName)
{
    s.dbName = dbName;
    return s;
}

bool databaseExists(Database &admin, const QString &name)
{
    return admin.exists(kRestoreOp, QStringLiteral("select 1 from pg_database where datname=?"),
                        {name});
}

// A database this restore made, dropped again unless it was put in place.
class MadeDatabase
{
public:
    MadeDatabase(Database &admin, QString name)
        : m_admin(admin)
        , m_name(std::move(name))
    { }
    ~MadeDatabase()
    {
        if (m_name.isEmpty())
            return;
        try {
            // WITH (FORCE) ends any sessions on the staging database before dropping it; a DbError
            // from the drop is swallowed here.
            m_admin.execute(kRestoreOp,
                            QStringLiteral("drop database if exists %1 with (force)")
                                    .arg(quoteIdentifier(m_name)));
        } catch (const DbError &) {
            // The restore's own failure is what the operator needs to hear.
        }
    }
    MadeDatabase(const MadeDatabase &) = delete;
    MadeDatabase &operator=(const MadeDatabase &) = delete;
    void keep() { m_name.clear(); }

private:
    Database &m_admin;
    QString m_name;
};

// The schema version in the dump's gatebook_schema rows (COPY block).
int dumpedVersion(const QByteArray &script)
{
    int version = 0;
    bool inRows = false;
    // Scans the plain SQL text line by line. After the COPY header for gatebook_schema, each line
    // up to "\." is one row, read whole as an integer, and anything else counts as 0. The largest
    // value wins: rows 1, 2 and 3 give 3.
    for (const QByteArray &line : script.split('\n')) {
        if (!inRows) {
            inRows = line.startsWith("COPY ") && line.contains("gatebook_schema") &&
                    line.contains("FROM stdin");
            continue;
        }
        if (line == "\\.")
            break;
        version = qMax(version, line.trimmed().toInt());
    }
    return version;
}

// Reads FILE's table of contents and its schema version with pg_restore;
// touches no database. Returns the version.
int checkDump(const QString &restoreTool, const QString &file)
{
    // --list only reads the archive, so a file that is not a custom-format dump fails here before
    // anything touches the server.
    const ToolRun list = runTool(restoreTool, {QStringLiteral("--list"), file});
    if (!list.started)
        throw DbError(DbError::Kind::Statement, kRestoreOp,
                      QStringLiteral("无法运行 %1：%2").arg(restoreTool, list.err));
    if (list.exitCode != 0)
        throw DbError(
                DbError::Kind::DamagedFile, kRestoreOp,
                QStringLiteral("%1 不是 PostgreSQL 的备份（pg_dump 自定义格式），或已损坏：%2")
                        .arg(shown(file), list.err));
    // Matches a table-of-contents line shaped like "id; oid oid TABLE schema gatebook_schema
    // owner"; the multiline option anchors ^ at each line.
    static const QRegularExpression schemaTable(
            QStringLiteral("^\\d+;\\s+\\d+\\s+\\d+\\s+TABLE\\s+\\S+\\s+gatebook_schema\\s"),
            QRegularExpression::MultilineOption);
    if (!schemaTable.match(QString::fromUtf8(list.out)).hasMatch())
        throw DbError(
                DbError::Kind::ForeignDatabase, kRestoreOp,
                QStringLiteral("%1 不是 Gatebook 数据库的备份（里面没有 gatebook_schema 表）。")
                        .arg(shown(file)));
    // --file=- writes that table's data as SQL text to stdout, which dumpedVersion then parses.
    const ToolRun data =
            runTool(restoreTool,
                    {QStringLiteral("--data-only"), QStringLiteral("--table=gatebook_schema"),
                     QStringLiteral("--file=-"), file});
    if (data.exitCode != 0)
        throw DbError(DbError::Kind::DamagedFile, kRestoreOp,
                      QStringLiteral("%1 已损坏：%2").arg(shown(file), data.err));
    const int version = dumpedVersion(data.out);
    if (version <= 0)
        throw DbError(DbError::Kind::ForeignDatabase, kRestoreOp,
                      QStringLiteral("%1 里没有数据库版本号，不是完整的 Gatebook 数据库备份。")
                              .arg(shown(file)));
    // A dump with a newer schema is refused before any database is created.
    if (version > Database::latestSchemaVersion())
        throw DbError(DbError::Kind::SchemaTooNew, kRestoreOp,
                      QStringLiteral("%1 是较新的程序写的（数据库版本 %2，本程序只认到 %3）；"
                                     "请先升级程序再恢复。")
                              .arg(shown(file))
                              .arg(version)
                              .arg(Database::latestSchemaVersion()));
    return version;
}

// Restores FILE into the empty database NAME and upgrades it; returns the
// version afterwards.
int restoreInto(const DbSettings &settings, const QString &restoreTool, const QString &name,
                const QString &file)
{
    // --single-transaction with --exit-on-error means a failed restore leaves no partial load in
    // the staging database; --no-owner and --no-acl skip the dump's ownership and grants.
    const ToolRun run =
            runTool(restoreTool,
                    {QStringLiteral("--no-owner"), QStringLiteral("--no-acl"),
                     QStringLiteral("--exit-on-error"), QStringLiteral("--single-transaction"),
                     QStringLiteral("--no-password"),
                     QStringLiteral("--dbname=") + dbnameConnInfo(name), file},
                    toolEnvironment(settings, name));
    if (run.exitCode != 0)
        throw DbError(
                DbError::Kind::DamagedFile, kRestoreOp,
                QStringLiteral("%1 无法恢复（文件已损坏或不完整）：%2").arg(shown(file), run.err));
    try {
        // A separate connection opens the staging database by name, so ensureSchema upgrades it
        // and not the live one.
        Database restored(withName(settings, name));
        restored.open();
        restored.ensureSchema();
        return restored.schemaVersion();
    } catch (const DbError &e) {
        // Keeps the kind and native code but rewords the reason so that it names the dump file.
        throw DbError(e.kind(), kRestoreOp,
                      QStringLiteral("升级 %1 的数据库结构失败：%2").arg(shown(file), e.reason()),
                      e.nativeCode());
    }
}

// Who is connected to NAME, for the refusal.
QString sessionsOn(Database &admin, const QString &name)
{
    // Leaves out this session's own backend. A blank application name shows as '?', and a client
    // with no address shows as 'local'.
    QSqlQuery q =
            admin.run(kRestoreOp,
                      QStringLiteral("select coalesce(nullif(application_name,''),'?'), "
                                     "coalesce(host(client_addr),'local') from pg_stat_activity "
                                     "where datname=? and pid<>pg_backend_pid()"),
                      {name});
    QStringList who;
    while (q.next())
        who << q.value(0).toString() + QLatin1Char('@') + q.value(1).toString();
    who.removeDuplicates();
    return who.join(QStringLiteral("，"));
}

} // namespace

namespace PgTools {

int toolMajor(const QString &versionText)
{
    // Reads the major version from text such as "pg_dump (PostgreSQL) 15.4", which gives 15; text
    // with no match gives 0.
    static const QRegularExpression version(QStringLiteral("\\(PostgreSQL\\)\\s+(\\d+)"));
    return version.match(versionText).captured(1).toInt();
}

int serverMajor(Database &db)
{
    // server_version_num looks like 150004, so integer division by 10000 gives 15.
    return db.scalar(kBackupOp, QStringLiteral("select current_setting('server_version_num')"))
                   .toInt() /
            10000;
}

QStringList toolFolders(int major)
{
    // The versioned package folder is tried first, then each PATH entry in order.
    QStringList folders{QStringLiteral("/usr/lib/postgresql/%1/bin").arg(major)};
    folders << qEnvironmentVariable("PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    return folders;
}

QString findTool(const QString &name, int major, const QStringList &folders,
                 const QString &operation)
{
    QString other;
    for (const QString &folder : folders) {
        const QFileInfo tool(QDir(folder).filePath(name));
        // A candidate must be an executable file that reports the wanted major version; the first
        // one that fails this is remembered for the message.
        if (!tool.isFile() || !tool.isExecutable())
            continue;
        const ToolRun run = runTool(tool.absoluteFilePath(), {QStringLiteral("--version")});
        const QString said = QString::fromUtf8(run.out).trimmed();
        if (run.exitCode == 0 && toolMajor(said) == major)
            return tool.absoluteFilePath();
        if (other.isEmpty())
            other = QStringLiteral("%1（%2）")
                            .arg(shown(tool.absoluteFilePath()), said.isEmpty() ? run.err : said);
    }
    // Finding a tool of the wrong version gives a different message from finding none; it names
    // the first such tool and what it printed.
    if (!other.isEmpty())
        throw DbError(DbError::Kind::Statement, operation,
                      QStringLiteral("%1 的版本与服务器不同：服务器是 PostgreSQL %2，找到的是 %3。"
                                     "请安装同一大版本的客户端工具（Debian：apt-get install "
                                     "postgresql-client-%2）。")
                              .arg(name)
                              .arg(major)
                              .arg(other));
    throw DbError(DbError::Kind::Statement, operation,
                  QStringLiteral("找不到 %1（PostgreSQL 客户端工具）。请安装与服务器同一大版本的"
                                 "客户端工具（Debian：apt-get install postgresql-client-%2）。")
                          .arg(name)
                          .arg(major));
}

void dump(const DbSettings &settings, const QString &target)
{
    // Failures to open are rethrown under the backup operation name, so the message says that the
    // backup failed.
    Database db(settings);
    try {
        db.open();
    } catch (const DbError &e) {
        throw DbError(e.kind(), kBackupOp, e.reason(), e.nativeCode());
    }
    const int major = serverMajor(db);
    const QString tool = findTool(QStringLiteral("pg_dump"), major, toolFolders(major), kBackupOp);
    // pg_dump reads one snapshot of the database: a consistent copy while
    // the office and the gates keep writing.
    const ToolRun run = runTool(tool,
                                {QStringLiteral("--format=custom"), QStringLiteral("--no-password"),
                                 QStringLiteral("--file=") + target},
                                toolEnvironment(settings, settings.dbName));
    if (run.exitCode != 0)
        throw DbError(DbError::Kind::Statement, kBackupOp,
                      QStringLiteral("pg_dump 没有完成：%1").arg(run.err));
}

RestoreResult restore(const DbSettings &settings, const QString &file, const QDateTime &now)
{
    // Admin work connects to the maintenance database postgres, because PostgreSQL cannot rename
    // or drop the database a session is connected to.
    Database admin(withName(settings, QStringLiteral("postgres")));
    try {
        admin.open();
    } catch (const DbError &e) {
        throw DbError(e.kind(), kRestoreOp, e.reason(), e.nativeCode());
    }
    const int major = serverMajor(admin);
    const QString tool =
            findTool(QStringLiteral("pg_restore"), major, toolFolders(major), kRestoreOp);
    RestoreResult result;
    // The dump is checked before any database is created, so a bad file changes nothing on the
    // server.
    result.fileVersion = checkDump(tool, file);

    // The time stamp makes both temporary names unique to the second, for example
    // gatebook_restore_20260108_093015.
    const QString time = now.toString(QStringLiteral("yyyyMMdd_HHmmss"));
    const QString staging = nameWithSuffix(settings.dbName, QStringLiteral("_restore_") + time);
    // createServerDatabase returns false when the name is already taken, for example by another
    // restore started in the same second.
    if (!Database::createServerDatabase(withName(settings, staging)))
        throw DbError(DbError::Kind::Statement, kRestoreOp,
                      QStringLiteral("服务器上已有数据库“%1”；请稍后再试。").arg(staging));
    // From here on, any exception drops the staging database through this guard's destructor.
    MadeDatabase made(admin, staging);
    result.version = restoreInto(settings, tool, staging, file);

    // When no database of the configured name exists yet, the staging one is only renamed into
    // place.
    const bool replacing = databaseExists(admin, settings.dbName);
    const QString kept = nameWithSuffix(settings.dbName, QStringLiteral("_before_restore_") + time);
    try {
        // Both renames run in one transaction on the admin connection, so either both take effect
        // or neither does.
        admin.transaction(kRestoreOp, [&] {
            if (replacing)
                admin.execute(
                        kRestoreOp,
                        QStringLiteral("alter database %1 rename to %2")
                                .arg(quoteIdentifier(settings.dbName), quoteIdentifier(kept)));
            admin.execute(kRestoreOp,
                          QStringLiteral("alter database %1 rename to %2")
                                  .arg(quoteIdentifier(staging), quoteIdentifier(settings.dbName)));
        });
    } catch (const DbError &e) {
        // 55006: other sessions are connected to the database in use.
        if (e.nativeCode() == QLatin1String("55006"))
            throw DbError(DbError::Kind::Statement, kRestoreOp,
                          QStringLiteral("数据库“%1”正被其他程序使用（%2）。请先退出各工作站的 "
                                         "gatebook 并停止闸机服务，再重新恢复；本次没有改动任何"
                                         "数据。")
                                  .arg(settings.dbName, sessionsOn(admin, settings.dbName)),
                          e.nativeCode());
        // Any other failure is rethrown unchanged, and the guard still drops the staging database.
        throw;
    }
    // Only after the swap commits is the guard cleared, which keeps the restored database under
    // the live name.
    made.keep();
    result.keptAs = replacing ? kept : QString();
    return result;
}

} // namespace PgTools
