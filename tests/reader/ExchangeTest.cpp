// The reader exchange on a scripted line: what ends a wait, what is set
// aside, the owed answers of beeps, a failed write, and one exchange at a
// time. The line plays, per request, the bytes that arrive while the
// exchange waits (chunk by chunk, as a line splits them) and the bytes that
// arrive only after the wait is over.
#include "protocol/ReaderExchange.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>

namespace {

using namespace gb::reader;

// What the reader sends back for one request.
struct Script
{
    std::vector<Bytes> inWait = {}; // arrive one after another while the exchange waits
    Bytes late = {}; // arrive once the wait is over, before the next request
};

class ScriptLine final : public ByteLine
{
public:
    void Play(Script script) { scripts_.push_back(std::move(script)); }
    // Writes fail from this byte of the next request on.
    void FailWritesAt(size_t byte) { failAt_ = byte; }
    // Runs once, the next time a read finds nothing received and waits.
    std::function<void()> onWait;

    size_t Write(const Bytes &frame) override
    {
        Between();
        const size_t written = std::min(frame.size(), failAt_);
        written_.emplace_back(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(written));
        failAt_ = SIZE_MAX;
        current_ = Script{};
        if (!scripts_.empty()) {
            current_ = std::move(scripts_.front());
            scripts_.pop_front();
        }
        waitOver_ = false;
        return written;
    }
    bool ReadByte(uint8_t *byte, Clock::time_point) override
    {
        if (input_.empty()) {
            if (auto hook = std::exchange(onWait, nullptr))
                hook();
            if (!current_.inWait.empty()) {
                Arrive(current_.inWait.front());
                current_.inWait.erase(current_.inWait.begin());
            } else if (waitOver_ && !current_.late.empty()) {
                Arrive(std::exchange(current_.late, {}));
            } else {
                waitOver_ = true;
                return false;
            }
        }
        *byte = input_.front();
        input_.pop_front();
        return true;
    }
    void DiscardInput() override
    {
        Between();
        input_.clear();
        ++discardInput;
    }
    void DiscardAll() override
    {
        Between();
        input_.clear();
        ++discardAll;
    }

    const std::vector<Bytes> &Written() const { return written_; }
    size_t Unread() const { return input_.size(); }
    int discardInput = 0;
    int discardAll = 0;

private:
    // Time passes between exchanges: what comes late has come.
    void Between() { Arrive(std::exchange(current_.late, {})); }
    void Arrive(const Bytes &bytes) { input_.insert(input_.end(), bytes.begin(), bytes.end()); }

    std::deque<Script> scripts_;
    Script current_;
    std::deque<uint8_t> input_;
    std::vector<Bytes> written_;
    size_t failAt_ = SIZE_MAX;
    bool waitOver_ = false;
};

const Bytes kLinkAnswer = BuildFrame(1, {0x03, 0x09}); // AA FF 01 02 03 09 5C
const Bytes kStatus = BuildFrame(1, {kStatusOk}); // a beep's (or a clear's) answer
const Bytes kBlockFrame = BuildFrame(1, Bytes(22, 0x11)); // a 0xA7 reply: no answer to 0xA1
const Bytes kGarbage{0x01, 0xAA, 0x07, 0xFF, 0xAA, 0xFF, 0x01, 0x09, 0x33};

Bytes Join(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes &part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

Bytes Slice(const Bytes &bytes, size_t from, size_t to)
{
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                 bytes.begin() + static_cast<std::ptrdiff_t>(std::min(to, bytes.size())));
}

class Exchange : public testing::Test
{
protected:
    Exchange()
    {
        exchange.SetTraceHook([this](TraceKind k, const Bytes &b) { trace.push_back({k, b}); });
    }
    std::optional<Answer> AskLink() { return exchange.Exchange(TestLinkRequest(1)); }

