/*
 * A three-tab settings window for terms, attendance slot times and administrator accounts; each
 * tab is built by a build*Page method and filled by a read* method. The read* methods query the
 * database without a guard of their own: the constructor and the term and account actions call
 * them inside their own guarded or guardAction block, while fillTermLists, loadSlots and
 * loadAccounts wrap one read in its own guarded call. Term list items carry the term's id and
 * dates in item data, so the change and delete actions work from the selected item alone. Input is
 * checked before any database work starts.
 */
#include "settings/Sys_From.h"

#include "controls/xpcmdbutton.h"
#include "foundation/Database.h"
#include "foundation/F_Md5.h"
#include "foundation/UserStore.h"
#include "kit/ActionGuard.h"
#include "kit/FormLayout.h"
#include "kit/ShowMsg.h"
#include "settings/SlotStore.h"
#include "settings/TermStore.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

const QString kTitle = QStringLiteral("提示");
// Passed to guardAction by both addTerm and changeTerm as the message for a refused duplicate
// name.
const QString kTermDuplicate = QStringLiteral("该学期已经存在,不要重复添加!");
// Each term item keeps its key and its dates.
constexpr int kIdRole = Qt::UserRole;
// Separate roles above Qt::UserRole keep the id and both dates on one item without overwriting
// each other or the display text.
constexpr int kStartRole = Qt::UserRole + 1;
constexpr int kEndRole = Qt::UserRole + 2;

QListWidget *listBox(const QString &objectName, QWidget *parent)
{
    auto *list = new QListWidget(parent);
    list->setObjectName(objectName);
    // With single selection, selectedItems() holds at most one item, which is what selectedItem
    // returns.
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    return list;
}

QPushButton *pushButton(const QString &caption, const QString &objectName, QWidget *parent)
{
    auto *button = new QPushButton(caption, parent);
    button->setObjectName(objectName);
    return button;
}

// A term's name box and start and end dates on three rows from ROW, named
// Text<N>, DTPicker<2N-1> and DTPicker<2N>.
void addTermBoxes(QGridLayout *grid, int row, int n, QLineEdit **name, QDateEdit **start,
                  QDateEdit **end)
{
    // The grid must already be installed on its group box, because that box becomes the parent of
    // the new widgets. For N=2 the names are Text2, DTPicker3 and DTPicker4.
    QWidget *parent = grid->parentWidget();
    *name = makeLineEdit(QStringLiteral("Text%1").arg(n), parent);
    *start = makeDateBox(QStringLiteral("DTPicker%1").arg(2 * n - 1), parent);
    *end = makeDateBox(QStringLiteral("DTPicker%1").arg(2 * n), parent);
    addLabeledRow(grid, row, QStringLiteral("学期名称"), *name);
    addLabeledRow(grid, row + 1, QStringLiteral("起始日期"), *start);
    addLabeledRow(grid, row + 2, QStringLiteral("结束日期"), *end);
}

// The item the user selected; the current item is not a choice (Qt makes
// the first row current when the list takes the focus).
QListWidgetItem *selectedItem(const QListWidget *list)
{
    const QList<QListWidgetItem *> selected = list->selectedItems();
    return selected.isEmpty() ? nullptr : selected.first();
}

} // namespace

// The pages are built before any read, because readTermLists, readSlots and readAccounts fill
// widgets those pages create.
Sys_From::Sys_From(Database &db, QWidget *parent)
    : QWidget(parent)
    , m_db(db)
{
    setObjectName(QStringLiteral("Sys_From"));
    setWindowTitle(QStringLiteral("系统配置"));
    auto *layout = new QVBoxLayout(this);
    m_pages = new QTabWidget(this);
    m_pages->setObjectName(QStringLiteral("SSTab1"));
    m_pages->addTab(buildTermPage(), QStringLiteral("教学日历设置"));
    m_pages->addTab(buildSlotPage(), QStringLiteral("考勤时间设置"));
    m_pages->addTab(buildAccountPage(), QStringLiteral("管理员设置"));
    layout->addWidget(m_pages);

    // One box when the database fails, not one per page.
    guarded(this, [&] {
        readTermLists();
        readSlots();
        readAccounts();
    });
}

// ---------------------------------------------------------------- terms

