/*
 * Reads and writes the card data for the card window through one Database reference. Issuing and
 * cancelling each change the card table and the student's card_flag inside one transaction, so the
 * flag follows whether a card row exists. A lookup that takes a student number as text parses it
 * first and answers false without a query when the text is not a number. Loss reporting is handed
 * to the database's own procedure.
 */
#include "cards/CardStore.h"

#include "foundation/Database.h"
#include "records/ClassStore.h"
#include "records/GradeRef.h"
#include "settings/TermStore.h"

namespace {
const QString kCardOp = QStringLiteral("读取卡片");

// Trims before parsing, so " 42 " gives 42. Empty text, letters or a value beyond int give no
// number.
std::optional<int> studentNumber(const QString &text)
{
    bool ok = false;
    const int number = text.trimmed().toInt(&ok);
    return ok ? std::optional<int>(number) : std::nullopt;
}
} // namespace

QList<CardClass> CardStore::classesOfCurrentTerm()
{
    QList<CardClass> classes;
    // With no current term the list is empty.
    if (const std::optional<int> term = TermStore(m_db).currentTermId()) {
        for (const ClassRow &row : ClassStore(m_db).ofTerm(*term))
            classes << CardClass{row.id, row.name};
    }
    return classes;
}

QList<CardCandidate> CardStore::studentsWithoutCard(int gradeId)
{
    return m_db.rows(QStringLiteral("读取学生"),
                     QStringLiteral("select student_no, student_name, student_sex, intime "
                                    "from student where grade_id=? and card_flag=0 "
                                    "order by student_no"),
                     {GradeRef::ofClass(gradeId).value()}, [](const QSqlQuery &row) {
                         return CardCandidate{row.value(0).toInt(), row.value(1).toString(),
                                              row.value(2).toString(), row.value(3).toDate()};
                     });
}

bool CardStore::cardInUse(const QString &cardNo)
{
    return m_db.exists(kCardOp, QStringLiteral("select card_no from card where card_no=?"),
                       {cardNo});
}

void CardStore::issue(int studentNo, const QString &cardNo, const QString &holderName, int gradeId,
                      const QDate &day)
{
    const QString op = QStringLiteral("制卡");
    // execute throws on failure, so the card_flag update runs only after the insert has gone
    // through; a taken card number throws from the insert.
    m_db.transaction(op, [&] {
        m_db.execute(op,
                     QStringLiteral("insert into card(student_no,card_no,holder_name,grade_id,"
                                    "card_date) values (?,?,?,?,?)"),
                     {studentNo, cardNo, holderName, GradeRef::ofClass(gradeId).value(), day});
        m_db.execute(op, QStringLiteral("update student set card_flag=1 where student_no=?"),
                     {studentNo});
    });
}

void CardStore::cancel(const QString &cardNo)
{
    const QString op = QStringLiteral("注销卡片");
    m_db.transaction(op, [&] {
        // The flag is cleared first because its subquery finds the student through the card row
        // that the delete then removes. For an unknown card number, neither statement matches a
        // row.
        m_db.execute(op,
                     QStringLiteral("update student set card_flag=0 where student_no="
                                    "(select student_no from card where card_no=?)"),
                     {cardNo});
        m_db.execute(op, QStringLiteral("delete from card where card_no=?"), {cardNo});
    });
}

bool CardStore::studentHasCard(const QString &studentNo)
{
    const std::optional<int> number = studentNumber(studentNo);
    return number &&
            m_db.exists(kCardOp, QStringLiteral("select card_no from card where student_no=?"),
                        {*number});
}

void CardStore::reportLost(const QString &studentNo)
{
    // Unlike studentHasCard, the text is only trimmed, not parsed as a number.
    m_db.reportCardsLost(QStringLiteral("挂失"), studentNo.trimmed());
}
