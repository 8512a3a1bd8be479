// The card window on both backends with the simulated reader on its pty:
// the issue cycle and the blocks it writes, the refusals, cancelling, the
// loss report, two workstations issuing one card, a missing port, and one
// reader operation at a time.
#include "cards/Frm_Card.h"
#include "controls/xpcmdbutton.h"
#include "foundation/AppPaths.h"
#include "foundation/ErrorLog.h"
#include "kit/ListGrid.h"
#include "tests/cards/CardFixture.h"
#include "tests/reader/SimLine.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/Screenshot.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QRadioButton>
#include <QTemporaryDir>
#include <atomic>
#include <gtest/gtest.h>

namespace {

using namespace gb;
using readersim::Card;
using readersim::FaultKind;
using readertest::SimLine;

// The simulated card's serial; the window records it as the card number "0A1B2C3D".
const readersim::Serial kSerial{0x0A, 0x1B, 0x2C, 0x3D};
// Set on the simulated card as key A of sector 10, the sector holding blocks 40 and 41 that the
// window reads and writes.
const readersim::Key kCardKey{0x7B, 0x29, 0xE4, 0xC0, 0x5A, 0x16};

std::string Spaced(const reader::BlockData &block)
{
    return reader::ToSpacedHex(block.data(), block.size());
}

// Each test gets a simulated reader on its own pty with one fresh card placed, a config pointing
// at that port as reader 1, and a recorder of message boxes; open() builds the window, so a test
// can change the config or add faults before the window first talks to the reader.
class CardWindow : public CardSchool
{
protected:
    void SetUp() override
    {
        CardSchool::SetUp();
        // Failures are logged in a folder of the test's own.
        AppPaths::setProgramFolder(home.path());
        line = std::make_unique<SimLine>();
        Card card = Card::Fresh(kSerial);
        card.SetKey(10, readersim::KeySlot::A, kCardKey);
        line->sim().PlaceCard(card);
        config.comPort = line->port();
        config.readerNo = 1;
    }
    void TearDown() override
    {
        // The window goes first, then the line it is connected to, and both before the base
        // fixture's teardown, since the window holds a reference to *db.
        window.reset();
        line.reset();
        CardSchool::TearDown();
    }
    Frm_Card &open()
    {
        window = std::make_unique<Frm_Card>(*db, config);
        window->resize(900, 520);
        return *window;
    }
    template<class T>
    T *child(const char *name)
    {
        // Widgets are found by object name; a missing one fails the test with its name.
        T *widget = window->findChild<T *>(QString::fromLatin1(name));
        EXPECT_TRUE(widget) << name;
        return widget;
    }
    xpcmdbutton *button(int n)
    {
        // Buttons are named xpcmdbutton1 to 5: 1 reads then issues, 2 reads the card's details, 3
        // cancels, 4 searches by student number, 5 reports the loss.
        return child<xpcmdbutton>(("xpcmdbutton" + std::to_string(n)).c_str());
    }
    QString text(int n) { return child<QLineEdit>(("Text" + std::to_string(n)).c_str())->text(); }
    // Chooses the class and picks the student in ROW.
    void pick(int row)
    {
        // Setting the index alone is not relied on to load the grid; chooseClass is called
        // directly, then ROW is selected among the students without a card.
        auto *classes = child<QComboBox>("Combo1");
        classes->setCurrentIndex(0);
        window->chooseClass();
        child<ListGrid>("MSFlexGrid1")->selectRow(row);
    }
    // Block N of the placed card as the simulator holds it at this moment.
    reader::BlockData block(int n) { return line->sim().GetCard(kSerial)->blocks[n]; }
    void setBlock(int n, const reader::BlockData &data)
    {
        line->sim().WithModel(
                [&](readersim::ReaderModel &m) { m.FindCard(kSerial)->blocks[n] = data; });
    }
    void issueThroughTheWindow()
    {
        pick(0);
        // The first press reads the card's serial and relabels the button; the second writes
        // blocks 40 and 41 and records the card.
        button(1)->press();
        button(1)->press();
    }

