/*
 * Saves a picture of a widget as NAME.png in the folder named by GATEBOOK_SCREENSHOTS, creating
 * that folder first; an empty variable or a null widget skips the save and returns an empty path.
 */
#include "tests/support/Screenshot.h"

#include <QDir>
#include <QPixmap>
#include <QWidget>

namespace testsupport {

QString saveScreenshot(QWidget *widget, const QString &name)
{
    const QString dir = qEnvironmentVariable("GATEBOOK_SCREENSHOTS");
    if (dir.isEmpty() || !widget)
        return {};
    QDir().mkpath(dir);
    const QString path = QDir(dir).filePath(name + ".png");
    widget->grab().save(path);
    return path;
}

} // namespace testsupport
