// SPDX-License-Identifier: GPL-3.0-or-later
// A school with issued cards, simulated readers on a pty line, and the gate
// service over them, on one backend; the service tests and the benchmarks
// share it.
#pragma once
#include "foundation/Database.h"
#include "gate/CardJudge.h"
#include "gate/GateClock.h"
#include "gate/GateCore.h"
#include "gate/GateService.h"
#include "gate/GateStore.h"
#include "gate/Journal.h"
#include "tests/support/TestDatabase.h"
#include "tools/reader-sim/Simulator.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QThread>

#include <chrono>
#include <functional>
#include <mutex>

namespace gatetest {

using namespace std::chrono_literals;
using gb::readersim::Card;
using gb::readersim::Serial;
using gb::readersim::Simulator;

// Generous bound on waiting for a condition: never reached unless broken.
constexpr auto kPatience = 20s;

// Waits until PREDICATE holds, looking every few milliseconds; false when
// PATIENCE passed first.
inline bool waitFor(const std::function<bool()> &predicate,
                    std::chrono::milliseconds patience = kPatience)
{
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QThread::msleep(5);
    }
    return true;
}

// The gate's clocks, with the wall clock set back or forward at will and
// the steady one moved on.
class TestClock : public GateClock
{
public:
    QDateTime now() const override { return QDateTime::currentDateTime().addMSecs(wallShift); }
    qint64 steadyMs() const override { return GateClock::steadyMs() + steadyShift; }
    std::atomic<qint64> wallShift{0};
    std::atomic<qint64> steadyShift{0};
};

inline QByteArray gbk(const QString &text)
{
    QStringEncoder encoder("GBK");
    return encoder.encode(text);
}

inline gb::reader::Bytes gbkBytes(const QString &text)
{
    const QByteArray bytes = gbk(text);
    return gb::reader::Bytes(bytes.begin(), bytes.end());
}

// A card as the card window issues it: the card key on sector 10, block 40
// the name and its status character, block 41 the student number.
inline Card issuedCard(const Serial &serial, int studentNo, const QString &name,
                       gb::reader::CardStatus status = gb::reader::CardStatus::InUse)
{
    Card card = Card::Fresh(serial);
    card.SetKey(10, gb::readersim::KeySlot::A, gate::cardKey());
    card.blocks[40] = *gb::reader::NameBlock(gbk(name).toStdString(), status);
    card.blocks[41] = *gb::reader::NumberBlock(std::to_string(studentNo));
    return card;
}

inline Serial serialOf(uint32_t n)
{
    return Serial{uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
}

inline QString cardNoOf(const Serial &serial)
{
    return QString::fromStdString(gb::reader::ToHex(serial));
}

class GateSchool : public BackendTest
{
protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        for (int i = 0; i < 8; ++i)
            db->execute("t", "insert into student(student_no,student_name,grade_id) values(?,?,?)",
                        {2006001 + i, names().at(i), "1"});
    }
    void TearDown() override
    {
        service.reset();
        sim.reset();
        BackendTest::TearDown();
    }
    static QStringList names()
    {
        return {"张三", "李四", "王五", "赵六", "孙七", "周八", "吴九", "郑十"};
    }

    // The line and its readers.
    void startSim(std::vector<uint8_t> addresses = {1})
    {
        sim = std::make_unique<Simulator>(
                gb::readersim::SimulatorOptions{1, false, dir.filePath("ttyGATE").toStdString(), 1},
                addresses);
    }
    QString link() const { return dir.filePath("ttyGATE"); }

    // Student number 2006001 + INDEX gets card SERIAL: a row in card and the
    // card known to the readers.
    Serial issue(int index, uint32_t serialNumber = 0)
    {
        const Serial serial = serialOf(serialNumber ? serialNumber : 0x0A000001 + index);
        db->execute(
                "t", "insert into card values(?,?,?,?,?)",
                {2006001 + index, cardNoOf(serial), names().at(index), "1", QDate(2026, 2, 20)});
        sim->DefineCard(issuedCard(serial, 2006001 + index, names().at(index)));
        return serial;
    }

    GateServiceOptions options(QList<GateReader> readers = {})
    {
        GateServiceOptions o;
        if (readers.isEmpty())
            readers << GateReader{"reader1", link(), 1, "东门进"};
        o.config.readers = readers;
        o.config.name = "东门岗";
        o.database = scratch->settings();
        o.journalPath = dir.filePath("gate-journal.db");
        o.clock = &clock;
        o.log = [this](const QString &line) {
            std::lock_guard<std::mutex> lock(logMutex);
            logLines << line;
        };
        o.sender.retryMs = 100;
        o.sender.heartbeatMs = 300;
        o.sender.busyTimeoutMs = 200;
        return o;
    }
    void startService(GateServiceOptions o)
    {
        service = std::make_unique<GateService>(std::move(o));
        service->start();
    }
    void startService() { startService(options()); }

    // The card put on READER until the reader beeped for it (and, unless
    // LEAVE, taken away again and the reader polled without it). The beep.
    std::array<uint8_t, 3> swipe(uint8_t reader, const Serial &serial, bool leave = false)
    {
        const int before = sim->State(reader).beeps;
        sim->PlaceCard(reader, serial);
        EXPECT_TRUE(waitFor([&] { return sim->State(reader).beeps > before; }))
                << "no beep for " << cardNoOf(serial).toStdString();
        const auto beep = sim->State(reader).lastBeep;
        if (!leave)
            takeAway(reader);
        return beep;
    }
    // Takes the card off READER and waits until the reader was polled without it.
    void takeAway(uint8_t reader)
    {
        sim->RemoveCard(reader);
        waitForPolls(reader, 2);
    }
    size_t polls(uint8_t reader)
    {
        size_t n = 0;
        for (const auto &frame : sim->Requests())
            n += frame.size() > 4 && frame[2] == reader &&
                    frame[4] == uint8_t(gb::reader::Command::ReadDefault);
        return n;
    }
    void waitForPolls(uint8_t reader, size_t count)
    {
        const size_t before = polls(reader);
        EXPECT_TRUE(waitFor([&] { return polls(reader) >= before + count; }));
    }
    QString display(uint8_t reader)
    {
        const auto bytes = sim->State(reader).display;
        return QStringDecoder("GBK").decode(
                QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size())));
    }

    int count(const QString &sql, const QVariantList &values = {})
    {
        return db->scalar("t", sql, values).toInt();
    }
    int swipes() { return count("select count(*) from student_event"); }
    bool logged(const QString &text)
    {
        std::lock_guard<std::mutex> lock(logMutex);
        return std::any_of(logLines.begin(), logLines.end(),
                           [&](const QString &l) { return l.contains(text); });
    }

    QTemporaryDir dir;
    TestClock clock;
    std::unique_ptr<Simulator> sim;
    std::unique_ptr<GateService> service;
    std::mutex logMutex;
    QStringList logLines;
};

} // namespace gatetest
