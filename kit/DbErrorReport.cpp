/*
 * Turns a DbError into an error-log line and, for reportDbError, a stop box whose text depends on
 * the error's kind. Uniqueness violations get a fixed wording, and lost connections get a note
 * that the next operation reconnects.
 */
#include "kit/DbErrorReport.h"

#include "foundation/ErrorLog.h"
#include "kit/ShowMsg.h"

#include <QDateTime>

void reportDbError(const DbError &error, QWidget *parent)
{
    QString text = error.message();
    if (error.kind() == DbError::Kind::UniqueViolation)
        text = error.operation() + QStringLiteral("失败：已有同名或同号的记录。");
    else if (error.kind() == DbError::Kind::ConnectionLost)
        text += QStringLiteral("\r\n下次操作时将重新连接。");
    logDbError(error);
    ShowMsg(text, MsgStop, QStringLiteral("提示"), parent);
}

void logDbError(const DbError &error)
{
    WriteErrorLog(QDateTime::currentDateTime(), error.number(), error.reason(), error.operation());
}