QWidget *Sys_From::buildTermPage()
{
    // The page has no parent here; addTab in the constructor hands it to the tab widget.
    auto *page = new QWidget;
    auto *layout = new QHBoxLayout(page);

    auto *addGroup = new QGroupBox(QStringLiteral("新增学期"), page);
    auto *addGrid = new QGridLayout(addGroup);
    addTermBoxes(addGrid, 0, 1, &m_addName, &m_addStart, &m_addEnd);
    auto *addButton = pushButton(QStringLiteral("新增"), QStringLiteral("Command1"), addGroup);
    addGrid->addWidget(addButton, 3, 1, Qt::AlignRight);
    // The stretch below the button row (rows 0-2 fields, row 3 button) keeps the add group's
    // controls at the top.
    addGrid->setRowStretch(4, 1);

    auto *changeGroup = new QGroupBox(QStringLiteral("修改学期"), page);
    auto *changeGrid = new QGridLayout(changeGroup);
    m_changeList = listBox(QStringLiteral("List1"), changeGroup);
    auto *changeListLabel = new QLabel(QStringLiteral("选择要修改的学期"), changeGroup);
    changeListLabel->setBuddy(m_changeList);
    changeGrid->addWidget(changeListLabel, 0, 0, 1, 2);
    changeGrid->addWidget(m_changeList, 1, 0, 1, 2);
    // The list takes rows 0 and 1, so the change boxes use rows 2 to 4 and the button row 5.
    addTermBoxes(changeGrid, 2, 2, &m_changeName, &m_changeStart, &m_changeEnd);
    auto *changeButton =
            pushButton(QStringLiteral("修改"), QStringLiteral("Command2"), changeGroup);
    changeGrid->addWidget(changeButton, 5, 1, Qt::AlignRight);

    auto *deleteGroup = new QGroupBox(QStringLiteral("删除学期"), page);
    auto *deleteLayout = new QVBoxLayout(deleteGroup);
    m_deleteList = listBox(QStringLiteral("List2"), deleteGroup);
    auto *deleteListLabel = new QLabel(QStringLiteral("选择要删除的学期"), deleteGroup);
    deleteListLabel->setBuddy(m_deleteList);
    deleteLayout->addWidget(deleteListLabel);
    deleteLayout->addWidget(m_deleteList);
    auto *deleteButton =
            pushButton(QStringLiteral("删除"), QStringLiteral("Command3"), deleteGroup);
    deleteLayout->addWidget(deleteButton, 0, Qt::AlignRight);

    layout->addWidget(addGroup, 1);
    layout->addWidget(changeGroup, 1);
    layout->addWidget(deleteGroup, 1);

    connect(addButton, &QPushButton::clicked, this, &Sys_From::addTerm);
    connect(changeButton, &QPushButton::clicked, this, &Sys_From::changeTerm);
    connect(deleteButton, &QPushButton::clicked, this, &Sys_From::deleteTerm);
    // Clicking the item that is already selected changes no selection, so itemClicked is what
    // reloads the boxes after the user has edited them.
    connect(m_changeList, &QListWidget::itemClicked, this, &Sys_From::selectTermToChange);
    // The keyboard chooses too.
    connect(m_changeList, &QListWidget::itemSelectionChanged, this,
            [this] { selectTermToChange(selectedItem(m_changeList)); });
    return page;
}

void Sys_From::readTermLists()
{
    // Clearing the lists also clears their selection; the selection-changed handler then gets a
    // null item and returns. The change dates are left as they were.
    m_changeList->clear();
    m_deleteList->clear();
    m_changeName->clear();
    for (const Term &term : TermStore(m_db).newestFirst()) {
        // An item belongs to one list, so each term gets a separate item in both the change list
        // and the delete list, each carrying the same id and dates.
        for (QListWidget *list : {m_changeList, m_deleteList}) {
            auto *item = new QListWidgetItem(term.name, list);
            item->setData(kIdRole, term.id);
            item->setData(kStartRole, term.start);
            item->setData(kEndRole, term.end);
        }
    }
}

void Sys_From::fillTermLists()
{
    // Used after a refused duplicate, when the action's own readTermLists did not run.
    guarded(this, [&] { readTermLists(); });
}

