/*
 * Builds and parses the text kept in grade_id: a class id as plain decimal digits, or a graduation
 * date as ISO text. Each reader returns nullopt unless the whole text has its form, and no text
 * has both forms.
 */
#include "records/GradeRef.h"

#include <QRegularExpression>

GradeRef GradeRef::ofClass(int gradeId)
{
    return GradeRef(QString::number(gradeId));
}

GradeRef GradeRef::graduatedOn(const QDate &day)
{
    return GradeRef(day.toString(Qt::ISODate));
}

GradeRef GradeRef::fromStored(const QString &text)
{
    return GradeRef(text);
}

std::optional<int> GradeRef::classId() const
{
    // Only the text ofClass writes: digits, no sign, blanks or leading zeros.
    static const QRegularExpression number(QStringLiteral("^(0|[1-9][0-9]*)$"));
    bool ok = false;
    const int id = m_text.toInt(&ok);
    // toInt alone would read "012" as 12; the pattern refuses it. An id too large for int fails
    // toInt, so it also gives nullopt.
    if (!ok || !number.match(m_text).hasMatch())
        return std::nullopt;
    return id;
}

std::optional<QDate> GradeRef::graduationDate() const
{
    static const QRegularExpression iso(QStringLiteral("^[0-9]{4}-[0-9]{2}-[0-9]{2}$"));
    if (!iso.match(m_text).hasMatch())
        return std::nullopt;
    const QDate day = QDate::fromString(m_text, Qt::ISODate);
    // The pattern only checks shape, so "2026-02-30" passes it but gives an invalid QDate and
    // nullopt.
    return day.isValid() ? std::optional<QDate>(day) : std::nullopt;
}