    ScriptLine line;
    ReaderExchange exchange{line, ReplyWait{std::chrono::milliseconds(250)}};
    std::vector<std::pair<TraceKind, Bytes>> trace;
};

struct WaitCase
{
    const char *name;
    Script script;
    bool answered;
    Bytes reply;
    size_t setAside;
};

TEST_F(Exchange, OnlyAWholeAnsweringFrameEndsTheWait)
{
    const WaitCase cases[] = {
            {"answer", {{kLinkAnswer}}, true, kLinkAnswer, 0},
            {"answer in pieces",
             {{Slice(kLinkAnswer, 0, 2), Slice(kLinkAnswer, 2, 5), Slice(kLinkAnswer, 5, 7)}},
             true,
             kLinkAnswer,
             0},
            {"garbage, then the answer", {{kGarbage, kLinkAnswer}}, true, kLinkAnswer, 0},
            {"garbage only", {{Slice(kGarbage, 0, 4), Slice(kGarbage, 4, 9)}}, false, kGarbage, 0},
            {"cut off", {{Slice(kLinkAnswer, 0, 4)}}, false, Slice(kLinkAnswer, 0, 4), 0},
            {"silence", {}, false, {}, 0},
            {"a frame for nobody, then the answer",
             {{kBlockFrame, kLinkAnswer}},
             true,
             kLinkAnswer,
             1},
            {"a frame for nobody only", {{kBlockFrame}}, false, {}, 1},
    };
    for (const WaitCase &c : cases) {
        line.Play(c.script);
        const std::optional<Answer> answer = AskLink();
        ASSERT_TRUE(answer) << c.name;
        EXPECT_EQ(answer->answered, c.answered) << c.name;
        EXPECT_EQ(answer->reply, c.reply) << c.name;
        EXPECT_EQ(answer->setAside.size(), c.setAside) << c.name;
        EXPECT_EQ(exchange.Owed(), 0) << c.name;
    }
}

TEST_F(Exchange, BytesAfterTheAnswerStayOnTheLineAndTheNextRequestDropsThem)
{
    line.Play({{Join({kLinkAnswer, kStatus})}, kBlockFrame});
    ASSERT_TRUE(AskLink()->answered);
    EXPECT_EQ(line.Unread(), kStatus.size());
    line.Play({{kLinkAnswer}});
    const std::optional<Answer> next = AskLink();
    EXPECT_TRUE(next->answered);
    EXPECT_TRUE(next->setAside.empty());
    EXPECT_EQ(line.discardInput, 2);
}

TEST_F(Exchange, RequestsReachTheLineAsBuiltForEachReaderOfTheLine)
{
    line.Play({{kLinkAnswer}});
    line.Play({{BuildFrame(2, {0x03, 0x09})}});
    EXPECT_TRUE(exchange.Exchange(TestLinkRequest(1))->answered);
    EXPECT_TRUE(exchange.Exchange(TestLinkRequest(2))->answered);
    ASSERT_EQ(line.Written().size(), 2u);
    EXPECT_EQ(line.Written()[0], TestLinkRequest(1));
    EXPECT_EQ(line.Written()[1], TestLinkRequest(2));
}

TEST_F(Exchange, ABeepAnsweredLateIsOwedAndSetAsideBeforeTheNextAnswer)
{
    line.Play({{}, kStatus});
    const std::optional<Answer> beep = exchange.Exchange(BeepRequest(1, 1, 2, 2));
    ASSERT_TRUE(beep);
    EXPECT_FALSE(beep->answered);
    EXPECT_EQ(exchange.Owed(), 1);
    line.Play({{kLinkAnswer}});
    const std::optional<Answer> link = AskLink();
    EXPECT_TRUE(link->answered);
    EXPECT_EQ(link->reply, kLinkAnswer);
    ASSERT_EQ(link->setAside.size(), 1u);
    EXPECT_EQ(link->setAside[0], kStatus);
    EXPECT_EQ(exchange.Owed(), 0);
    // The owed answer was on the line: the input was kept for it.
    EXPECT_EQ(line.discardInput, 1);
    ASSERT_EQ(trace.size(), 5u);
    EXPECT_EQ(trace[3].first, TraceKind::Discarded);
    EXPECT_EQ(trace[3].second, kStatus);
    EXPECT_EQ(trace[4].first, TraceKind::Received);
}

TEST_F(Exchange, AnOwedAnswerThatNeverCameLeavesTheStatusFrameToTheRequest)
{
    // The beep was never answered; the status frame that follows the clear
    // is the clear's own answer.
    ASSERT_TRUE(exchange.Post(BeepRequest(1, 1, 2, 2)));
    line.Play({{kStatus}});
    const std::optional<Answer> clear = exchange.Exchange(ClearRequest(1));
    EXPECT_TRUE(clear->answered);
    EXPECT_EQ(clear->reply, kStatus);
    EXPECT_TRUE(clear->setAside.empty());
    EXPECT_EQ(exchange.Owed(), 0);
}

TEST_F(Exchange, OwedAnswersAreCountedUpToTheBound)
{
    for (int i = 0; i < ReaderExchange::kMaxOwed + 3; ++i)
        ASSERT_TRUE(exchange.Post(BeepRequest(1, 1, 2, 2)));
    EXPECT_EQ(exchange.Owed(), ReaderExchange::kMaxOwed);
    EXPECT_EQ(line.discardInput, 1); // only before the first
}

TEST_F(Exchange, SettlingTakesTheOwedAnswerOffTheLine)
{
    // Nobody waits after a posted beep: its answer comes while settling waits.
    line.Play({{kStatus}});
    ASSERT_TRUE(exchange.Post(BeepRequest(1, 1, 2, 2)));
    exchange.SettleOwed();
    EXPECT_EQ(exchange.Owed(), 0);
    EXPECT_EQ(line.Unread(), 0u);
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace.back().first, TraceKind::Discarded);
    EXPECT_EQ(trace.back().second, kStatus);
}

