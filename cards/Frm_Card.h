#pragma once
#include <QString>
#include <QWidget>

#include "cards/CardStore.h"
#include "cards/Com_Tx.h"
#include "foundation/AppConfig.h"
#include "kit/ShowMsg.h"

#include <QList>

#include <optional>

class Database;
class ListGrid;
class QComboBox;
class QLineEdit;
class QRadioButton;
class xpcmdbutton;

// The card window: issue a card to a student of the current term (read a
// free card, then write its name and number blocks and record it), read a
// card and cancel it, and report a student's card lost. It owns the reader's
// serial port while it is open. One reader operation runs at a time: the
// buttons are disabled while one waits, and the window stays responsive.
class Frm_Card : public QWidget
{
    Q_OBJECT
public:
    // Opens the reader's port ([com] device, else COM<port>), tests and
    // clears the reader at address [com] jh; failures are told once and the
    // window opens all the same.
    Frm_Card(Database &db, const AppConfig &config, QWidget *parent = nullptr);
    ~Frm_Card() override;

    Com_Tx &driver() { return m_com; }

    // Handlers, as the controls call them.
    void chooseClass();
    void pickStudent(int row);
    void readButtonClicked();
    void readCardInformation();
    void cancelCard();
    void search();
    void reportLoss();

private:
    QWidget *buildIssueArea();
    QWidget *buildCancelArea();
    QWidget *buildLossArea();
    void connectControls();
    void openReader(const AppConfig &config);
    void readdefault();
    void WriteCard();
    // Runs a reader operation with every button disabled.
    void withReader(const std::function<void()> &operation);
    void updateButtons();
    // A message box, held back while a reader operation runs.
    void tell(const QString &text, int style, const QString &title);

    Database &m_db;
    int m_readerNo;
    Com_Tx m_com;

    QComboBox *m_classes;
    ListGrid *m_grid;
    QLineEdit *m_number; // Text1
    QLineEdit *m_name; // Text2
    QLineEdit *m_className; // Text3
    xpcmdbutton *m_read; // xpcmdbutton1: 读卡 / 制卡
    xpcmdbutton *m_readInfo; // xpcmdbutton2
    QLineEdit *m_cardInfo; // Text4
    QLineEdit *m_cardName; // Text5
    QRadioButton *m_inUse; // Option1
    QRadioButton *m_cancelled; // Option3
    xpcmdbutton *m_cancel; // xpcmdbutton3
    QLineEdit *m_lossNumber; // Text6
    xpcmdbutton *m_search; // xpcmdbutton4
    xpcmdbutton *m_loss; // xpcmdbutton5

    bool m_busy = false;
    bool m_readEnabled = false;
    bool m_cancelEnabled = true;
    bool m_lossEnabled = false;
    QList<CardCandidate> m_students; // the grid's rows, keyed by student number
    std::optional<int> m_gradeId; // the class chosen when the student was picked
    QList<ShownMessage> m_told;
};
