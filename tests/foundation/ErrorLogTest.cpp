/*
 * Tests ErrorLog's daily file names, its one-line quoted entry format, and how WriteErrorLog
 * appends entries to today's file in the error folder under the program folder.
 */
#include "foundation/ErrorLog.h"
#include "foundation/AppPaths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Year, month and day are joined without padding: 2026-01-05 gives 202615.
TEST(ErrorLogTest, FileNameHasNoLeadingZeros)
{
    EXPECT_EQ(ErrorLog::fileNameFor(QDate(2008, 9, 12)), QStringLiteral("2008912.err"));
    EXPECT_EQ(ErrorLog::fileNameFor(QDate(2008, 12, 1)), QStringLiteral("2008121.err"));
    EXPECT_EQ(ErrorLog::fileNameFor(QDate(2026, 1, 5)), QStringLiteral("202615.err"));
}

// An entry is one quoted line that opens with the time label, carries the time as hh:mm:ss, closes
// with error number, description and location, and ends in CRLF.
TEST(ErrorLogTest, EntryIsOneQuotedLineEndingInCrLf)
{
    const QByteArray line =
            ErrorLog::entryLine(QDateTime(QDate(2008, 9, 12), QTime(8, 5, 3)), -2147467259,
                                QStringLiteral("磁盘已满"), QStringLiteral("学生档案"));
    const QString text = QString::fromUtf8(line);
    EXPECT_TRUE(text.startsWith(QStringLiteral("\"时间："))) << line.constData();
    EXPECT_TRUE(text.endsWith(
            QStringLiteral("; 错误号：-2147467259; 错误描述：磁盘已满; 位置学生档案\"\r\n")))
            << line.constData();
    EXPECT_TRUE(text.contains(QStringLiteral("08:05:03")));
    EXPECT_EQ(line.count('\n'), 1);
}

// Every line break in the reason and the location becomes a space, and a run of breaks becomes one
// space. CR, LF, CRLF, U+2028 and U+0085 are all handled this way. Each entry therefore keeps
// exactly one CR and one LF, those of its own ending.
TEST(ErrorLogTest, ReasonOverSeveralLinesStaysOneEntryOnOneLine)
{
    const std::pair<QString, QString> cases[] = {
            {QStringLiteral("ERROR:  duplicate key\nDETAIL:  Key (x)=(1) exists.\n"),
             QStringLiteral("ERROR:  duplicate key DETAIL:  Key (x)=(1) exists. ")},
            {QStringLiteral("first\r\nsecond"), QStringLiteral("first second")},
            {QStringLiteral("first\rsecond"), QStringLiteral("first second")},
            {QStringLiteral("a\n\n\nb"), QStringLiteral("a b")},
            {QStringLiteral("a") + QChar(0x2028) + QStringLiteral("b") + QChar(0x85) +
                     QStringLiteral("c"),
             QStringLiteral("a b c")},
    };
    for (const auto &[reason, logged] : cases) {
        const QByteArray line = ErrorLog::entryLine(QDateTime(QDate(2026, 1, 5), QTime(9, 0)),
                                                    23505, reason, QStringLiteral("保存\n学生"));
        const QString text = QString::fromUtf8(line);
        EXPECT_EQ(line.count('\n'), 1) << line.constData();
        EXPECT_EQ(line.count('\r'), 1) << line.constData();
        EXPECT_TRUE(text.endsWith(QStringLiteral("; 错误描述：") + logged +
                                  QStringLiteral("; 位置保存 学生\"\r\n")))
                << line.constData();
    }
}

// Error number 0 writes nothing. Other entries go into the file named for today even when the
// failure time is another day.
TEST(ErrorLogTest, WritesAppendToTodaysFileAndZeroWritesNothing)
{
    QTemporaryDir dir;
    // Points the program folder at the temporary directory so the log lands in its error
    // subfolder.
    AppPaths::setProgramFolder(dir.path());
    const QString file =
            QDir(dir.filePath("error")).filePath(ErrorLog::fileNameFor(QDate::currentDate()));

    WriteErrorLog(QDateTime::currentDateTime(), 0, QStringLiteral("nothing"),
                  QStringLiteral("here"));
    EXPECT_FALSE(QFile::exists(file));

    WriteErrorLog(QDateTime(QDate(2001, 1, 1), QTime(1, 1)), 7, QStringLiteral("first"),
                  QStringLiteral("a"));
    WriteErrorLog(QDateTime::currentDateTime(), 8, QStringLiteral("second"), QStringLiteral("b"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly))
            << "the name comes from today, not from the failure's time";
    const QList<QByteArray> lines = f.readAll().split('\n');
    // Two CRLF-ended entries split on LF give three pieces: the two lines, each keeping its CR,
    // and an empty tail.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].contains("first") && lines[0].endsWith("\"\r"));
    EXPECT_TRUE(lines[1].contains("second"));
}

} // namespace