void Sys_From::selectTermToChange(QListWidgetItem *item)
{
    if (!item)
        return;
    m_changeName->setText(item->text());
    m_changeStart->setDate(item->data(kStartRole).toDate());
    m_changeEnd->setDate(item->data(kEndRole).toDate());
}

bool Sys_From::termInputIsValid(QLineEdit *name, QDateEdit *start, QDateEdit *end)
{
    // A name of only spaces counts as empty; the check order means a missing name is reported
    // before bad dates.
    if (name->text().trimmed().isEmpty()) {
        ShowMsg(QStringLiteral("学期名称为空!"), MsgStop, kTitle, this);
        name->setFocus();
        return false;
    }
    // The end must be strictly later: a term starting and ending on the same day is refused as
    // well.
    if (end->date() <= start->date()) {
        ShowMsg(QStringLiteral("结束日期小于起始日期!"), MsgStop, kTitle, this);
        end->setFocus();
        return false;
    }
    return true;
}

void Sys_From::addTerm()
{
    // Validation needs no database, so it runs before the guarded block.
    if (!termInputIsValid(m_addName, m_addStart, m_addEnd))
        return;
    const QString name = m_addName->text().trimmed();
    const ActionOutcome outcome = guardAction(
            this,
            [&] {
                TermStore terms(m_db);
                if (terms.nameExists(name))
                    refuseDuplicate();
                terms.add(name, m_addStart->date(), m_addEnd->date());
                ShowMsg(QStringLiteral("添加成功!"), MsgInfo, kTitle, this);
                m_addName->clear();
                readTermLists();
            },
            kTermDuplicate);
    // When guardAction reports Duplicate, the lists are reread in a guarded call of their own.
    if (outcome == ActionOutcome::Duplicate)
        fillTermLists();
}

void Sys_From::changeTerm()
{
    if (!termInputIsValid(m_changeName, m_changeStart, m_changeEnd))
        return;
    const QString name = m_changeName->text().trimmed();
    // The row to change is the one chosen in the list; without a choice there
    // is nothing to change (rather than a success message over no change).
    const QListWidgetItem *selected = selectedItem(m_changeList);
    if (!selected) {
        ShowMsg(QStringLiteral("请选择要修改的学期!"), MsgWarning, kTitle, this);
        return;
    }
    // The term is identified by its stored id, not by its name, so a rename still updates the same
    // row.
    const int termId = selected->data(kIdRole).toInt();
    const ActionOutcome outcome = guardAction(
            this,
            [&] {
                TermStore terms(m_db);
                // The term's own id is excluded, so a change that keeps the name and only moves
                // the dates is allowed.
                if (terms.nameTakenByOther(name, termId))
                    refuseDuplicate();
                if (terms.change(termId, name, m_changeStart->date(), m_changeEnd->date())) {
                    ShowMsg(QStringLiteral("修改成功!"), MsgInfo, kTitle, this);
                    m_addName->clear();
                } else {
                    ShowMsg(QStringLiteral("该学期已不存在!"), MsgWarning, kTitle, this);
                }
                // Reread in both branches, so a term that has disappeared also leaves both lists.
                readTermLists();
            },
            kTermDuplicate);
    if (outcome == ActionOutcome::Duplicate)
        fillTermLists();
}

void Sys_From::deleteTerm()
{
    // Only a chosen term is deleted: with no selected row nothing happens.
    const QListWidgetItem *selected = selectedItem(m_deleteList);
    if (!selected)
        return;
    const int termId = selected->data(kIdRole).toInt();
    guarded(this, [&] {
        TermStore terms(m_db);
        // The delete itself is guarded too, for a class added meanwhile elsewhere.
        if (terms.hasClasses(termId) || !terms.removeIfNoClasses(termId)) {
            ShowMsg(QStringLiteral("当前学期中有班级，不能删除!"), MsgWarning, kTitle, this);
            return;
        }
        ShowMsg(QStringLiteral("删除成功!"), MsgInfo, kTitle, this);
        // The lists are reread only after a successful delete.
        readTermLists();
    });
}

// ---------------------------------------------------------------- slots

