#pragma once
#include <QDate>
#include <QList>
#include <QString>

#include <optional>

class Database;

struct Term
{
    int id = 0;
    QString name;
    QDate start;
    QDate end;
};

// Terms (table term). The current term is the one added last: the row with
// the greatest term_id, whatever its dates.
class TermStore
{
public:
    explicit TermStore(Database &db)
        : m_db(db)
    { }

    QList<Term> newestFirst();
    std::optional<int> currentTermId();
    std::optional<Term> currentTerm();

    bool nameExists(const QString &name);
    // True when a term other than TERMID is named NAME.
    bool nameTakenByOther(const QString &name, int termId);
    bool hasClasses(int termId);

    // Throws DbError (UniqueViolation when another workstation added the name first).
    void add(const QString &name, const QDate &start, const QDate &end);
    // Returns false when the term is gone.
    bool change(int termId, const QString &name, const QDate &start, const QDate &end);
    // Deletes the term only while it has no classes, in one statement, so a
    // class added meanwhile elsewhere is never left without its term.
    // Returns false when nothing was deleted.
    bool removeIfNoClasses(int termId);

private:
    Database &m_db;
};
