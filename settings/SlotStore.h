#pragma once
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class Database;
class QSqlQuery;

// The six attendance slots of a school day, by index 0 to 5.
constexpr int kSlotCount = 6;
// "上午进校" for "0" ... "晚上离校" for "5"; any other text gives "".
QString slotName(const QString &index);

// The chosen slots of a term: indexes ascending and their "hh:mm" times.
struct SlotChoice
{
    QList<int> indexes;
    QStringList times;

    QString namesText() const; // "0|2|5"
    QString timesText() const; // "07:30|12:00|21:00"
    // Parses a stored kq row; entries that are not slot indexes are dropped
    // together with their time.
    static SlotChoice fromStored(const QString &names, const QString &times);
};

// A row of (kq_name, kq_time) as a choice.
SlotChoice storedChoice(const QSqlQuery &row);

// True for a complete "hh:mm" time of day (00:00 to 23:59).
bool isValidSlotTime(const QString &text);

// Table kq: one row per term.
class SlotStore
{
public:
    explicit SlotStore(Database &db)
        : m_db(db)
    { }

    // The current term's choice; nullopt when it has none or there is no term.
    std::optional<SlotChoice> currentTermChoice();
    // Stores CHOICE for the current term (insert or update of its one row).
    // Returns false when there is no term.
    bool saveForCurrentTerm(const SlotChoice &choice);

private:
    Database &m_db;
};
