#include "foundation/DateText.h"

QString shortDateFormat()
{
    return QStringLiteral("yyyy/M/d");
}

QString shortDateText(const QDate &date)
{
    return date.toString(shortDateFormat());
}
