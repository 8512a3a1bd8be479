/*
 * Runs start-up in a fixed order: it claims a lock file in the program folder so that only one
 * copy runs there, creates the working folders, loads the configuration, opens the database, makes
 * the daily backup and finally shows the login dialog. start hands back a Session owning the lock,
 * the configuration and the database; a null result means a step failed and the operator has
 * already seen why. After a login the dialog's handler opens the main window with the session's
 * database and configuration. run passes the default folder to start and enters the event loop
 * only on success.
 */
#include "shell/Init.h"

#include "foundation/AppConfig.h"
#include "foundation/AppPaths.h"
#include "foundation/Backup.h"
#include "foundation/Database.h"
#include "foundation/ErrorLog.h"
#include "kit/ShowMsg.h"
#include "shell/Frm_Log.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QLockFile>
#include <QTranslator>

namespace Init {

bool installChinese()
{
    const QLocale chinese(QLocale::Chinese, QLocale::China);
    QLocale::setDefault(chinese);
    // The translator is parented to the application object so it lives as long as the application
    // does; a failed load deletes it at once and nothing is installed.
    auto *translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(chinese, QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

void CreateFolder(const QString &path)
{
    QDir().mkpath(path);
}

void createWorkingFolders(const QString &programFolder)
{
    // CreateFolder ignores failures, so this step never stops start-up.
    for (const char *name : {"error", "excel", "Teacher", "Student"})
        CreateFolder(QDir(programFolder).filePath(QLatin1String(name)));
}

StartupFailure describeFailure(const DbError &error)
{
    // An unreachable server or a refused login is shown as a warning; every other kind of database
    // error is shown as a stop message.
    const bool connection =
            error.kind() == DbError::Kind::NoServer || error.kind() == DbError::Kind::LoginRefused;
    return {error.startupText(), connection ? MsgWarning : MsgStop};
}

QString folderProblem(const QString &programFolder)
{
    const QFileInfo info(programFolder);
    const QString shown = QDir::toNativeSeparators(info.absoluteFilePath());
    // The cases run from the most specific: a file standing where the folder should be, then a
    // folder that could not be created, and otherwise an existing folder the lock file could not
    // be written into.
    if (info.exists() && !info.isDir())
        return QStringLiteral("程序文件夹 %1 是一个文件，不是文件夹；请检查 GATEBOOK_HOME。")
                .arg(shown);
    if (!info.exists())
        return QStringLiteral("无法建立程序文件夹 %1；请检查 GATEBOOK_HOME 和上级文件夹的权限。")
                .arg(shown);
    return QStringLiteral("程序文件夹 %1 不能写入（只读或没有权限），程序无法在其中保存数据。")
            .arg(shown);
}

Session::Session() = default;
Session::~Session() = default;

std::unique_ptr<Session> start(const QString &programFolder,
                               const MainWindowFactory &openMainWindow)
{
    auto session = std::make_unique<Session>();
    // The folder must exist before the lock file can be placed in it; a failure here is not
    // checked and comes out as a lock error that folderProblem then explains.
    QDir().mkpath(programFolder);
    AppPaths::setProgramFolder(programFolder);

    session->instanceLock = std::make_unique<QLockFile>(
            QDir(programFolder).filePath(QStringLiteral("gatebook.lock")));
    // tryLock(0) returns at once instead of waiting; only LockFailedError means another process
    // holds the lock, while any other error (e.g. no permission) is reported as a folder problem.
    if (!session->instanceLock->tryLock(0)) {
        // Only a lock that a running copy holds means "already running".
        ShowMsg(session->instanceLock->error() == QLockFile::LockFailedError
                        ? QStringLiteral("系统已经运行！")
                        : folderProblem(programFolder),
                MsgStop);
        return nullptr;
    }

    createWorkingFolders(programFolder);
    try {
        session->config = std::make_unique<AppConfig>(loadAppConfig(programFolder));
    } catch (const ConfigError &error) {
        ShowMsg(error.message(), MsgStop);
        return nullptr;
    }
    // The program starts on such values; the log says how it read them.
    for (const QString &warning : session->config->warnings)
        WriteErrorLog(QDateTime::currentDateTime(), 1, warning, QStringLiteral("Config.ini"));
    try {
        // The database is opened only after the configuration has loaded, since
        // openConfiguredDatabase reads its settings from it.
        session->db = openConfiguredDatabase(*session->config, programFolder);
    } catch (const DbError &error) {
        const StartupFailure failure = describeFailure(error);
        ShowMsg(failure.text, failure.style);
        return nullptr;
    }
    // The day's copy of the embedded database; a failure is said once and
    // the program goes on.
    const QString backupFailure = dailyBackupAtStart(programFolder, session->db->settings(),
                                                     QDateTime::currentDateTime());
    // An empty text means nothing needs saying; only a failure produces a message, and start-up
    // continues either way.
    if (!backupFailure.isEmpty())
        ShowMsg(backupFailure, MsgWarning);

    Frm_Log *login = new Frm_Log(*session->db);
    login->setAttribute(Qt::WA_DeleteOnClose);
    // The handler keeps a raw pointer to the session; it stays valid only while the caller holds
    // the returned unique_ptr, which run does for the whole event loop.
    Session *s = session.get();
    QObject::connect(login, &Frm_Log::loggedIn, login,
                     [s, login, openMainWindow](const QString &userName) {
                         openMainWindow(*s->db, *s->config, userName);
                         // The main window is opened before the login closes, so the application
                         // still has an open window when the dialog goes; WA_DeleteOnClose then
                         // deletes the dialog.
                         login->close();
                     });
    session->login = login;
    login->show();
    return session;
}

int run(const MainWindowFactory &openMainWindow)
{
    // Keeping session in scope until exec returns keeps the lock, the configuration and the
    // database alive for the whole run.
    std::unique_ptr<Session> session = start(AppPaths::defaultProgramFolder(), openMainWindow);
    if (!session)
        return 1;
    return QApplication::exec();
}

} // namespace Init
