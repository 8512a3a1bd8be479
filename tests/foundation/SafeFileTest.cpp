/*
 * Checks SafeFile::writeInFolder, which writes bytes under one name inside a folder. Each layout
 * in a table of links, folders and bad names must be refused with an error text, and must leave
 * both the folder listing and the outside file as they were. A plain name must be created or
 * wholly replaced. Layout builds a fresh temporary root holding Student and an outside file with
 * "precious" in it, which links can point at. Each refusal case gets its own Layout, so no case
 * sees another's leftovers.
 */
#include "foundation/SafeFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include <unistd.h>

namespace {

QByteArray readFile(const QString &path)
{
    QFile f(path);
    // A failed open yields a marker rather than empty bytes, so a missing file never matches an
    // expected content.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // ASSERT_TRUE in a void helper returns only from this helper; the calling test carries on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// The program folder's Student/ and a file outside it that a link may name.
struct Layout
{
    QTemporaryDir root;
    // Members initialise in declaration order, so root must stay declared before the paths derived
    // from it.
    QString folder = root.filePath("Student");
    QString outside = root.filePath("outside.txt");
    Layout()
    {
        QDir().mkpath(folder);
        writeFile(outside, "precious");
    }
    QString in(const QString &name) const { return QDir(folder).filePath(name); }
    // Hidden and system entries are listed too, so a leftover dot-file, temporary file or broken
    // link beside the target counts as left behind.
    QStringList entries() const
    {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                      QDir::NoDotAndDotDot);
    }
};

struct Refusal
{
    const char *what;
    std::function<void(Layout &)> arrange;
    QString name;
};

// A photo copy may only ever replace a regular file inside its folder.
TEST(SafeFile, RefusesEverythingButARegularFileInsideTheFolder)
{
    const Refusal cases[] = {
            {"link to a file outside",
             [](Layout &l) { ASSERT_TRUE(QFile::link(l.outside, l.in("5.gif"))); }, "5.gif"},
            {"dangling link",
             [](Layout &l) { ASSERT_TRUE(QFile::link(l.root.filePath("new.txt"), l.in("5.gif"))); },
             "5.gif"},
            {"link to a folder",
             [](Layout &l) { ASSERT_TRUE(QFile::link(l.root.path(), l.in("5.gif"))); }, "5.gif"},
            {"folder in its place", [](Layout &l) { ASSERT_TRUE(QDir().mkpath(l.in("5.gif"))); },
             "5.gif"},
            {"folder itself a link",
             [](Layout &l) {
                 // The whole folder is replaced by a link to a sibling folder, so a write that
                 // follows it would land in elsewhere/5.gif, which the loop below checks.
                 ASSERT_TRUE(QDir(l.folder).removeRecursively());
                 ASSERT_TRUE(QDir().mkpath(l.root.filePath("elsewhere")));
                 ASSERT_TRUE(QFile::link(l.root.filePath("elsewhere"), l.folder));
             },
             "5.gif"},
            {"name with a slash", [](Layout &) {}, "../outside.txt"},
            {"dot-dot", [](Layout &) {}, ".."},
            {"empty name", [](Layout &) {}, ""},
    };
    for (const Refusal &c : cases) {
        SCOPED_TRACE(c.what);
        Layout l;
        c.arrange(l);
        // The snapshot is taken after arrange, so the planted link or folder is part of what must
        // remain.
        const QStringList before = l.entries();
        QString error;
        EXPECT_FALSE(SafeFile::writeInFolder(l.folder, c.name, "GIF89a-photo", &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(readFile(l.outside), QByteArray("precious"));
        // new.txt is the dangling link's target; a write that followed the link would create it.
        EXPECT_FALSE(QFile::exists(l.root.filePath("new.txt")));
        EXPECT_FALSE(QFile::exists(l.root.filePath("elsewhere/5.gif")));
        EXPECT_EQ(l.entries(), before) << "nothing left behind";
    }
}

TEST(SafeFile, CreatesOrReplacesARegularFileWholly)
{
    Layout l;
    QString error;
    ASSERT_TRUE(SafeFile::writeInFolder(l.folder, "5.gif", "first photo", &error))
            << error.toStdString();
    EXPECT_EQ(readFile(l.in("5.gif")), QByteArray("first photo"));

    // A hard link shares the old file's bytes: replacing the name must not
    // write into them.
    ASSERT_EQ(::link(QFile::encodeName(l.in("5.gif")).constData(),
                     QFile::encodeName(l.root.filePath("hard.gif")).constData()),
              0);
    // The second write is larger than the first and goes through a name that shares its inode with
    // hard.gif, which must still read "first photo". The name therefore gets a new file instead of
    // being overwritten in place.
    ASSERT_TRUE(SafeFile::writeInFolder(l.folder, "5.gif", QByteArray(100000, 'x'), &error))
            << error.toStdString();
    EXPECT_EQ(readFile(l.in("5.gif")), QByteArray(100000, 'x'));
    EXPECT_EQ(readFile(l.root.filePath("hard.gif")), QByteArray("first photo"));
    // Only the target remains, with no temporary file beside it; hard.gif lives in the root, not
    // the folder.
    EXPECT_EQ(l.entries(), QStringList{"5.gif"});

    // Empty bytes still create the file, with zero length.
    ASSERT_TRUE(SafeFile::writeInFolder(l.folder, "6.gif", QByteArray(), &error));
    EXPECT_EQ(QFile(l.in("6.gif")).size(), 0);
}

} // namespace
