/*
 * Replaces one file in a folder as a whole: the bytes go into a new hidden file beside the target,
 * which is then renamed over it. On Unix every step goes through a descriptor of the folder opened
 * without following links, so the check of the target and the rename act on the same folder.
 * Elsewhere, QFileInfo checks by path and QSaveFile do the work. Fd closes its descriptor when it
 * leaves scope, and refuse fills the optional error text on each failing return.
 */
#include "foundation/SafeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <QSaveFile>
#endif

namespace SafeFile {

namespace {

bool refuse(QString *error, const QString &why)
{
    if (error)
        *error = why;
    return false;
}

bool isPlainName(const QString &name)
{
    // Rejects anything that could reach outside FOLDER: separators of either system, the two dot
    // names, and a NUL that would cut the name short at the system call.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
            !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) &&
            !name.contains(QChar(0));
}

#ifdef Q_OS_UNIX
QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

class Fd
{
public:
    explicit Fd(int fd)
        : m_fd(fd)
    { }
    ~Fd()
    {
        // A value of -1 means close() already ran, so the descriptor is not closed twice.
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return m_fd; }
    bool close()
    {
        const int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0;
    }

private:
    int m_fd;
};

bool writeAll(int fd, const QByteArray &bytes)
{
    const char *at = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, at, size_t(left));
        // A write cut short by a signal is retried, and a partial write moves on to the rest; for
        // example, 10 of 30 bytes written leaves 20 for the next pass.
        if (n < 0 && errno == EINTR)
            continue;
        // A return of 0 counts as failure, so the loop cannot spin forever.
        if (n <= 0)
            return false;
        at += n;
        left -= n;
    }
    return true;
}
#endif

} // namespace

bool writeInFolder(const QString &folder, const QString &name, const QByteArray &bytes,
                   QString *error)
{
    if (!isPlainName(name))
        return refuse(error, QStringLiteral("不是文件名：%1").arg(name));
    const QString shown = QDir::toNativeSeparators(QDir(folder).filePath(name));
#ifdef Q_OS_UNIX
    const Fd dir(::open(QFile::encodeName(folder).constData(),
                        O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dir.get() < 0)
        return refuse(error,
                      QStringLiteral("无法使用文件夹 %1：%2")
                              .arg(QDir::toNativeSeparators(folder), systemError()));
    const QByteArray target = QFile::encodeName(name);
    struct stat st;
    // AT_SYMLINK_NOFOLLOW examines a link itself rather than its target; ENOENT is accepted and
    // means the file will be new.
    if (::fstatat(dir.get(), target.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISREG(st.st_mode))
            return refuse(error,
                          QStringLiteral("%1 不是普通文件（可能是链接），没有改写它").arg(shown));
    } else if (errno != ENOENT) {
        return refuse(error, QStringLiteral("无法检查 %1：%2").arg(shown, systemError()));
    }

    QByteArray temp;
    int fd = -1;
    // The temporary name is ".~", up to 200 bytes of the name, and a random base-36 number. O_EXCL
    // never reuses an existing file, and only EEXIST leads to another try, up to 16 tries in all.
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temp = ".~" + target.left(200) + '.' +
                QByteArray::number(QRandomGenerator::global()->generate64(), 36);
        fd = ::openat(dir.get(), temp.constData(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        return refuse(error, QStringLiteral("无法写入 %1：%2").arg(shown, systemError()));
    Fd file(fd);
    // fsync runs before the rename, so the contents are on disk before the name points to them.
    const bool written = writeAll(file.get(), bytes) && ::fsync(file.get()) == 0;
    // errno is saved now because close and renameat below can overwrite it.
    const QString writeError = systemError();
    // rename() replaces the entry itself: had a link been put there since the
    // check, the link would go, never what it points to.
    if (!file.close() || !written ||
        ::renameat(dir.get(), temp.constData(), dir.get(), target.constData()) != 0) {
        // If the write failed, the saved error is shown; otherwise the error comes from close or
        // renameat.
        const QString why = written ? systemError() : writeError;
        ::unlinkat(dir.get(), temp.constData(), 0);
        return refuse(error, QStringLiteral("无法写入 %1：%2").arg(shown, why));
    }
    return true;
#else
    const QFileInfo folderInfo(folder);
    const QFileInfo info(QDir(folder).filePath(name));
    if (folderInfo.isSymLink() || !folderInfo.isDir())
        return refuse(error,
                      QStringLiteral("无法使用文件夹 %1").arg(QDir::toNativeSeparators(folder)));
    // isShortcut catches Windows .lnk files, which are refused like links.
    if (info.isSymLink() || info.isShortcut() || (info.exists() && !info.isFile()))
        return refuse(error,
                      QStringLiteral("%1 不是普通文件（可能是链接），没有改写它").arg(shown));
    QSaveFile file(info.filePath());
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return refuse(error, QStringLiteral("无法写入 %1：%2").arg(shown, file.errorString()));
    return true;
#endif
}

} // namespace SafeFile
