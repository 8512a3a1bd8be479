#pragma once
#include <QString>

#include <exception>
#include <string>

// A failed database operation. Stores throw it; windows hand it to
// reportDbError (one message, one log line) and stay usable.
class DbError : public std::exception
{
public:
    enum class Kind {
        Statement, // the statement failed; reason() says why
        UniqueViolation, // a row with the same unique value exists
        ConnectionLost, // the server went away; the next operation reconnects
        Busy, // another program holds the database locked; nothing was changed
        NoServer, // no server answers at the configured address
        LoginRefused, // the server refused the login
        NoDatabase, // the server answers but the database does not exist
        NoAccess, // the database exists but the login may not connect to it
        ServerUnavailable, // starting up, shutting down, or at its connection limit
        DamagedFile, // the embedded database file cannot be read as a database
        ForeignDatabase, // a database that holds tables but not ours
        SchemaTooNew, // written by a newer version of the program
    };

    DbError(Kind kind, QString operation, QString reason, QString nativeCode = {});

    Kind kind() const { return m_kind; }
    const QString &operation() const { return m_operation; }
    const QString &reason() const { return m_reason; }
    const QString &nativeCode() const { return m_nativeCode; }
    // The number written to the error log: the database's own numeric code
    // when it has one, otherwise 1 (the log skips 0).
    qint32 number() const;
    // "<operation>失败：<reason>"
    QString message() const;
    // What start-up tells the operator: the two connection failures in the
    // program's own words, otherwise message().
    QString startupText() const;
    const char *what() const noexcept override { return m_what.c_str(); }

private:
    Kind m_kind;
    QString m_operation;
    QString m_reason;
    QString m_nativeCode;
    std::string m_what;
};
