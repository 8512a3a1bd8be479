#pragma once
#include <QDate>
#include <QList>
#include <QString>

#include <optional>

class Database;

// A student who may be given a card.
struct CardCandidate
{
    int number = 0; // student_no
    QString name;
    QString sex;
    QDate entered; // intime
};

struct CardClass
{
    int id = 0; // grade_id
    QString name;
};

// Everything the card window reads and writes in the database (tables card,
// card_lost, student; the loss procedure). Throws DbError.
class CardStore
{
public:
    explicit CardStore(Database &db)
        : m_db(db)
    { }

    // The classes of the current term, in class number order.
    QList<CardClass> classesOfCurrentTerm();
    // The students of a class without a card (card_flag 0), by number.
    QList<CardCandidate> studentsWithoutCard(int gradeId);
    bool cardInUse(const QString &cardNo);
    // Records an issued card and marks the student, in one transaction.
    // Throws DbError UniqueViolation when the card number is taken.
    void issue(int studentNo, const QString &cardNo, const QString &holderName, int gradeId,
               const QDate &day);
    // Clears the holder's card_flag and removes the card, in one transaction.
    void cancel(const QString &cardNo);
    // Whether the student (number as typed) holds a card; false for text
    // that is no student number.
    bool studentHasCard(const QString &studentNo);
    // The loss procedure: the student's cards move to card_lost, card_flag 0.
    void reportLost(const QString &studentNo);

private:
    Database &m_db;
};
