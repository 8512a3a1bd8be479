/*
 * Backs up and restores the Gatebook database and keeps the rolling daily copies. A SQLite backup
 * is SQLite's online backup into a temporary .part file beside the target, which is renamed only
 * once it is complete; PostgreSQL is handed to PgTools. A SQLite restore copies the chosen file
 * into a staging file beside the database in use, checks it and upgrades it there, waits out other
 * writers, and then swaps it in. The replaced file is kept under a dated name. dailyBackup makes
 * at most one copy per calendar day and deletes the oldest copies beyond the given count.
 */
#include "foundation/Backup.h"

#include "foundation/Database.h"
#include "foundation/DbError.h"
#include "foundation/ErrorLog.h"
#include "foundation/PgTools.h"
#include "foundation/ProgramLocks.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryFile>

#include <sqlite3.h>
#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Each DbError carries one of these, so messages and logs say which operation failed.
const QString kBackupOp = QStringLiteral("备份数据库");
const QString kRestoreOp = QStringLiteral("恢复数据库");
// Beside a database file: its rollback journal, or its write-ahead log.
const char *const kSidecars[] = {"-journal", "-wal", "-shm"};

QString shown(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// A connection of its own to one SQLite file, closed when it goes.
class SqliteFile
{
public:
    SqliteFile(const QString &path, int flags, const QString &operation)
    {
        // On failure SQLite may still return a handle. The error text is read from it before
        // closing, since closing discards the message.
        const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, flags, nullptr);
        if (rc != SQLITE_OK) {
            const QString why = errorText();
            sqlite3_close(m_db);
            m_db = nullptr;
            throw DbError(DbError::Kind::DamagedFile, operation,
                          QStringLiteral("无法打开数据库文件 %1：%2").arg(shown(path), why),
                          QString::number(rc));
        }
        // Extended codes make rc values carry detail; isBusy masks them back to the primary code.
        sqlite3_extended_result_codes(m_db, 1);
    }
    ~SqliteFile() { sqlite3_close_v2(m_db); }
    SqliteFile(const SqliteFile &) = delete;
    SqliteFile &operator=(const SqliteFile &) = delete;

    sqlite3 *get() const { return m_db; }
    QString errorText() const { return QString::fromUtf8(sqlite3_errmsg(m_db)); }

    // Runs SQL (no values) and collects the first column of its rows.
    // Returns the SQLite result code: SQLITE_OK when every row was read.
    int rows(const char *sql, QStringList *out) const
    {
        sqlite3_stmt *statement = nullptr;
        int rc = sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr);
        // rc is reset to SQLITE_OK after each row so the loop keeps stepping. SQLITE_DONE is then
        // reported as SQLITE_OK, and a failed prepare or step returns its own code. Example:
        // integrity_check on a sound file yields out = {"ok"} and SQLITE_OK.
        while (rc == SQLITE_OK && (rc = sqlite3_step(statement)) == SQLITE_ROW) {
            const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, 0));
            *out << QString::fromUtf8(text ? text : "");
            rc = SQLITE_OK;
        }
        sqlite3_finalize(statement);
        return rc == SQLITE_DONE ? SQLITE_OK : rc;
    }

private:
    sqlite3 *m_db = nullptr;
};

