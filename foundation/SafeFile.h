#pragma once
#include <QByteArray>
#include <QString>

namespace SafeFile {

// Writes BYTES as FOLDER/NAME, all or nothing (a new file renamed into
// place). Only a regular file of that name is ever replaced: a symbolic
// link, a folder or anything else there is refused and left as it is, and no
// link is followed, neither NAME nor FOLDER itself. NAME must be a plain
// file name. Returns false with *ERROR saying why.
bool writeInFolder(const QString &folder, const QString &name, const QByteArray &bytes,
                   QString *error = nullptr);

} // namespace SafeFile
