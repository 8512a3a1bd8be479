/*
 * Wraps one named Qt SQL connection to either an SQLite file or a PostgreSQL server and turns
 * every failure into a DbError of a specific kind. open() first checks an SQLite file's header,
 * then opens the connection, then for SQLite registers isdate and checks that the file belongs to
 * this program. Statements go through run, prepare/runPrepared, scalar and exists, whose errors
 * pass through classify. A lost PostgreSQL connection sets m_needsReconnect, and the next call
 * made outside a transaction reconnects first. begin, commit and rollback nest through
 * m_transactionDepth. ensureSchema builds or upgrades the schema from numbered resource scripts.
 */
#include "foundation/Database.h"

#include "foundation/F_Md5.h"

#include <QDate>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>

#include <libpq-fe.h>
#ifdef Q_OS_WIN
#include <winsock2.h>
#define poll WSAPoll
#else
#include <poll.h>
#endif
#include <cerrno>
#include <sqlite3.h>

namespace {

// Highest schema version. ensureSchema runs the numbered scripts up to it and refuses a database
// whose gatebook_schema records more.
constexpr int kLatestSchemaVersion = 2;
// Serialises schema creation and upgrades between workstations.
constexpr qint64 kSchemaLockKey = 7381420;
// The presence of this table marks a database as this program's own. prepareSqlite and
// ensureSchema refuse a database that has tables but not this one.
const char kSchemaTable[] = "gatebook_schema";

// Takes the libpq connection out of the Qt driver's handle, or returns nullptr when the connection
// is not a PostgreSQL one. The QVariant's type name is compared because the handle is stored under
// the driver's pointer type, and both spellings are accepted.
PGconn *pgHandle(const QSqlDatabase &db)
{
    if (!db.driver())
        return nullptr;
    const QVariant v = db.driver()->handle();
    if (v.isValid() &&
        (qstrcmp(v.typeName(), "PGconn*") == 0 || qstrcmp(v.typeName(), "pg_conn*") == 0))
        return *static_cast<PGconn *const *>(v.data());
    return nullptr;
}

// The SQLite counterpart. prepareSqlite needs the raw handle to register isdate and to switch on
// extended result codes.
sqlite3 *sqliteHandle(const QSqlDatabase &db)
{
    if (!db.driver())
        return nullptr;
    const QVariant v = db.driver()->handle();
    if (v.isValid() && qstrcmp(v.typeName(), "sqlite3*") == 0)
        return *static_cast<sqlite3 *const *>(v.data());
    return nullptr;
}

// isdate(text): 1 for an ISO calendar date "yyyy-mm-dd", else 0. The same
// rule as the PostgreSQL function of the schema.
void sqliteIsDate(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    int result = 0;
    // Only text can be a date; NULL, numbers and blobs all give 0.
    if (sqlite3_value_type(argv[0]) == SQLITE_TEXT) {
        const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(argv[0]));
        const QString s = QString::fromUtf8(text);
        static const QRegularExpression iso(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
        // The pattern fixes the shape and QDate checks the calendar. For example, month 02 with
        // day 30 passes the pattern but not QDate, so it gives 0.
        if (iso.match(s).hasMatch() && QDate::fromString(s, Qt::ISODate).isValid())
            result = 1;
    }
    sqlite3_result_int(ctx, result);
}

bool looksReadOnly(const QString &sql)
{
    // Decides whether run may repeat a statement after a lost connection. Only text that begins
    // with select counts, ignoring case and leading blanks.
    return sql.trimmed().startsWith(QLatin1String("select"), Qt::CaseInsensitive);
}

QString reasonOf(const QSqlError &error)
{
    // Prefers the database's own text and falls back to the driver's text only when that is empty.
    QString text = error.databaseText().trimmed();
    if (text.isEmpty())
        text = error.text().trimmed();
    return text;
}

// SQLITE_BUSY or SQLITE_LOCKED, plain or extended: another connection holds
// the lock.
bool isSqliteBusy(const QSqlError &error)
{
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    // Extended codes keep the primary code in the low byte. That is why prepareSqlite switches
    // them on and this function masks with 0xff.
    return ok && ((code & 0xff) == SQLITE_BUSY || (code & 0xff) == SQLITE_LOCKED);
}

QString pgConnInfoValue(const QString &v)
{
    // Backslashes are doubled first, so the backslashes added before quotes in the next step are
    // not doubled again. O'Neil becomes 'O\'Neil'.
    QString escaped = v;
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    escaped.replace(QLatin1Char('\''), QLatin1String("\\'"));
    return QLatin1Char('\'') + escaped + QLatin1Char('\'');
}

// Why the server refused a connection, as its SQLSTATE: libpq keeps no
// result for a failed connection, but puts the code into the message when
// asked to. Empty when no server answered (or the client gave up first);
// *TIMEDOUT tells that nothing answered within the connect timeout,
// *CONNECTED that this attempt got in after all.
QString connectionSqlState(const DbSettings &s, bool *timedOut, bool *connected)
{
    // The byte arrays must outlive the connect call, because keys and values point into them.
    const QByteArray host = s.host.toUtf8(), port = QByteArray::number(s.port),
                     dbName = s.dbName.toUtf8(), user = s.user.toUtf8(),
                     password = s.password.toUtf8();
    const char *keys[] = {"host", "port", "dbname", "user", "password", nullptr};
    const char *values[] = {host.constData(), port.constData(),     dbName.constData(),
                            user.constData(), password.constData(), nullptr};
    // A fresh asynchronous connection with the same settings, made only to read why it fails. The
    // final 0 keeps dbname from being read as a connection string.
    PGconn *conn = PQconnectStartParams(keys, values, 0);
    if (!conn)
        return {};
    // Makes libpq put the SQLSTATE into the message, where the pattern below finds it.
    PQsetErrorVerbosity(conn, PQERRORS_SQLSTATE);
    QDeadlineTimer deadline(std::chrono::seconds(s.connectTimeoutSeconds));
    // libpq's polling loop starts as if the last step had asked to write.
    PostgresPollingStatusType state = PGRES_POLLING_WRITING;
    while (PQstatus(conn) != CONNECTION_BAD && state != PGRES_POLLING_OK &&
           state != PGRES_POLLING_FAILED && !deadline.hasExpired()) {
        pollfd fd{PQsocket(conn), short(state == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0};
        // Waits at most one second per step, so the deadline is checked again; a wait that ends
        // with nothing ready leaves state unchanged.
        const int waited = poll(&fd, 1, int(qMin<qint64>(deadline.remainingTime(), 1000)));
        // An interrupted wait just loops. Any other poll failure ends the attempt with whatever
        // message libpq holds so far.
        if (waited < 0 && errno != EINTR)
            break;
        if (waited > 0)
            state = PQconnectPoll(conn);
    }
    *timedOut = deadline.hasExpired();
    *connected = PQstatus(conn) == CONNECTION_OK;
    const QString message = QString::fromUtf8(PQerrorMessage(conn));
    PQfinish(conn);
    // "FATAL:  57P03" (the severity may be translated); the last attempt counts.
    static const QRegularExpression code(QStringLiteral(":\\s+([0-9A-Z]{5})\\s*$"),
                                         QRegularExpression::MultilineOption);
    // Every match is visited and the last one is kept, so a message covering several attempts
    // reports the final attempt's code.
    QString found;
    for (auto it = code.globalMatch(message); it.hasNext();)
        found = it.next().captured(1);
    return found;
}

} // namespace

// A UUID in the connection name gives each Database its own Qt connection, even with several
// instances in one process.
Database::Database(DbSettings settings)
    : m_settings(std::move(settings))
    , m_name(QStringLiteral("gatebook-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
{ }

Database::~Database()
{
    {
        QSqlDatabase db = QSqlDatabase::database(m_name, false);
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(m_name);
}

QSqlDatabase Database::connection() const
{
    // false: the connection is never opened as a side effect, so the caller sees it as it stands.
    return QSqlDatabase::database(m_name, false);
}

bool Database::isOpen() const
{
    return connection().isOpen();
}

// Creates settings.dbName on the server through a temporary connection to the postgres maintenance
// database. Returns true when this call created it and false when it already existed; any other
// failure throws DbError.
bool Database::createServerDatabase(const DbSettings &settings)
{
    const QString op = QStringLiteral("创建数据库");
    const QString name =
            QStringLiteral("gatebook-create-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    bool created = true;
    {
        QSqlDatabase admin = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        admin.setHostName(settings.host);
        admin.setPort(settings.port);
        admin.setDatabaseName(QStringLiteral("postgres"));
        admin.setUserName(settings.user);
        admin.setPassword(settings.password);
        admin.setConnectOptions(
                QStringLiteral("connect_timeout=%1").arg(settings.connectTimeoutSeconds));
        if (!admin.open()) {
            const QString reason = reasonOf(admin.lastError());
            // The connection name is released before throwing, so nothing stays registered under
            // it.
            QSqlDatabase::removeDatabase(name);
            throw DbError(DbError::Kind::Statement, op, reason);
        }
        // An identifier cannot be bound; it is quoted with its quotes doubled.
        QString quoted = settings.dbName;
        quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
        QSqlQuery q(admin);
        // Using template0 with UTF8 gives an empty database in that encoding, whatever the
        // server's default template holds.
        if (!q.exec(QStringLiteral("create database \"%1\" encoding 'UTF8' template template0")
                            .arg(quoted))) {
            const QSqlError error = q.lastError();
            // 42P04: it exists. 23505: another session created it while this
            // one ran; the server let this one wait until that had committed.
            const QString code = error.nativeErrorCode();
            if (code != QLatin1String("42P04") && code != QLatin1String("23505")) {
                // The query and the handle are dropped before removeDatabase, for the same reason
                // as in the destructor.
                q = QSqlQuery();
                admin.close();
                admin = QSqlDatabase();
                QSqlDatabase::removeDatabase(name);
                throw DbError(DbError::Kind::Statement, op, reasonOf(error), code);
            }
            created = false;
        }
        // Reached both when creation succeeded and when the database already existed.
        q = QSqlQuery();
        admin.close();
    }
    QSqlDatabase::removeDatabase(name);
    return created;
}

int Database::latestSchemaVersion()
{
    return kLatestSchemaVersion;
}

void Database::open()
{
    if (m_settings.backend == DbBackend::Sqlite) {
        // Refuse a file that is not a database before SQLite touches it, so
        // that nothing in it is ever overwritten.
        QFile file(m_settings.sqlitePath);
        // A missing or empty file is left to SQLite, which creates or fills it. Only a file with
        // content is checked.
        if (file.exists() && file.size() > 0) {
            if (!file.open(QIODevice::ReadOnly))
                throw DbError(DbError::Kind::DamagedFile, QStringLiteral("打开数据库"),
                              QStringLiteral("无法读取数据库文件 %1：%2")
                                      .arg(m_settings.sqlitePath, file.errorString()));
            const QByteArray header = file.read(16);
            // The 16-byte header that every SQLite 3 database starts with, including its final
            // zero byte.
            if (header != QByteArray("SQLite format 3\0", 16))
                throw DbError(
                        DbError::Kind::DamagedFile, QStringLiteral("打开数据库"),
                        QStringLiteral("数据库文件 %1 已损坏或不是数据库文件，程序没有改动它。")
                                .arg(m_settings.sqlitePath));
        }
    }
    openConnection();
    if (m_settings.backend == DbBackend::Sqlite)
        prepareSqlite();
}

// Also used by reconnect. The named connection is registered on first use and reused afterwards,
// and its settings are written again each time.
void Database::openConnection()
{
    QSqlDatabase db = QSqlDatabase::database(m_name, false);
    if (!db.isValid()) {
        db = QSqlDatabase::addDatabase(m_settings.backend == DbBackend::Sqlite
                                               ? QStringLiteral("QSQLITE")
                                               : QStringLiteral("QPSQL"),
                                       m_name);
    }
    // addDatabase returns an invalid handle when the Qt SQL plugin for the backend cannot be
    // loaded.
    if (!db.isValid())
        throw DbError(DbError::Kind::Statement, QStringLiteral("打开数据库"),
                      QStringLiteral("缺少数据库驱动（Qt 的 SQLite 或 PostgreSQL 插件）"));
    if (m_settings.backend == DbBackend::Sqlite) {
        db.setDatabaseName(m_settings.sqlitePath);
        // Lets SQLite wait up to this many milliseconds for a lock held by another connection
        // before reporting busy.
        db.setConnectOptions(
                QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(m_settings.busyTimeoutMs));
    } else {
        db.setHostName(m_settings.host);
        db.setPort(m_settings.port);
        db.setDatabaseName(m_settings.dbName);
        db.setUserName(m_settings.user);
        db.setPassword(m_settings.password);
        db.setConnectOptions(
                QStringLiteral("connect_timeout=%1").arg(m_settings.connectTimeoutSeconds));
    }
    // A failure that has gone by the time it is looked into (a database
    // created meanwhile by another workstation) is tried once more.
    for (int attempt = 0; !db.open(); ++attempt) {
        const QSqlError error = db.lastError();
        db.close();
        bool passed = false;
        // classifyOpenFailure sets passed when its own diagnostic connection got in. Only then,
        // and only on the first attempt, is open tried again, so at most two opens are made.
        DbError failure = classifyOpenFailure(error, &passed);
        if (!passed || attempt > 0)
            throw failure;
    }
}

// Runs after every SQLite open, reconnects included, because registered functions and the
// result-code setting belong to the connection.
void Database::prepareSqlite()
{
    sqlite3 *handle = sqliteHandle(connection());
    if (!handle)
        throw DbError(DbError::Kind::Statement, QStringLiteral("打开数据库"),
                      QStringLiteral("无法取得 SQLite 连接"));
    sqlite3_extended_result_codes(handle, 1);
    sqlite3_create_function_v2(handle, "isdate", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                               &sqliteIsDate, nullptr, nullptr, nullptr);

    QSqlQuery q(connection());
    // The first real read of the file, so a damaged file or a lock shows up here rather than at
    // open.
    if (!q.exec(QStringLiteral("select count(*) from sqlite_master where type='table'")) ||
        !q.next()) {
        const QSqlError error = q.lastError();
        const QString reason = reasonOf(error);
        q = QSqlQuery();
        connection().close();
        // A lock held elsewhere is reported as Busy so the caller can try later. Any other failure
        // means the file cannot be read.
        if (isSqliteBusy(error))
            throw DbError(DbError::Kind::Busy, QStringLiteral("打开数据库"), reason,
                          error.nativeErrorCode());
        throw DbError(DbError::Kind::DamagedFile, QStringLiteral("打开数据库"),
                      QStringLiteral("数据库文件 %1 已损坏，无法读取：%2")
                              .arg(m_settings.sqlitePath, reason));
    }
    const int tables = q.value(0).toInt();
    q.finish();
    // A file with no tables is accepted, and ensureSchema will build the schema in it. With, say,
    // 5 tables and no gatebook_schema, the connection is closed and ForeignDatabase is thrown.
    if (tables > 0 &&
        !q.exec(QStringLiteral("select 1 from sqlite_master where type='table' and name='%1'")
                        .arg(QLatin1String(kSchemaTable)))) {
        throw classify(QStringLiteral("打开数据库"), q.lastError());
    }
    if (tables > 0 && !q.next()) {
        q = QSqlQuery();
        connection().close();
        throw DbError(DbError::Kind::ForeignDatabase, QStringLiteral("打开数据库"),
                      QStringLiteral("%1 不是本系统的数据库，程序没有改动它。")
                              .arg(m_settings.sqlitePath));
    }
}

// For SQLite, every open failure counts as a file that cannot be opened. For PostgreSQL, a second
// connection attempt reads the server's SQLSTATE and maps it to a kind: 3D000 no database, 42501
// no access, 57P03 and class 53 server unavailable, class 28 login refused. Any other code is
// Statement.
DbError Database::classifyOpenFailure(const QSqlError &error, bool *passed) const
{
    const QString op = QStringLiteral("连接数据库");
    if (m_settings.backend == DbBackend::Sqlite)
        return DbError(DbError::Kind::DamagedFile, op,
                       QStringLiteral("无法打开数据库文件 %1：%2")
                               .arg(m_settings.sqlitePath, reasonOf(error)),
                       error.nativeErrorCode());

    // Tell the failures apart by the server's SQLSTATE, not by the client
    // library's (translated) message text.
    bool timedOut = false;
    const QString state = connectionSqlState(m_settings, &timedOut, passed);
    // The diagnostic SQLSTATE takes precedence; the Qt driver's code is used only when no server
    // answered.
    const QString native = state.isEmpty() ? error.nativeErrorCode() : state;
    if (state == QLatin1String("3D000"))
        return DbError(DbError::Kind::NoDatabase, op,
                       QStringLiteral("服务器上没有数据库“%1”（可用 gatebookctl init-db 创建）")
                               .arg(m_settings.dbName),
                       native);
    if (state == QLatin1String("42501"))
        return DbError(DbError::Kind::NoAccess, op,
                       QStringLiteral("登录 %1 没有连接数据库“%2”的权限（请服务器管理员授予 "
                                      "CONNECT 权限）")
                               .arg(m_settings.user, m_settings.dbName),
                       native);
    if (state == QLatin1String("57P03"))
        return DbError(DbError::Kind::ServerUnavailable, op,
                       QStringLiteral("服务器正在启动、关闭或恢复，暂时不接受连接，请稍后再试"),
                       native);
    if (state.startsWith(QLatin1String("53")))
        return DbError(DbError::Kind::ServerUnavailable, op,
                       QStringLiteral("服务器的连接数已满（或登录 %1 "
                                      "的连接数已到上限），请稍后再试")
                               .arg(m_settings.user),
                       native);
    if (state.startsWith(QLatin1String("28")))
        return DbError(DbError::Kind::LoginRefused, op, reasonOf(error), native);
    if (!state.isEmpty())
        return DbError(DbError::Kind::Statement, op, reasonOf(error), native);

    // No SQLSTATE: either nobody answered, or the client refused (e.g. the
    // server asked for a password the client does not have).
    if (timedOut)
        return DbError(DbError::Kind::NoServer, op, reasonOf(error), native);
    // With no SQLSTATE, a ping carrying no user or password tells whether a server listens. No
    // response means NoServer; any answer means the server is there and the login failed on the
    // client side.
    const QByteArray pingInfo = QStringLiteral("host=%1 port=%2 dbname=%3 connect_timeout=%4")
                                        .arg(pgConnInfoValue(m_settings.host))
                                        .arg(m_settings.port)
                                        .arg(pgConnInfoValue(m_settings.dbName))
                                        .arg(m_settings.connectTimeoutSeconds)
                                        .toUtf8();
    const PGPing ping = PQping(pingInfo.constData());
    if (ping == PQPING_NO_RESPONSE || ping == PQPING_NO_ATTEMPT)
        return DbError(DbError::Kind::NoServer, op, reasonOf(error), native);
    return DbError(DbError::Kind::LoginRefused, op, reasonOf(error), native);
}

// True when the PostgreSQL connection is gone, even if the error code did not say so. An SQLite
// connection never counts as bad here.
bool Database::connectionIsBad() const
{
    if (m_settings.backend != DbBackend::Postgres)
        return false;
    PGconn *handle = pgHandle(connection());
    return !handle || PQstatus(handle) == CONNECTION_BAD;
}

// Maps a failed statement to a DbError kind. On PostgreSQL, 23505 is a unique violation. Class 08,
// any 57P code or a dead connection counts as connection lost and sets m_needsReconnect. On
// SQLite, two native codes count as unique violations, and busy or locked count as Busy.
// Everything else is Statement.
DbError Database::classify(const QString &operation, const QSqlError &error)
{
    const QString code = error.nativeErrorCode();
    const QString reason = reasonOf(error);
    if (m_settings.backend == DbBackend::Postgres) {
        if (code == QLatin1String("23505"))
            return DbError(DbError::Kind::UniqueViolation, operation, reason, code);
        if (code.startsWith(QLatin1String("08")) || code.startsWith(QLatin1String("57P")) ||
            connectionIsBad()) {
            m_needsReconnect = true;
            return DbError(DbError::Kind::ConnectionLost, operation,
                           QStringLiteral("与数据库服务器的连接已断开（%1）").arg(reason), code);
        }
    } else if (code == QLatin1String("2067") || code == QLatin1String("1555")) {
        return DbError(DbError::Kind::UniqueViolation, operation, reason, code);
    } else if (isSqliteBusy(error)) {
        return DbError(DbError::Kind::Busy, operation, reason, code);
    }
    return DbError(DbError::Kind::Statement, operation, reason, code);
}

// The flag is set again when reconnecting fails, so the next call outside a transaction tries once
// more. Every failure is rethrown as ConnectionLost, keeping the inner reason and native code.
void Database::reconnect()
{
    m_needsReconnect = false;
    connection().close();
    try {
        openConnection();
        if (m_settings.backend == DbBackend::Sqlite)
            prepareSqlite();
    } catch (const DbError &e) {
        m_needsReconnect = true;
        throw DbError(DbError::Kind::ConnectionLost, QStringLiteral("重新连接数据库"), e.reason(),
                      e.nativeCode());
    }
}

namespace {

void bindAll(QSqlQuery &q, const QVariantList &values)
{
    // Values bind by position: the i-th value fills the i-th placeholder.
    for (int i = 0; i < values.size(); ++i) {
        const QVariant &v = values.at(i);
        // Text from an empty box is empty text, never NULL.
        if (v.typeId() == QMetaType::QString && v.toString().isNull())
            q.bindValue(i, QString(QLatin1String("")));
        else
            q.bindValue(i, v);
    }
}

} // namespace

// Runs one statement and returns a forward-only query positioned before its first row. A pending
// reconnect happens only outside a transaction, because a new connection would not carry the open
// transaction's work.
QSqlQuery Database::run(const QString &operation, const QString &sql, const QVariantList &values)
{
    if (m_needsReconnect && m_transactionDepth == 0)
        reconnect();
    for (int attempt = 0;; ++attempt) {
        QSqlQuery q(connection());
        q.setForwardOnly(true);
        bool ok = false;
        if (values.isEmpty()) {
            // Nothing to bind: run the text as it is (PostgreSQL cannot
            // prepare every kind of statement).
            ok = q.exec(sql);
        } else {
            // A failed prepare still binds, but exec is skipped, and the prepare error is the one
            // that gets classified.
            ok = q.prepare(sql);
            bindAll(q, values);
            ok = ok && q.exec();
        }
        if (ok)
            return q;
        DbError error = classify(operation, q.lastError());
        // A read that met a dropped connection is safe to repeat once.
        if (error.kind() == DbError::Kind::ConnectionLost && attempt == 0 &&
            m_transactionDepth == 0 && looksReadOnly(sql)) {
            reconnect();
            continue;
        }
        throw error;
    }
}

// Prepares once for repeated runPrepared calls. Unlike run, nothing is retried, and runPrepared
// neither reconnects nor retries.
QSqlQuery Database::prepare(const QString &operation, const QString &sql)
{
    if (m_needsReconnect && m_transactionDepth == 0)
        reconnect();
    QSqlQuery q(connection());
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        throw classify(operation, q.lastError());
    return q;
}

void Database::runPrepared(const QString &operation, QSqlQuery &query, const QVariantList &values)
{
    bindAll(query, values);
    if (!query.exec())
        throw classify(operation, query.lastError());
}

int Database::execute(const QString &operation, const QString &sql, const QVariantList &values)
{
    // Qt reports -1 when the driver cannot tell how many rows were affected.
    return run(operation, sql, values).numRowsAffected();
}

// Use this instead of query.next(), so a failure while fetching is thrown rather than mistaken for
// the end of the rows.
bool Database::nextRow(const QString &operation, QSqlQuery &query)
{
    if (query.next())
        return true;
    // The end of the rows, or a row the database failed to produce (a
    // lock, a value that overflowed, a connection lost halfway).
    if (query.lastError().isValid())
        throw classify(operation, query.lastError());
    return false;
}

QVariant Database::scalar(const QString &operation, const QString &sql, const QVariantList &values)
{
    // A statement that yields no row gives an invalid QVariant.
    return firstRow(operation, sql, values, [](const QSqlQuery &row) { return row.value(0); })
            .value_or(QVariant());
}

bool Database::exists(const QString &operation, const QString &sql, const QVariantList &values)
{
    // True whenever the statement yields at least one row, whatever that row holds.
    return firstRow(operation, sql, values, [](const QSqlQuery &) { return true; }).has_value();
}

// Only the outermost begin starts a database transaction; nested begins just count. A connection
// lost at that point is reconnected and the begin is tried once more, since nothing has yet run in
// the transaction.
void Database::begin(const QString &operation)
{
    if (m_transactionDepth == 0) {
        if (m_needsReconnect)
            reconnect();
        QSqlDatabase db = connection();
        if (!db.transaction()) {
            DbError error = classify(operation, db.lastError());
            if (error.kind() != DbError::Kind::ConnectionLost)
                throw error;
            reconnect();
            if (!connection().transaction())
                throw classify(operation, connection().lastError());
        }
    }
    ++m_transactionDepth;
}

void Database::commit(const QString &operation)
{
    // Only the outermost commit reaches the database. On failure the depth is left as it is, so
    // the caller's rollback still finds depth 1 and rolls the database back.
    if (m_transactionDepth == 1) {
        QSqlDatabase db = connection();
        if (!db.commit()) {
            DbError error = classify(operation, db.lastError());
            throw error; // the caller's catch rolls back
        }
    }
    --m_transactionDepth;
}

void Database::rollback()
{
    // Each rollback removes one level, and the database rollback happens when the depth reaches
    // zero. From depth 2, one rollback leaves depth 1 and no database call is made. At depth 0
    // nothing happens.
    if (m_transactionDepth <= 0)
        return;
    if (--m_transactionDepth == 0)
        connection().rollback();
}

// Runs a schema script from the Qt resources. The first failing statement throws, and undoing the
// earlier statements is left to ensureSchema's transaction.
void Database::runScript(const QString &resourcePath)
{
    QFile file(resourcePath);
    if (!file.open(QIODevice::ReadOnly))
        throw DbError(DbError::Kind::Statement, QStringLiteral("建立数据库结构"),
                      QStringLiteral("缺少结构文件 %1").arg(resourcePath));
    const QString text = QString::fromUtf8(file.readAll());
    // Statements are separated by lines reading "-- go", so that bodies of
    // functions and triggers may hold semicolons.
    static const QRegularExpression separator(QStringLiteral("^--\\s*go\\s*$"),
                                              QRegularExpression::MultilineOption);
    // Text before the first separator and after the last one is run too; blank pieces are skipped
    // below.
    const QStringList statements = text.split(separator);
    for (const QString &statement : statements) {
        if (statement.trimmed().isEmpty())
            continue;
        QSqlQuery q(connection());
        if (!q.exec(statement))
            throw classify(QStringLiteral("建立数据库结构"), q.lastError());
    }
}

// Returns 0 when there is no gatebook_schema table in the current schema, and otherwise the
// highest version recorded there.
int Database::schemaVersion()
{
    const QString op = QStringLiteral("读取数据库版本");
    const QString probe = m_settings.backend == DbBackend::Sqlite
            ? QStringLiteral("select count(*) from sqlite_master where type='table' and name=?")
            : QStringLiteral("select count(*) from information_schema.tables where "
                             "table_schema=current_schema() and table_name=?");
    if (scalar(op, probe, {QString::fromLatin1(kSchemaTable)}).toInt() == 0)
        return 0;
    return scalar(op, QStringLiteral("select max(version) from gatebook_schema")).toInt();
}

// Returns the version found before any change, so the caller can tell a new database (0), an
// upgraded one or a current one apart. The check, the scripts and the version row all happen in
// one transaction.
int Database::ensureSchema()
{
    const QString op = QStringLiteral("建立数据库结构");
    return transaction(op, [&] {
        if (m_settings.backend == DbBackend::Postgres)
            run(op, QStringLiteral("select pg_advisory_xact_lock(?)"), {kSchemaLockKey});
        const int before = schemaVersion();
        if (before > kLatestSchemaVersion)
            throw DbError(DbError::Kind::SchemaTooNew, op,
                          QStringLiteral("数据库的版本（%1）比本程序新（%2），请先升级程序。")
                                  .arg(before)
                                  .arg(kLatestSchemaVersion));
        // Without a schema table, a database may be built into only when it has no tables at all.
        if (before == 0) {
            const QString countTables = m_settings.backend == DbBackend::Sqlite
                    ? QStringLiteral("select count(*) from sqlite_master where type='table'")
                    : QStringLiteral("select count(*) from information_schema.tables where "
                                     "table_schema=current_schema()");
            if (scalar(op, countTables).toInt() > 0)
                throw DbError(
                        DbError::Kind::ForeignDatabase, op,
                        QStringLiteral("数据库里已有别的表，不是本系统的数据库；程序没有改动它。"));
        }
        const QString folder = m_settings.backend == DbBackend::Sqlite
                ? QStringLiteral(":/db/sqlite/")
                : QStringLiteral(":/db/postgres/");
        // Versions are padded to three digits. With before=1 and latest 2, only 002.sql runs; with
        // before=0, 001.sql and then 002.sql run.
        for (int version = before + 1; version <= kLatestSchemaVersion; ++version)
            runScript(folder + QStringLiteral("%1.sql").arg(version, 3, 10, QLatin1Char('0')));
        // A new database records the latest version and gets a first user_t row. An upgraded
        // database has its version rows set to the latest.
        if (before == 0) {
            execute(op, QStringLiteral("insert into gatebook_schema(version) values(?)"),
                    {kLatestSchemaVersion});
            execute(op, QStringLiteral("insert into user_t(username,password) values(?,?)"),
                    {QStringLiteral("warden"), MD5(QStringLiteral("warden"), 16)});
        } else if (before < kLatestSchemaVersion) {
            execute(op, QStringLiteral("update gatebook_schema set version=?"),
                    {kLatestSchemaVersion});
        }
        return before;
    });
}

// Inserts a row and returns COLUMN of it. On PostgreSQL, "insert into t(a) values(?)" with column
// id becomes "insert into t(a) values(?) returning id".
QVariant Database::insertReturning(const QString &operation, const QString &insertSql,
                                   const QVariantList &values, const QString &table,
                                   const QString &column)
{
    if (m_settings.backend == DbBackend::Postgres)
        return scalar(operation, insertSql + QStringLiteral(" returning ") + column, values);
    // SQLite's RETURNING shows the row before its triggers ran; the rowid of
    // this connection's last insert finds the row as stored.
    return transaction(operation, [&] {
        execute(operation, insertSql, values);
        return scalar(operation,
                      QStringLiteral("select %1 from %2 where rowid=last_insert_rowid()")
                              .arg(column, table));
    });
}

// Moves a student's cards to card_lost. On PostgreSQL this calls the server procedure delup with
// the number. On SQLite, three statements in one transaction copy the cards, delete them and clear
// the student's card_flag.
void Database::reportCardsLost(const QString &operation, const QString &studentNo)
{
    if (m_settings.backend == DbBackend::Postgres) {
        // A procedure is called with CALL, which cannot be prepared through
        // the Qt driver; libpq binds the value itself.
        if (m_needsReconnect && m_transactionDepth == 0)
            reconnect();
        PGconn *handle = pgHandle(connection());
        const QByteArray value = studentNo.toUtf8();
        const char *params[1] = {value.constData()};
        // With no handle there is no result, so the status falls to fatal and the message is "no
        // connection".
        PGresult *result = handle
                ? PQexecParams(handle, "call delup($1)", 1, nullptr, params, nullptr, nullptr, 0)
                : nullptr;
        const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            const QString code = result
                    ? QString::fromLatin1(PQresultErrorField(result, PG_DIAG_SQLSTATE))
                    : QString();
            const QString reason =
                    QString::fromUtf8(handle ? PQerrorMessage(handle) : "no connection").trimmed();
            PQclear(result);
            // Wrapped as a QSqlError so classify applies the same SQLSTATE rules as for any other
            // statement, including marking the connection lost.
            QSqlError error(reason, reason, QSqlError::StatementError, code);
            throw classify(operation, error);
        }
        PQclear(result);
        return;
    }
    transaction(operation, [&] {
        // The number is trimmed on SQLite, while the PostgreSQL call passes it as given.
        const QVariantList no{studentNo.trimmed()};
        // The copy must come before the delete, which removes the rows being copied.
        // date('now','localtime') stamps the loss with the local date.
        execute(operation,
                QStringLiteral("insert into card_lost(card_no,student_no,lost_date) "
                               "select card_no,student_no,date('now','localtime') from card where "
                               "student_no=?"),
                no);
        execute(operation, QStringLiteral("delete from card where student_no=?"), no);
        execute(operation, QStringLiteral("update student set card_flag=0 where student_no=?"), no);
    });
}
