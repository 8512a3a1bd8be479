#pragma once
#include <QDate>
#include <QString>

// The program speaks Chinese, so its dates are shown and typed in the
// Chinese short form (2021/9/1) whatever the desktop's locale; they are
// stored as dates.
QString shortDateFormat();
QString shortDateText(const QDate &date);

// TEXT as a day written exactly yyyy-mm-dd (2026-10-08); an invalid date
// for anything else, trailing text and other separators included.
QDate isoDay(const QString &text);
