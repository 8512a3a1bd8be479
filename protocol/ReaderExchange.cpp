#include "protocol/ReaderExchange.h"

#include <algorithm>

namespace gb::reader {

using Clock = ByteLine::Clock;

// Marks the exchange busy for one public call.
class ReaderExchange::BusyScope
{
public:
    explicit BusyScope(bool &busy)
        : busy_(busy)
    {
        busy_ = true;
    }
    ~BusyScope() { busy_ = false; }
    BusyScope(const BusyScope &) = delete;
    BusyScope &operator=(const BusyScope &) = delete;

private:
    bool &busy_;
};

ReaderExchange::ReaderExchange(ByteLine &line, ReplyWait wait)
    : line_(line)
    , wait_(wait)
{ }

std::optional<Answer> ReaderExchange::Exchange(const Bytes &request)
{
    if (busy_ || request.size() <= kFrameOverhead)
        return std::nullopt;
    BusyScope scope(busy_);
    const auto command = static_cast<Command>(request[4]);
    if (!SendNow(request))
        return std::nullopt;
    Answer answer = ReceiveNow(command);
    // The reader answers a beep once it has beeped: the answer may yet come.
    if (command == Command::Beep && !answer.answered)
        Owe();
    return answer;
}

bool ReaderExchange::Send(const Bytes &request)
{
    if (busy_)
        return false;
    BusyScope scope(busy_);
    return SendNow(request);
}

bool ReaderExchange::SendNow(const Bytes &request)
{
    // Stale input goes, unless an owed answer may be part of it: that one is
    // recognised as a whole frame and set aside, so nobody waits for it here.
    if (owed_ == 0)
        line_.DiscardInput();
    const size_t written = line_.Write(request);
    if (written < request.size()) {
        Trace(TraceKind::Sent,
              Bytes(request.begin(), request.begin() + static_cast<std::ptrdiff_t>(written)));
        Reset();
        return false;
    }
    Trace(TraceKind::Sent, request);
    return true;
}

Answer ReaderExchange::Receive(Command command)
{
    if (busy_)
        return {};
    BusyScope scope(busy_);
    return ReceiveNow(command);
}

Answer ReaderExchange::ReceiveNow(Command command)
{
    ReplyReader replies = Collect(command);
    Answer answer{replies.Done(), replies.Reply(), replies.SetAside()};
    Trace(TraceKind::Received, answer.reply);
    return answer;
}

bool ReaderExchange::Post(const Bytes &request)
{
    if (!Send(request))
        return false;
    Owe();
    return true;
}

void ReaderExchange::SettleOwed()
{
    if (owed_ > 0 && !busy_) {
        BusyScope scope(busy_);
        // The last one owed is waited for; those before it are set aside.
        --owed_;
        const ReplyReader answers = Collect(Command::Beep);
        if (!answers.Reply().empty())
            Trace(TraceKind::Discarded, answers.Reply());
    }
    owed_ = 0;
}

void ReaderExchange::Reset()
{
    owed_ = 0;
    line_.DiscardAll();
}

ReplyReader ReaderExchange::Collect(Command command)
{
    ReplyReader replies(command, owed_);
    const Clock::time_point start = Clock::now();
    uint8_t byte = 0;
    while (!replies.Done() && replies.Taken() < kMaxReplyBytes &&
           line_.ReadByte(&byte, Deadline(start)))
        replies.Push(byte);
    replies.Finish();
    for (const Bytes &frame : replies.SetAside())
        Trace(TraceKind::Discarded, frame);
    owed_ = replies.Owed();
    return replies;
}

Clock::time_point ReaderExchange::Deadline(Clock::time_point start) const
{
    // Far enough to mean "no limit", near enough not to overflow the clock.
    const auto never = Clock::now() + std::chrono::hours(24 * 365);
    const auto whole = wait_.whole == ReplyWait::kNoLimit ? never : start + wait_.whole;
    const auto next = wait_.perByte == ReplyWait::kNoLimit ? never : Clock::now() + wait_.perByte;
    return std::min(whole, next);
}

void ReaderExchange::Owe()
{
    owed_ = std::min(owed_ + 1, kMaxOwed);
}

} // namespace gb::reader
