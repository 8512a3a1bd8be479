#pragma once
#include <QString>
#include <QStringList>

class Database;

// Administrator accounts (user_t). Passwords arrive as hash texts.
class UserStore
{
public:
    explicit UserStore(Database &db)
        : m_db(db)
    { }

    bool authenticate(const QString &name, const QString &passwordHash);
    // Returns false when no account of that name exists.
    bool changePassword(const QString &name, const QString &newHash);
    // Sets the password, creating the account when it is missing.
    void setPassword(const QString &name, const QString &hash);

    bool exists(const QString &name);
    void add(const QString &name, const QString &hash); // throws UniqueViolation on a duplicate
    void remove(const QString &name);
    QStringList names(); // as the account view lists them

private:
    Database &m_db;
};
