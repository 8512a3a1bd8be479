// SPDX-License-Identifier: GPL-3.0-or-later
// The [gate] section of Config.ini: readers grouped by their serial line, the
// debounce, and a message naming the key for every way it can be wrong.
#include "gate/GateConfig.h"

#include "foundation/AppConfig.h"
#include "tests/support/TestFiles.h"

#include <QSysInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Writes INI as Config.ini into DIR and loads the gate section from that folder, so each test sees
// only the bytes it passes and any GateConfigError propagates to the caller.
GateConfig load(const QTemporaryDir &dir, const QByteArray &ini)
{
    testsupport::writeFile(dir, "Config.ini", ini);
    return loadGateConfig(dir.path());
}

// The section header is written in capitals and values carry spaces and trailing ';' comments, so
// the reader matches [gate] regardless of case, trims the fields and drops the comment. reader3 is
// absent, so readers follow the keys that exist. Only the first two commas split, which leaves
// "西门,北侧" whole as a name.
TEST(GateConfig, ReadersAreGroupedByLineInTheOrderGiven)
{
    QTemporaryDir dir;
    const GateConfig config = load(dir,
                                   "[database]\nservername=\n"
                                   "[GATE]\n"
                                   "reader1=/dev/ttyUSB0,1,东门进   ; serial device, machine\n"
                                   "reader2 = /dev/ttyUSB0 , 2 , 东门出\n"
                                   "reader4=/dev/ttyS1,1,西门,北侧\n"
                                   "debounce=45                 ; seconds\n"
                                   "name=东门岗\n");
    ASSERT_EQ(config.readers.size(), 3);
    EXPECT_EQ(config.readers[0].key, "reader1");
    EXPECT_EQ(config.readers[0].device, "/dev/ttyUSB0");
    EXPECT_EQ(config.readers[0].machine, 1);
    EXPECT_EQ(config.readers[0].name, "东门进") << "the comment is not part of the name";
    EXPECT_EQ(config.readers[1].name, "东门出");
    EXPECT_EQ(config.readers[2].key, "reader4");
    EXPECT_EQ(config.readers[2].name, "西门,北侧");
    EXPECT_EQ(config.debounceSeconds, 45);
    EXPECT_EQ(config.name, "东门岗");
    // lines() groups readers by device in order of first appearance: reader1 and reader2 share
    // /dev/ttyUSB0 and form lines[0], and reader4 alone forms lines[1].
    const auto lines = config.lines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0].size(), 2);
    EXPECT_EQ(lines[0][1].machine, 2);
    EXPECT_EQ(lines[1][0].device, "/dev/ttyS1");
}

// With ROVEX_PORTS naming a folder that holds a file COM3, the bare port name resolves to that
// file's path. With no debounce or name given, 60 seconds and the host name are used.
TEST(GateConfig, DefaultsAndPortNames)
{
    QTemporaryDir dir;
    testsupport::writeFile(dir, "COM3", {});
    qputenv("ROVEX_PORTS", dir.path().toUtf8());
    const GateConfig config = load(dir, "[gate]\nreader1=COM3,0,东门\n");
    // Unset straight after the load so later tests in the same process do not resolve port names
    // through this folder.
    qunsetenv("ROVEX_PORTS");
    EXPECT_EQ(config.readers[0].device, dir.filePath("COM3"));
    EXPECT_EQ(config.readers[0].machine, 0);
    EXPECT_EQ(config.debounceSeconds, 60);
    EXPECT_EQ(config.name, QSysInfo::machineHostName());
}

TEST(GateConfig, EveryMistakeIsNamedByItsKey)
{
    // Each expectation is a prefix, because the loader's message may continue past it. Case by
    // case: machine 255 lies outside 0 to 254, the 33-character name is too long, and reader3
    // clashes with reader1 although their keys are not adjacent. One name on two devices is also
    // refused, and debounce must be a whole number of seconds from 0 to 86400.
    const std::pair<const char *, const char *> cases[] = {
            {"", "[gate] reader1：没有配置读卡器"},
            {"[gate]\ndebounce=60\n", "[gate] reader1：没有配置读卡器"},
            {"[gate]\nreader1=/dev/ttyUSB0\n", "[gate] reader1：应写作"},
            {"[gate]\nreader1=/dev/ttyUSB0,1\n", "[gate] reader1：应写作"},
            {"[gate]\nreader2=,1,东门\n", "[gate] reader2：缺少串口设备"},
            {"[gate]\nreader1=/dev/ttyUSB0,x,东门\n", "[gate] reader1：机号“x”应为 0 到 254"},
            {"[gate]\nreader1=/dev/ttyUSB0,255,东门\n", "[gate] reader1：机号“255”"},
            {"[gate]\nreader1=/dev/ttyUSB0,1,\n", "[gate] reader1：缺少读卡器名称"},
            {"[gate]\nreader1=/dev/ttyUSB0,1,一二三四五六七八九十一二三四五六七八九十一二三四五六"
             "七八九十一二三\n",
             "[gate] reader1：名称"},
            {"[gate]\nreader1=/dev/ttyUSB0,1,东门\nreader3=/dev/ttyUSB0,1,西门\n",
             "[gate] reader3：与 reader1 是同一串口上的同一机号 1"},
            {"[gate]\nreader1=/dev/ttyUSB0,1,东门\nreader2=/dev/ttyUSB1,1,东门\n",
             "[gate] reader2：名称“东门”已由 reader1 使用"},
            {"[gate]\nreader1=/dev/ttyUSB0,1,东门\ndebounce=soon\n",
             "[gate] debounce：应为 0 到 86400 之间的秒数，现为“soon”"},
            {"[gate]\nreader1=/dev/ttyUSB0,1,东门\ndebounce=-5\n", "[gate] debounce："},
    };
    for (const auto &[ini, expected] : cases) {
        // A fresh folder per case, so one case's file never leaks into the next.
        QTemporaryDir dir;
        try {
            load(dir, ini);
            ADD_FAILURE() << "accepted: " << ini;
        } catch (const GateConfigError &e) {
            // The message begins with the file name "Config.ini " and then the section and key.
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("Config.ini ") + expected))
                    << ini << " -> " << e.message().toStdString();
        }
    }
}

TEST(GateConfig, AFileThatCannotBeReadStopsWithTheFilesMessage)
{
    QTemporaryDir dir;
    // The explicit length 30 keeps the NUL byte after "a" (7 + 8 + 10 + 3 + 1 bytes before it),
    // which a C-string constructor would cut off. The file therefore ends in that byte, and the
    // load must throw ConfigError.
    EXPECT_THROW(load(dir, QByteArray("[gate]\nreader1=/dev/ttyS0,1,a\0b\n", 30)), ConfigError);
}

} // namespace
