#pragma once
#include <QDate>
#include <QString>

// The program speaks Chinese, so its dates are shown and typed in the
// Chinese short form (2021/9/1) whatever the desktop's locale; they are
// stored as dates.
QString shortDateFormat();
QString shortDateText(const QDate &date);
