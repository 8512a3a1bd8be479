// SPDX-License-Identifier: GPL-3.0-or-later
#include "gate/Journal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

namespace {

// Stored as the journal_meta "format" row by create() and compared by openExisting(); a file whose
// row differs is set aside as not a journal.
const char kFormat[] = "gatebook-gate journal 1";
// Fixed-width fields from year down to second, so two such strings compared as text order like the
// times they hold; lastSwipes and prune rely on this, and the format keeps no milliseconds or time
// zone.
const QString kTimeFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss");

QString timeText(const QDateTime &at)
{
    return at.toString(kTimeFormat);
}

QDateTime timeOf(const QString &text)
{
    return QDateTime::fromString(text, kTimeFormat);
}

QString native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// A prepared statement, finalized when it goes.
class Statement
{
public:
    // If preparing fails, m_rc keeps the error and every later bind and step is skipped, so a
    // chain like bind().bind().step() reports the first failure from step().
    Statement(sqlite3 *db, const char *sql)
        : m_rc(sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr))
    { }
    // Also runs when prepare failed; sqlite3_finalize accepts the null handle left by a failed
    // prepare.
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    bool ok() const { return m_rc == SQLITE_OK; }
    Statement &bind(int index, qint64 value)
    {
        if (ok())
            m_rc = sqlite3_bind_int64(m_stmt, index, value);
        return *this;
    }
    Statement &bind(int index, const QString &value)
    {
        if (ok()) {
            const QByteArray utf8 = value.toUtf8();
            // SQLITE_TRANSIENT makes SQLite copy the bytes at once, which is needed because utf8
            // is destroyed at the end of this block, before step() runs.
            m_rc = sqlite3_bind_text(m_stmt, index, utf8.constData(), int(utf8.size()),
                                     SQLITE_TRANSIENT);
        }
        return *this;
    }
    // SQLITE_ROW, SQLITE_DONE, or an error code.
    int step() { return ok() ? sqlite3_step(m_stmt) : m_rc; }
    // Valid only after step() returned SQLITE_ROW; column indexes count from 0 while bind indexes
    // count from 1.
    qint64 integer(int column) const { return sqlite3_column_int64(m_stmt, column); }
    QString text(int column) const
    {
        // The length comes from the byte count SQLite reports, not from a terminating zero.
        return QString::fromUtf8(
                reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column)),
                sqlite3_column_bytes(m_stmt, column));
    }
    // Lets one prepared statement be stepped again with new values, as the loops in create() and
    // saveCardList() do; clear_bindings sets every parameter back to null so no value carries into
    // the next row.
    void reset()
    {
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }

private:
    sqlite3_stmt *m_stmt = nullptr;
    int m_rc;
};

// Extended result codes keep the primary code in the low byte: SQLITE_CORRUPT_VTAB is 267, and 267
// & 0xff is 11, SQLITE_CORRUPT, so every corruption variant counts as damage.
bool isDamage(int code)
{
    return (code & 0xff) == SQLITE_CORRUPT || (code & 0xff) == SQLITE_NOTADB;
}

// Same masking; openExisting() treats a busy or locked result as another process holding the file.
bool isBusy(int code)
{
    return (code & 0xff) == SQLITE_BUSY || (code & 0xff) == SQLITE_LOCKED;
}

