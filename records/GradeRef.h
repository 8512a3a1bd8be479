#pragma once
#include <QDate>
#include <QString>
#include <QVariant>

#include <optional>

// What a student's grade_id holds (text, in student and card): the id of
// the student's class, or once the class has graduated the graduation date
// as ISO text. The one place that writes and reads that text.
class GradeRef
{
public:
    GradeRef() = default; // empty text: no class
    static GradeRef ofClass(int gradeId);
    static GradeRef graduatedOn(const QDate &day);
    // The stored text as it is; text of neither form stays what it was.
    static GradeRef fromStored(const QString &text);

    std::optional<int> classId() const;
    std::optional<QDate> graduationDate() const;
    // The text in grade_id, e.g. "12" or "2026-07-01".
    QString stored() const { return m_text; }
    // As a bound value of a statement.
    QVariant value() const { return m_text; }

    bool operator==(const GradeRef &other) const { return m_text == other.m_text; }
    bool operator!=(const GradeRef &other) const { return !(*this == other); }

private:
    explicit GradeRef(QString text)
        : m_text(std::move(text))
    { }
    QString m_text;
};