TEST_F(Exchange, AFailedWriteSendsNothingMoreAndForgetsWhatWasOwed)
{
    ASSERT_TRUE(exchange.Post(BeepRequest(1, 1, 2, 2)));
    line.FailWritesAt(3);
    EXPECT_FALSE(AskLink());
    EXPECT_EQ(line.Written().back(), Slice(TestLinkRequest(1), 0, 3));
    EXPECT_EQ(line.discardAll, 1);
    EXPECT_EQ(exchange.Owed(), 0);
    EXPECT_EQ(trace.back().first, TraceKind::Sent);
    EXPECT_EQ(trace.back().second, Slice(TestLinkRequest(1), 0, 3));
    // What is no request frame is not sent at all.
    EXPECT_FALSE(exchange.Exchange({0xAA, 0xFF}));
    EXPECT_EQ(line.Written().size(), 2u);
}

TEST_F(Exchange, ACallDuringAWaitSendsNothing)
{
    line.Play({{kLinkAnswer}});
    bool nestedExchange = true, nestedSend = true, nestedPost = true;
    Answer nestedReceive{true, {1}, {}};
    line.onWait = [&] {
        EXPECT_TRUE(exchange.Busy());
        nestedExchange = exchange.Exchange(ClearRequest(1)).has_value();
        nestedSend = exchange.Send(ClearRequest(1));
        nestedPost = exchange.Post(BeepRequest(1, 1, 2, 2));
        nestedReceive = exchange.Receive(Command::Clear);
    };
    EXPECT_TRUE(AskLink()->answered);
    EXPECT_FALSE(nestedExchange);
    EXPECT_FALSE(nestedSend);
    EXPECT_FALSE(nestedPost);
    EXPECT_FALSE(nestedReceive.answered);
    EXPECT_TRUE(nestedReceive.reply.empty());
    EXPECT_EQ(line.Written().size(), 1u);
    EXPECT_EQ(exchange.Owed(), 0);
    EXPECT_FALSE(exchange.Busy());
}

TEST_F(Exchange, AChatteringLineCannotHoldAnExchangeForever)
{
    line.Play({{Bytes(ReaderExchange::kMaxReplyBytes + 100, 0x01)}});
    const std::optional<Answer> answer = AskLink();
    EXPECT_FALSE(answer->answered);
    EXPECT_EQ(answer->reply.size(), ReaderExchange::kMaxReplyBytes);
    EXPECT_EQ(line.Unread(), 100u);
}

} // namespace
