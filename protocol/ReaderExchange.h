// One request and its answer on a reader's serial line: the exchange that
// every program talking to readers uses (the reader control's engine, the
// card window's driver, the gate service), so that its rules live here once.
//
// One ReaderExchange per line. A request is a whole frame from
// ReaderProtocol.h; its address byte names the reader (machine number) that
// is asked, so several readers may share the line. Exchange() writes the
// request and reads the line until the answer has come or the wait is over:
//
// - Only a whole frame that can answer the request (FrameReader.h,
//   CanAnswer) ends the wait early. Bytes that form no frame never do,
//   however many come and however the line splits them; when the wait is
//   over they are handed back as the reply, for the caller to refuse.
// - Whole frames that answer nothing of ours are set aside, never taken as
//   the answer.
// - Owed replies: a reader answers a beep once it has beeped, often after
//   the wait. Such an answer is owed (at most kMaxOwed of them): the next
//   exchanges keep their input instead of discarding it, and the first
//   status frame that comes is set aside as the owed answer (the reader
//   answers in order).
// - Before a request the input left from earlier exchanges is discarded,
//   unless an answer is owed.
// - One exchange at a time: a call made while another one waits (from an
//   event handled during the wait) sends nothing and fails at once.
//
// No I/O of its own: the line (ByteLine) reads and writes, and decides how a
// wait looks to the rest of the program (a blocking read, or an event loop
// that keeps a window responsive).
#pragma once

#include "protocol/FrameReader.h"
#include "protocol/ReaderProtocol.h"

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace gb::reader {

// The serial line under an exchange.
class ByteLine
{
public:
    using Clock = std::chrono::steady_clock;

    virtual ~ByteLine() = default;
    // Writes `frame` in order; the number of bytes written, all of them
    // unless the line failed.
    virtual size_t Write(const Bytes &frame) = 0;
    // Takes the next byte received. When none is waiting, waits for one up
    // to `deadline`; a byte already received is taken even after it. False
    // when none came, or the line is gone.
    virtual bool ReadByte(uint8_t *byte, Clock::time_point deadline) = 0;
    // Discards what was received and not yet taken.
    virtual void DiscardInput() = 0;
    // Discards both directions, aborting transfers in progress.
    virtual void DiscardAll() = 0;
};

// How long an exchange waits for its answer; the shorter bound ends it.
struct ReplyWait
{
    static constexpr std::chrono::milliseconds kNoLimit = std::chrono::milliseconds::max();
    // For the whole answer, from the end of the request.
    std::chrono::milliseconds whole = kNoLimit;
    // For each byte, from the one before (or the end of the request).
    std::chrono::milliseconds perByte = kNoLimit;
};

enum class TraceKind {
    Sent, // a request as written (cut short when a write failed)
    Received, // the reply of an exchange (possibly short, garbage or empty)
    Discarded, // a whole frame that answered no request of ours
};

struct Answer
{
    // A whole frame answering the request came, and is `reply`.
    bool answered = false;
    // Otherwise every byte that came for the request outside set-aside
    // frames: a cut-off reply, garbage, or nothing.
    Bytes reply;
    // Whole frames that were not the answer, in arrival order.
    std::vector<Bytes> setAside;
};

class ReaderExchange
{
public:
    using TraceHook = std::function<void(TraceKind kind, const Bytes &bytes)>;
    // Answers owed at most; older ones are no longer counted on.
    static constexpr int kMaxOwed = 8;
    // More than any answer and a few stray frames: a line that keeps
    // talking cannot hold an exchange forever.
    static constexpr size_t kMaxReplyBytes = 512;

    ReaderExchange(ByteLine &line, ReplyWait wait);
    ReaderExchange(const ReaderExchange &) = delete;
    ReaderExchange &operator=(const ReaderExchange &) = delete;

    // Every request written, reply received and frame set aside.
    void SetTraceHook(TraceHook hook) { trace_ = std::move(hook); }

    // Sends `request` and waits for its answer. nullopt when nothing was
    // sent: another exchange is waiting, the frame is no request, or the
    // line failed while writing (see Send). A beep not answered within the
    // wait leaves its answer owed.
    std::optional<Answer> Exchange(const Bytes &request);

    // The two halves of Exchange, for a caller that waits in between (a
    // reader answers a new address only once it has stored it).
    // Send is false when nothing could be sent; when the line failed while
    // writing, both its directions are discarded and nothing is owed.
    bool Send(const Bytes &request);
    // Waits for the answer to `command`, the request sent last (nothing
    // while another exchange waits).
    Answer Receive(Command command);

    // Sends `request` without waiting: its answer, a status frame, is owed.
    bool Post(const Bytes &request);
    // Waits, as for an answer, for the last answer still owed and takes it
    // off the line, so that it does not greet the line's next user; what it
    // takes is traced as discarded. Nothing is owed afterwards.
    void SettleOwed();
    // Discards both directions of the line; nothing is owed any more (a
    // line just opened, or a reply refused).
    void Reset();

    int Owed() const { return owed_; }
    bool Busy() const { return busy_; }

private:
    class BusyScope;

    bool SendNow(const Bytes &request);
    Answer ReceiveNow(Command command);
    // Reads for `command` until its answer is whole or the wait is over.
    ReplyReader Collect(Command command);
    ByteLine::Clock::time_point Deadline(ByteLine::Clock::time_point start) const;
    void Owe();
    void Trace(TraceKind kind, const Bytes &bytes) const
    {
        if (trace_)
            trace_(kind, bytes);
    }

    ByteLine &line_;
    ReplyWait wait_;
    TraceHook trace_;
    int owed_ = 0;
    bool busy_ = false;
};

} // namespace gb::reader
