// SPDX-License-Identifier: GPL-3.0-or-later
#include "gate/ReaderLoop.h"

#include "gate/CardJudge.h"
#include "gate/GateClock.h"
#include "gate/GateCore.h"
#include "gate/GateLine.h"
#include "gate/GateLog.h"
#include "gate/Journal.h"

#include <QStringEncoder>
#include <QThread>

using gb::reader::Bytes;
using gb::reader::Command;

namespace {
// Polls without an answer before a reader counts as silent.
constexpr int kSilentPolls = 3;
// Failed reads of a known card's name block before it counts as unreadable.
constexpr int kReadAttempts = 3;
// How long run() waits before trying again to open a line that failed to open.
constexpr int kReopenMs = 2000;
// A silent reader is tried again this often, so that it does not hold up
// the others on its line with its unanswered polls.
constexpr int kRetryMs = 5000;

uint8_t addressOf(const GateReader &reader)
{
    // Narrowed to 8 bits: machine numbers 0 to 255 pass unchanged, 257 becomes 1.
    return static_cast<uint8_t>(reader.machine);
}
} // namespace

ReaderLoop::ReaderLoop(QList<GateReader> readers, GateCore &core, std::atomic<bool> &stop)
    : m_core(core)
    , m_stop(stop)
{
    for (const GateReader &r : readers) {
        Reader reader;
        reader.config = r;
        m_readers << reader;
    }
    // All readers share one line; only the first reader's device is opened, and an empty list
    // leaves no device.
    m_device = readers.isEmpty() ? QString() : readers.first().device;
}

ReaderLoop::~ReaderLoop() = default;

QString ReaderLoop::faultKey(const Reader &reader) const
{
    return QStringLiteral("reader/") + reader.config.key;
}

void ReaderLoop::pause(int ms)
{
    // Sleeps in 50 ms steps so a stop is noticed within one step; a request of 120 ms sleeps 150
    // ms (steps at 0, 50 and 100).
    for (int waited = 0; waited < ms && !m_stop; waited += 50)
        QThread::msleep(50);
}

// Clearing present means a card still lying on the reader is checked again once the reader
// answers; nextTry keeps round() from setting it up again for kRetryMs.
void ReaderLoop::silent(Reader &reader, const QString &why)
{
    reader.ready = false;
    reader.faulty = true;
    reader.present.reset();
    reader.nextTry = m_core.clock().steadyMs() + kRetryMs;
    m_core.setFault(faultKey(reader),
                    QStringLiteral("读卡器 %1（%2 机号 %3）%4")
                            .arg(reader.config.name, reader.config.device)
                            .arg(reader.config.machine)
                            .arg(why));
}

bool ReaderLoop::setUp(GateLine &line, Reader &reader)
{
    const uint8_t address = addressOf(reader.config);
    const auto answer = line.exchange(
            gb::reader::SetDefaultsRequest(address, 0, gate::kDefaultBlock, gate::cardKey()));
    // Accepted only with the exact length of a SetDefaults reply and an OK status in byte 4.
    if (!answer || answer->size() != gb::reader::ShapeOf(Command::SetDefaults).replyLength ||
        (*answer)[4] != gb::reader::kStatusOk) {
        silent(reader, answer ? QStringLiteral("不接受默认块设置") : QStringLiteral("无应答"));
        return false;
    }
    // The answer to the clear request is not checked.
    line.exchange(gb::reader::ClearRequest(address));
    // Recovery is logged only for a reader that had been marked silent, not at its first set-up.
    if (reader.faulty)
        m_core.log()(QStringLiteral("读卡器 %1 恢复应答").arg(reader.config.name));
    m_core.clearFault(faultKey(reader));
    reader.ready = true;
    reader.faulty = false;
    reader.silent = 0;
    return true;
}

void ReaderLoop::show(GateLine &line, const Reader &reader, const QString &text)
{
    // The display takes GBK bytes; the text is cut to the display limit, and if no request can be
    // built nothing is sent.
    QStringEncoder gbk("GBK");
    QByteArray bytes = gbk.encode(text);
    bytes.truncate(int(gb::reader::kMaxDisplayBytes));
    const auto request = gb::reader::ShowTextRequest(
            addressOf(reader.config), 0, reinterpret_cast<const uint8_t *>(bytes.constData()),
            size_t(bytes.size()));
    if (request)
        line.exchange(*request);
}

bool ReaderLoop::poll(GateLine &line, Reader &reader)
{
    const uint8_t address = addressOf(reader.config);
    const auto reply = line.exchange(gb::reader::ReadDefaultRequest(address, 0));
    // Missed answers are tolerated until the third in a row, which marks the reader silent so
    // round() sets it up again later.
    if (!reply) {
        if (++reader.silent >= kSilentPolls)
            silent(reader, QStringLiteral("无应答"));
        return false;
    }
    reader.silent = 0;
    std::optional<gb::reader::Serial> serial;
    std::optional<gb::reader::BlockData> number;
    // A full reply gives both the serial and the number block read with the key set in setUp().
    if (auto full = gb::reader::ParseReadDefaultReply(*reply)) {
        serial = full->serial;
        number = full->data;
    } else {
        // The serial alone: a card whose key is not ours, or none (zeros).
        serial = gb::reader::ParseReadDefaultSerialOnly(*reply);
    }
    // No card: the last one is forgotten, so the same card put down again counts as a new swipe.
    if (!serial) {
        reader.present.reset();
        reader.failedReads = 0;
        return true;
    }
    if (reader.present == serial)
        return true; // left lying on the reader: counted once already
    present(line, reader, *serial, number);
    return true;
}

