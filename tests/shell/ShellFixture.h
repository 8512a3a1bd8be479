#pragma once
#include "foundation/AppConfig.h"
#include "shell/MDIForm1.h"
#include "shell/WorkingWindow.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/TestDatabase.h"

#include <QApplication>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace shelltest {

// How often the factory of one working window built it, and how many of
// those instances have been destroyed since.
struct Lifecycle
{
    int built = 0;
    int destroyed = 0;
    int alive() const { return built - destroyed; }
};

// A stand-in working window that counts its life.
class CountingWindow : public QWidget
{
public:
    CountingWindow(WorkingWindow kind, Lifecycle &counts)
        : m_counts(counts)
    {
        ++m_counts.built;
        setObjectName(workingWindowName(kind));
        setWindowTitle(workingWindowName(kind));
        auto *layout = new QVBoxLayout(this);
        layout->addWidget(new QLabel(QStringLiteral("%1 (第 %2 次打开)")
                                             .arg(workingWindowName(kind))
                                             .arg(m_counts.built),
                                     this));
        layout->addStretch();
    }
    ~CountingWindow() override { ++m_counts.destroyed; }

private:
    Lifecycle &m_counts;
};

// A main window on a scratch embedded database, shown at a known size, with
// counting factories for the working windows a test asks for.
class MainWindowFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        resetWorkingWindowRegistry();
        scratch = std::make_unique<testsupport::ScratchDatabase>(DbBackend::Sqlite);
        db = scratch->open();
        config.contactTel = QStringLiteral("0571-8888'6666");
    }
    void TearDown() override
    {
        window.reset();
        resetWorkingWindowRegistry();
        db.reset();
        scratch.reset();
    }

    void registerCounting(WorkingWindow kind)
    {
        Lifecycle *counts = &lifecycles[kind];
        registerWorkingWindow(kind, [kind, counts](Database &, MDIForm1 &) -> QWidget * {
            return new CountingWindow(kind, *counts);
        });
    }
    // Every working window counts, the introduction included.
    void registerAllCounting()
    {
        for (WorkingWindow kind : kWorkingWindows)
            registerCounting(kind);
    }

    MDIForm1 &openMainWindow(QSize size = QSize(1024, 720))
    {
        window = std::make_unique<MDIForm1>(*db, config);
        window->resize(size);
        window->show();
        QApplication::processEvents();
        return *window;
    }

    // The working windows the client area holds (the panel is not one).
    QList<QMdiSubWindow *> openFrames() const { return window->clientArea()->subWindowList(); }

    std::unique_ptr<testsupport::ScratchDatabase> scratch;
    std::unique_ptr<Database> db;
    AppConfig config;
    std::map<WorkingWindow, Lifecycle> lifecycles;
    std::unique_ptr<MDIForm1> window;
    MessageRecorder shown;
};

} // namespace shelltest
