#pragma once
#include <QString>

class QWidget;

namespace testsupport {

// Saves widget->grab() as NAME.png under $GATEBOOK_SCREENSHOTS (when set) and
// returns the path, or an empty string when screenshots are not wanted.
QString saveScreenshot(QWidget *widget, const QString &name);

} // namespace testsupport
