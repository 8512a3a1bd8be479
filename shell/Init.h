#pragma once
#include <QString>

#include <functional>
#include <memory>

class Database;
class DbError;
class Frm_Log;
class QLockFile;
class QWidget;
struct AppConfig;

// Start-up of the management program: one copy per program folder, the
// working folders, Config.ini, the one database connection, the login.
namespace Init {

// The program speaks Chinese whatever the desktop's locale: Chinese is the
// default locale and Qt's own texts (file dialogs, standard buttons) are
// loaded in Chinese. Returns false when Qt's translations are not installed.
bool installChinese();

// Creates the folder; an existing folder or a failure is ignored.
void CreateFolder(const QString &path);
// error/, excel/, Teacher/ and Student/ under the program folder.
void createWorkingFolders(const QString &programFolder);

// What start-up tells the operator when the program folder cannot hold its
// files (a file in its place, read-only, no permission).
QString folderProblem(const QString &programFolder);

// What start-up tells the operator when the database cannot be opened.
struct StartupFailure
{
    QString text;
    int style;
};
StartupFailure describeFailure(const DbError &error);

// Opens the main window after a successful login; returns it.
using MainWindowFactory =
        std::function<QWidget *(Database &db, const AppConfig &config, const QString &userName)>;

// What a started program holds for its whole run.
struct Session
{
    Session();
    ~Session();
    std::unique_ptr<QLockFile> instanceLock;
    std::unique_ptr<AppConfig> config;
    std::unique_ptr<Database> db;
    Frm_Log *login = nullptr; // deletes itself when closed
};

// Start-up in PROGRAMFOLDER up to the shown login window. Returns null when
// start-up ended (another copy runs, or the database could not be opened);
// the operator has then been told why.
std::unique_ptr<Session> start(const QString &programFolder,
                               const MainWindowFactory &openMainWindow);

// The whole start-up routine; returns the process exit code. Runs the
// event loop while windows are open.
int run(const MainWindowFactory &openMainWindow);

} // namespace Init
