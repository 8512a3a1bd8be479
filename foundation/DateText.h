#pragma once
#include <QDate>
#include <QString>

// Dates are shown in the workstation's short date form, always with a
// four-digit year so that no date reads two ways.
QString shortDateFormat();
QString shortDateText(const QDate &date);
