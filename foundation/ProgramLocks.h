#pragma once
#include <QString>

#include <memory>

class QLockFile;

// The lock files by which a running program holds its program folder: one
// office program and one gate service per folder (QLockFile, so a lock left
// by a process that died is taken over).
inline const QString kOfficeLockName = QStringLiteral("gatebook.lock");
inline const QString kGateLockName = QStringLiteral("gatebook-gate.lock");

// Holds both locks of a program folder for as long as it lives, so that
// neither program runs, nor starts, while the database is replaced.
class ProgramFolderHold
{
public:
    // Throws DbError (for OPERATION) naming the program that holds the
    // folder, or why the lock files cannot be made.
    ProgramFolderHold(const QString &programFolder, const QString &operation);
    ~ProgramFolderHold();
    ProgramFolderHold(const ProgramFolderHold &) = delete;
    ProgramFolderHold &operator=(const ProgramFolderHold &) = delete;

private:
    std::unique_ptr<QLockFile> m_office;
    std::unique_ptr<QLockFile> m_gate;
};