    QTemporaryDir home;
    std::unique_ptr<SimLine> line;
    AppConfig config;
    MessageRecorder messages;
    std::unique_ptr<Frm_Card> window;
};

TEST_P(CardWindow, OpensWithTheCurrentTermsClassesAndTheButtonsAsGiven)
{
    open();
    auto *classes = child<QComboBox>("Combo1");
    ASSERT_EQ(classes->count(), 1);
    EXPECT_EQ(classes->itemText(0), "一(1)班");
    EXPECT_EQ(child<ListGrid>("MSFlexGrid1")->gridModel()->headings(),
              QStringList({"学生编号", "学生姓名", "性别", "入校时间", "是否有卡"}));
    EXPECT_EQ(button(1)->Caption(), "读卡");
    EXPECT_FALSE(button(1)->isEnabled());
    EXPECT_FALSE(button(5)->isEnabled());
    EXPECT_TRUE(button(2)->isEnabled());
    // Opening raises no message box.
    EXPECT_TRUE(messages.messages.isEmpty()) << messages.lastText().toStdString();
    // Tested and cleared at load.
    auto requests = line->sim().Requests();
    // The fifth byte of each request is compared, and the two load requests must come in this
    // order.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0][4], 0xA1);
    EXPECT_EQ(requests[1][4], 0xA3);
}

TEST_P(CardWindow, IssuesACardInTwoClicksWithTheBlocksAsLaidOut)
{
    open();
    pick(0);
    auto *grid = child<ListGrid>("MSFlexGrid1");
    ASSERT_EQ(grid->rowCount(), 2);
    // Only students without a card are listed, with the entry date shown as 2025/9/1.
    EXPECT_EQ(grid->gridModel()->texts()[0],
              QStringList({"2006001", "张三", "男", "2025/9/1", "无卡"}));
    EXPECT_EQ(text(1), "2006001");
    EXPECT_EQ(text(2), "张三");
    EXPECT_EQ(text(3), "一(1)班");
    ASSERT_TRUE(button(1)->isEnabled());

    button(1)->press();
    EXPECT_EQ(messages.lastText(), "成功获取卡片ID,请重新将卡片放置读卡器上进行制卡!");
    EXPECT_EQ(messages.lastStyle(), MsgInfo);
    EXPECT_EQ(button(1)->Caption(), "制卡");
    testsupport::saveScreenshot(window.get(), "cards_issue_read");

    button(1)->press();
    EXPECT_EQ(messages.lastText(), "制卡成功！");
    // Block 40 is the name block and block 41 the number block, laid out as in the block tests.
    EXPECT_EQ(Spaced(block(40)), "D5 C5 C8 FD CA C7 00 00 00 00 00 00 00 00 00 00");
    EXPECT_EQ(Spaced(block(41)), "02 00 00 06 00 00 01 00 00 00 00 00 00 00 00 00");
    EXPECT_EQ(db->scalar("t", "select card_no from card where student_no=?", {2006001}).toString(),
              "0A1B2C3D");
    EXPECT_EQ(cardFlag(2006001), 1);
    EXPECT_EQ(line->sim().State().beeps, 2); // on reading, and on success
    EXPECT_EQ(button(1)->Caption(), "读卡");
    EXPECT_FALSE(button(1)->isEnabled());
    // The issued student leaves the grid, so 李四 moves up to row 0.
    ASSERT_EQ(grid->rowCount(), 1);
    EXPECT_EQ(grid->text(0, 1), "李四");
    testsupport::saveScreenshot(window.get(), "cards_issue_done");
}

TEST_P(CardWindow, ACardInUseIsRefusedAtTheReadStep)
{
    // The card is already recorded for 李四, so the read step finds it in use and never reaches the
    // write.
    CardStore(*db).issue(2006002, "0A1B2C3D", "李四", gradeId, QDate(2026, 3, 1));
    open();
    pick(0);
    button(1)->press();
    EXPECT_EQ(messages.lastText(), "该卡片已经在使用中,请先注销!");
    EXPECT_EQ(messages.lastStyle(), MsgWarning);
    EXPECT_EQ(button(1)->Caption(), "读卡");
}

// Any answer but the reader's acceptance: the card was not written for us,
// and no row is recorded.
TEST_P(CardWindow, AWriteNotAcceptedRecordsNothing)
{
    struct Case
    {
        const char *name;
        FaultKind kind;
    };
    open();
    for (const Case &c :
         {Case{"refused", FaultKind::RefuseWrite}, Case{"silent", FaultKind::Silence}}) {
        pick(0);
        button(1)->press();
        ASSERT_EQ(button(1)->Caption(), "制卡") << c.name;
        // The fault is added between the two presses so the read goes through and the write meets
        // it; ClearFaults at the end keeps the next case's read clean.
        line->sim().AddFault({c.kind, 0, {}, 1});
        button(1)->press();
        EXPECT_EQ(messages.lastText(), "写卡失败,卡片未通过认证!") << c.name;
        EXPECT_EQ(button(1)->Caption(), "读卡") << c.name;
        EXPECT_EQ(count("card"), 0) << c.name;
        EXPECT_EQ(cardFlag(2006001), 0) << c.name;
        line->sim().ClearFaults();
    }
}

TEST_P(CardWindow, NamesAndNumbersTheCardCannotHoldAreRefusedBeforeWriting)
{
    // A single-byte name and an eight-character name, listed as rows 2 and 3 after the fixture's
    // two students.
    addStudent(2006003, "Tom");
    addStudent(2006004, "欧阳司马上官复姓");
    open();
    for (int row : {2, 3}) {
        pick(row);
        button(1)->press();
        // Counted after the read, so any request sent by the write press would show as a change.
        const size_t before = line->sim().Requests().size();
        button(1)->press();
        EXPECT_TRUE(messages.lastText().startsWith("姓名无法写入卡片")) << row;
        EXPECT_EQ(line->sim().Requests().size(), before) << row;
        EXPECT_EQ(count("card"), 0);
    }
}

TEST_P(CardWindow, CancelMarksTheCardAndRemovesItsRow)
{
    open();
    issueThroughTheWindow();
    ASSERT_EQ(messages.lastText(), "制卡成功！");
    // Reading fills Text5 with the decoded name block and Text4 with the serial joined to that
    // text; Option1 marks a card in use and enables the cancel button.
    button(2)->press();
    EXPECT_EQ(text(5), "张三是");
    EXPECT_EQ(text(4), "0A1B2C3D,张三是");
    EXPECT_TRUE(child<QRadioButton>("Option1")->isChecked());
    ASSERT_TRUE(button(3)->isEnabled());
    testsupport::saveScreenshot(window.get(), "cards_cancel_read");
    button(3)->press();
    EXPECT_EQ(messages.lastText(), "注销完成！");
    // Cancelling rewrites block 40 with the cancelled mark and removes the row and the flag.
    EXPECT_EQ(Spaced(block(40)), "D5 C5 C8 FD B7 F1 00 00 00 00 00 00 00 00 00 00");
    EXPECT_EQ(count("card"), 0);
    EXPECT_EQ(cardFlag(2006001), 0);
    EXPECT_FALSE(button(3)->isEnabled());
    EXPECT_TRUE(text(4).isEmpty());
    // Read again: the card says it is cancelled and is not cancelled twice.
    button(2)->press();
    EXPECT_EQ(text(5), "张三否");
    EXPECT_TRUE(child<QRadioButton>("Option3")->isChecked());
    EXPECT_FALSE(button(3)->isEnabled());
}

TEST_P(CardWindow, CancelWithoutReadingFirstOrOnAFailedWriteSaysSo)
{
    open();
    // Pressed before any card has been read.
    button(3)->press();
    EXPECT_EQ(messages.lastText(), "先读取卡片信息！");
    issueThroughTheWindow();
    button(2)->press();
    // With the cancel's write refused, the row and the flag stay as they were.
    line->sim().AddFault({FaultKind::RefuseWrite, 0, {}, 1});
    button(3)->press();
    EXPECT_EQ(messages.lastText(), "注销失败");
    EXPECT_EQ(count("card"), 1);
    EXPECT_EQ(cardFlag(2006001), 1);
}

TEST_P(CardWindow, SearchAndLossMoveTheCardToTheLostCards)
{
    CardStore(*db).issue(2006001, "0A1B2C3D", "张三", gradeId, QDate(2026, 3, 1));
    open();
    auto *number = child<QLineEdit>("Text6");
    // An unknown number gives an ERROR box, empties the field and keeps the loss button off.
    number->setText("2006009");
    button(4)->press();
    EXPECT_EQ(messages.lastText(), "您的输入有误或此人还未制卡!");
    EXPECT_EQ(messages.messages.last().title, "ERROR");
    EXPECT_TRUE(number->text().isEmpty());
    EXPECT_FALSE(button(5)->isEnabled());
    // Surrounding spaces are trimmed, so this finds 2006001 and enables the loss button.
    number->setText(" 2006001 ");
    button(4)->press();
    ASSERT_TRUE(button(5)->isEnabled());
    button(5)->press();
    EXPECT_EQ(messages.lastText(), "操作成功!");
    EXPECT_FALSE(button(5)->isEnabled());
    EXPECT_EQ(count("card"), 0);
    EXPECT_EQ(count("card_lost"), 1);
    EXPECT_EQ(cardFlag(2006001), 0);
    testsupport::saveScreenshot(window.get(), "cards_loss");
}

// The loss report runs through the action guard: a database failure is one
// box in the window's own words and one log line, and the window stays as
// it was.
TEST_P(CardWindow, AFailedLossReportIsToldOnceAndChangesNothing)
{
    CardStore(*db).issue(2006001, "0A1B2C3D", "张三", gradeId, QDate(2026, 3, 1));
    open();
    child<QLineEdit>("Text6")->setText("2006001");
    button(4)->press();
    ASSERT_TRUE(button(5)->isEnabled());
    // Dropping card_lost makes the loss report fail in the database; the recorder is cleared so
    // only the boxes of that failure are counted.
    db->execute("t", "drop table card_lost");
    messages.clear();
    button(5)->press();
    ASSERT_EQ(messages.messages.size(), 1);
    EXPECT_EQ(messages.lastStyle(), MsgWarning);
    EXPECT_EQ(messages.messages.last().title, "ERROR");
    EXPECT_EQ(messages.lastText(), "操作失败!");
    // The log file is named for today's date under error/ in the test's folder, and "; 位置" appears
    // once per entry.
    QFile log(home.filePath("error/" + ErrorLog::fileNameFor(QDate::currentDate())));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(log.readAll()).count(QStringLiteral("; 位置")), 1); // one entry
    // The card row, the flag, the typed number and the loss button are all as before, so the
    // report can be tried again.
    EXPECT_EQ(count("card"), 1);
    EXPECT_EQ(cardFlag(2006001), 1);
    EXPECT_EQ(text(6), "2006001");
    EXPECT_TRUE(button(5)->isEnabled());
}