bool isBusy(int rc)
{
    // Looks only at the low byte of extended codes. Example: SQLITE_BUSY_SNAPSHOT (517) & 0xff =
    // 5, which is SQLITE_BUSY.
    return (rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED;
}

// Busy handler of the copy's read: looks again every millisecond until the
// deadline. A program that commits without pause holds the file during
// nearly all of its time; SQLite's own backoff (up to 100 ms between looks)
// keeps missing the moments between two of its commits.
int waitForAGap(void *deadline, int)
{
    // Returning 0 makes SQLite give up and report SQLITE_BUSY; returning 1 makes it try again.
    if (static_cast<const QDeadlineTimer *>(deadline)->hasExpired())
        return 0;
    sqlite3_sleep(1);
    return 1;
}

// Copies the embedded database with SQLite's online backup on connections
// of its own. The copy is one step, so one read of the source: the database
// as one moment left it, whatever the other programs write meanwhile.
void copySqlite(const DbSettings &settings, const QString &target)
{
    // Checked first so that a missing file gives "no data to back up" rather than an open error,
    // because the source is opened without SQLITE_OPEN_CREATE.
    if (!QFileInfo(settings.sqlitePath).isFile())
        throw DbError(DbError::Kind::Statement, kBackupOp,
                      QStringLiteral("没有数据库文件 %1，没有可备份的数据。")
                              .arg(shown(settings.sqlitePath)));
    const SqliteFile source(settings.sqlitePath, SQLITE_OPEN_READWRITE, kBackupOp);
    // Writers of other programs hold the file only for their commit.
    QDeadlineTimer deadline(settings.busyTimeoutMs);
    // The deadline starts here, so busyTimeoutMs limits all waiting during the copy in total, not
    // each look.
    sqlite3_busy_handler(source.get(), &waitForAGap, &deadline);
    // The target is the empty .part file already created by backupDatabase; SQLITE_OPEN_CREATE
    // lets SQLite open it as a new database.
    const SqliteFile copy(target, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, kBackupOp);
    sqlite3_backup *backup = sqlite3_backup_init(copy.get(), "main", source.get(), "main");
    if (!backup)
        throw DbError(DbError::Kind::Statement, kBackupOp, copy.errorText());
    // Passing -1 copies every page in one step, which is what keeps the copy to a single read of
    // the source.
    const int rc = sqlite3_backup_step(backup, -1);
    // Finish runs before rc is examined, so the backup object is freed on every path, including
    // the throwing ones.
    sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE) {
        const QString why = QString::fromUtf8(sqlite3_errstr(rc));
        if (isBusy(rc))
            throw DbError(DbError::Kind::Busy, kBackupOp, why, QString::number(rc));
        throw DbError(
                DbError::Kind::Statement, kBackupOp,
                QStringLiteral("读取数据库文件 %1 失败：%2").arg(shown(settings.sqlitePath), why),
                QString::number(rc));
    }
    // A copy of a database in WAL mode would be in WAL mode too: a backup is
    // one file, whole without a -wal beside it.
    QStringList mode;
    // Only the result code matters; the returned mode name is ignored.
    const int modeRc = copy.rows("PRAGMA journal_mode=DELETE", &mode);
    if (modeRc != SQLITE_OK)
        throw DbError(DbError::Kind::Statement, kBackupOp,
                      QStringLiteral("写入备份 %1 失败：%2").arg(shown(target), copy.errorText()),
                      QString::number(modeRc));
}

// A free name FOLDER/STEM<EXT>, else STEM-2<EXT>, STEM-3<EXT>...
QString freeName(const QDir &folder, const QString &stem, const QString &ext)
{
    QString name = stem + ext;
    // exists() follows links, so the isSymLink test also counts a dangling link as taken. Example:
    // with a.db and a-2.db present, the result is a-3.db.
    for (int n = 2;
         QFileInfo(folder.filePath(name)).exists() || QFileInfo(folder.filePath(name)).isSymLink();
         ++n)
        name = stem + QLatin1Char('-') + QString::number(n) + ext;
    return folder.filePath(name);
}

QString stamp(const QDateTime &now)
{
    // Fixed-width digits, so names built from stamps compare as text in time order, which
    // dailyBackup's pruning relies on.
    return now.toString(QStringLiteral("yyyyMMdd-HHmmss"));
}

// Copies FILE into STAGING, an open new file.
void copyInto(const QString &file, QTemporaryFile &staging)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        throw DbError(DbError::Kind::Statement, kRestoreOp,
                      QStringLiteral("无法读取 %1：%2").arg(shown(file), in.errorString()));
    while (!in.atEnd()) {
        // Reads in 1 MiB chunks. An empty chunk combined with an error tells a read failure apart
        // from a short final chunk.
        const QByteArray chunk = in.read(1 << 20);
        if (chunk.isEmpty() && in.error() != QFileDevice::NoError)
            throw DbError(DbError::Kind::Statement, kRestoreOp,
                          QStringLiteral("无法读取 %1：%2").arg(shown(file), in.errorString()));
        if (staging.write(chunk) != chunk.size())
            throw DbError(DbError::Kind::Statement, kRestoreOp,
                          QStringLiteral("无法在 %1 写入临时文件：%2")
                                  .arg(shown(QFileInfo(staging.fileName()).absolutePath()),
                                       staging.errorString()));
    }
    // Flushed and closed so that the checks, which reopen the file by name, see every byte.
    if (!staging.flush())
        throw DbError(DbError::Kind::Statement, kRestoreOp, staging.errorString());
    staging.close();
}

