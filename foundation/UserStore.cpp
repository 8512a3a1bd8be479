/*
 * Account operations on the user_t table, each made of one or two statements through the shared
 * Database, with an operation label passed for its error messages. Names are matched exactly as
 * given, and a password is compared as the stored hash text.
 */
#include "foundation/UserStore.h"

#include "foundation/Database.h"

bool UserStore::authenticate(const QString &name, const QString &passwordHash)
{
    // Login succeeds only when one row matches both the name and the hash.
    return m_db.exists(
            QStringLiteral("登录"),
            QStringLiteral("select username from user_t where username=? and password=?"),
            {name, passwordHash});
}

bool UserStore::changePassword(const QString &name, const QString &newHash)
{
    // The changed-row count tells whether the account exists: 0 rows means no such name.
    return m_db.execute(QStringLiteral("修改密码"),
                        QStringLiteral("update user_t set password=? where username=?"),
                        {newHash, name}) > 0;
}

void UserStore::setPassword(const QString &name, const QString &hash)
{
    const QString op = QStringLiteral("设置密码");
    // In one transaction, so the update and the fallback insert either both commit or neither
    // does.
    m_db.transaction(op, [&] {
        if (!changePassword(name, hash))
            m_db.execute(op, QStringLiteral("insert into user_t(username,password) values(?,?)"),
                         {name, hash});
    });
}

bool UserStore::exists(const QString &name)
{
    return m_db.exists(QStringLiteral("查询管理员"),
                       QStringLiteral("select username from user_t where username=?"), {name});
}

void UserStore::add(const QString &name, const QString &hash)
{
    m_db.execute(QStringLiteral("添加管理员"),
                 QStringLiteral("insert into user_t(username,password) values(?,?)"), {name, hash});
}

void UserStore::remove(const QString &name)
{
    m_db.execute(QStringLiteral("删除管理员"),
                 QStringLiteral("delete from user_t where username=?"), {name});
}

QStringList UserStore::names()
{
    // Each row of the loadu view gives its first column as a name.
    return m_db.rows(QStringLiteral("读取管理员"), QStringLiteral("select * from loadu"), {},
                     [](const QSqlQuery &row) { return row.value(0).toString(); });
}