QWidget *Sys_From::buildSlotPage()
{
    auto *page = new QWidget;
    auto *outer = new QVBoxLayout(page);
    auto *grid = new QGridLayout;
    // The labels are in the same order as slotName, so checkbox i stands for slot index i in
    // stored choices.
    static const char *const labels[kSlotCount] = {"上午进校时间：", "上午离校时间：",
                                                   "下午进校时间：", "下午离校时间：",
                                                   "晚上进校时间：", "晚上离校时间："};
    for (int i = 0; i < kSlotCount; ++i) {
        auto *tick = new QCheckBox(QString::fromUtf8(labels[i]), page);
        tick->setObjectName(QStringLiteral("Check%1").arg(i + 1));
        auto *time = new QLineEdit(page);
        time->setObjectName(QStringLiteral("MaskEdBox%1").arg(i + 1));
        // Mask 9 requires a digit and "_" fills positions still empty; displayText shows those
        // blanks, which saveSlots uses to spot an incomplete time.
        time->setInputMask(QStringLiteral("99:99;_"));
        // A time box starts disabled and follows its checkbox through the toggled connection
        // below.
        time->setEnabled(false);
        time->setFixedWidth(80);
        // chopped(1) drops the label's trailing full-width colon for the accessible name.
        time->setAccessibleName(QString::fromUtf8(labels[i]).chopped(1));
        connect(tick, &QCheckBox::toggled, time, &QWidget::setEnabled);
        m_slotTicks[i] = tick;
        m_slotTimes[i] = time;
        grid->addWidget(tick, i, 0);
        grid->addWidget(time, i, 1);
    }
    grid->setColumnStretch(2, 1);
    outer->addLayout(grid);
    auto *save = pushButton(QStringLiteral("保 存"), QStringLiteral("Command4"), page);
    outer->addWidget(save, 0, Qt::AlignLeft);
    outer->addStretch();
    connect(save, &QPushButton::clicked, this, &Sys_From::saveSlots);
    return page;
}

void Sys_From::readSlots()
{
    const std::optional<SlotChoice> choice = SlotStore(m_db).currentTermChoice();
    // With no stored choice the checkboxes and times stay as they are.
    if (!choice)
        return;
    for (int k = 0; k < choice->indexes.size(); ++k) {
        const int slot = choice->indexes[k];
        // fromStored only yields indexes 0 to 5, so slot always falls inside the six-element
        // arrays.
        m_slotTicks[slot]->setChecked(true);
        // value(k) gives "" when fewer times than indexes were stored.
        m_slotTimes[slot]->setText(choice->times.value(k));
    }
}

void Sys_From::loadSlots()
{
    guarded(this, [&] { readSlots(); });
}

void Sys_From::saveSlots()
{
    SlotChoice choice;
    // Looping from 0 up keeps the choice's indexes ascending, as stored rows expect.
    for (int i = 0; i < kSlotCount; ++i) {
        if (!m_slotTicks[i]->isChecked())
            continue;
        const QString time = m_slotTimes[i]->displayText();
        // Both checks are needed: "07:3_" fails on the blank, while a complete "25:00" passes the
        // mask and fails isValidSlotTime. The first bad ticked time stops the whole save.
        if (time.contains(QLatin1Char('_')) || !isValidSlotTime(time)) {
            ShowMsg(QStringLiteral("请将时间设置正确！"), MsgWarning, kTitle, this);
            m_slotTimes[i]->setFocus();
            return;
        }
        choice.indexes << i;
        choice.times << time;
    }
    // With nothing ticked the save returns silently and the stored row is left unchanged.
    if (choice.indexes.isEmpty())
        return;
    guarded(this, [&] {
        if (!SlotStore(m_db).saveForCurrentTerm(choice)) {
            ShowMsg(QStringLiteral("请先添加学期!"), MsgWarning, kTitle, this);
            return;
        }
        ShowMsg(QStringLiteral("设置成功!"), MsgInfo, kTitle, this);
    });
}

// ---------------------------------------------------------------- accounts