// A rename is durable only once its folder is written.
void syncFolder(const QString &path)
{
    // Opens the directory holding the file and fsyncs it so the entry changed by a rename reaches
    // disk; if the folder cannot be opened nothing happens and no error is raised.
    const int fd = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(),
                          O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

JournalError::JournalError(QString message)
    : m_message(std::move(message))
    , m_what(m_message.toStdString())
{ }

// Static so the constructor can call it before any database is opened.
QStringList Journal::setAside(const QString &path)
{
    const QFileInfo info(path);
    QStringList found;
    for (const QFileInfo &f :
         info.dir().entryInfoList({info.fileName() + QStringLiteral(".damaged-*")}, QDir::Files)) {
        if (!f.fileName().endsWith(QLatin1String("-wal")) &&
            !f.fileName().endsWith(QLatin1String("-shm")))
            found << f.filePath();
    }
    // The suffix written by damaged() is fixed-width digits, so text order is time order and
    // last() is the newest copy.
    found.sort();
    return found;
}

Journal::Journal(const QString &path)
    : m_path(QFileInfo(path).absoluteFilePath())
{
    // A journal is created only when the file is missing and no damaged copy lies beside it;
    // otherwise the constructor throws, naming the newest copy.
    if (!QFileInfo::exists(m_path)) {
        const QStringList aside = setAside(m_path);
        if (!aside.isEmpty())
            throw JournalError(
                    QStringLiteral("本地记录文件 %1 不存在，而旁边有另存的损坏记录文件 %2。为免"
                                   "遗漏刷卡记录，服务不会新建空的记录文件：请先核对其中尚未"
                                   "送出的刷卡记录，再把它移出这个文件夹，然后重新启动。")
                            .arg(native(m_path), native(aside.last())));
        create();
    }
    try {
        // damaged() and fail() both throw, so any failed check inside leaves through the catch
        // below.
        openExisting();
    } catch (...) {
        // A constructor that throws runs no destructor: the handle goes here.
        if (m_db)
            sqlite3_close(m_db);
        m_db = nullptr;
        throw;
    }
}

Journal::~Journal()
{
    if (m_db)
        sqlite3_close(m_db);
}

// Always throws; takes the code and message of the last SQLite call on m_db, so it must run before
// anything else uses the handle, and marks the message as damaged when isDamage matches.
void Journal::fail(const QString &operation)
{
    const int code = m_db ? sqlite3_extended_errcode(m_db) : SQLITE_ERROR;
    const QString reason = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString();
    throw JournalError(QStringLiteral("%1本地记录文件 %2 失败：%3%4")
                               .arg(operation, native(m_path), reason,
                                    isDamage(code) ? QStringLiteral("（文件已损坏）") : QString()));
}

void Journal::exec(const char *sql)
{
    // sqlite3_exec allocates error text that is not used; it is freed at once and fail() reads
    // sqlite3_errmsg(m_db) instead.
    char *error = nullptr;
    const int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, &error);
    sqlite3_free(error);
    if (rc != SQLITE_OK)
        fail(QStringLiteral("写入"));
}

