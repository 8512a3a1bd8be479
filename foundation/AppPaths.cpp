#include "AppPaths.h"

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
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".write-test-XXXXXX")));
    return probe.open();
}

QString resolveProgramFolder(const QString &executableFolder, const QString &homeOverride,
                             const QString &userDataFolder)
{
    if (!homeOverride.trimmed().isEmpty())
        return QDir(homeOverride.trimmed()).absolutePath();
    if (isWritableFolder(executableFolder))
        return QDir(executableFolder).absolutePath();
    return QDir(userDataFolder).absolutePath();
}

QString defaultProgramFolder()
{
    // The installed programs' folder (/usr/bin) is never a program folder,
    // even for root, who could write into it.
    QString executableFolder = QCoreApplication::applicationDirPath();
    if (QDir::cleanPath(executableFolder) ==
        QDir::cleanPath(QStringLiteral(GATEBOOK_INSTALL_BINDIR)))
        executableFolder.clear();
    const QString folder =
            resolveProgramFolder(executableFolder, qEnvironmentVariable("GATEBOOK_HOME"),
                                 QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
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