// Two workstations read the same free card, and both write it: the database
// takes one row, and the second is told the card is in use.
TEST_P(CardWindow, TwoWorkstationsIssuingOneCardRecordItOnce)
{
    open();
    // The other workstation's reader, named by its device.
    SimLine otherLine({}, 4);
    Card card = Card::Fresh(kSerial);
    card.SetKey(10, readersim::KeySlot::A, kCardKey);
    otherLine.sim().PlaceCard(card);
    // A second connection to the same database, as another workstation would have.
    std::unique_ptr<Database> otherDb = scratch->open();
    AppConfig otherConfig = config;
    // The other window reaches its reader through the device link rather than the port copied from
    // config.
    otherConfig.serialDevice = QString::fromStdString(otherLine.link());
    Frm_Card other(*otherDb, otherConfig);
    // Both windows read the card before either writes; this window writes first, so the other's
    // write meets the recorded card number and is told it is in use, with its caption back to 读卡.
    pick(0);
    button(1)->press();
    other.findChild<QComboBox *>("Combo1")->setCurrentIndex(0);
    other.chooseClass();
    other.findChild<ListGrid *>("MSFlexGrid1")->selectRow(1);
    auto *otherRead = other.findChild<xpcmdbutton *>("xpcmdbutton1");
    otherRead->press();
    ASSERT_EQ(otherRead->Caption(), "制卡");
    button(1)->press();
    EXPECT_EQ(messages.lastText(), "制卡成功！");
    otherRead->press();
    EXPECT_EQ(messages.lastText(), "该卡片已经在使用中,请先注销!");
    EXPECT_EQ(count("card"), 1);
    EXPECT_EQ(cardFlag(2006002), 0);
    EXPECT_EQ(otherRead->Caption(), "读卡");
}