// Checks CANDIDATE, a copy of FILE, as a Gatebook database: readable, whole,
// with its schema table and a version this program knows. Returns the version.
int checkSqliteCandidate(const QString &candidate, const QString &file)
{
    QFile raw(candidate);
    if (!raw.open(QIODevice::ReadOnly))
        throw DbError(DbError::Kind::Statement, kRestoreOp, raw.errorString());
    const QByteArray header = raw.read(16);
    raw.close();
    // An empty file counts as foreign rather than damaged, so it gets its own message.
    if (header.isEmpty())
        throw DbError(DbError::Kind::ForeignDatabase, kRestoreOp,
                      QStringLiteral("%1 是空文件，不是 Gatebook 数据库的备份。").arg(shown(file)));
    // The 16-byte SQLite magic header: a file that is not a database is rejected before SQLite
    // ever opens it.
    if (header != QByteArray("SQLite format 3\0", 16))
        throw DbError(DbError::Kind::DamagedFile, kRestoreOp,
                      QStringLiteral("%1 不是 SQLite 数据库文件，或已损坏。").arg(shown(file)));

    // Only the staging copy is opened; the file the user chose is only ever read by copyInto.
    const SqliteFile db(candidate, SQLITE_OPEN_READWRITE, kRestoreOp);
    QStringList problems;
    // integrity_check(5) reports at most five problems; a whole file yields the single row "ok".
    const int rc = db.rows("PRAGMA integrity_check(5)", &problems);
    if (rc != SQLITE_OK)
        throw DbError(DbError::Kind::DamagedFile, kRestoreOp,
                      QStringLiteral("%1 已损坏，无法读取：%2").arg(shown(file), db.errorText()),
                      QString::number(rc));
    if (problems != QStringList{QStringLiteral("ok")})
        throw DbError(DbError::Kind::DamagedFile, kRestoreOp,
                      QStringLiteral("%1 已损坏（完整性检查：%2）。")
                              .arg(shown(file), problems.join(QStringLiteral("；"))));
    QStringList schemaTable, versions;
    // The result codes of these two queries are not checked. An empty list falls into the same
    // throws as a missing table or version.
    db.rows("select name from sqlite_master where type='table' and name='gatebook_schema'",
            &schemaTable);
    if (schemaTable.isEmpty())
        throw DbError(DbError::Kind::ForeignDatabase, kRestoreOp,
                      QStringLiteral("%1 不是 Gatebook 数据库（里面没有 gatebook_schema 表）。")
                              .arg(shown(file)));
    db.rows("select max(version) from gatebook_schema", &versions);
    // A NULL max(version) reads as an empty string, which toInt turns into 0 and so into the "no
    // version" error.
    const int version = versions.value(0).toInt();
    if (version <= 0)
        throw DbError(DbError::Kind::ForeignDatabase, kRestoreOp,
                      QStringLiteral("%1 里没有数据库版本号，不是完整的 Gatebook 数据库。")
                              .arg(shown(file)));
    if (version > Database::latestSchemaVersion())
        throw DbError(DbError::Kind::SchemaTooNew, kRestoreOp,
                      QStringLiteral("%1 是较新的程序写的（数据库版本 %2，本程序只认到 %3）；"
                                     "请先升级程序再恢复。")
                              .arg(shown(file))
                              .arg(version)
                              .arg(Database::latestSchemaVersion()));
    return version;
}

