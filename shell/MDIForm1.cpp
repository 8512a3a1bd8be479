/*
 * The main window: builds its menu bar and toolbar from the Launchers tables, lays a function
 * panel over the left of an MDI client area and keeps at most one working window open. Menu
 * actions, toolbar buttons and panel pictures all end in runCommand or OpenChild, and OpenChild
 * closes every open working window before creating the requested one through its factory. m_open
 * holds one QPointer per WorkingWindow value, cleared when a frame closes itself or when
 * closeWorkingWindow deletes it. On first show the panel is placed and the settings window opens;
 * later viewport resizes place the panel again.
 */
#include "shell/MDIForm1.h"

#include "foundation/Database.h"
#include "kit/ActionGuard.h"
#include "kit/ShowMsg.h"
#include "shell/Frm_Pwd.h"
#include "shell/Launchers.h"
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
    // The base handler may leave the event ignored when the inner widget refuses to close; closed
    // is emitted only after an accepted close, so a refused close leaves the window counted as
    // open.
    void closeEvent(QCloseEvent *event) override
    {
        QMdiSubWindow::closeEvent(event);
        if (event->isAccepted())
            emit closed();
    }
};

std::size_t slotOf(WorkingWindow window)
{
    // The enum value indexes m_open directly, so every WorkingWindow value must stay below
    // m_open's size.
    return static_cast<std::size_t>(window);
}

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
    // The viewport filter lets eventFilter place the panel again whenever the client area changes
    // size.
    m_client->viewport()->installEventFilter(this);

    buildMenus();
    buildToolbar();

    // The panel is a child of the central widget, sibling to the MDI area, and its openWindow
    // signal goes through the same OpenChild as the menus.
    m_panel = new frmmg(central);
    m_panel->setAccessibleName(QStringLiteral("功能面板"));
    connect(m_panel, &frmmg::openWindow, this, &MDIForm1::OpenChild);
    m_panel->show();
    mdishow(this, false);
    // Run once at construction so menu items whose window is not registered start out disabled.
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
    // A drop-down goes onto the bar with its first item, so the items'
    // order gives the bar's.
    std::map<QString, QMenu *> dropDowns;
    for (const ShellItem &item : shellItems()) {
        QWidget *owner = bar;
        if (item.menu) {
            // Indexing the map creates a null entry the first time a drop-down name is seen, which
            // triggers creating that QMenu; later items reuse it.
            QMenu *&menu = dropDowns[QString::fromLatin1(item.menu)];
            if (!menu) {
                const ShellMenu &place = shellMenu(item.menu);
                menu = bar->addMenu(QString::fromUtf8(place.caption));
                menu->setObjectName(QString::fromLatin1(place.name));
                menu->menuAction()->setObjectName(QString::fromLatin1(place.name));
            }
            owner = menu;
        }
        auto *action = new QAction(QString::fromUtf8(item.caption), owner);
        action->setObjectName(QString::fromLatin1(item.name));
        owner->addAction(action);
        // Only window-opening actions are recorded, so only they are enabled or disabled by
        // updateWindowAvailability.
        if (item.command == ShellCommand::OpenWindow)
            m_menuWindows[action] = item.window;
        // Capturing the item by reference holds because shellItems returns a static vector that is
        // never changed.
        connect(action, &QAction::triggered, this, [this, &item] { runCommand(item); });
    }
}

void MDIForm1::runCommand(const ShellItem &item)
{
    switch (item.command) {
    case ShellCommand::OpenWindow:
        OpenChild(item.window);
        break;
    case ShellCommand::ChangePassword:
        changePassword();
        break;
    case ShellCommand::ContactUs:
        showContactMessage();
        break;
    case ShellCommand::Quit:
        quitWithConfirmation();
        break;
    }
}

void MDIForm1::buildToolbar()
{
    m_toolbar = addToolBar(QStringLiteral("Toolbar1"));
    m_toolbar->setObjectName(QStringLiteral("Toolbar1"));
    m_toolbar->setMovable(false);
    m_toolbar->setFloatable(false);
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_toolbar->setIconSize(QSize(32, 32));

    // The panel's groups, then the items with a button of their own.
    const auto addButton = [&](const char *caption, const char *key, const char *art) {
        // A separator goes before every button but the first, so buttons stand at the odd 1-based
        // positions: button, separator, button, and so on.
        if (!m_toolbar->actions().isEmpty())
            m_toolbar->addSeparator();
        QAction *action = m_toolbar->addAction(shellart::icon(QString::fromLatin1(art)),
                                               QString::fromUtf8(caption));
        // The Key property is only stored on the action; Toolbar1_ButtonClick chooses by position.
        action->setProperty("Key", QString::fromLatin1(key));
    };
    for (const ShellMenu &menu : shellMenus()) {
        if (!menu.toolbarKey)
            continue;
        addButton(menu.caption, menu.toolbarKey, menu.toolbarArt);
        const int group = menu.panelGroup;
        // Commands are pushed in the same order as the buttons are added, so the n-th button's
        // command is at index n-1.
        m_toolbarCommands.push_back([this, group] { m_panel->showGroup(group); });
    }
    for (const ShellItem &item : shellItems()) {
        if (!item.toolbarKey)
            continue;
        addButton(item.caption, item.toolbarKey, item.toolbarArt);
        m_toolbarCommands.push_back([this, &item] { runCommand(item); });
    }
    connect(m_toolbar, &QToolBar::actionTriggered, this, [this](QAction *action) {
        // indexOf is 0-based, so adding 1 gives the 1-based position; e.g. the third button is
        // action 4 (after two buttons and two separators), position 5, and (5-1)/2 = 2 picks the
        // third command.
        Toolbar1_ButtonClick(m_toolbar->actions().indexOf(action) + 1);
    });
}

