#include "foundation/RWini.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

#include <climits>

namespace {

// Anything bigger is not a hand-edited settings file; read only its start.
constexpr qint64 kMaxIniBytes = 1 << 20;

QStringDecoder::Encoding bomEncoding(const QByteArray &bytes, qsizetype *bomSize)
{
    const std::pair<QByteArray, QStringDecoder::Encoding> boms[] = {
            {QByteArrayLiteral("\xEF\xBB\xBF"), QStringDecoder::Utf8},
            {QByteArrayLiteral("\xFF\xFE"), QStringDecoder::Utf16LE},
            {QByteArrayLiteral("\xFE\xFF"), QStringDecoder::Utf16BE},
    };
    for (const auto &[bom, encoding] : boms) {
        if (bytes.startsWith(bom)) {
            *bomSize = bom.size();
            return encoding;
        }
    }
    *bomSize = 0;
    return QStringDecoder::System;
}

// The file's text, or a null string when it is in no encoding we know.
QString decodeIni(const QByteArray &bytes)
{
    qsizetype bomSize = 0;
    const QStringDecoder::Encoding marked = bomEncoding(bytes, &bomSize);
    if (bomSize > 0) {
        const bool utf16 = marked != QStringDecoder::Utf8;
        if (utf16 && (bytes.size() - bomSize) % 2 != 0)
            return {};
        QStringDecoder decoder(marked, QStringDecoder::Flag::Stateless);
        const QString text = decoder.decode(bytes.mid(bomSize));
        return decoder.hasError() ? QString() : text;
    }
    // A NUL is no part of a text file: UTF-16 without its mark, or binary.
    if (bytes.contains('\0'))
        return {};
    // Files written here are UTF-8; files edited on a Chinese workstation may
    // be in the GBK code page.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text.isNull() ? QString(QLatin1String("")) : text;
    QStringDecoder gbk("GBK", QStringDecoder::Flag::Stateless);
    if (!gbk.isValid())
        return {};
    text = gbk.decode(bytes);
    return gbk.hasError() ? QString() : text;
}

// The file's lines; an empty list with *ERROR set when the file exists but
// cannot be read or decoded.
QStringList readLines(const QString &path, QString *error = nullptr)
{
    QFile file(path);
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return {};
    }
    // read(n) reserves n bytes first: ask for no more than the file holds.
    QByteArray bytes = file.read(qMin<qint64>(file.size() + 1, kMaxIniBytes + 1));
    if (file.error() != QFileDevice::NoError) {
        if (error)
            *error = file.errorString();
        return {};
    }
    // Keys past the limit would be ignored without a word: such a file is
    // no settings file to go by.
    if (bytes.size() > kMaxIniBytes) {
        if (error)
            *error = QStringLiteral("文件超过 1 MB，不是配置文件");
        return {};
    }
    QString text = decodeIni(bytes);
    // A NUL is no part of a text file, after a byte-order mark too (else the
    // file reads, and the same text saved without the mark does not).
    if (text.contains(QChar(u'\0')))
        text = QString();
    if (text.isNull()) {
        if (error)
            *error = QStringLiteral("文件的编码无法识别（请存为 UTF-8 或 GBK 文本）");
        return {};
    }
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text.split(QLatin1Char('\n'));
}

// Section name of a "[name]" line, or a null string for other lines.
QString sectionOf(const QString &line)
{
    const QString t = line.trimmed();
    if (!t.startsWith(QLatin1Char('[')))
        return {};
    const int close = t.indexOf(QLatin1Char(']'));
    if (close < 0)
        return {};
    return t.mid(1, close - 1).trimmed();
}

bool keyOf(const QString &line, QString *key, QString *value)
{
    const int eq = line.indexOf(QLatin1Char('='));
    if (eq <= 0)
        return false;
    *key = line.left(eq).trimmed();
    if (key->isEmpty() || key->startsWith(QLatin1Char(';')))
        return false;
    QString v = line.mid(eq + 1).trimmed();
    if (v.size() >= 2 &&
        ((v.startsWith(QLatin1Char('"')) && v.endsWith(QLatin1Char('"'))) ||
         (v.startsWith(QLatin1Char('\'')) && v.endsWith(QLatin1Char('\'')))))
        v = v.mid(1, v.size() - 2);
    *value = v;
    return true;
}

} // namespace