// Upgrades the checked copy in place; returns its version afterwards.
int upgradeSqliteCandidate(const DbSettings &settings, const QString &candidate,
                           const QString &file)
{
    // A copy of the settings with only the path changed, so the upgrade runs on the staging file
    // with the same options as the real database.
    DbSettings s = settings;
    s.sqlitePath = candidate;
    try {
        Database db(s);
        db.open();
        db.ensureSchema();
        return db.schemaVersion();
    } catch (const DbError &e) {
        // Rethrown with the restore operation and the file name, keeping the original kind and
        // native code for the log.
        throw DbError(e.kind(), kRestoreOp,
                      QStringLiteral("升级 %1 的数据库结构失败：%2").arg(shown(file), e.reason()),
                      e.nativeCode());
    }
}

// Makes sure that no other program is inside a transaction on the database
// in use (a damaged file is replaced all the same).
void settleLiveFile(const DbSettings &settings)
{
    const QString live = settings.sqlitePath;
    const QFileInfo info(live);
    // With no database in use yet, there is nobody to wait for.
    if (!info.exists())
        return;
    if (!info.isFile())
        throw DbError(DbError::Kind::Statement, kRestoreOp,
                      QStringLiteral("%1 不是普通文件；请检查后再恢复。").arg(shown(live)));
    const SqliteFile db(live, SQLITE_OPEN_READWRITE, kRestoreOp);
    sqlite3_busy_timeout(db.get(), settings.busyTimeoutMs);
    QStringList ignored;
    // BEGIN EXCLUSIVE waits up to busyTimeoutMs for other programs to leave their transactions. A
    // busy timeout aborts the restore. Any other failure, such as a damaged live file, falls
    // through so that file still gets replaced.
    const int rc = db.rows("BEGIN EXCLUSIVE", &ignored);
    if (isBusy(rc))
        throw DbError(DbError::Kind::Busy, kRestoreOp,
                      QStringLiteral("数据库文件 %1：%2").arg(shown(live), db.errorText()),
                      QString::number(rc));
    // The lock is released at once; this step only waits for other writers to finish.
    if (rc == SQLITE_OK)
        db.rows("COMMIT", &ignored);
}

bool moveWithSidecars(const QString &from, const QString &to)
{
    // The main file moves first. A sidecar that fails to move undoes the sidecars moved before it
    // (those earlier in kSidecars) and then the main file, so both names end up as they were.
    // Absent sidecars are skipped, and renaming back an absent one simply fails.
    if (!QFile::rename(from, to))
        return false;
    for (const char *suffix : kSidecars) {
        const QString side = from + QLatin1String(suffix);
        if (QFileInfo::exists(side) && !QFile::rename(side, to + QLatin1String(suffix))) {
            for (const char *back : kSidecars) {
                // Pointer comparison works because both loops walk the same kSidecars array.
                if (back == suffix)
                    break;
                QFile::rename(to + QLatin1String(back), from + QLatin1String(back));
            }
            QFile::rename(to, from);
            return false;
        }
    }
    return true;
}

// The restored file gets the owner and modes of the one it replaces (of the
// folder, when there was none), so that the office's user can still write
// it after an administrator restored as root.
void matchAccess(const QString &file, const QString &live)
{
    const bool replacing = QFileInfo::exists(live);
    // Without a file to replace, the new file gets owner read-write and read-only for group and
    // others.
    QFile::setPermissions(file,
                          replacing ? QFile::permissions(live)
                                    : QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ReadGroup | QFileDevice::ReadOther);
#ifdef Q_OS_UNIX
    const QString like = replacing ? live : QFileInfo(live).absolutePath();
    struct stat owner;
    // The chown result is deliberately ignored.
    if (::stat(QFile::encodeName(like).constData(), &owner) == 0 &&
        ::chown(QFile::encodeName(file).constData(), owner.st_uid, owner.st_gid) != 0) {
        // Only root may give a file away; anyone else wrote a file of their own.
    }
#endif
}

