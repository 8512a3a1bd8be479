#pragma once
#include <QWidget>

class Database;
class QCheckBox;
class QDateEdit;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QTabWidget;
class xpcmdbutton;

// The settings window: terms ("教学日历设置"), the current term's attendance
// slots ("考勤时间设置") and the administrator accounts ("管理员设置").
class Sys_From : public QWidget
{
    Q_OBJECT
public:
    explicit Sys_From(Database &db, QWidget *parent = nullptr);

    QTabWidget *pages() const { return m_pages; }

    // Terms
    void fillTermLists();
    void addTerm();
    void selectTermToChange(QListWidgetItem *item);
    void changeTerm();
    void deleteTerm();

    // Attendance slots
    void loadSlots();
    void saveSlots();

    // Administrator accounts
    void loadAccounts();
    void accountClicked(QListWidgetItem *item);
    void addAccount();
    void deleteAccount();

private:
    // Throw DbError; the callers guard.
    void readTermLists();
    void readSlots();
    void readAccounts();
    QWidget *buildTermPage();
    QWidget *buildSlotPage();
    QWidget *buildAccountPage();
    void clearAccountInputs();
    // The name is not blank and the term ends after it starts; otherwise says why.
    bool termInputIsValid(QLineEdit *name, QDateEdit *start, QDateEdit *end);

    Database &m_db;
    QTabWidget *m_pages;

    // Terms: add, change and delete groups
    QLineEdit *m_addName;
    QDateEdit *m_addStart;
    QDateEdit *m_addEnd;
    QListWidget *m_changeList;
    QLineEdit *m_changeName;
    QDateEdit *m_changeStart;
    QDateEdit *m_changeEnd;
    QListWidget *m_deleteList;

    // Slots
    QCheckBox *m_slotTicks[6];
    QLineEdit *m_slotTimes[6];

    // Accounts
    QListWidget *m_accounts;
    QLineEdit *m_accountName;
    QLineEdit *m_accountPassword;
};
