// The batch import window: what a person sees before, during and after an
// import and on a failure, cancel in the middle, and the student window
// opening it and reloading its list afterwards.
#include "controls/xpcmdbutton.h"
#include "records/ClassStore.h"
#include "records/Frm_Student.h"
#include "records/import/Frm_Db.h"
#include "settings/TermStore.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TestDatabase.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

QString fixture(const QString &name)
{
    return QStringLiteral(GATEBOOK_IMPORT_FIXTURES "/") + name;
}

// When the widget is missing, a non-fatal failure naming it is recorded and null is returned.
template<typename T>
T *child(QWidget *w, const char *name)
{
    T *found = w->findChild<T *>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

class ImportWindow : public BackendTest
{
protected:
    // Counts students in grade '7', the grade the window is opened for.
    int count()
    {
        return db->scalar("t", "select count(*) from student where grade_id='7'").toInt();
    }
    void choose(Frm_Db &w, const QString &file)
    {
        // The file dialog is replaced with a function that returns file, and pressing the browse
        // button then fills the path box.
        w.setFileChooser([file](QWidget *) { return file; });
        child<xpcmdbutton>(&w, "xpcmdbutton3")->press();
    }
};

TEST_P(ImportWindow, ImportsAllSheetsShowingProgressThenSaysSo)
{
    MessageRecorder shown;
    Frm_Db w(*db, QStringLiteral("7"));
    w.resize(520, 140);
    w.show();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("批量数据导入"));
    auto *path = child<QLineEdit>(&w, "Text1");
    auto *bar = child<QProgressBar>(&w, "ProgressBar1");
    auto *start = child<xpcmdbutton>(&w, "xpcmdbutton1");
    QAccessibleInterface *box = QAccessible::queryAccessibleInterface(path);
    ASSERT_NE(box, nullptr);
    // Screen readers name the path box with its label text.
    EXPECT_EQ(box->text(QAccessible::Name), QStringLiteral("选择要导入的文件："));
    choose(w, fixture(QStringLiteral("several.xls")));
    EXPECT_EQ(path->text(), fixture(QStringLiteral("several.xls")));
    testsupport::saveScreenshot(&w, QStringLiteral("Frm_Db-before"));

    // Slow the rows down a little so the bar moves between rows.
    int during = -1, total = 0;
    bool startDisabled = false;
    w.setProgressWatcher([&](int done, int all) {
        total = all;
        if (done == 2)
            QThread::msleep(60);
        // This records only once, noting whether the start button was disabled while the import
        // ran.
        if (during < 0 && bar->value() > 0 && bar->value() < bar->maximum()) {
            during = bar->value();
            startDisabled = !start->isEnabled();
            testsupport::saveScreenshot(&w, QStringLiteral("Frm_Db-during"));
        }
    });
    start->press();
    // several.xls holds six rows across its sheets.
    EXPECT_EQ(total, 6);
    EXPECT_GT(during, 0) << "the bar moved during the import";
    EXPECT_TRUE(startDisabled);
    // Once the import is done, the start button is enabled again, the bar is full, exactly one
    // information box is shown and the override cursor is gone.
    EXPECT_TRUE(start->isEnabled());
    EXPECT_EQ(bar->value(), bar->maximum());
    ASSERT_EQ(shown.messages.size(), 1);
    EXPECT_EQ(shown.lastText(), QStringLiteral("导入完成！"));
    EXPECT_EQ(shown.lastStyle(), MsgInfo);
    EXPECT_EQ(count(), 6);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    testsupport::saveScreenshot(&w, QStringLiteral("Frm_Db-after"));
}