void Journal::create()
{
    // Built aside and renamed into place, so that a journal is never found
    // half made.
    const QString building = m_path + QStringLiteral(".new");
    // A leftover from an interrupted build is removed so the new file starts empty.
    QFile::remove(building);
    sqlite3 *db = nullptr;
    const QByteArray name = QFile::encodeName(building);
    // SQLite can hand back a handle even when opening fails, which is why db is closed below in
    // every case.
    int rc = sqlite3_open_v2(name.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                             nullptr);
    // Keeps the low 48 bits of a system random number and prints exactly 12 zero-padded lowercase
    // hex digits; low bits 0xabc give "000000000abc".
    const QString gateId = QStringLiteral("%1").arg(
            QRandomGenerator::system()->generate64() & 0xFFFFFFFFFFFFULL, 12, 16, QLatin1Char('0'));
    // Schema and meta rows go in one transaction, so a failure commits nothing; autoincrement
    // keeps seq from being reused after prune deletes the highest rows, and the partial indexes
    // cover only undelivered rows, which the pending queries ask for.
    const char *schema = "begin;"
                         "create table journal_meta (key text primary key, value text not null);"
                         "create table swipe (seq integer primary key autoincrement,"
                         " student_no integer not null, card_no text not null,"
                         " gate text not null, at text not null,"
                         " delivered integer not null default 0);"
                         "create index swipe_pending on swipe (seq) where delivered = 0;"
                         "create index swipe_by_time on swipe (at);"
                         "create table refusal (seq integer primary key autoincrement,"
                         " at text not null, gate text not null, card_no text not null,"
                         " reason text not null, delivered integer not null default 0);"
                         "create index refusal_pending on refusal (seq) where delivered = 0;"
                         "create table card_copy (card_no text primary key,"
                         " student_no integer not null, name text not null);"
                         "create table lost_copy (card_no text primary key);";
    // Stays empty when only the rename fails, which selects the rename message below.
    QString reason;
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(db, schema, nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) {
        // Scoped to this block so it is finalized before commit and close; sqlite3_close refuses
        // to close a handle with unfinalized statements.
        Statement meta(db, "insert into journal_meta(key,value) values(?,?)");
        const std::pair<QString, QString> rows[] = {
                {QStringLiteral("format"), QString::fromLatin1(kFormat)},
                {QStringLiteral("gate_id"), gateId},
                {QStringLiteral("created"), timeText(QDateTime::currentDateTime())},
                {QStringLiteral("cards_at"), QString()},
        };
        for (const auto &[key, value] : rows) {
            meta.bind(1, key).bind(2, value);
            if (meta.step() != SQLITE_DONE) {
                rc = SQLITE_ERROR;
                break;
            }
            meta.reset();
        }
    }
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(db, "commit", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        reason = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("内存不足");
    // Closed before the rename so the finished file is no longer held; sqlite3_close accepts null.
    sqlite3_close(db);
    if (rc != SQLITE_OK || !QFile::rename(building, m_path)) {
        QFile::remove(building);
        throw JournalError(QStringLiteral("无法建立本地记录文件 %1：%2")
                                   .arg(native(m_path),
                                        reason.isEmpty() ? QStringLiteral("无法改名") : reason));
    }
    syncFolder(m_path);
}

// Always throws. Closes the handle first so the file is not held while renamed; if the rename
// fails the file stays where it is and the next start meets it again.
void Journal::damaged(const QString &why)
{
    if (m_db) {
        sqlite3_close(m_db);
        m_db = nullptr;
    }
    const QString suffix =
            QStringLiteral(".damaged-") + QDateTime::currentDateTime().toString("yyyyMMdd-hhmmss");
    const QString target = m_path + suffix;
    if (!QFile::rename(m_path, target))
        throw JournalError(QStringLiteral("本地记录文件 %1 已损坏（%2），也无法另存。服务停止：请"
                                          "核对该文件，把它移出这个文件夹后重新启动。")
                                   .arg(native(m_path), why));
    // The WAL may hold committed entries not yet copied into the main file, so it moves alongside
    // under the new name; failures here are not reported.
    for (const char *companion : {"-wal", "-shm"}) {
        const QString file = m_path + QLatin1String(companion);
        if (QFileInfo::exists(file))
            QFile::rename(file, target + QLatin1String(companion));
    }
    syncFolder(m_path);
    throw JournalError(QStringLiteral("本地记录文件 %1 已损坏（%2），已另存为 %3。服务停止：请核对"
                                      "其中尚未送出的刷卡记录，再把它移出这个文件夹，然后重新启动"
                                      "（届时新建记录文件）。")
                               .arg(native(m_path), why, native(target)));
}

void Journal::openExisting()
{
    // The header is read with plain file I/O before SQLite sees the file, because SQLite would
    // treat a zero-length file as an empty database rather than reject it.
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        throw JournalError(QStringLiteral("无法读取本地记录文件 %1：%2")
                                   .arg(native(m_path), file.errorString()));
    const QByteArray header = file.read(16);
    file.close();
    // Every SQLite database begins with these 16 bytes, the last a zero byte; an empty read means
    // a zero-length file.
    if (header != QByteArray("SQLite format 3\0", 16))
        damaged(header.isEmpty() ? QStringLiteral("文件是空的") : QStringLiteral("不是数据库文件"));

    const QByteArray name = QFile::encodeName(m_path);
    // Without SQLITE_OPEN_CREATE a file removed since the check above is not recreated empty;
    // FULLMUTEX serializes the handle across threads in addition to m_mutex.
    if (sqlite3_open_v2(name.constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        // Read before close, since closing frees the handle that owns the message.
        const QString reason = QString::fromUtf8(sqlite3_errmsg(m_db));
        sqlite3_close(m_db);
        m_db = nullptr;
        throw JournalError(
                QStringLiteral("无法打开本地记录文件 %1：%2").arg(native(m_path), reason));
    }
    // Turned on so fail() and isDamage() see extended codes.
    sqlite3_extended_result_codes(m_db, 1);
    // A service that was just killed lets go at once; a running one does not.
    sqlite3_busy_timeout(m_db, 3000);
    // Returns on success; otherwise ends in one of three throws: busy or locked means another
    // service, damage sets the file aside, anything else reports an open failure.
    const auto check = [&](int rc) {
        if (rc == SQLITE_OK || rc == SQLITE_ROW || rc == SQLITE_DONE)
            return;
        if (isBusy(rc))
            throw JournalError(QStringLiteral("本地记录文件 %1 正被另一个 gatebook-gate 使用")
                                       .arg(native(m_path)));
        if (isDamage(rc))
            damaged(QString::fromUtf8(sqlite3_errmsg(m_db)));
        fail(QStringLiteral("打开"));
    };
    // One service holds the file for its whole run; no shared memory file.
    check(sqlite3_exec(m_db, "pragma locking_mode=exclusive", nullptr, nullptr, nullptr));
    check(sqlite3_exec(m_db, "pragma journal_mode=wal", nullptr, nullptr, nullptr));
    // With WAL, full sync flushes the log at every commit, so each add call returns only after its
    // row is on disk.
    check(sqlite3_exec(m_db, "pragma synchronous=full", nullptr, nullptr, nullptr));
    {
        // quick_check yields one row reading "ok" for a sound file and rows describing problems
        // otherwise; the first row becomes the reason.
        Statement integrity(m_db, "pragma quick_check");
        const int rc = integrity.step();
        check(rc);
        if (rc != SQLITE_ROW || integrity.text(0) != QLatin1String("ok"))
            damaged(rc == SQLITE_ROW ? integrity.text(0) : QStringLiteral("无法检查"));
    }
    {
        // A file without journal_meta fails to prepare and is treated as not a journal.
        Statement meta(m_db, "select key,value from journal_meta");
        if (!meta.ok())
            damaged(QStringLiteral("不是门禁的记录文件"));
        QHash<QString, QString> values;
        int rc;
        while ((rc = meta.step()) == SQLITE_ROW)
            values.insert(meta.text(0), meta.text(1));
        check(rc);
        // Needs both the format marker and a non-empty gate id, the prefix of every eventId and
        // refusalId.
        if (values.value(QStringLiteral("format")) != QLatin1String(kFormat) ||
            values.value(QStringLiteral("gate_id")).isEmpty())
            damaged(QStringLiteral("不是门禁的记录文件"));
        m_gateId = values.value(QStringLiteral("gate_id"));
    }
    // Each table must exist and be readable; the counts are not used.
    for (const char *table : {"swipe", "refusal", "card_copy", "lost_copy"}) {
        Statement probe(m_db, (QByteArray("select count(*) from ") + table).constData());
        if (!probe.ok() || probe.step() != SQLITE_ROW)
            damaged(QStringLiteral("缺少表 %1").arg(QLatin1String(table)));
    }
    // Takes the write lock now, so that a second service stops at once.
    Statement opened(m_db, "insert or replace into journal_meta(key,value) values('opened',?)");
    // Exclusive locking keeps the write lock from this first write until close, so a second
    // process gets busy here after the 3000 ms timeout and stops with the in-use error.
    check(opened.bind(1, timeText(QDateTime::currentDateTime())).step());
}

QString Journal::eventId(qint64 seq) const
{
    // With gate id "0123456789ab" and seq 42 this gives "0123456789ab-42" while refusalId gives
    // "0123456789ab-r42", so swipe and refusal ids never coincide.
    return m_gateId + QLatin1Char('-') + QString::number(seq);
}

QString Journal::refusalId(qint64 seq) const
{
    return m_gateId + QStringLiteral("-r") + QString::number(seq);
}

qint64 Journal::addSwipe(int studentNo, const QString &cardNo, const QString &gate,
                         const QDateTime &at)
{
    // The mutex also covers last_insert_rowid, so the seq returned belongs to this insert even
    // when threads add at once.
    std::lock_guard<std::mutex> lock(m_mutex);
    Statement insert(m_db, "insert into swipe(student_no,card_no,gate,at) values(?,?,?,?)");
    if (insert.bind(1, studentNo).bind(2, cardNo).bind(3, gate).bind(4, timeText(at)).step() !=
        SQLITE_DONE)
        fail(QStringLiteral("写入"));
    return sqlite3_last_insert_rowid(m_db);
}

qint64 Journal::addRefusal(const QDateTime &at, const QString &gate, const QString &cardNo,
                           const QString &reason)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Statement insert(m_db, "insert into refusal(at,gate,card_no,reason) values(?,?,?,?)");
    if (insert.bind(1, timeText(at)).bind(2, gate).bind(3, cardNo).bind(4, reason).step() !=
        SQLITE_DONE)
        fail(QStringLiteral("写入"));
    return sqlite3_last_insert_rowid(m_db);
}

QList<JournalSwipe> Journal::pendingSwipes(int limit)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Statement q(m_db,
                "select seq,student_no,card_no,gate,at from swipe where delivered=0 "
                "order by seq limit ?");
    // A negative limit means no limit in SQLite.
    q.bind(1, limit);
    QList<JournalSwipe> rows;
    int rc;
    while ((rc = q.step()) == SQLITE_ROW)
        rows << JournalSwipe{q.integer(0), int(q.integer(1)), q.text(2), q.text(3),
                             timeOf(q.text(4))};
    if (rc != SQLITE_DONE)
        fail(QStringLiteral("读取"));
    return rows;
}

