// Arbitrary bytes as Config.ini: every setting the program reads keeps its
// shape, and writing one key changes that key alone.
#include "foundation/RWini.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

namespace {

struct Key
{
    const char *section;
    const char *key;
    int size; // 0: read as a number
};

// The keys the program reads, with the sizes it reads them with.
constexpr Key kKeys[] = {
        {"database", "servername", 20},
        {"database", "port", 0},
        {"database", "database", 256},
        {"database", "user", 256},
        {"database", "password", 256},
        {"com", "port", 0},
        {"com", "jh", 0},
        {"com", "device", 256},
        {"contact", "tel", 64},
};
constexpr int kKeyCount = sizeof kKeys / sizeof kKeys[0];

QString read(const RWini &ini, const Key &k)
{
    const QString section = QLatin1String(k.section);
    const QString key = QLatin1String(k.key);
    if (k.size == 0) {
        const int n = ini.ReadInt(section, key);
        if (n < -1)
            std::abort();
        return QString::number(n);
    }
    const QString text = ini.ReadString(section, key, k.size);
    if (text.isNull() || text.size() > k.size - 1)
        std::abort();
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir folder;
    const QString path = QDir(folder.path()).filePath(QStringLiteral("Config.ini"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        file.write(reinterpret_cast<const char *>(data), static_cast<qint64>(size));
    }
    RWini ini(folder.path());
    ini.SpecifyIni(path);

    QString before[kKeyCount];
    for (int i = 0; i < kKeyCount; ++i)
        before[i] = read(ini, kKeys[i]);

    // Writing one key: it must read back, and the rest of the file must say
    // what it said. A file that cannot be read is refused and left alone.
    const int written = size ? data[0] % kKeyCount : 0;
    const Key &target = kKeys[written];
    const QString value = target.size == 0 ? QStringLiteral("7") : QStringLiteral("db-1.school");
    const bool readable = ini.readProblem().isEmpty();
    if (ini.WriteString(QLatin1String(target.section), QLatin1String(target.key), value) !=
        readable)
        std::abort();
    if (!readable) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly) ||
            file.readAll() != QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)))
            std::abort();
        return 0;
    }
    for (int i = 0; i < kKeyCount; ++i) {
        const QString after = read(ini, kKeys[i]);
        if (after != (i == written ? value : before[i]))
            std::abort();
    }
    return 0;
}