TEST_P(ImportWindow, CancelInTheMiddleStoresNothingAndCloses)
{
    MessageRecorder shown;
    Frm_Db w(*db, QStringLiteral("7"));
    w.show();
    choose(w, fixture(QStringLiteral("several.xlsx")));
    int last = 0;
    w.setProgressWatcher([&](int done, int) {
        last = done;
        if (done == 2) {
            // A click that only an event loop running during the import
            // can deliver: the window stays responsive.
            QTimer::singleShot(0, child<xpcmdbutton>(&w, "xpcmdbutton2"), &xpcmdbutton::press);
            QThread::msleep(60);
        }
    });
    child<xpcmdbutton>(&w, "xpcmdbutton1")->press();
    // Progress stops at 2, the row at which the cancel click was queued.
    EXPECT_EQ(last, 2) << "the import stopped where the click arrived";
    // No rows are stored: the rows read before the cancel were dropped.
    EXPECT_EQ(count(), 0);
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(w.result(), QDialog::Rejected);
    EXPECT_TRUE(shown.messages.isEmpty());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // The database took the next import whole.
    Frm_Db again(*db, QStringLiteral("7"));
    choose(again, fixture(QStringLiteral("several.xlsx")));
    // startImport starts the import directly, without a button press.
    again.startImport();
    EXPECT_EQ(count(), 6);
    EXPECT_EQ(shown.lastText(), QStringLiteral("导入完成！"));
}

// The real message box, as a person sees it.
TEST_P(ImportWindow, AFailureIsAStopBoxAndLeavesTheWindowUsable)
{
    Frm_Db w(*db, QStringLiteral("7"));
    w.resize(520, 140);
    w.show();
    choose(w, fixture(QStringLiteral("bad-last-row.xlsx")));
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // Every 20 ms the timer looks for the modal message box, records its text and icon, and
    // accepts it so that startImport can return.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        poll.stop();
        text = box->text();
        icon = box->icon();
        testsupport::saveScreenshot(box, QStringLiteral("Frm_Db-error"));
        box->accept();
    });
    poll.start(20);
    w.startImport();
    // The message names the sheet, the row and the column.
    EXPECT_TRUE(text.contains(QStringLiteral("工作表“二班”第 4 行 D 列（入校时间）")))
            << text.toStdString();
    EXPECT_EQ(icon, QMessageBox::Critical);
    // The rows before the bad one were not kept.
    EXPECT_EQ(count(), 0);
    EXPECT_TRUE(child<xpcmdbutton>(&w, "xpcmdbutton1")->isEnabled());
    EXPECT_TRUE(w.isVisible());
}

TEST_P(ImportWindow, TheStudentWindowOpensItForTheChosenClassAndReloads)
{
    MessageRecorder shown;
    TermStore(*db).add("2026春", QDate(2026, 2, 20), QDate(2026, 7, 10));
    ClassStore(*db).add("一班", "", 1);
    const QString grade = db->scalar("t", "select grade_id from grade").toString();
    Frm_Student students(*db);
    auto *import = child<xpcmdbutton>(&students, "xpcmdbutton6");
    // The import button stays disabled until both a term and a class are chosen.
    EXPECT_FALSE(import->isEnabled());
    auto *terms = child<QComboBox>(&students, "Combo1");
    terms->setCurrentIndex(0);
    // setCurrentIndex does not emit activated, so the signal is sent by hand.
    emit terms->activated(0);
    EXPECT_FALSE(import->isEnabled());
    auto *classes = child<QComboBox>(&students, "Combo2");
    classes->setCurrentIndex(0);
    emit classes->activated(0);
    EXPECT_TRUE(import->isEnabled());

    // press() blocks in the modal dialog, and this zero timer runs inside it, importing and then
    // closing so that press() returns.
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<Frm_Db *>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        child<QLineEdit>(dialog, "Text1")->setText(fixture(QStringLiteral("gbk.csv")));
        dialog->startImport();
        dialog->close();
    });
    import->press();
    EXPECT_EQ(shown.lastText(), QStringLiteral("导入完成！"));
    // gbk.csv adds three students to the chosen class's grade.
    EXPECT_EQ(db->scalar("t", "select count(*) from student where grade_id=?", {grade}).toInt(), 3);
    EXPECT_EQ(child<QAbstractItemView>(&students, "MSFlexGrid1")->model()->rowCount(), 3)
            << "the list was reloaded when the import window closed";
}

INSTANTIATE_TEST_SUITE_P(Backends, ImportWindow, ::testing::ValuesIn(testsupport::testBackends()),
                         testsupport::backendName);

} // namespace
