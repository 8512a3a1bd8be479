/*
 * Takes the two program-folder lock files in turn, the office lock first and then the gate lock,
 * and turns any failure into a DbError naming either the holding program or the folder. Each lock
 * lives in a unique_ptr member. If the gate lock fails after the office lock was taken, the office
 * lock is released again as the constructor unwinds.
 */
#include "foundation/ProgramLocks.h"

#include "foundation/DbError.h"

#include <QDir>
#include <QLockFile>

namespace {

std::unique_ptr<QLockFile> takeLock(const QString &programFolder, const QString &name,
                                    const QString &program, const QString &operation)
{
    auto lock = std::make_unique<QLockFile>(QDir(programFolder).filePath(name));
    // tryLock(0) does not wait, so a folder that is in use fails at once instead of blocking.
    if (lock->tryLock(0))
        return lock;
    const QString folder = QDir::toNativeSeparators(QDir(programFolder).absolutePath());
    // LockFailedError means another process holds the lock; any other error means the lock file
    // could not be made.
    if (lock->error() == QLockFile::LockFailedError) {
        qint64 pid = 0;
        QString host, app;
        // Only the pid goes into the message; the host and application are read but not shown.
        lock->getLockInfo(&pid, &host, &app);
        throw DbError(DbError::Kind::Statement, operation,
                      QStringLiteral("%1 正在使用程序目录 %2（进程 %3，锁文件 %4）。请先退出它，"
                                     "再重新执行；本次没有改动任何数据。")
                              .arg(program, folder)
                              .arg(pid)
                              .arg(name));
    }
    throw DbError(DbError::Kind::Statement, operation,
                  QStringLiteral("无法在程序目录 %1 建立锁文件 %2（请检查该目录的写入权限）；"
                                 "本次没有改动任何数据。")
                          .arg(folder, name));
}

} // namespace

ProgramFolderHold::ProgramFolderHold(const QString &programFolder, const QString &operation)
    : m_office(takeLock(programFolder, kOfficeLockName, QStringLiteral("管理程序 gatebook"),
                        operation))
    , m_gate(takeLock(programFolder, kGateLockName, QStringLiteral("闸机服务 gatebook-gate"),
                      operation))
{ }

ProgramFolderHold::~ProgramFolderHold() = default;
