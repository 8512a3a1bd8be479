#include "shell/MDIForm1.h"

#include "foundation/Database.h"
#include "kit/ActionGuard.h"
#include "kit/ShowMsg.h"
#include "shell/Frm_Pwd.h"
#include "shell/ResizeForm.h"
#include "shell/ShellArt.h"
#include "shell/frmmg.h"
#include "shell/mdishow.h"

#include <QAction>
#include <QCloseEvent>
#include <QEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

// A working window's frame; reports when it has been closed by its own close
// box, so that the main window no longer counts it as open.
class WorkingSubWindow : public QMdiSubWindow
{
    Q_OBJECT
public:
    using QMdiSubWindow::QMdiSubWindow;

signals:
    void closed();

protected:
    void closeEvent(QCloseEvent *event) override
    {
        QMdiSubWindow::closeEvent(event);
        if (event->isAccepted())
            emit closed();
    }
};

std::size_t slotOf(WorkingWindow window)
{
    return static_cast<std::size_t>(window);
}

struct MenuItem
{
    const char *name;
    const char *caption;
};

} // namespace

MDIForm1::MDIForm1(Database &db, const AppConfig &config, QWidget *parent)
    : QMainWindow(parent)
    , m_db(db)
    , m_config(config)
{
    setObjectName(QStringLiteral("MDIForm1"));
    setWindowTitle(QStringLiteral("Gatebook管理系统"));
    setWindowIcon(shellart::icon(QStringLiteral("gatebook")));
    resize(1024, 720);

    // The panel lies over the client area's left fifth as its sibling, not
    // inside it: so it is in the Tab chain and the accessibility tree (the
    // client area presents only its working windows).
    auto *central = new QWidget(this);
    m_client = new QMdiArea(central);
    m_client->setObjectName(QStringLiteral("clientArea"));
    m_client->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_client->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_client->setFrameShape(QFrame::NoFrame);
    m_client->setBackground(QColor(0xe9, 0xee, 0xf4));
    auto *centralLayout = new QVBoxLayout(central);
    centralLayout->setContentsMargins(0, 0, 0, 0);
    centralLayout->addWidget(m_client);
    setCentralWidget(central);
    m_client->viewport()->installEventFilter(this);

    buildMenus();
    buildToolbar();

    m_panel = new frmmg(central);
    m_panel->setAccessibleName(QStringLiteral("功能面板"));
    connect(m_panel, &frmmg::openWindow, this, &MDIForm1::OpenChild);
    m_panel->show();
    mdishow(this, false);
    updateWindowAvailability();
}

MDIForm1::~MDIForm1()
{
    // Working windows go first, while the main window they may refer to is whole.
    for (WorkingWindow window : kWorkingWindows)
        closeWorkingWindow(window);
}

void MDIForm1::buildMenus()
{
    QMenuBar *bar = menuBar();
    bar->setObjectName(QStringLiteral("menuBar"));

    auto addMenu = [&](const char *name, const char *caption) {
        QMenu *menu = bar->addMenu(QString::fromUtf8(caption));
        menu->setObjectName(QString::fromLatin1(name));
        menu->menuAction()->setObjectName(QString::fromLatin1(name));
        return menu;
    };
    auto addItem = [&](QWidget *owner, const char *name, const char *caption) {
        auto *action = new QAction(QString::fromUtf8(caption), owner);
        action->setObjectName(QString::fromLatin1(name));
        owner->addAction(action);
        return action;
    };
    auto addWindowItem = [&](QWidget *owner, const char *name, const char *caption,
                             WorkingWindow window) {
        QAction *action = addItem(owner, name, caption);
        m_menuWindows[action] = window;
        connect(action, &QAction::triggered, this, [this, window] { OpenChild(window); });
        return action;
    };

    QMenu *sys = addMenu("sys", "系统配置");
    addWindowItem(sys, "sys_jx", "教学日历设置", WorkingWindow::Sys_From);
    addWindowItem(sys, "sys_kq", "考勤设置", WorkingWindow::Sys_From);
    addWindowItem(sys, "sys_user", "管理员设置", WorkingWindow::Sys_From);
    connect(addItem(sys, "chg_pwd", "修改密码"), &QAction::triggered, this,
            &MDIForm1::changePassword);

    QMenu *dangan = addMenu("dangan", "档案管理");
    addWindowItem(dangan, "student_da", "学生档案", WorkingWindow::Frm_Student);
    addWindowItem(dangan, "teacherda", "教师档案", WorkingWindow::Frm_Teacher);

    QMenu *gatebook = addMenu("gatebook", "Gatebook管理");
    addWindowItem(gatebook, "st_card", "学生制卡", WorkingWindow::Frm_Card);
    // The card window offers cancellation and loss reporting as well.
    addWindowItem(gatebook, "zx_card", "卡片注销", WorkingWindow::Frm_Card);
    addWindowItem(gatebook, "gs_card", "卡片挂失", WorkingWindow::Frm_Card);

    QMenu *kq = addMenu("kq", "考勤管理");
    addWindowItem(kq, "day_kq", "日考勤", WorkingWindow::Frm_Day);
    addWindowItem(kq, "mou_kq", "月考勤", WorkingWindow::Frm_Mon);

    addWindowItem(bar, "sys_bj", "班级管理", WorkingWindow::Frm_Grade);

    QMenu *tj = addMenu("tj", "查询统计");
    addWindowItem(tj, "student_tj", "学生人数统计", WorkingWindow::Frm_Tj_Student);
    addWindowItem(tj, "tj_teacher", "教师人数统计", WorkingWindow::Frm_Tj_teacher);
    addWindowItem(tj, "by_student", "毕业学生统计", WorkingWindow::Frm_Tj_By);

    QMenu *helpy = addMenu("helpy", "帮助信息");
    addWindowItem(helpy, "s_c", "系统简介", WorkingWindow::Frm_s_jj);
    connect(addItem(helpy, "contactus", "联系我们"), &QAction::triggered, this,
            &MDIForm1::showContactMessage);

    connect(addItem(bar, "exit", "退出系统"), &QAction::triggered, this,
            &MDIForm1::quitWithConfirmation);
}