QList<JournalRefusal> Journal::pendingRefusals(int limit)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Statement q(m_db,
                "select seq,at,gate,card_no,reason from refusal where delivered=0 "
                "order by seq limit ?");
    q.bind(1, limit);
    QList<JournalRefusal> rows;
    int rc;
    while ((rc = q.step()) == SQLITE_ROW)
        rows << JournalRefusal{q.integer(0), timeOf(q.text(1)), q.text(2), q.text(3), q.text(4)};
    if (rc != SQLITE_DONE)
        fail(QStringLiteral("读取"));
    return rows;
}

void Journal::markSwipesDelivered(qint64 seq)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Marks every undelivered row with seq up to and including the argument; repeating a call with
    // the same seq changes nothing.
    Statement q(m_db, "update swipe set delivered=1 where delivered=0 and seq<=?");
    if (q.bind(1, seq).step() != SQLITE_DONE)
        fail(QStringLiteral("写入"));
}

void Journal::markRefusalsDelivered(qint64 seq)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Statement q(m_db, "update refusal set delivered=1 where delivered=0 and seq<=?");
    if (q.bind(1, seq).step() != SQLITE_DONE)
        fail(QStringLiteral("写入"));
}

qint64 Journal::backlog()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Refusals are not counted.
    Statement q(m_db, "select count(*) from swipe where delivered=0");
    if (q.step() != SQLITE_ROW)
        fail(QStringLiteral("读取"));
    return q.integer(0);
}

