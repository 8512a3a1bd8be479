#pragma once
#include "foundation/DbError.h"
#include "foundation/DbSettings.h"

#include <QList>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>

#include <optional>
#include <type_traits>
#include <utility>

// The program's one database connection. Every statement goes through run()
// with bound values; failures come back as DbError. Written in the SQL that
// SQLite 3.40 and PostgreSQL 15 share; the few differences stay in here and
// in the schema files.
class Database
{
public:
    explicit Database(DbSettings settings);
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // Opens the connection. Throws NoServer, LoginRefused, NoDatabase,
    // DamagedFile or ForeignDatabase with a reason a person can act on.
    void open();
    bool isOpen() const;
    DbBackend backend() const { return m_settings.backend; }
    const DbSettings &settings() const { return m_settings; }

    // Creates the PostgreSQL database named in SETTINGS through the
    // maintenance database "postgres". Returns false when it exists already
    // (another workstation created it first, perhaps at the same moment).
    static bool createServerDatabase(const DbSettings &settings);

    // Schema version of the open database: 0 when it holds no schema yet.
    int schemaVersion();
    static int latestSchemaVersion();
    // Creates the schema (with the built-in account) in an empty database or
    // upgrades an older one, all in one transaction; never drops data.
    // Returns the version before the change.
    int ensureSchema();

    // Runs one statement with positional "?" values.
    QSqlQuery run(const QString &operation, const QString &sql, const QVariantList &values = {});
    // Runs one statement and hands each row to EACH (a callable taking the
    // row as a const QSqlQuery &), in the order returned. A row that cannot
    // be fetched throws DbError as a failed statement does.
    template<typename Each>
    void forEachRow(const QString &operation, const QString &sql, const QVariantList &values,
                    Each &&each);
    // Every row mapped through MAP (const QSqlQuery & -> T).
    template<typename Map>
    auto rows(const QString &operation, const QString &sql, const QVariantList &values, Map &&map)
            -> QList<std::invoke_result_t<Map &, const QSqlQuery &>>;
    // The first row mapped through MAP; nullopt when there is none.
    template<typename Map>
    auto firstRow(const QString &operation, const QString &sql, const QVariantList &values,
                  Map &&map) -> std::optional<std::invoke_result_t<Map &, const QSqlQuery &>>;
    // Rows changed by an insert, update or delete.
    int execute(const QString &operation, const QString &sql, const QVariantList &values = {});
    // First column of the first row; a null QVariant when there is no row.
    QVariant scalar(const QString &operation, const QString &sql, const QVariantList &values = {});
    bool exists(const QString &operation, const QString &sql, const QVariantList &values = {});
    // A statement prepared once and run for many rows (imports): prepare()
    // it, then runPrepared() it with each row's values. Throws DbError.
    QSqlQuery prepare(const QString &operation, const QString &sql);
    void runPrepared(const QString &operation, QSqlQuery &query, const QVariantList &values);

    // Runs BODY in one transaction: commit when it returns, roll back when it
    // throws (and rethrow). Nested calls join the outer transaction.
    template<typename Body>
    auto transaction(const QString &operation, Body &&body) -> decltype(body());

    // Runs an INSERT of one row into TABLE and returns the row's COLUMN as
    // the database left it (after defaults and triggers).
    QVariant insertReturning(const QString &operation, const QString &insertSql,
                             const QVariantList &values, const QString &table,
                             const QString &column);

    // Reports a student's cards lost: copies the card rows into card_lost,
    // deletes them from card and clears the student's card_flag.
    void reportCardsLost(const QString &operation, const QString &studentNo);

    QSqlDatabase connection() const;

private:
    // Moves to the next row; false at the end, DbError when the row could not be fetched.
    bool nextRow(const QString &operation, QSqlQuery &query);
    void begin(const QString &operation);
    void commit(const QString &operation);
    void rollback();
    void openConnection();
    void prepareSqlite();
    // *PASSED: a second attempt got in, so the failure may be retried.
    DbError classifyOpenFailure(const QSqlError &error, bool *passed) const;
    DbError classify(const QString &operation, const QSqlError &error);
    bool connectionIsBad() const;
    void reconnect();
    void runScript(const QString &resourcePath);

    DbSettings m_settings;
    QString m_name;
    int m_transactionDepth = 0;
    bool m_needsReconnect = false;
};

template<typename Body>
auto Database::transaction(const QString &operation, Body &&body) -> decltype(body())
{
    begin(operation);
    try {
        if constexpr (std::is_void_v<decltype(body())>) {
            std::forward<Body>(body)();
            commit(operation);
        } else {
            auto result = std::forward<Body>(body)();
            commit(operation);
            return result;
        }
    } catch (...) {
        rollback();
        throw;
    }
}

template<typename Each>
void Database::forEachRow(const QString &operation, const QString &sql, const QVariantList &values,
                          Each &&each)
{
    QSqlQuery q = run(operation, sql, values);
    while (nextRow(operation, q))
        each(std::as_const(q));
}

template<typename Map>
auto Database::rows(const QString &operation, const QString &sql, const QVariantList &values,
                    Map &&map) -> QList<std::invoke_result_t<Map &, const QSqlQuery &>>
{
    QList<std::invoke_result_t<Map &, const QSqlQuery &>> result;
    forEachRow(operation, sql, values, [&](const QSqlQuery &row) { result.append(map(row)); });
    return result;
}

template<typename Map>
auto Database::firstRow(const QString &operation, const QString &sql, const QVariantList &values,
                        Map &&map) -> std::optional<std::invoke_result_t<Map &, const QSqlQuery &>>
{
    QSqlQuery q = run(operation, sql, values);
    if (!nextRow(operation, q))
        return std::nullopt;
    return map(std::as_const(q));
}