void MDIForm1::buildToolbar()
{
    m_toolbar = addToolBar(QStringLiteral("Toolbar1"));
    m_toolbar->setObjectName(QStringLiteral("Toolbar1"));
    m_toolbar->setMovable(false);
    m_toolbar->setFloatable(false);
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_toolbar->setIconSize(QSize(32, 32));

    struct Button
    {
        const char *caption;
        const char *key;
        const char *art;
    };
    const Button buttons[] = {
            {"档案管理", "class", "tb_records"},     {"Gatebook管理", "student", "tb_cards"},
            {"考勤管理", "kq_day", "tb_attendance"}, {"查询统计", "tj", "tb_stats"},
            {"退出系统", "exit", "tb_exit"},
    };
    bool first = true;
    for (const Button &b : buttons) {
        if (!first)
            m_toolbar->addSeparator();
        first = false;
        QAction *action = m_toolbar->addAction(shellart::icon(QString::fromLatin1(b.art)),
                                               QString::fromUtf8(b.caption));
        action->setProperty("Key", QString::fromLatin1(b.key));
    }
    connect(m_toolbar, &QToolBar::actionTriggered, this, [this](QAction *action) {
        Toolbar1_ButtonClick(m_toolbar->actions().indexOf(action) + 1);
    });
}

void MDIForm1::Toolbar1_ButtonClick(int position)
{
    switch (position) {
    case 1:
        m_panel->showGroup(1);
        break;
    case 3:
        m_panel->showGroup(2);
        break;
    case 5:
        m_panel->showGroup(3);
        break;
    case 7:
        m_panel->showGroup(4);
        break;
    case 9:
        quitWithConfirmation();
        break;
    default:
        break;
    }
}

void MDIForm1::updateWindowAvailability()
{
    for (const auto &[action, window] : m_menuWindows)
        action->setEnabled(isWorkingWindowRegistered(window));
    m_panel->updateAvailability();
}

void MDIForm1::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (m_loaded)
        return;
    m_loaded = true;
    // The program starts on the settings window, placed in the laid-out window.
    layoutPanel();
    OpenChild(WorkingWindow::Sys_From);
}

bool MDIForm1::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_client->viewport() && event->type() == QEvent::Resize)
        layoutPanel();
    return QMainWindow::eventFilter(watched, event);
}

void MDIForm1::layoutPanel()
{
    const QSize inner = innerSize();
    const QPoint origin = m_client->viewport()->mapTo(centralWidget(), QPoint(0, 0));
    m_panel->setGeometry(origin.x(), origin.y(), panelWidth(inner.width()), inner.height());
    m_panel->raise();
}

QSize MDIForm1::innerSize() const
{
    return m_client->viewport()->size();
}

void MDIForm1::closeWorkingWindow(WorkingWindow window)
{
    QPointer<QMdiSubWindow> &open = m_open[slotOf(window)];
    if (QMdiSubWindow *frame = open.data()) {
        open = nullptr;
        delete frame;
    }
}

void MDIForm1::OpenChild(WorkingWindow window)
{
    for (WorkingWindow w : kWorkingWindows)
        closeWorkingWindow(w);

    const WorkingWindowFactory factory = workingWindowFactory(window);
    if (!factory)
        return;
    QWidget *widget = nullptr;
    if (!guarded(this, [&] { widget = factory(m_db, *this); }) || !widget)
        return;

    auto *frame = new WorkingSubWindow;
    frame->setWidget(widget);
    if (!widget->testAttribute(Qt::WA_SetWindowIcon))
        frame->setWindowIcon(windowIcon());
    frame->setAttribute(Qt::WA_DeleteOnClose);
    frame->setWindowFlags(Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    m_client->addSubWindow(frame);
    QPointer<QMdiSubWindow> &open = m_open[slotOf(window)];
    open = frame;
    connect(frame, &WorkingSubWindow::closed, this, [this, window, frame] {
        QPointer<QMdiSubWindow> &slot = m_open[slotOf(window)];
        if (slot == frame)
            slot = nullptr;
    });
    ResizeForm(frame, innerSize());
    frame->show();
}

QMdiSubWindow *MDIForm1::workingSubWindow(WorkingWindow window) const
{
    return m_open[slotOf(window)].data();
}

QWidget *MDIForm1::workingWindow(WorkingWindow window) const
{
    QMdiSubWindow *frame = workingSubWindow(window);
    return frame ? frame->widget() : nullptr;
}

void MDIForm1::quitWithConfirmation()
{
    if (ShowMsg(QStringLiteral("您确定要退出系统吗?"), MsgYesNoWarning, QStringLiteral("提示"),
                this) == MsgYes)
        close();
}

void MDIForm1::showContactMessage()
{
    const QString crLf = QStringLiteral("\r\n");
    ShowMsg(QStringLiteral("感谢您使用我们的产品") + crLf +
                    QStringLiteral("如果您觉得不错，请于我联系") + crLf +
                    QStringLiteral("联系电话：") + m_config.contactTel,
            MsgInfo, QStringLiteral("^_^"), this);
}

void MDIForm1::changePassword()
{
    Frm_Pwd dialog(m_db, m_userName, this);
    dialog.exec();
}

#include "MDIForm1.moc"
