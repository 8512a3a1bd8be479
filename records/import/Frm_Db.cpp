/*
 * A modal dialog that imports students of one grade from a chosen file. startImport first runs
 * planStudentImport on a worker thread while a local event loop keeps the window live. It then
 * stores the plan on the GUI thread, pumping events through the progress callback. m_importing
 * blocks a second start and browsing meanwhile. Cancel and closing only set m_cancelRequested,
 * which is checked after the read and handed to storeStudentImport by the callback.
 * m_watchProgress, when set, sees every progress step.
 */
#include "records/import/Frm_Db.h"

#include "controls/xpcmdbutton.h"
#include "kit/ActionGuard.h"
#include "kit/FormLayout.h"
#include "kit/ShowMsg.h"
#include "records/import/StudentImport.h"

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileDialog>
#include <QFutureWatcher>
#include <QGridLayout>
#include <QLineEdit>
#include <QProgressBar>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <optional>

namespace {

const QString kTitle = QStringLiteral("提示");

// Carries the worker thread's outcome back: either a plan, or the ImportError message in error.
struct ReadResult
{
    StudentImportPlan plan;
    std::optional<QString> error;
};

// The window keeps painting and answering clicks this often while rows
// are written.
constexpr int kEventsEveryMs = 30;

} // namespace

Frm_Db::Frm_Db(Database &db, const QString &gradeId, QWidget *parent)
    : QDialog(parent)
    , m_db(db)
    , m_gradeId(gradeId)
    , m_chooseFile([](QWidget *owner) {
        // A cancelled file dialog returns an empty string, which browse puts into the path field
        // as it is.
        return QFileDialog::getOpenFileName(
                owner, QStringLiteral("选择路径"), QString(),
                QStringLiteral("Execl文件(*.xls);;Excel 工作簿(*.xlsx);;OpenDocument "
                               "电子表格(*.ods);;CSV 文件(*.csv);;所有文件(*)"));
    })
{
    setObjectName(QStringLiteral("Frm_Db"));
    setWindowTitle(QStringLiteral("批量数据导入"));
    setModal(true);
    auto *layout = new QVBoxLayout(this);

    auto *grid = new QGridLayout;
    m_path = makeLineEdit(QStringLiteral("Text1"), this);
    m_path->setMinimumWidth(320);
    addLabeledRow(grid, 0, QStringLiteral("选择要导入的文件："), m_path);
    auto *browseRow = new QHBoxLayout;
    m_browse = addCommandButton(browseRow, QStringLiteral("....."), QStringLiteral("xpcmdbutton3"),
                                this, 40);
    grid->addLayout(browseRow, 0, 2);
    layout->addLayout(grid);

    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("ProgressBar1"));
    m_progress->setAccessibleName(QStringLiteral("导入进度"));
    // Range 0..1 at value 0 shows an empty bar; startImport returns to it after a failure or
    // cancel.
    m_progress->setRange(0, 1);
    m_progress->setValue(0);
    layout->addWidget(m_progress);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    m_start = addCommandButton(buttons, QStringLiteral("开始导入"), QStringLiteral("xpcmdbutton1"),
                               this, 90);
    buttons->addSpacing(20);
    m_cancel = addCommandButton(buttons, QStringLiteral("取消操作"), QStringLiteral("xpcmdbutton2"),
                                this, 90);
    buttons->addStretch();
    layout->addLayout(buttons);

    connect(m_browse, &xpcmdbutton::Click, this, &Frm_Db::browse);
    connect(m_start, &xpcmdbutton::Click, this, &Frm_Db::startImport);
    connect(m_cancel, &xpcmdbutton::Click, this, &Frm_Db::reject);
}

void Frm_Db::browse()
{
    if (m_importing)
        return;
    m_path->setText(m_chooseFile(this));
}

void Frm_Db::startImport()
{
    if (m_importing)
        return;
    m_importing = true;
    m_cancelRequested = false;
    m_start->setEnabled(false);
    m_browse->setEnabled(false);
    QApplication::setOverrideCursor(Qt::BusyCursor);
    m_progress->setRange(0, 0); // busy while the file is read

    // Reading a large workbook takes a while: it runs beside the window.
    const QString path = m_path->text();
    // Path and grade id are copied, so the worker lambda touches no member of the window.
    const QString gradeId = m_gradeId;
    QFutureWatcher<ReadResult> watcher;
    QEventLoop wait;
    connect(&watcher, &QFutureWatcher<ReadResult>::finished, &wait, &QEventLoop::quit);
    watcher.setFuture(QtConcurrent::run([path, gradeId] {
        ReadResult r;
        try {
            r.plan = planStudentImport(path, gradeId);
        } catch (const ImportError &e) {
            r.error = e.message();
        }
        return r;
    }));
    // Waiting is skipped if the read has already finished. Otherwise the loop runs, keeping Cancel
    // clickable, until finished quits it.
    if (!watcher.isFinished())
        wait.exec();
    const ReadResult read = watcher.result();

    std::optional<QString> failure = read.error;
    bool stored = false;
    // A cancel clicked during the read stops here, before storing starts.
    bool cancelled = m_cancelRequested;
    const int total = int(read.plan.students.size());
    if (!failure && !cancelled) {
        // max(total,1) keeps a real range for an empty plan; 0 students gives 0..1.
        m_progress->setRange(0, std::max(total, 1));
        m_progress->setValue(0);
        QElapsedTimer sinceEvents;
        sinceEvents.start();
        const auto progress = [&](int done, int all) {
            if (m_watchProgress)
                m_watchProgress(done, all);
            // Events are pumped at most every kEventsEveryMs and always on the last row, so the
            // bar ends on its final value without repainting every row.
            if (sinceEvents.elapsed() >= kEventsEveryMs || done == all) {
                m_progress->setValue(done);
                QCoreApplication::processEvents();
                sinceEvents.restart();
            }
            // Returning false asks storeStudentImport to stop; that case arrives below as
            // ImportCancelled.
            return !m_cancelRequested;
        };
        // Only ImportError and ImportCancelled are caught inside; any other exception is left to
        // guardAction.
        guardAction(this, [&] {
            try {
                storeStudentImport(m_db, read.plan, progress);
                stored = true;
            } catch (const ImportError &e) {
                failure = e.message();
            } catch (const ImportCancelled &) {
                cancelled = true;
            }
        });
    }

    // The cursor and buttons are restored on every path, before any message is shown.
    QApplication::restoreOverrideCursor();
    m_importing = false;
    m_start->setEnabled(true);
    m_browse->setEnabled(true);
    if (stored) {
        m_progress->setValue(m_progress->maximum());
        ShowMsg(QStringLiteral("导入完成！"), MsgInfo, kTitle, this);
        return;
    }
    m_progress->setRange(0, 1);
    m_progress->setValue(0);
    // A cancel closes the dialog; a failure shows its message and leaves the dialog open for
    // another try.
    if (cancelled)
        QDialog::reject();
    else if (failure)
        ShowMsg(*failure, MsgStop, kTitle, this);
}

void Frm_Db::reject()
{
    if (m_importing) {
        // The running import sees this, rolls back and closes the window.
        m_cancelRequested = true;
        return;
    }
    QDialog::reject();
}

void Frm_Db::closeEvent(QCloseEvent *event)
{
    if (m_importing) {
        m_cancelRequested = true;
        // Ignoring the event keeps the window open; a cancelled import closes it once storing has
        // stopped.
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}