QWidget *Sys_From::buildAccountPage()
{
    auto *page = new QWidget;
    auto *layout = new QHBoxLayout(page);
    m_accounts = listBox(QStringLiteral("List3"), page);
    m_accounts->setAccessibleName(QStringLiteral("管理员"));
    m_accounts->setMaximumWidth(220);
    layout->addWidget(m_accounts);

    auto *right = new QVBoxLayout;
    auto *grid = new QGridLayout;
    m_accountName = makeLineEdit(QStringLiteral("Text3"), page);
    m_accountPassword = makePasswordBox(QStringLiteral("Text4"), page);
    addLabeledRow(grid, 0, QStringLiteral("用户名："), m_accountName);
    addLabeledRow(grid, 1, QStringLiteral("密  码："), m_accountPassword);
    m_accountName->setMaximumWidth(220);
    m_accountPassword->setMaximumWidth(220);
    grid->setColumnStretch(2, 1);
    right->addLayout(grid);
    auto *buttons = new QHBoxLayout;
    xpcmdbutton *add =
            addCommandButton(buttons, QStringLiteral("新增"), QStringLiteral("xpcmdbutton1"), page);
    xpcmdbutton *remove =
            addCommandButton(buttons, QStringLiteral("删除"), QStringLiteral("xpcmdbutton2"), page);
    buttons->addStretch();
    right->addLayout(buttons);
    right->addStretch();
    layout->addLayout(right, 1);

    // Both signals lead to accountClicked, so a click and a keyboard move fill the name box alike.
    connect(m_accounts, &QListWidget::itemClicked, this, &Sys_From::accountClicked);
    connect(m_accounts, &QListWidget::itemSelectionChanged, this,
            [this] { accountClicked(selectedItem(m_accounts)); });
    connect(add, &xpcmdbutton::Click, this, &Sys_From::addAccount);
    connect(remove, &xpcmdbutton::Click, this, &Sys_From::deleteAccount);
    return page;
}

void Sys_From::readAccounts()
{
    m_accounts->clear();
    m_accounts->addItems(UserStore(m_db).names());
}

void Sys_From::loadAccounts()
{
    guarded(this, [&] { readAccounts(); });
}

void Sys_From::accountClicked(QListWidgetItem *item)
{
    if (!item)
        return;
    // The built-in account is never offered for deletion from the list.
    if (item->text().trimmed() == QLatin1String("warden"))
        m_accountName->clear();
    else
        m_accountName->setText(item->text());
}

void Sys_From::clearAccountInputs()
{
    m_accountName->clear();
    m_accountPassword->clear();
    m_accountName->setFocus();
}

void Sys_From::addAccount()
{
    const QString name = m_accountName->text().trimmed();
    // Both fields are judged trimmed; after this refusal both are cleared and the name box takes
    // the focus.
    if (name.isEmpty() || m_accountPassword->text().trimmed().isEmpty()) {
        ShowMsg(QStringLiteral("用户名或则密码为空!"), MsgWarning, kTitle, this);
        clearAccountInputs();
        return;
    }
    // An empty result means the password's characters are accepted; this check sees the untrimmed
    // text and keeps the inputs on refusal.
    const QString refused = passwordCharacterProblem(m_accountPassword->text());
    if (!refused.isEmpty())
        return void(ShowMsg(refused, MsgWarning, kTitle, this));
    // Hashed as the login hashes what is typed there (trimmed), so that the
    // new account can log in with the password it was given.
    const QString hash = MD5(m_accountPassword->text().trimmed(), 16);
    guardAction(
            this,
            [&] {
                UserStore users(m_db);
                if (users.exists(name))
                    refuseDuplicate();
                users.add(name, hash);
                ShowMsg(QStringLiteral("添加成功"), MsgWarning, kTitle, this);
                clearAccountInputs();
                readAccounts();
            },
            QStringLiteral("用户名已经存在!"));
    // After a refusal or a failure the inputs are cleared too; the list is
    // not reread from a failing database.
    clearAccountInputs();
}

void Sys_From::deleteAccount()
{
    const QString name = m_accountName->text().trimmed();
    // An empty name box, as left by selecting the built-in account, makes the delete do nothing.
    if (name.isEmpty())
        return;
    // Any answer but MsgYes clears the name and reloads the list through loadAccounts under its
    // own guard.
    if (ShowMsg(QStringLiteral("确定删除该用户吗?"), 4, kTitle, this) != MsgYes) {
        m_accountName->clear();
        loadAccounts();
        return;
    }
    // No reload after a failed delete: one box per failure.
    guarded(this, [&] {
        // The delete goes by the trimmed name in the box, which can also be typed rather than
        // picked from the list.
        UserStore(m_db).remove(name);
        m_accountName->clear();
        readAccounts();
    });
}