// Puts STAGING in the place of the database in use, which is kept beside it
// as gatebook-before-restore-<time>.db. Returns the kept path.
QString swapSqlite(const QString &live, QTemporaryFile &staging, const QDateTime &now)
{
    matchAccess(staging.fileName(), live);
    QString kept;
    if (QFileInfo::exists(live)) {
        const QFileInfo info(live);
        // Example: a database named gatebook.db is kept as gatebook-before-restore-<stamp>.db,
        // with -2, -3... added if that name is taken.
        kept = freeName(info.absoluteDir(),
                        info.completeBaseName() + QStringLiteral("-before-restore-") + stamp(now),
                        QLatin1Char('.') + info.suffix());
        if (!moveWithSidecars(live, kept))
            throw DbError(DbError::Kind::Statement, kRestoreOp,
                          QStringLiteral("无法把 %1 改名为 %2；没有改动任何数据。")
                                  .arg(shown(live), shown(kept)));
    }
    if (!staging.rename(live)) {
        const QString why = staging.errorString();
        // Puts the old database back before reporting failure, so the live path is never left
        // empty.
        if (!kept.isEmpty())
            moveWithSidecars(kept, live);
        throw DbError(DbError::Kind::Statement, kRestoreOp,
                      QStringLiteral("无法把恢复的数据库放到 %1：%2；原数据库没有改动。")
                              .arg(shown(live), why));
    }
    // Once renamed, the staging file is the live database, so the QTemporaryFile destructor must
    // not delete it.
    staging.setAutoRemove(false);
    return kept;
}

RestoreResult restoreSqlite(const DbSettings &settings, const QString &file, const QDateTime &now)
{
    const QFileInfo live(settings.sqlitePath);
    // Staged in the live database's own folder, so the final swap is a rename within one
    // directory.
    QTemporaryFile staging(
            live.absoluteDir().filePath(QStringLiteral(".gatebook-restore-XXXXXX.db")));
    if (!staging.open())
        throw DbError(DbError::Kind::Statement, kRestoreOp,
                      QStringLiteral("无法在 %1 写入临时文件：%2")
                              .arg(shown(live.absolutePath()), staging.errorString()));
    // Order matters: copy, check, upgrade, wait, swap. Every step before the swap leaves the live
    // file untouched, and any throw lets QTemporaryFile delete the staging copy.
    copyInto(file, staging);
    RestoreResult result;
    // fileVersion is the version as found in the chosen file; version is the version after the
    // upgrade.
    result.fileVersion = checkSqliteCandidate(staging.fileName(), file);
    result.version = upgradeSqliteCandidate(settings, staging.fileName(), file);
    settleLiveFile(settings);
    result.keptAs = swapSqlite(live.absoluteFilePath(), staging, now);
    return result;
}

QDir dailyFolder(const QString &programFolder)
{
    return QDir(QDir(programFolder).filePath(QStringLiteral("backup/daily")));
}

} // namespace

QString defaultBackupPath(const QString &programFolder, DbBackend backend, const QDateTime &now)
{
    const QDir folder(QDir(programFolder).filePath(QStringLiteral("backup")));
    // Backups land in backup/ with .db for SQLite and .dump for PostgreSQL, never overwriting an
    // existing name.
    return freeName(folder, QStringLiteral("gatebook-") + stamp(now),
                    backend == DbBackend::Sqlite ? QStringLiteral(".db") : QStringLiteral(".dump"));
}

QString backupDatabase(const DbSettings &settings, const QString &target)
{
    const QFileInfo info(target);
    const QString path = info.absoluteFilePath();
    // A symbolic link at the target is refused too, even a dangling one.
    if (info.exists() || info.isSymLink())
        throw DbError(DbError::Kind::Statement, kBackupOp,
                      QStringLiteral("%1 已存在；备份不覆盖已有的文件，请换一个文件名。")
                              .arg(shown(path)));
    const QDir folder = info.absoluteDir();
    if (!QDir().mkpath(folder.path()))
        throw DbError(DbError::Kind::Statement, kBackupOp,
                      QStringLiteral("无法建立文件夹 %1；请检查路径和写入权限。")
                              .arg(shown(folder.path())));
    // Written under a temporary name and renamed: a backup is whole or absent.
    QTemporaryFile part(folder.filePath(QStringLiteral(".gatebook-backup-XXXXXX.part")));
    if (!part.open())
        throw DbError(DbError::Kind::Statement, kBackupOp,
                      QStringLiteral("无法在 %1 写入文件：%2")
                              .arg(shown(folder.path()), part.errorString()));
    // Closed so that the writer (SQLite or the dump tool) can open the reserved name itself. If
    // the writer throws, the destructor removes the partial file.
    part.close();
    if (settings.backend == DbBackend::Sqlite)
        copySqlite(settings, part.fileName());
    else
        PgTools::dump(settings, part.fileName());
    if (!part.rename(path))
        throw DbError(DbError::Kind::Statement, kBackupOp,
                      QStringLiteral("无法把备份写成 %1：%2").arg(shown(path), part.errorString()));
    // Keeps the renamed file; without this the destructor would delete the finished backup.
    part.setAutoRemove(false);
    return path;
}

