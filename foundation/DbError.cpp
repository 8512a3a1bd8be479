/*
 * Builds the text of a database failure. The constructor renders message() once into m_what, so
 * what() can hand out a C string that lives as long as the error. m_what is declared last, so
 * message() sees the other members already set. number() turns the native code into the number the
 * error log records.
 */
#include "foundation/DbError.h"

DbError::DbError(Kind kind, QString operation, QString reason, QString nativeCode)
    : m_kind(kind)
    , m_operation(std::move(operation))
    , m_reason(std::move(reason))
    , m_nativeCode(std::move(nativeCode))
    , m_what(message().toStdString())
{ }

qint32 DbError::number() const
{
    bool ok = false;
    const qint32 n = m_nativeCode.toInt(&ok);
    // Text that is not an integer, and a code of zero, both give 1; "23505" gives 23505.
    return ok && n != 0 ? n : 1;
}

QString DbError::message() const
{
    if (m_kind == Kind::Busy)
        return m_operation +
                QStringLiteral("失败：数据库正被其他程序使用（已被锁定），请稍后再试；"
                               "本次没有改动任何数据。（%1）")
                        .arg(m_reason);
    return m_operation + QStringLiteral("失败：") + m_reason;
}

QString DbError::startupText() const
{
    switch (m_kind) {
    case Kind::NoServer:
        return QStringLiteral("连接服务器失败！");
    case Kind::LoginRefused:
        return QStringLiteral("sa身份认证失败");
    default:
        return message();
    }
}
