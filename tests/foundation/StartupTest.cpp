/*
 * Drives Init::start on temporary program folders and watches the messages it shows through
 * MessageRecorder. A fresh folder gets its subfolders, Config.ini, gatebook.db and a visible login
 * window. A second start on the same folder is refused while the first session lives. Unusable
 * folders, a damaged database, an undecodable config and server failures each end in exactly one
 * message. factoryInto replaces the main-window factory, so a login can be observed by the count
 * and user it records without building any window.
 */
#include "controls/xpcmdbutton.h"
#include "foundation/AppPaths.h"
#include "shell/Frm_Log.h"
#include "shell/Init.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/TestDatabase.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QLockFile>
#include <QPointer>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

void writeConfig(const QString &folder, const QByteArray &text)
{
    QFile f(QDir(folder).filePath("Config.ini"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

struct Opened
{
    int count = 0;
    QString user;
};

Init::MainWindowFactory factoryInto(Opened *opened)
{
    // Each call counts and keeps the user it was given, and returns no window.
    return [opened](Database &, const AppConfig &, const QString &user) -> QWidget * {
        ++opened->count;
        opened->user = user;
        return nullptr;
    };
}

TEST(Startup, FreshFolderGetsFoldersConfigDatabaseAndLogin)
{
    QTemporaryDir home;
    QDir(home.path()).mkpath("excel");
    // A file already inside excel must survive the folders being created.
    QFile keep(home.filePath("excel/old.xlsx"));
    ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
    keep.write("x");
    keep.close();

    MessageRecorder shown;
    Opened opened;
    auto session = Init::start(home.path(), factoryInto(&opened));
    // On failure, the last message shown explains why start gave up.
    ASSERT_TRUE(session) << shown.lastText().toStdString();
    for (const char *folder : {"error", "excel", "Teacher", "Student"})
        EXPECT_TRUE(QDir(home.filePath(folder)).exists()) << folder;
    EXPECT_TRUE(QFile::exists(home.filePath("excel/old.xlsx")));
    EXPECT_TRUE(QFile::exists(home.filePath("Config.ini")));
    EXPECT_TRUE(QFile::exists(home.filePath("gatebook.db")));
    ASSERT_TRUE(session->login);
    EXPECT_TRUE(session->login->isVisible());

    // A QPointer goes null once the window is deleted; the deferred-delete flush below lets a
    // deleteLater take effect.
    QPointer<Frm_Log> login = session->login;
    login->nameBox()->setText("warden");
    login->passwordBox()->setText("warden");
    login->findChild<xpcmdbutton *>("xpcmdbutton1")->press();
    EXPECT_EQ(opened.count, 1);
    EXPECT_EQ(opened.user, QStringLiteral("warden"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(login.isNull()) << "the login window closes after a successful login";
    EXPECT_TRUE(shown.messages.isEmpty());
}

TEST(Startup, SecondCopyIsRefused)
{
    QTemporaryDir home;
    MessageRecorder shown;
    Opened opened;
    auto first = Init::start(home.path(), factoryInto(&opened));
    ASSERT_TRUE(first);
    // The first session is still alive, so the second start on the same folder meets the running
    // copy.
    auto second = Init::start(home.path(), factoryInto(&opened));
    EXPECT_FALSE(second);
    ASSERT_EQ(shown.messages.size(), 1);
    EXPECT_EQ(shown.lastText(), QStringLiteral("系统已经运行！"));
    EXPECT_EQ(shown.lastStyle(), MsgStop);
    EXPECT_TRUE(first->login->isVisible()) << "the first copy is unaffected";
    first->login->close();
    // Closing the login and destroying the session ends the first copy, so the third start must
    // succeed.
    first.reset();
    // Once the first copy ended, the program starts again.
    auto third = Init::start(home.path(), factoryInto(&opened));
    EXPECT_TRUE(third);
    third->login->close();
}

// Only a copy that holds the lock is "already running"; a folder the program
// cannot write says what is wrong with the folder.
TEST(Startup, UnusableProgramFolderIsNotTakenForARunningCopy)
{
    QTemporaryDir scratch;
    QFile file(scratch.filePath("plain-file"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    QString readOnly = scratch.filePath("read-only");
    // Root ignores permission bits, so a folder root cannot write in is used instead.
    if (::geteuid() == 0) {
        readOnly = QStringLiteral("/proc"); // root writes anywhere else
    } else {
        ASSERT_TRUE(QDir().mkpath(readOnly));
        ASSERT_TRUE(QFile(readOnly).setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    }
    // The three cases are a plain file given as the folder, a path beneath that file which cannot
    // be created, and a read-only folder. Each message must name the folder in native separators.
    const std::pair<QString, QString> cases[] = {
            {file.fileName(), QStringLiteral("是一个文件")},
            {file.fileName() + "/school", QStringLiteral("无法建立程序文件夹")},
            {readOnly, QStringLiteral("不能写入")},
    };
    for (const auto &[folder, says] : cases) {
        SCOPED_TRACE(folder.toStdString());
        MessageRecorder shown;
        Opened opened;
        EXPECT_FALSE(Init::start(folder, factoryInto(&opened)));
        ASSERT_EQ(shown.messages.size(), 1);
        EXPECT_NE(shown.lastText(), QStringLiteral("系统已经运行！"));
        EXPECT_TRUE(shown.lastText().contains(says)) << shown.lastText().toStdString();
        EXPECT_TRUE(shown.lastText().contains(QDir::toNativeSeparators(folder)));
        EXPECT_EQ(shown.lastStyle(), MsgStop);
    }
}

TEST(Startup, DamagedEmbeddedDatabaseIsReportedAndKept)
{
    QTemporaryDir home;
    // 1500 bytes of repeated text, so the file exists but is not a database.
    const QByteArray junk = QByteArray("not a database ").repeated(100);
    QFile f(home.filePath("gatebook.db"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(junk);
    f.close();
    MessageRecorder shown;
    Opened opened;
    EXPECT_FALSE(Init::start(home.path(), factoryInto(&opened)));
    EXPECT_EQ(shown.lastStyle(), MsgStop);
    EXPECT_TRUE(shown.lastText().contains("gatebook.db")) << shown.lastText().toStdString();
    // Reopened to show that start left the damaged file byte for byte.
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), junk);
}

TEST(Startup, ConfigThatCannotBeDecodedIsAStopMessageNotAFreshDatabase)
{
    QTemporaryDir home;
    // Saved as UTF-16 without its byte-order mark, naming a server.
    QStringEncoder utf16(QStringEncoder::Utf16LE);
    // Without a byte-order mark, the UTF-16 text does not decode as the config.
    writeConfig(home.path(), utf16.encode(QStringLiteral("[database]\r\nservername=db-host\r\n")));
    MessageRecorder shown;
    Opened opened;
    EXPECT_FALSE(Init::start(home.path(), factoryInto(&opened)));
    ASSERT_EQ(shown.messages.size(), 1);
    EXPECT_EQ(shown.lastStyle(), MsgStop);
    EXPECT_TRUE(shown.lastText().contains(QDir(home.path()).filePath("Config.ini")))
            << shown.lastText().toStdString();
    // An unreadable config must not lead to a fresh embedded database being made.
    EXPECT_FALSE(QFile::exists(home.filePath("gatebook.db")));
}

TEST(Startup, ServerFailuresUseTheProgramsOwnWords)
{
    if (!testsupport::postgresAvailable())
        GTEST_SKIP() << "no PostgreSQL test cluster (run through the test command)";
    const DbSettings pg = testsupport::postgresTestSettings();
    // The servername is read with a size of 20, leaving 19 characters, so a longer host would be
    // cut off.
    ASSERT_LE(pg.host.size(), 19) << "the server name is read with 19 characters at most";
    // The first case names a socket path where no server listens; the second has the right host
    // and port but a wrong password.
    const std::pair<QByteArray, QString> cases[] = {
            {"[database]\nservername=/tmp/no-server\n", QStringLiteral("连接服务器失败！")},
            {"[database]\nservername=" + pg.host.toUtf8() +
                     "\nport=" + QByteArray::number(pg.port) + "\npassword=not-the-password\n",
             QStringLiteral("sa身份认证失败")},
    };
    for (const auto &[config, message] : cases) {
        QTemporaryDir home;
        writeConfig(home.path(), config);
        MessageRecorder shown;
        Opened opened;
        EXPECT_FALSE(Init::start(home.path(), factoryInto(&opened)));
        ASSERT_EQ(shown.messages.size(), 1);
        EXPECT_EQ(shown.lastText(), message);
        // Server failures are warnings with the program's own title, unlike the stop messages for
        // folder problems.
        EXPECT_EQ(shown.lastStyle(), MsgWarning);
        EXPECT_EQ(shown.messages.last().title, QStringLiteral("提示"));
    }
}

} // namespace

namespace {

TEST(Startup, QtsOwnTextsSpeakChineseWhateverTheDesktop)
{
    const QLocale saved;
    // An English default is set first, so the check proves installChinese switches the locale
    // whatever the desktop is.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    ASSERT_TRUE(Init::installChinese()) << "qt6-translations-l10n installed";
    EXPECT_EQ(QLocale().language(), QLocale::Chinese);
    // Qt's own dialog strings must come back translated once its translations are installed.
    const QString lookIn = QCoreApplication::translate("QFileDialog", "Look in:");
    EXPECT_NE(lookIn, QStringLiteral("Look in:"));
    EXPECT_NE(QCoreApplication::translate("QFileDialog", "File &name:"),
              QStringLiteral("File &name:"));
    QLocale::setDefault(saved);
}

} // namespace