RestoreResult restoreDatabase(const QString &programFolder, const DbSettings &settings,
                              const QString &file, const QDateTime &now)
{
    const QFileInfo info(file);
    if (!info.exists())
        throw DbError(DbError::Kind::Statement, kRestoreOp,
                      QStringLiteral("没有文件 %1。").arg(shown(info.absoluteFilePath())));
    if (!info.isFile())
        throw DbError(DbError::Kind::Statement, kRestoreOp,
                      QStringLiteral("%1 不是文件。").arg(shown(info.absoluteFilePath())));
    // Lives until the restore returns or throws.
    const ProgramFolderHold hold(programFolder, kRestoreOp);
    if (settings.backend == DbBackend::Sqlite)
        return restoreSqlite(settings, info.absoluteFilePath(), now);
    return PgTools::restore(settings, info.absoluteFilePath(), now);
}

DailyBackup dailyBackup(const QString &programFolder, const DbSettings &settings,
                        const QDateTime &now, int keep)
{
    // Matches only names that stamp and freeName produce; group 1 is the date part. Other files in
    // the folder are neither counted nor deleted.
    static const QRegularExpression copyName(
            QStringLiteral("^gatebook-(\\d{8})-\\d{6}(-\\d+)?\\.(db|dump)$"));
    const QDir folder = dailyFolder(programFolder);
    const auto copies = [&] {
        QStringList names;
        for (const QString &name : folder.entryList(QDir::Files, QDir::Name)) {
            if (copyName.match(name).hasMatch())
                names << name;
        }
        return names;
    };
    DailyBackup result;
    const QString today = now.toString(QStringLiteral("yyyyMMdd"));
    bool made = false;
    // A copy already made today, in any extension, means no new one is written.
    for (const QString &name : copies())
        made = made || copyName.match(name).captured(1) == today;
    if (!made) {
        const QString ext = settings.backend == DbBackend::Sqlite ? QStringLiteral(".db")
                                                                  : QStringLiteral(".dump");
        result.written = backupDatabase(
                settings, freeName(folder, QStringLiteral("gatebook-") + stamp(now), ext));
    }
    // The names sort as their times do.
    const QStringList names = copies();
    // Keeps the last keep names of the sorted list. Example: with keep 7 and 9 copies, indexes 0
    // and 1 are removed (0+7<9, 1+7<9) and index 2 stops the loop, since 2+7=9.
    for (qsizetype i = 0; i + keep < names.size(); ++i) {
        const QString path = folder.filePath(names.at(i));
        if (!QFile::remove(path))
            throw DbError(DbError::Kind::Statement, kBackupOp,
                          QStringLiteral("无法删除旧的自动备份 %1；请检查该文件夹的写入权限。")
                                  .arg(shown(path)));
        result.removed << path;
    }
    return result;
}

QString dailyBackupAtStart(const QString &programFolder, const DbSettings &settings,
                           const QDateTime &now)
{
    // Only the embedded database gets a copy at start-up; PostgreSQL returns an empty message.
    if (settings.backend != DbBackend::Sqlite)
        return {};
    try {
        dailyBackup(programFolder, settings, now);
        return {};
    } catch (const DbError &error) {
        // A failure is logged and returned as a message for the user, so start-up goes on; an
        // empty string means there is nothing to report.
        WriteErrorLog(now, error.number(), error.message(), QStringLiteral("每日自动备份"));
        return QStringLiteral("今天的自动备份没有做成：%1\n程序照常运行。请检查程序目录下的 "
                              "backup/daily 文件夹（磁盘空间、写入权限），或用 gatebookctl "
                              "backup 手动备份。")
                .arg(error.reason());
    }
}
