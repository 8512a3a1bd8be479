#include "foundation/ErrorLog.h"
#include "shell/Frm_Log.h"
#include "shell/Init.h"
#include "tests/support/MessageRecorder.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QWidget *noMainWindow(Database &, const AppConfig &, const QString &)
{
    return nullptr;
}

// The start makes the day's copy of the embedded database and says nothing;
// when the copy fails it says so once, logs one line, and starts all the same.
TEST(BackupAtStart, AFailedDailyCopyIsSaidOnceAndTheProgramStarts)
{
    QTemporaryDir home;
    QFile blocker(home.filePath("backup"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.write("a file where the copies' folder would go");
    blocker.close();
    {
        MessageRecorder shown;
        auto session = Init::start(home.path(), noMainWindow);
        ASSERT_TRUE(session) << shown.lastText().toStdString();
        ASSERT_EQ(shown.messages.size(), 1) << shown.texts().join('\n').toStdString();
        EXPECT_EQ(shown.lastStyle(), MsgWarning);
        EXPECT_EQ(shown.messages.first().title, QStringLiteral("提示"));
        EXPECT_TRUE(shown.lastText().contains(QStringLiteral("自动备份")))
                << shown.lastText().toStdString();
        EXPECT_TRUE(session->login->isVisible());
        QFile log(
                QDir(home.filePath("error")).filePath(ErrorLog::fileNameFor(QDate::currentDate())));
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        EXPECT_EQ(log.readAll().count("\r\n"), 1);
        session->login->close();
    }
    ASSERT_TRUE(blocker.remove());
    {
        MessageRecorder shown;
        auto session = Init::start(home.path(), noMainWindow);
        ASSERT_TRUE(session);
        EXPECT_TRUE(shown.messages.isEmpty()) << shown.lastText().toStdString();
        EXPECT_EQ(QDir(home.filePath("backup/daily")).entryList(QDir::Files).size(), 1);
        session->login->close();
    }
}

} // namespace