void Journal::saveCardList(const CardList &cards, const QDateTime &at)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The whole copy and its time are replaced in one transaction, so after a failure the previous
    // copy and time remain.
    exec("begin");
    try {
        exec("delete from card_copy");
        exec("delete from lost_copy");
        Statement valid(m_db, "insert into card_copy(card_no,student_no,name) values(?,?,?)");
        for (auto it = cards.valid.begin(); it != cards.valid.end(); ++it) {
            if (valid.bind(1, it.key()).bind(2, it->studentNo).bind(3, it->name).step() !=
                SQLITE_DONE)
                fail(QStringLiteral("写入"));
            valid.reset();
        }
        // "or ignore" drops a card number listed twice instead of failing the transaction.
        Statement lost(m_db, "insert or ignore into lost_copy(card_no) values(?)");
        for (const QString &card : cards.lost) {
            if (lost.bind(1, card).step() != SQLITE_DONE)
                fail(QStringLiteral("写入"));
            lost.reset();
        }
        Statement stamp(m_db, "update journal_meta set value=? where key='cards_at'");
        if (stamp.bind(1, timeText(at)).step() != SQLITE_DONE)
            fail(QStringLiteral("写入"));
        exec("commit");
    } catch (...) {
        // The rollback result is ignored; the original exception is rethrown.
        sqlite3_exec(m_db, "rollback", nullptr, nullptr, nullptr);
        throw;
    }
}

CardList Journal::cardList()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    CardList cards;
    Statement valid(m_db, "select card_no,student_no,name from card_copy");
    int rc;
    while ((rc = valid.step()) == SQLITE_ROW)
        cards.valid.insert(valid.text(0), CardHolder{int(valid.integer(1)), valid.text(2)});
    if (rc != SQLITE_DONE)
        fail(QStringLiteral("读取"));
    Statement lost(m_db, "select card_no from lost_copy");
    while ((rc = lost.step()) == SQLITE_ROW)
        cards.lost.insert(lost.text(0));
    if (rc != SQLITE_DONE)
        fail(QStringLiteral("读取"));
    return cards;
}

QDateTime Journal::cardListTime()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Statement q(m_db, "select value from journal_meta where key='cards_at'");
    // No row gives an invalid QDateTime; so does a stored value that does not parse.
    if (q.step() != SQLITE_ROW)
        return {};
    return timeOf(q.text(0));
}

QHash<QString, QDateTime> Journal::lastSwipes(const QDateTime &since)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // at>=? and max(at) compare kTimeFormat text, which orders like time: card A swiped at
    // 08:00:00 and 12:30:00 with since 07:00:00 maps to 12:30:00.
    Statement q(m_db, "select card_no,max(at) from swipe where at>=? group by card_no");
    q.bind(1, timeText(since));
    QHash<QString, QDateTime> last;
    int rc;
    while ((rc = q.step()) == SQLITE_ROW)
        last.insert(q.text(0), timeOf(q.text(1)));
    if (rc != SQLITE_DONE)
        fail(QStringLiteral("读取"));
    return last;
}

void Journal::prune(const QDateTime &before)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Undelivered entries stay however old they are; only rows already marked delivered are
    // deleted.
    for (const char *sql : {"delete from swipe where delivered=1 and at<?",
                            "delete from refusal where delivered=1 and at<?"}) {
        Statement q(m_db, sql);
        if (q.bind(1, timeText(before)).step() != SQLITE_DONE)
            fail(QStringLiteral("清理"));
    }
}
