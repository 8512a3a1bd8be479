#include "foundation/AppPaths.h"
#include "foundation/F_Md5.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct HashCase
{
    QString text;
    int width;
    const char *expected;
};

TEST(PasswordHash, KnownVectors)
{
    const HashCase cases[] = {
            {QStringLiteral("abc"), 16, "3CD24FB0D6963F7D"},
            {QStringLiteral("abc"), 32, "900150983CD24FB0D6963F7D28E17F72"},
            {QStringLiteral("abc"), 0, "3CD24FB0D6963F7D"},
            {QString(), 16, "8F00B204E9800998"},
            {QStringLiteral("warden"), 16, "5E0CAFAB00CAC3A6"},
            // GBK bytes, not UTF-8: the same text gives the same hash on every workstation.
            {QStringLiteral("中文"), 32, "BCCE109775E8E1972E9F5FCDA3E12895"},
            {QStringLiteral("密码"), 16, "F0C964C5F6242486"},
    };
    for (const HashCase &c : cases)
        EXPECT_EQ(MD5(c.text, c.width), QString::fromLatin1(c.expected))
                << c.text.toStdString() << " " << c.width;
}

// Characters without GBK bytes would all hash as "?": such passwords are
// refused, every other one is kept.
TEST(PasswordHash, PasswordsTheHashCannotTellApartAreRefused)
{
    const std::pair<QString, bool> cases[] = {
            {QStringLiteral("😀😀"), false},   {QStringLiteral("ÿÿ"), false},
            {QStringLiteral("abc😀"), false}, {QStringLiteral("é"), true},
            {QStringLiteral("??"), true},    {QStringLiteral("密码 pa'ss 123"), true},
            {QStringLiteral("€"), true},     {QString(), true},
    };
    for (const auto &[password, usable] : cases) {
        const QString problem = passwordCharacterProblem(password);
        EXPECT_EQ(problem.isEmpty(), usable) << password.toStdString();
        if (usable)
            continue;
        EXPECT_TRUE(problem.contains(QStringLiteral("无法使用的字符"))) << problem.toStdString();
        // What the refusal prevents: the hash of "??".
        EXPECT_EQ(MD5(QStringLiteral("😀😀")), MD5(QStringLiteral("??")));
    }
}

TEST(ProgramFolder, OverrideThenWritableExecutableFolderThenUserData)
{
    QTemporaryDir exe;
    QTemporaryDir data;
    EXPECT_EQ(AppPaths::resolveProgramFolder(exe.path(), "/srv/school-2", data.path()),
              QStringLiteral("/srv/school-2"));
    EXPECT_EQ(AppPaths::resolveProgramFolder(exe.path(), "  ", data.path()),
              QDir(exe.path()).absolutePath());
    // /proc refuses new files even to root: a read-only install folder.
    EXPECT_FALSE(AppPaths::isWritableFolder("/proc/self"));
    EXPECT_EQ(AppPaths::resolveProgramFolder("/proc/self", QString(), data.path()),
              QDir(data.path()).absolutePath());
    EXPECT_EQ(AppPaths::resolveProgramFolder(exe.filePath("missing"), QString(), data.path()),
              QDir(data.path()).absolutePath());
    // The packages' program folder (/usr/bin) is writable by root, yet never used.
    EXPECT_EQ(AppPaths::resolveProgramFolder(exe.path(), QString(), data.path(), exe.path() + "/"),
              QDir(data.path()).absolutePath());
    EXPECT_EQ(AppPaths::resolveProgramFolder(exe.path(), "/srv/school-2", data.path(), exe.path()),
              QStringLiteral("/srv/school-2"));
}

} // namespace