void MDIForm1::Toolbar1_ButtonClick(int position)
{
    // Buttons stand at the odd positions, separators between them; the
    // position chooses, never the button's key.
    if (position < 1 || position % 2 == 0)
        return;
    const std::size_t button = std::size_t(position - 1) / 2;
    if (button < m_toolbarCommands.size())
        m_toolbarCommands[button]();
}

void MDIForm1::updateWindowAvailability()
{
    // Each menu action follows whether a factory is registered for its window; the panel updates
    // its own pictures the same way.
    for (const auto &[action, window] : m_menuWindows)
        action->setEnabled(isWorkingWindowRegistered(window));
    m_panel->updateAvailability();
}

void MDIForm1::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // m_loaded keeps later show events, such as a restore after minimising, from placing the panel
    // and reopening the settings window again.
    if (m_loaded)
        return;
    m_loaded = true;
    // The program starts on the settings window, placed in the laid-out window.
    layoutPanel();
    OpenChild(WorkingWindow::Sys_From);
}

bool MDIForm1::eventFilter(QObject *watched, QEvent *event)
{
    // The event is still passed on to the base filter, so the viewport's own resize handling
    // continues.
    if (watched == m_client->viewport() && event->type() == QEvent::Resize)
        layoutPanel();
    return QMainWindow::eventFilter(watched, event);
}

void MDIForm1::layoutPanel()
{
    const QSize inner = innerSize();
    // The viewport's origin is mapped into the central widget's coordinates because the panel is a
    // child of the central widget, not of the viewport.
    const QPoint origin = m_client->viewport()->mapTo(centralWidget(), QPoint(0, 0));
    m_panel->setGeometry(origin.x(), origin.y(), panelWidth(inner.width()), inner.height());
    // raise keeps the panel above its sibling, the MDI area, in stacking order.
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
        // The slot is cleared before the frame is deleted directly; since the frame is never
        // closed, no closeEvent runs and the widget cannot refuse.
        open = nullptr;
        delete frame;
    }
}

void MDIForm1::OpenChild(WorkingWindow window)
{
    // Closing everything first means that reopening the same window always builds a fresh
    // instance.
    for (WorkingWindow w : kWorkingWindows)
        closeWorkingWindow(w);

    const WorkingWindowFactory factory = workingWindowFactory(window);
    // A missing factory opens nothing, but the windows already open have been closed by then.
    if (!factory)
        return;
    QWidget *widget = nullptr;
    // A factory that throws is handled by guarded, and a null widget is treated the same way;
    // either case leaves no working window open.
    if (!guarded(this, [&] { widget = factory(m_db, *this); }) || !widget)
        return;

    auto *frame = new WorkingSubWindow;
    frame->setWidget(widget);
    // A widget that set its own icon keeps it; otherwise the frame takes the main window's icon.
    if (!widget->testAttribute(Qt::WA_SetWindowIcon))
        frame->setWindowIcon(windowIcon());
    // WA_DeleteOnClose frees the frame when its close box is used, and the QPointer in m_open then
    // reads null as well.
    frame->setAttribute(Qt::WA_DeleteOnClose);
    frame->setWindowFlags(Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    m_client->addSubWindow(frame);
    QPointer<QMdiSubWindow> &open = m_open[slotOf(window)];
    open = frame;
    connect(frame, &WorkingSubWindow::closed, this, [this, window, frame] {
        QPointer<QMdiSubWindow> &slot = m_open[slotOf(window)];
        // The slot is cleared only while it still holds this frame, so a signal from an old frame
        // cannot wipe a newer window's entry.
        if (slot == frame)
            slot = nullptr;
    });
    // The frame is sized against the viewport's current size before it is shown.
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
    // Null when the window is not open, as well as when its frame holds no widget.
    return frame ? frame->widget() : nullptr;
}

void MDIForm1::quitWithConfirmation()
{
    // The main window closes only on Yes; any other answer leaves everything open.
    if (ShowMsg(QStringLiteral("您确定要退出系统吗?"), MsgYesNoWarning, QStringLiteral("提示"),
                this) == MsgYes)
        close();
}

void MDIForm1::showContactMessage()
{
    const QString crLf = QStringLiteral("\r\n");
    // The lines are joined with CR LF, and the telephone number comes from the loaded
    // configuration rather than being fixed here.
    ShowMsg(QStringLiteral("感谢您使用我们的产品") + crLf +
                    QStringLiteral("如果您觉得不错，请于我联系") + crLf +
                    QStringLiteral("联系电话：") + m_config.contactTel,
            MsgInfo, QStringLiteral("^_^"), this);
}

void MDIForm1::changePassword()
{
    // The dialog lives on the stack and runs modally, so it is destroyed as soon as exec returns.
    Frm_Pwd dialog(m_db, m_userName, this);
    dialog.exec();
}

#include "MDIForm1.moc"