TEST_P(CardWindow, AMissingPortIsToldOnceAndTheReaderButtonsFailCleanly)
{
    // A device path that does not exist gives two boxes at load: one under the program title, then
    // the communication failure for reader 1.
    config.serialDevice = "/nonexistent/ttyUSB9";
    open();
    ASSERT_EQ(messages.messages.size(), 2);
    EXPECT_EQ(messages.messages[0].title, kProgramTitle);
    EXPECT_FALSE(messages.messages[0].text.isEmpty());
    EXPECT_EQ(messages.messages[1].text, "1机通讯失败,重新运行程序！");
    messages.clear();
    pick(0);
    // After that, both reader buttons show nothing and send nothing, and the button stays on its
    // read caption.
    button(1)->press();
    button(2)->press();
    EXPECT_TRUE(messages.messages.isEmpty());
    EXPECT_EQ(button(1)->Caption(), "读卡");
    EXPECT_TRUE(line->sim().Requests().empty());
}

TEST_P(CardWindow, ASilentReaderAtLoadIsToldOnce)
{
    // The reader stays silent on every request, yet loading shows only one box.
    line->sim().AddFault({FaultKind::Silence, 0, {}, readersim::kAlways});
    open();
    ASSERT_EQ(messages.messages.size(), 1);
    EXPECT_EQ(messages.lastText(), "1机通讯失败,重新运行程序！");
}

