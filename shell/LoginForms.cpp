// The login window and the password change window.
#include "shell/Frm_Log.h"
#include "shell/Frm_Pwd.h"

#include "controls/xpcmdbutton.h"
#include "foundation/Database.h"
#include "foundation/F_Md5.h"
#include "foundation/UserStore.h"
#include "kit/ActionGuard.h"
#include "kit/FormLayout.h"
#include "kit/ShowMsg.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

// The two windows' frame: a grid of labelled boxes above the button row.
QGridLayout *beginForm(QDialog *window, const QString &objectName, const QString &title,
                       QVBoxLayout **outer)
{
    // The outer layout is handed back through the out-parameter so the caller can add the button
    // row below the grid.
    window->setObjectName(objectName);
    window->setWindowTitle(title);
    *outer = new QVBoxLayout(window);
    (*outer)->setContentsMargins(24, 20, 24, 16);
    (*outer)->setSpacing(14);
    auto *grid = new QGridLayout;
    grid->setVerticalSpacing(10);
    (*outer)->addLayout(grid);
    return grid;
}

QLineEdit *addField(QGridLayout *grid, int row, const QString &caption, const QString &objectName,
                    bool password, QWidget *parent)
{
    // The password flag picks the box maker; both kinds go through the same labelled grid row so
    // the two windows share one look.
    QLineEdit *box =
            password ? makePasswordBox(objectName, parent) : makeLineEdit(objectName, parent);
    box->setMinimumWidth(150);
    addLabeledRow(grid, row, caption, box);
    return box;
}

} // namespace

Frm_Log::Frm_Log(Database &db, QWidget *parent)
    : QDialog(parent)
    , m_db(db)
{
    QVBoxLayout *outer = nullptr;
    QGridLayout *grid =
            beginForm(this, QStringLiteral("Frm_Log"), QStringLiteral("系统登录"), &outer);
    m_name = addField(grid, 0, QStringLiteral("用户名："), QStringLiteral("Text1"), false, this);
    m_password = addField(grid, 1, QStringLiteral("密 码："), QStringLiteral("Text2"), true, this);
    m_logIn = addDialogButtons(this, outer, QStringLiteral("登 录"), QStringLiteral("取 消"), 16);
    m_logIn->setState(1);

    connect(m_logIn, &xpcmdbutton::Click, this, &Frm_Log::logIn);
    // Enter in the password box submits, while Enter in the name box only moves focus to the
    // password box.
    connect(m_password, &QLineEdit::returnPressed, this, &Frm_Log::logIn);
    connect(m_name, &QLineEdit::returnPressed, m_password, qOverload<>(&QWidget::setFocus));
    // The size is fixed from the size hint once the whole layout exists, so the dialog cannot be
    // resized.
    setFixedSize(sizeHint());
}

void Frm_Log::logIn()
{
    // Only boxes that are completely empty are refused here; whitespace is trimmed only
    // afterwards, for the lookup and for the hash.
    if (m_name->text().isEmpty() || m_password->text().isEmpty()) {
        ShowMsg(QStringLiteral("用户名或则密码不能为空!"), MsgWarning, QStringLiteral("提示"),
                this);
        m_name->setFocus();
        return;
    }
    const QString name = m_name->text().trimmed();
    const QString hash = MD5(m_password->text().trimmed(), 16);
    // A password outside GBK hashes like one of "?"s: it matches no account.
    bool accepted = false;
    // When passwordCharacterProblem reports a problem the lookup is skipped and accepted stays
    // false, so such a password gets the same "wrong input" message as a mismatch. When guarded
    // returns false the method ends with no further message.
    if (passwordCharacterProblem(m_password->text()).isEmpty() &&
        !guarded(this, [&] { accepted = UserStore(m_db).authenticate(name, hash); }))
        return;
    // The emitted name is the trimmed one; Init's handler opens the main window and then closes
    // this dialog.
    if (accepted) {
        emit loggedIn(name);
        return;
    }
    ShowMsg(QStringLiteral("您的输入有误,请核实!"), MsgWarning, QStringLiteral("提示"), this);
    m_name->setFocus();
}

Frm_Pwd::Frm_Pwd(Database &db, const QString &userName, QWidget *parent)
    : QDialog(parent)
    , m_db(db)
{
    QVBoxLayout *outer = nullptr;
    QGridLayout *grid =
            beginForm(this, QStringLiteral("Frm_Pwd"), QStringLiteral("修改密码"), &outer);
    m_name = addField(grid, 0, QStringLiteral("用户名："), QStringLiteral("Text1"), false, this);
    m_old = addField(grid, 1, QStringLiteral("旧密码："), QStringLiteral("Text2"), true, this);
    m_new = addField(grid, 2, QStringLiteral("新密码："), QStringLiteral("Text3"), true, this);
    m_confirm = addDialogButtons(this, outer, QStringLiteral("确 定"), QStringLiteral("取 消"), 16);
    // The name box starts with the logged-in user's name but can still be edited, and the check
    // below uses whatever it holds.
    m_name->setText(userName);

    connect(m_confirm, &xpcmdbutton::Click, this, &Frm_Pwd::confirm);
    setFixedSize(sizeHint());
}

void Frm_Pwd::confirm()
{
    // Unlike the login check this one trims first, so a password made only of spaces is refused.
    if (m_old->text().trimmed().isEmpty() || m_new->text().trimmed().isEmpty()) {
        ShowMsg(QStringLiteral("请输入密码!"), MsgWarning, QStringLiteral("提示"), this);
        return;
    }
    // Both passwords are checked in one call on their joined text, and the first problem found is
    // shown as it stands.
    const QString refused = passwordCharacterProblem(m_old->text() + m_new->text());
    if (!refused.isEmpty())
        return void(ShowMsg(refused, MsgWarning, QStringLiteral("提示"), this));
    // The update names the same trimmed account the check found, so a
    // success message always means a changed row.
    const QString name = m_name->text().trimmed();
    const QString oldHash = MD5(m_old->text().trimmed(), 16);
    const QString newHash = MD5(m_new->text().trimmed(), 16);
    bool matched = false;
    bool changed = false;
    // The check and the update run in one guarded block, so a database error in either ends
    // confirm without a success or failure message of its own.
    const bool ok = guarded(this, [&] {
        UserStore users(m_db);
        matched = users.authenticate(name, oldHash);
        if (matched)
            changed = users.changePassword(name, newHash);
    });
    if (!ok)
        return;
    // Success needs both flags: a failed match, and also an update that changed no row, lead to
    // the old-password message below.
    if (matched && changed) {
        ShowMsg(QStringLiteral("密码修改成功!"), MsgWarning, QStringLiteral("提示"), this);
        // accept closes the modal dialog and returns control from exec in
        // MDIForm1::changePassword.
        accept();
        return;
    }
    ShowMsg(QStringLiteral("旧密码输入有误!"), MsgWarning, QStringLiteral("提示"), this);
    // Only the old password is cleared; the new one stays so the user can simply retype the old.
    m_old->clear();
    m_old->setFocus();
}