void ReaderLoop::present(GateLine &line, Reader &reader, const gb::reader::Serial &serial,
                         const std::optional<gb::reader::BlockData> &number)
{
    const uint8_t address = addressOf(reader.config);
    // The serial in hex is the card number used for lookup and in the journal.
    const QString cardNo = QString::fromStdString(gb::reader::ToHex(serial));
    const gate::CardLookup lookup = m_core.lookup(cardNo);

    gate::CardRead card{serial, number, std::nullopt};
    if (!lookup.lost) {
        // Lost cards skip the name read.
        const auto reply = line.exchange(gb::reader::ReadKeyedRequest(
                address, gb::reader::kNameBlock, gate::cardKey(), 0, 0));
        if (reply) {
            // A block from a different card, put down in the meantime, is ignored.
            if (auto block = gb::reader::ParseReadKeyedReply(*reply);
                block && block->serial == serial)
                card.nameBlock = block->data;
        }
    }
    // A known card whose name block did not come: taken away too soon, or a
    // glitch on the line. The next poll tries again, a few times.
    if (lookup.holder && number && !card.nameBlock && ++reader.failedReads < kReadAttempts)
        return;
    // present is set only here, so the early return above leaves the card looking new to the next
    // poll; failedReads 1 and 2 return, the third attempt reaches 3 and the card is judged without
    // its name block.
    reader.failedReads = 0;
    reader.present = serial;

    const gate::Verdict verdict = gate::judge(card, lookup);
    if (verdict == gate::Verdict::Accepted) {
        try {
            // Recorded before any name or beep; a journal failure shows a fault text, hands the
            // error to the core and returns without the accept beep.
            m_core.recordSwipe(reader.config, cardNo, *lookup.holder);
        } catch (const JournalError &e) {
            // Not recorded, so no beep: the student is not told to walk on.
            show(line, reader, QStringLiteral("系统故障"));
            m_core.fail(e.message());
            return;
        }
        show(line, reader, lookup.holder->name);
        line.exchange(gb::reader::BeepRequest(address, gate::kAcceptBeep.csh,
                                              gate::kAcceptBeep.shch, gate::kAcceptBeep.jg));
        return;
    }
    try {
        // A refusal that cannot be recorded is still handed to the core, and the refusal is shown
        // and beeped anyway.
        m_core.recordRefusal(reader.config, cardNo, verdict);
    } catch (const JournalError &e) {
        m_core.fail(e.message());
    }
    show(line, reader, gate::verdictText(verdict));
    line.exchange(gb::reader::BeepRequest(address, gate::kRefuseBeep.csh, gate::kRefuseBeep.shch,
                                          gate::kRefuseBeep.jg));
}

int ReaderLoop::round(GateLine &line)
{
    int answered = 0;
    for (Reader &reader : m_readers) {
        // Stops mid-round on a stop request or when an exchange closed the line.
        if (m_stop || !line.isOpen())
            break;
        // A reader not ready is skipped until nextTry passes, then set up; a failed set-up pushes
        // nextTry on again.
        if (!reader.ready && (reader.nextTry > m_core.clock().steadyMs() || !setUp(line, reader)))
            continue;
        answered += poll(line, reader) ? 1 : 0;
    }
    // Counted even when the round ended early.
    ++rounds;
    return answered;
}

void ReaderLoop::run()
{
    GateLine line(m_device);
    const QString lineFault = QStringLiteral("line/") + m_device;
    // Also ends once the core reports failure, as after a journal error in present().
    while (!m_stop && !m_core.failed()) {
        if (!line.isOpen()) {
            QString error;
            if (!line.open(&error)) {
                m_core.setFault(lineFault,
                                QStringLiteral("串口 %1 无法打开：%2").arg(m_device, error));
                pause(kReopenMs);
                continue;
            }
            m_core.clearFault(lineFault);
            // After every open each reader is set up again at once, since nextTry 0 is already
            // due.
            for (Reader &reader : m_readers) {
                reader.ready = false;
                reader.nextTry = 0;
            }
        }
        round(line);
        // A line closed during the round is reported and reopened on the next pass, without a
        // pause.
        if (!line.isOpen()) {
            m_core.setFault(lineFault, QStringLiteral("串口 %1 已断开").arg(m_device));
            continue;
        }
        // Every reader silent: rest until the next one is due.
        if (std::none_of(m_readers.begin(), m_readers.end(),
                         [](const Reader &r) { return r.ready; }))
            pause(200);
    }
    line.close();
}
