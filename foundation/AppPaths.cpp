/*
 * Chooses and remembers the program folder, the directory that holds this program's configuration
 * and data. resolveProgramFolder is the pure decision: an explicit override, then a writable
 * executable folder that is not the packaged install folder, then the per-user data folder.
 * defaultProgramFolder feeds it the real environment and creates the result. setProgramFolder
 * stores the choice in a file-local global, which programFolder and inProgramFolder read back.
 */
#include "foundation/AppPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace {
QString g_programFolder;
}

namespace AppPaths {

bool isWritableFolder(const QString &folder)
{
    if (folder.isEmpty() || !QDir(folder).exists())
        return false;
    // The probe file is created and then deleted again when the QTemporaryFile goes out of scope.
    // Success proves the current user can create files in the folder, whatever the mode bits say.
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".write-test-XXXXXX")));
    return probe.open();
}

QString resolveProgramFolder(const QString &executableFolder, const QString &homeOverride,
                             const QString &userDataFolder, const QString &installedFolder)
{
    // A value of only spaces is ignored, so an empty GATEBOOK_HOME falls through to the other
    // choices.
    if (!homeOverride.trimmed().isEmpty())
        return QDir(homeOverride.trimmed()).absolutePath();
    // Comparing absolute paths lets "bin/.." style spellings of the install folder match too.
    const bool installed = !installedFolder.isEmpty() &&
            QDir(executableFolder).absolutePath() == QDir(installedFolder).absolutePath();
    if (!installed && isWritableFolder(executableFolder))
        return QDir(executableFolder).absolutePath();
    return QDir(userDataFolder).absolutePath();
}

QString defaultProgramFolder()
{
    const QString folder = resolveProgramFolder(
            QCoreApplication::applicationDirPath(), qEnvironmentVariable("GATEBOOK_HOME"),
            QStandardPaths::writableLocation(QStandardPaths::AppDataLocation),
            QStringLiteral(GATEBOOK_INSTALL_BINDIR));
    // Creates the folder on every call, so a first run in the per-user data folder finds it
    // existing.
    QDir().mkpath(folder);
    return folder;
}

void setProgramFolder(const QString &folder)
{
    g_programFolder = folder;
}

QString programFolder()
{
    return g_programFolder;
}

QString inProgramFolder(const QString &name)
{
    return QDir(g_programFolder).filePath(name);
}

} // namespace AppPaths
