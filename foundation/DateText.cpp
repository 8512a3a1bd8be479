/*
 * Formats dates in one fixed short form, and reads days only when they are written in the strict
 * ISO shape.
 */
#include "foundation/DateText.h"

#include <QRegularExpression>

QString shortDateFormat()
{
    return QStringLiteral("yyyy/M/d");
}

QString shortDateText(const QDate &date)
{
    return date.toString(shortDateFormat());
}

QDate isoDay(const QString &text)
{
    static const QRegularExpression shape(QStringLiteral("^[0-9]{4}-[0-9]{2}-[0-9]{2}$"));
    // The pattern settles the shape, so fromString only has to check that the digits name a real
    // day; 2026-02-30 still gives an invalid date.
    if (!shape.match(text).hasMatch())
        return {};
    return QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
}
