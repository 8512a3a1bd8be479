#pragma once
#include <QIcon>
#include <QString>

// The shell's own artwork (SVG files in the resource file), drawn at the
// sizes the toolbar and the function panel use.
namespace shellart {

// NAME is the file name without ".svg", e.g. "teacher".
QIcon icon(const QString &name);

} // namespace shellart
