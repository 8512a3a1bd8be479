/*
 * Tests how loadAppConfig reads Config.ini from a folder, and how RWini reads and writes that file
 * directly. A table of file contents fixes the expected server name, COM port and readerNo value,
 * with -1 where the file gives no key. Other tests cover a missing file, which is created empty,
 * and an upper-case file name, which is kept. They also cover GBK and UTF-16 encodings, the
 * 19-character cut of long values and warnings for suspect values. Files that must raise
 * ConfigError are checked, as are extension keys feeding dbSettings and RWini with no file, an
 * unreadable file and in-place rewrites. Each test works in its own QTemporaryDir, so no state is
 * shared between tests.
 */
#include "foundation/AppConfig.h"
#include "foundation/RWini.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <functional>

#include <gtest/gtest.h>

namespace {

// Replaces the file's contents with the given bytes. ASSERT_TRUE returns only from this helper,
// not from the calling test, so a failed open is reported while the test still goes on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Gives an empty array both for an empty file and for one that cannot be opened, so an empty
// result proves emptiness only where the file is known to exist.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// One table row. The name becomes the test's suffix and the content is written verbatim as
// Config.ini. The other three fields are the expected serverName, comPort and readerNo, each -1
// when the file does not give that key.
struct ConfigCase
{
    const char *name;
    QByteArray content;
    QString server;
    int port;
    int jh;
};

class ConfigTable : public ::testing::TestWithParam<ConfigCase>
{ };

TEST_P(ConfigTable, ReadsTheThreeSettings)
{
    QTemporaryDir dir;
    writeFile(dir.filePath("Config.ini"), GetParam().content);
    // The whole file is parsed in one call; the three settings come back together in one
    // AppConfig.
    const AppConfig config = loadAppConfig(dir.path());
    EXPECT_EQ(config.serverName, GetParam().server);
    EXPECT_EQ(config.comPort, GetParam().port);
    EXPECT_EQ(config.readerNo, GetParam().jh);
}

// Rows worth tracing: zero_is_not_missing keeps 0 apart from the -1 of an absent key, and
// leading_digits reads 12 from "12abc" and 0 from "abc". empty_value gives 0, not -1, while
// huge_number is clamped to 2147483647, the int maximum, and server_cut_to_19 keeps 19 of 26
// letters. In comments_and_junk, the unclosed "[com" header opens no section, so the port after it
// is not read.
INSTANTIATE_TEST_SUITE_P(
        Files, ConfigTable,
        ::testing::Values(
                ConfigCase{"complete",
                           "[database]\r\nservername=OFFICE-SQL\r\n[com]\r\nport=3\r\njh=1\r\n",
                           "OFFICE-SQL", 3, 1},
                ConfigCase{"com_only", "[com]\nport=3\n", "", 3, -1},
                ConfigCase{"zero_is_not_missing", "[com]\nport=0\njh=0\n", "", 0, 0},
                ConfigCase{"one", "[com]\nport=1\n", "", 1, -1},
                ConfigCase{"names_any_case", "[DataBase]\nServerName = srv\n[COM]\nPORT=7\nJh=2\n",
                           "srv", 7, 2},
                ConfigCase{"server_cut_to_19",
                           "[database]\nservername=ABCDEFGHIJKLMNOPQRSTUVWXYZ\n",
                           "ABCDEFGHIJKLMNOPQRS", -1, -1},
                ConfigCase{"leading_digits", "[com]\nport=12abc\njh=abc\n", "", 12, 0},
                ConfigCase{"empty_value", "[com]\nport=\n", "", 0, -1},
                ConfigCase{"key_in_other_section", "[database]\nport=5\n[com]\njh=4\n", "", -1, 4},
                ConfigCase{"first_occurrence_wins", "[com]\nport=2\nport=9\n", "", 2, -1},
                ConfigCase{"quoted_value", "[database]\nservername=\"db host\"\n", "db host", -1,
                           -1},
                ConfigCase{"comments_and_junk",
                           ";[com]\n; port=4\nno equals here\n=5\n[com\nport=6\n", "", -1, -1},
                ConfigCase{"huge_number", "[com]\nport=99999999999999999999\n", "", 2147483647, -1},
                ConfigCase{"utf8_bom", "\xEF\xBB\xBF[com]\nport=5\n", "", 5, -1},
                ConfigCase{"empty_file", "", "", -1, -1}),
        [](const auto &info) { return std::string(info.param.name); });

TEST(Config, MissingFileIsCreatedEmptyAndGivesDefaults)
{
    QTemporaryDir dir;
    const AppConfig config = loadAppConfig(dir.path());
    // The missing file is made under the exact name Config.ini and left with zero bytes.
    EXPECT_TRUE(QFile::exists(dir.filePath("Config.ini")));
    EXPECT_EQ(readFile(dir.filePath("Config.ini")), QByteArray());
    EXPECT_EQ(config.serverName, QString());
    EXPECT_EQ(config.comPort, -1);
    EXPECT_EQ(config.readerNo, -1);
}

TEST(Config, UpperCaseFileNameIsFoundAndKept)
{
    QTemporaryDir dir;
    const QByteArray content = "[com]\r\nport=4\r\n";
    writeFile(dir.filePath("CONFIG.INI"), content);
    const AppConfig config = loadAppConfig(dir.path());
    EXPECT_EQ(config.comPort, 4);
    // With only CONFIG.INI present, it is read and left byte for byte, and no second file named
    // Config.ini is made beside it.
    EXPECT_FALSE(QFile::exists(dir.filePath("Config.ini")));
    EXPECT_EQ(readFile(dir.filePath("CONFIG.INI")), content);
}

TEST(Config, GbkFileIsRead)
{
    QTemporaryDir dir;
    // The file is GBK-encoded with no byte order mark; the expected value shows it is decoded as
    // GBK rather than UTF-8.
    QStringEncoder gbk("GBK");
    writeFile(dir.filePath("Config.ini"),
              gbk.encode(QStringLiteral("[database]\nservername=教务处\n")));
    EXPECT_EQ(loadAppConfig(dir.path()).serverName, QStringLiteral("教务处"));
}

TEST(Config, LongLinesAreCut)
{
    QTemporaryDir dir;
    // A 600000-character server name and a 100000-digit port; only the server name's 19-character
    // cut is checked here.
    writeFile(dir.filePath("Config.ini"),
              "[database]\nservername=" + QByteArray(600'000, 'x') +
                      "\n[com]\nport=" + QByteArray(100000, '7') + "\n");
    const AppConfig config = loadAppConfig(dir.path());
    EXPECT_EQ(config.serverName, QString(19, QLatin1Char('x')));
}

// Values read as the profile rules read them, where the writer most likely
// meant something else: each is named, and a clean file gives no warning.
TEST(Config, SuspectValuesAreNamedInWarnings)
{
    // Each mention must appear in the warning at the same index, and the number of warnings must
    // equal the number of mentions. clean and exactly_19 expect none, so a name of exactly 19
    // characters is not reported as cut. comment_after_value expects two warnings: one for the
    // comment read as part of the value, one for the cut.
    const struct
    {
        const char *name;
        QByteArray text;
        QStringList mentions; // one warning each, containing this
    } cases[] = {
            {"clean", "[database]\nservername=\n; a comment\n[com]\nport=1\n", {}},
            {"comment_after_value",
             "[database]\nservername=          ; empty: the embedded database\n",
             {QStringLiteral("[database] servername 的值“; empty"),
              QStringLiteral("只用前 19 个")}},
            {"comment_after_port", "[com]\nport=1   ; COM1\n", {QStringLiteral("[com] port")}},
            {"server_name_cut",
             "[database]\nservername=a-very-long-server-name.school.example\n",
             {QStringLiteral("只用前 19 个：“a-very-long-server-")}},
            {"exactly_19", "[database]\nservername=1234567890123456789\n", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        writeFile(dir.filePath("Config.ini"), c.text);
        const QStringList warnings = loadAppConfig(dir.path()).warnings;
        // ASSERT ends the whole test when the counts differ, before any out-of-range index, and
        // prints every warning joined by newlines.
        ASSERT_EQ(warnings.size(), c.mentions.size()) << warnings.join('\n').toStdString();
        for (int i = 0; i < c.mentions.size(); ++i)
            EXPECT_TRUE(warnings[i].contains(c.mentions[i])) << warnings[i].toStdString();
    }
}

QByteArray utf16(const QString &text, QStringEncoder::Encoding encoding, bool bom)
{
    // Encodes as UTF-16 in the given byte order, with the byte order mark in front only when bom
    // is true.
    QStringEncoder encoder(encoding,
                           bom ? QStringEncoder::Flag::WriteBom : QStringEncoder::Flag::Default);
    return encoder.encode(text);
}

TEST(Config, Utf16WithItsByteOrderMarkIsRead)
{
    const QString text =
            QStringLiteral("[database]\r\nservername=教务处服务器\r\n[com]\r\nport=3\r\n");
    // Both byte orders, each with its mark, must decode to the same server name and port.
    for (const auto encoding : {QStringEncoder::Utf16LE, QStringEncoder::Utf16BE}) {
        QTemporaryDir dir;
        writeFile(dir.filePath("Config.ini"), utf16(text, encoding, true));
        const AppConfig config = loadAppConfig(dir.path());
        EXPECT_EQ(config.serverName, QStringLiteral("教务处服务器"));
        EXPECT_EQ(config.comPort, 3);
    }
}

// A file that exists but cannot be read or decoded must never mean "no
// server named": start-up would then create a fresh embedded database.
TEST(Config, UnreadableOrUndecodableFileIsAnErrorNamingIt)
{
    // Every case below must throw ConfigError whose message starts with the expected phrase and
    // contains the full path; a normal return is recorded as a failure.
    const QByteArray server = "[database]\nservername=db-host\n";
    QByteArray junk(4096, '\0');
    auto *rng = QRandomGenerator::global();
    // 4096 random bytes, drawn anew on each run, so the random_bytes case differs from run to run.
    for (char &c : junk)
        c = static_cast<char>(rng->bounded(256));
    const std::pair<const char *, std::function<void(const QString &)>> cases[] = {
            {"utf16_without_mark",
             [&](const QString &p) {
                 // The same text without a mark cannot be told from another encoding, so it must
                 // be refused.
                 writeFile(p, utf16(QString::fromLatin1(server), QStringEncoder::Utf16LE, false));
             }},
            {"utf16_mark_odd_length",
             [&](const QString &p) {
                 writeFile(p,
                           utf16(QString::fromLatin1(server), QStringEncoder::Utf16LE, true) + "x");
             }},
            {"utf8_mark_nul",
             [&](const QString &p) {
                 // QByteArrayLiteral keeps the embedded NUL byte, which a plain string literal
                 // would end at.
                 writeFile(p, "\xEF\xBB\xBF" + server + QByteArrayLiteral("jh\0=1\n"));
             }},
            {"utf8_mark_bad_bytes",
             [&](const QString &p) { writeFile(p, "\xEF\xBB\xBF" + server + "\xFF\xFE\x80"); }},
            {"neither_utf8_nor_gbk",
             [&](const QString &p) { writeFile(p, server + "\x81\x20\x81\x7F\n"); }},
            {"random_bytes", [&](const QString &p) { writeFile(p, junk); }},
            // Keys past the first megabyte would be ignored without a word.
            {"over_1_mb",
             [&](const QString &p) {
                 // The one-megabyte comment line pushes the server key past the first megabyte of
                 // the file.
                 writeFile(p, "[com]\n; " + QByteArray(1 << 20, 'x') + "\n" + server);
             }},
            {"folder", [](const QString &p) { ASSERT_TRUE(QDir().mkpath(p)); }},
            {"dangling_link", [](const QString &p) { ASSERT_TRUE(QFile::link(p + ".gone", p)); }},
    };
    // Each case gets a fresh folder. make puts the bad Config.ini in place before the load,
    // including a directory at the file's path and a link to a missing target.
    for (const auto &[name, make] : cases) {
        SCOPED_TRACE(name);
        QTemporaryDir dir;
        const QString path = dir.filePath("Config.ini");
        make(path);
        try {
            loadAppConfig(dir.path());
            ADD_FAILURE() << "read as if it were empty";
        } catch (const ConfigError &e) {
            EXPECT_TRUE(e.message().contains(path)) << e.what();
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("无法读取配置文件"))) << e.what();
        }
    }
}

// With a server name set, the extra [database] keys give a Postgres setup with servername as host.
// [database] port (6543) stays apart from [com] port (2).
TEST(Config, ExtensionKeysForPostgresAndSerialDevice)
{
    QTemporaryDir dir;
    writeFile(dir.filePath("Config.ini"),
              "[database]\nservername=db1\nport=6543\ndatabase=school2\nuser=office\npassword="
              "s3cret\n"
              "[com]\nport=2\ndevice=/dev/ttyUSB0\n");
    const AppConfig config = loadAppConfig(dir.path());
    const DbSettings s = config.dbSettings(dir.path());
    EXPECT_EQ(s.backend, DbBackend::Postgres);
    EXPECT_EQ(s.host, QStringLiteral("db1"));
    EXPECT_EQ(s.port, 6543);
    EXPECT_EQ(s.dbName, QStringLiteral("school2"));
    EXPECT_EQ(s.user, QStringLiteral("office"));
    EXPECT_EQ(s.password, QStringLiteral("s3cret"));
    EXPECT_EQ(config.serialDevice, QStringLiteral("/dev/ttyUSB0"));
    EXPECT_EQ(config.comPort, 2);
}

// With no Config.ini at all, dbSettings still gives an SQLite file, gatebook.db, in the folder
// passed to it.
TEST(Config, EmptyServerNameMeansEmbeddedDatabase)
{
    QTemporaryDir dir;
    const DbSettings s = loadAppConfig(dir.path()).dbSettings(dir.path());
    EXPECT_EQ(s.backend, DbBackend::Sqlite);
    EXPECT_EQ(s.sqlitePath, QDir(dir.path()).filePath("gatebook.db"));
}

TEST(RWiniTest, WithoutPathReadsNothingAndWritesNothing)
{
    QTemporaryDir dir;
    RWini ini(dir.path());
    // Config.ini is removed after construction. ReadString then gives empty, and WriteString fails
    // without creating any file.
    QFile::remove(dir.filePath("Config.ini"));
    EXPECT_TRUE(ini.NoIniFile());
    EXPECT_EQ(ini.ReadString("database", "servername", 20), QString());
    EXPECT_FALSE(ini.WriteString("database", "servername", "x"));
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
}

TEST(RWiniTest, WriteStringLeavesAFileItCannotReadAlone)
{
    QTemporaryDir dir;
    // The NUL byte after a UTF-8 mark makes the file unreadable. SpecifyIni records a readProblem,
    // and WriteString then refuses, leaving the bytes as they were.
    const QByteArray unreadable =
            QByteArrayLiteral("\xEF\xBB\xBF[database]\nservername=db-host\n\0\n");
    const QString path = dir.filePath("Config.ini");
    writeFile(path, unreadable);
    RWini ini(dir.path());
    ini.SpecifyIni(path);
    EXPECT_FALSE(ini.readProblem().isEmpty());
    EXPECT_FALSE(ini.WriteString("com", "port", "3"));
    EXPECT_EQ(readFile(path), unreadable);
}

TEST(RWiniTest, SpecifyIniTrimsAndWriteStringCreatesAndReplaces)
{
    QTemporaryDir dir;
    writeFile(dir.filePath("Config.ini"), "; school office\n[com]\nport=1\n\n[other]\nk=v\n");
    RWini ini(dir.path());
    // The path is padded with spaces that SpecifyIni trims. "COM"/"Port" matches the existing
    // [com] port line, which is rewritten in place as Port=5. jh is added to [com] and a
    // [database] section is added. The comment line stays first, and a size of 2 returns one
    // character.
    ini.SpecifyIni("  " + dir.filePath("Config.ini") + "  ");
    EXPECT_FALSE(ini.NoIniFile());
    EXPECT_TRUE(ini.WriteString("COM", "Port", "5"));
    EXPECT_TRUE(ini.WriteString("com", "jh", "2"));
    EXPECT_TRUE(ini.WriteString("database", "servername", "db"));
    EXPECT_EQ(ini.ReadInt("com", "port"), 5);
    EXPECT_EQ(ini.ReadInt("com", "jh"), 2);
    EXPECT_EQ(ini.ReadString("database", "servername", 20), QStringLiteral("db"));
    EXPECT_EQ(ini.ReadString("other", "k", 20), QStringLiteral("v"));
    EXPECT_EQ(ini.ReadString("database", "servername", 2), QStringLiteral("d"));
    const QByteArray text = readFile(dir.filePath("Config.ini"));
    EXPECT_TRUE(text.startsWith("; school office")) << text.constData();
    EXPECT_EQ(text.count("port="), 0) << "the key keeps one line, rewritten in place";
    EXPECT_EQ(text.count("Port=5"), 1) << text.constData();
}

} // namespace
