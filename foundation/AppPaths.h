#pragma once
#include <QString>

// The program folder: where Config.ini, the embedded database, error/, excel/,
// Teacher/ and Student/ live.
namespace AppPaths {

// GATEBOOK_HOME when set; otherwise the executable's folder when it is
// writable (a portable install) and not the folder the packages install the
// programs into (/usr/bin, writable by root); otherwise the per-user data folder.
QString resolveProgramFolder(const QString &executableFolder, const QString &homeOverride,
                             const QString &userDataFolder,
                             const QString &installedFolder = QString());

// The program folder of this run, from GATEBOOK_HOME, the executable's
// folder and the per-user data folder (created when missing).
QString defaultProgramFolder();

// True when a file can be created in FOLDER (tried, not guessed from modes).
bool isWritableFolder(const QString &folder);

// The folder chosen at start-up; set once, read by the error log and windows.
void setProgramFolder(const QString &folder);
QString programFolder();

// "<program folder>/<name>"
QString inProgramFolder(const QString &name);

} // namespace AppPaths
