// SPDX-License-Identifier: GPL-3.0-or-later
#include "gate/GateConfig.h"

#include "foundation/AppConfig.h"
#include "foundation/RWini.h"
#include "protocol/PortNames.h"

#include <QDir>
#include <QRegularExpression>
#include <QSysInfo>

namespace {

const QString kSection = QStringLiteral("gate");

QString where(const QString &key)
{
    return QStringLiteral("Config.ini [gate] %1：").arg(key);
}

// The value without a trailing comment: blanks, then ";" or "#".
QString withoutComment(const QString &value)
{
    // Whitespace is required before the ; or #, so "a;b" stays whole, while "COM3 ; east" becomes
    // "COM3".
    static const QRegularExpression comment(QStringLiteral("\\s+[;#].*$"));
    return QString(value).remove(comment).trimmed();
}

// "COM3" names the port as the reader control does; anything else is a path.
QString devicePath(const QString &text)
{
    // Matches any case; for example, "com3" becomes PortDevicePath(3).
    static const QRegularExpression com(QStringLiteral("^COM(\\d+)$"),
                                        QRegularExpression::CaseInsensitiveOption);
    const auto m = com.match(text);
    if (!m.hasMatch())
        return text;
    return QString::fromStdString(gb::reader::PortDevicePath(m.captured(1).toInt()));
}

GateReader parseReader(const QString &key, const QString &value)
{
    const QString format = QStringLiteral("应写作“串口设备,机号,名称”（例如 "
                                          "/dev/ttyUSB0,1,东门进），现为“%1”")
                                   .arg(value);
    const QStringList parts = value.split(QLatin1Char(','));
    // Fewer than three comma-separated parts cannot name a device, a machine number and a name.
    if (parts.size() < 3)
        throw GateConfigError(where(key) + format);
    GateReader reader;
    reader.key = key;
    reader.device = devicePath(parts.at(0).trimmed());
    // The name may hold commas of its own.
    reader.name = parts.mid(2).join(QLatin1Char(',')).trimmed();
    const QString machine = parts.at(1).trimmed();
    bool isNumber = false;
    reader.machine = machine.toInt(&isNumber);
    // The second test catches a COM number for which PortDevicePath gives an empty path.
    if (parts.at(0).trimmed().isEmpty() || reader.device.isEmpty())
        throw GateConfigError(where(key) + QStringLiteral("缺少串口设备；") + format);
    // toInt fails on text such as "1.5" or "", which leaves isNumber false.
    if (!isNumber || reader.machine < 0 || reader.machine > 254)
        throw GateConfigError(where(key) +
                              QStringLiteral("机号“%1”应为 0 到 254 的整数").arg(machine));
    if (reader.name.isEmpty())
        throw GateConfigError(where(key) + QStringLiteral("缺少读卡器名称；") + format);
    // Length is counted in QChars, so each Chinese character counts as one.
    if (reader.name.size() > kMaxGateNameLength)
        throw GateConfigError(
                where(key) +
                QStringLiteral("名称“%1”超过 %2 个字").arg(reader.name).arg(kMaxGateNameLength));
    return reader;
}

} // namespace

GateConfigError::GateConfigError(QString message)
    : m_message(std::move(message))
    , m_what(m_message.toStdString())
{ }

QList<QList<GateReader>> GateConfig::lines() const
{
    QList<QList<GateReader>> lines;
    for (const GateReader &reader : readers) {
        // Groups readers by device in order of first appearance, keeping each reader's order in
        // its group. Each list starts with one reader, so first() always has an element.
        auto line = std::find_if(lines.begin(), lines.end(), [&](const QList<GateReader> &l) {
            return l.first().device == reader.device;
        });
        if (line == lines.end())
            lines.append(QList<GateReader>{reader});
        else
            line->append(reader);
    }
    return lines;
}

GateConfig loadGateConfig(const QString &programFolder)
{
    // The same file and the same rules as the other programs' settings.
    loadAppConfig(programFolder);
    // The constructor creates Config.ini if it is missing, so an absent file reads as empty and
    // ends in the no-readers error below.
    RWini ini(programFolder);
    ini.SpecifyIni(QDir(programFolder).filePath(QStringLiteral("Config.ini")));
    const auto read = [&](const QString &key) {
        // A size of 1024 keeps at most 1023 characters of the value.
        return withoutComment(ini.ReadString(kSection, key, 1024));
    };

    GateConfig config;
    // Keys reader1 through reader{kMaxGateReaders} are read in turn and gaps are skipped, so a
    // file with only reader1 and reader3 loads both.
    for (int i = 1; i <= kMaxGateReaders; ++i) {
        const QString key = QStringLiteral("reader%1").arg(i);
        const QString value = read(key);
        if (value.isEmpty())
            continue;
        const GateReader reader = parseReader(key, value);
        // Each new reader is compared with every earlier one; the same device and machine number,
        // or the same name, is refused, and the message names the earlier key.
        for (const GateReader &other : std::as_const(config.readers)) {
            if (other.device == reader.device && other.machine == reader.machine)
                throw GateConfigError(where(key) +
                                      QStringLiteral("与 %1 是同一串口上的同一机号 %2")
                                              .arg(other.key)
                                              .arg(reader.machine));
            if (other.name == reader.name)
                throw GateConfigError(
                        where(key) +
                        QStringLiteral("名称“%1”已由 %2 使用").arg(reader.name, other.key));
        }
        config.readers << reader;
    }
    // All reader keys empty or absent ends here, and the message points at reader1 with an example
    // line.
    if (config.readers.isEmpty())
        throw GateConfigError(where(QStringLiteral("reader1")) +
                              QStringLiteral("没有配置读卡器；请在 [gate] 段写 "
                                             "reader1=串口设备,机号,名称（例如 "
                                             "reader1=/dev/ttyUSB0,1,东门进）"));

    const QString debounce = read(QStringLiteral("debounce"));
    if (!debounce.isEmpty()) {
        bool isNumber = false;
        config.debounceSeconds = debounce.toInt(&isNumber);
        // Only whole seconds from 0 to 86400 are accepted; an empty or absent key keeps the
        // default.
        if (!isNumber || config.debounceSeconds < 0 || config.debounceSeconds > 86400)
            throw GateConfigError(
                    where(QStringLiteral("debounce")) +
                    QStringLiteral("应为 0 到 86400 之间的秒数，现为“%1”").arg(debounce));
    }
    config.name = read(QStringLiteral("name"));
    // The length check runs before the fallback below, so a host name used as the gate name is not
    // measured.
    if (config.name.size() > kMaxGateNameLength)
        throw GateConfigError(where(QStringLiteral("name")) +
                              QStringLiteral("名称超过 %1 个字").arg(kMaxGateNameLength));
    if (config.name.isEmpty())
        config.name = QSysInfo::machineHostName();
    return config;
}