TEST_P(CardWindow, OneReaderOperationAtATime)
{
    open();
    pick(0);
    // The delay fault holds back the reader's answer so the read is still waiting when check runs.
    line->sim().AddFault({FaultKind::Delay, 0, {}, 1, 150});
    bool readEnabled = true, infoEnabled = true;
    size_t requests = 0;
    // check records whether both reader buttons are enabled, presses the info button, which must
    // send nothing, then counts the requests the simulator has seen.
    const auto check = [&] {
        readEnabled = button(1)->isEnabled();
        infoEnabled = button(2)->isEnabled();
        button(2)->press(); // does nothing while the read waits
        requests = line->sim().Requests().size();
    };
    // Checked as soon as the read request has reached the reader, while the
    // window waits for its answer: a posted call that its wait lets through.
    std::atomic<bool> posted = false;
    // The log callback may fire several times; exchange lets only the first "rx " event post
    // check, which the window's wait then runs on the event loop.
    line->sim().SetLog([&](const std::string &event) {
        if (event.rfind("rx ", 0) == 0 && !posted.exchange(true))
            QMetaObject::invokeMethod(qApp, check, Qt::QueuedConnection);
    });
    button(1)->press();
    EXPECT_FALSE(readEnabled);
    EXPECT_FALSE(infoEnabled);
    line->sim().SetLog({});
    EXPECT_TRUE(posted);
    EXPECT_EQ(requests, 3u); // test, clear, the read
    // Once the read has returned, the info button is enabled again.
    EXPECT_TRUE(button(2)->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(Backends, CardWindow, testing::ValuesIn(testsupport::testBackends()),
                         testsupport::backendName);

} // namespace
