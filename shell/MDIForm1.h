#pragma once
#include <QMainWindow>
#include <QPointer>

#include "foundation/AppConfig.h"
#include "shell/WorkingWindow.h"

#include <array>
#include <functional>
#include <map>
#include <vector>

class Database;
class QAction;
class QMdiArea;
class QMdiSubWindow;
class QToolBar;
class frmmg;
struct ShellItem;

// The main window after login: menus, the toolbar, the function panel at
// the left fifth and one working window at a time in the rest. It carries
// the logged-in administrator's name.
class MDIForm1 : public QMainWindow
{
    Q_OBJECT
    Q_PROPERTY(QString user_name READ user_name WRITE setUser_name)
public:
    MDIForm1(Database &db, const AppConfig &config, QWidget *parent = nullptr);
    ~MDIForm1() override;

    QString user_name() const { return m_userName; }
    void setUser_name(const QString &name) { m_userName = name; }

    Database &database() const { return m_db; }
    const AppConfig &config() const { return m_config; }

    // Closes every open working window and opens WINDOW afresh in the right
    // four fifths. Closing destroys the window at once, so a working window
    // must not call this synchronously from its own event handlers (queue
    // the call instead). A window without a factory is not opened.
    void OpenChild(WorkingWindow window);
    // The open instance of WINDOW, or nullptr.
    QWidget *workingWindow(WorkingWindow window) const;
    QMdiSubWindow *workingSubWindow(WorkingWindow window) const;

    // The client area's size, in which the panel and the working windows sit.
    QSize innerSize() const;
    QMdiArea *clientArea() const { return m_client; }
    frmmg *panel() const { return m_panel; }
    QToolBar *toolbar() const { return m_toolbar; }

    // Enables the menu items and panel pictures whose window can be opened.
    void updateWindowAvailability();

public slots:
    // Asks "您确定要退出系统吗?"; Yes closes the main window.
    void quitWithConfirmation();
    void showContactMessage();
    void changePassword();
    // Toolbar button at POSITION (1 to 9, separators included).
    void Toolbar1_ButtonClick(int position);

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildMenus();
    void buildToolbar();
    void runCommand(const ShellItem &item);
    void layoutPanel();
    void closeWorkingWindow(WorkingWindow window);

    Database &m_db;
    AppConfig m_config;
    QString m_userName;
    QMdiArea *m_client = nullptr;
    frmmg *m_panel = nullptr;
    QToolBar *m_toolbar = nullptr;
    std::map<QAction *, WorkingWindow> m_menuWindows;
    std::vector<std::function<void()>> m_toolbarCommands; // by button, separators not counted
    std::array<QPointer<QMdiSubWindow>, kWorkingWindows.size()> m_open;
    bool m_loaded = false;
};