RWini::RWini(const QString &programFolder)
{
    const QString wanted = QDir(programFolder).filePath(QStringLiteral("Config.ini"));
    if (!QFileInfo::exists(resolveCaseInsensitive(wanted))) {
        QFile file(wanted);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            file.close();
    }
}

void RWini::SpecifyIni(const QString &path)
{
    m_path = path.trimmed();
}

bool RWini::NoIniFile() const
{
    return m_path.isEmpty();
}

QString RWini::resolveCaseInsensitive(const QString &path)
{
    const QFileInfo info(path);
    if (info.exists())
        return path;
    const QDir dir = info.dir();
    const QStringList entries = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &entry : entries) {
        if (entry.compare(info.fileName(), Qt::CaseInsensitive) == 0)
            return dir.filePath(entry);
    }
    return path;
}

QString RWini::readProblem() const
{
    if (NoIniFile())
        return {};
    const QString path = resolveCaseInsensitive(m_path);
    const QFileInfo info(path);
    if (!info.exists()) {
        // A name that exists only as a dangling link is no missing file.
        return info.isSymLink() ? QStringLiteral("链接指向的文件不存在") : QString();
    }
    if (!info.isFile())
        return QStringLiteral("不是普通文件");
    QString error;
    readLines(path, &error);
    return error;
}

QString RWini::lookup(const QString &section, const QString &key) const
{
    const QStringList lines = readLines(resolveCaseInsensitive(m_path));
    bool inSection = false;
    for (const QString &line : lines) {
        const QString name = sectionOf(line);
        if (!name.isNull()) {
            inSection = name.compare(section, Qt::CaseInsensitive) == 0;
            continue;
        }
        QString k, v;
        if (inSection && keyOf(line, &k, &v) && k.compare(key, Qt::CaseInsensitive) == 0)
            return v.isNull() ? QString(QLatin1String("")) : v;
    }
    return {};
}

QString RWini::ReadString(const QString &section, const QString &key, int size) const
{
    if (NoIniFile() || size <= 1)
        return QString(QLatin1String(""));
    const QString value = lookup(section, key);
    if (value.isNull())
        return QString(QLatin1String(""));
    return value.left(size - 1);
}

int RWini::ReadInt(const QString &section, const QString &key) const
{
    if (NoIniFile())
        return -1;
    const QString value = lookup(section, key);
    if (value.isNull())
        return -1;
    // Leading decimal digits give the number; none gives 0.
    qint64 n = 0;
    for (const QChar c : value) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            break;
        n = n * 10 + (c.unicode() - '0');
        if (n > INT_MAX) {
            n = INT_MAX;
            break;
        }
    }
    return static_cast<int>(n);
}

bool RWini::WriteString(const QString &section, const QString &key, const QString &value)
{
    // A file that cannot be read is never replaced by the one key written.
    if (NoIniFile() || !readProblem().isEmpty())
        return false;
    const QString path = resolveCaseInsensitive(m_path);
    QStringList lines = QFileInfo::exists(path) ? readLines(path) : QStringList();
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
        lines.removeLast();

    const QString entry = key + QLatin1Char('=') + value;
    int sectionLine = -1;
    int lastInSection = -1;
    bool written = false;
    for (int i = 0; i < lines.size() && !written; ++i) {
        const QString name = sectionOf(lines[i]);
        if (!name.isNull()) {
            if (sectionLine >= 0)
                break; // the section ended without the key
            if (name.compare(section, Qt::CaseInsensitive) == 0) {
                sectionLine = i;
                lastInSection = i;
            }
            continue;
        }
        if (sectionLine < 0)
            continue;
        QString k, v;
        if (keyOf(lines[i], &k, &v) && k.compare(key, Qt::CaseInsensitive) == 0) {
            lines[i] = entry;
            written = true;
        } else if (!lines[i].trimmed().isEmpty()) {
            lastInSection = i;
        }
    }
    if (!written) {
        if (sectionLine < 0) {
            lines << QLatin1Char('[') + section + QLatin1Char(']') << entry;
        } else {
            lines.insert(lastInSection + 1, entry);
        }
    }

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write((lines.join(QLatin1String("\r\n")) + QLatin1String("\r\n")).toUtf8());
    return file.commit();
}
