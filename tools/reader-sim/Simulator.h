// The reader on a pseudo-terminal. A program opens the slave side (or a
// symlink to it) as if it were the reader's serial port; a thread serves the
// master side with a ReaderModel.
//
// Pacing (optional): bytes behave as on a 9600-baud line. A request byte is
// taken to have arrived one byte time after it was written (and not before
// the previous one had arrived), the reply starts when the last request byte
// has arrived, and each reply byte is released one byte time after the one
// before it.
//
// Faults are queued; the one at the head applies to the next reply:
//   Silence      no reply at all
//   ShortReply   only the first `bytes` bytes, then nothing
//   WrongLength  the whole reply, but its length byte (offset 3) is off by one
//   RefuseWrite  the next write command (0xA9, 0xAA, 0xAF) is refused by the
//                card, with the refusal the reader really sends
//   Garbage      `bytes` pseudo-random bytes instead of the reply
//   Hangup       `bytes` bytes of the reply, then the line goes away (the
//                pty is closed, the link removed), like an unplugged adapter
//   Raw          `raw` instead of the reply
//   Delay        the whole reply, `ms` milliseconds late (the reader finishes
//                beeping first); the next request waits behind it
//   Split        the reply in pieces of `bytes` bytes with `ms` milliseconds
//                between them
// A fault applies `times` times (kAlways: until ClearFaults).
//
// Several readers may share the line (RS-485), one address each: every
// request goes to all of them and the one it is addressed to answers. Each
// reader has its own card slot and display. A card keeps its data when it
// moves from one reader to another, and lies in one reader's field at most.
//
// All public members are thread-safe.
#pragma once

#include "tools/reader-sim/ReaderModel.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace gb::readersim {

enum class FaultKind {
    Silence,
    ShortReply,
    WrongLength,
    RefuseWrite,
    Garbage,
    Hangup,
    Raw,
    Delay,
    Split
};

constexpr int kAlways = -1;

struct Fault
{
    FaultKind kind = FaultKind::Silence;
    size_t bytes = 0;
    Bytes raw;
    int times = 1;
    int ms = 0; // Delay, Split
};

struct SimulatorOptions
{
    uint8_t address = 1;
    bool pace = false;
    // When set, a symlink to the slave side is created here (an existing
    // symlink is replaced) and removed again when the line closes.
    std::string link;
    uint32_t seed = 1; // for garbage bytes
};

// Display text (GBK bytes) as UTF-8; a byte that starts no character is '?'.
std::string GbkToUtf8(const Bytes &text);

class Simulator
{
public:
    // Opens the pty and starts serving. Throws std::runtime_error when the
    // pty or the link cannot be created.
    explicit Simulator(SimulatorOptions options = {});
    // Several readers on the line, one address each (options.address unused).
    Simulator(SimulatorOptions options, std::vector<uint8_t> addresses);
    ~Simulator();
    Simulator(const Simulator &) = delete;
    Simulator &operator=(const Simulator &) = delete;

    const std::string &SlavePath() const { return slavePath_; }

    // The members without an address work on the first reader of the line.
    // Runs `f` on the reader model under the simulator's lock.
    template<class F>
    auto WithModel(F &&f)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return f(models_.front());
    }
    void PlaceCard(const Card &card);
    void PlaceCard(const Serial &serial);
    void RemoveCard();
    std::optional<Card> GetCard(const Serial &serial) const;
    ReaderState State() const;

    // The readers' addresses as given at the start, in order.
    std::vector<uint8_t> Addresses() const;
    // Whether a reader was given at `address` (its index), at the start.
    bool HasReader(uint8_t address) const;
    // Runs `f` on the model of the reader given at `address` at the start;
    // throws std::out_of_range when there is none.
    template<class F>
    auto WithReader(uint8_t address, F &&f)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return f(Model(address));
    }
    // A card known to every reader (its data stays where it is known).
    void DefineCard(const Card &card);
    // Puts the card into one reader's field, taking it out of any other.
    void PlaceCard(uint8_t address, const Card &card);
    void PlaceCard(uint8_t address, const Serial &serial);
    void RemoveCard(uint8_t address);
    ReaderState State(uint8_t address) const;
    std::optional<Serial> CardInField(uint8_t address) const;

    void AddFault(const Fault &fault);
    void ClearFaults();

    // Complete request frames received, and every byte received, in order.
    std::vector<Bytes> Requests() const;
    Bytes ReceivedBytes() const;
    // Frames fully handled: answered (reply written or withheld), ignored, or
    // dropped half-way because the line went quiet.
    size_t Handled() const;
    // Waits until at least `count` frames are handled; false on time-out.
    bool WaitForHandled(size_t count, std::chrono::milliseconds limit) const;

    // Closes the line now, as the Hangup fault does.
    void Hangup();
    bool LineOpen() const;

    // Called from the serving thread with one line per event (frames in and
    // out, faults applied). Set it before the first request arrives.
    void SetLog(std::function<void(const std::string &)> log);

private:
    using Clock = std::chrono::steady_clock;
    void Run();
    void Serve(const Bytes &frame, Clock::time_point arrived);
    // Writes `bytes`, paced from `start`, with `pause` after every `piece`
    // bytes (0: no pieces); returns the time the last one left.
    Clock::time_point Send(const Bytes &bytes, Clock::time_point start, size_t piece = 0,
                           std::chrono::milliseconds pause = {});
    void WaitUntilTaken();
    void CloseLine();
    // Under the lock.
    ReaderModel &Model(uint8_t address);
    const ReaderModel &Model(uint8_t address) const;
    void Place(size_t index, const Serial &serial);

    SimulatorOptions options_;
    std::string slavePath_;
    int master_ = -1;
    int slave_ = -1; // held open so the line stays up between clients
    int wake_[2] = {-1, -1};
    std::thread thread_;
    Clock::time_point outFree_{}; // serving thread only: when the last reply byte left

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<ReaderModel> models_; // never empty
    std::vector<uint8_t> addresses_; // as given at the start, one per model
    std::map<uint32_t, size_t> lastHolder_; // card -> reader whose copy is freshest
    std::deque<Fault> faults_;
    std::vector<Bytes> requests_;
    Bytes received_;
    size_t handled_ = 0;
    bool lineOpen_ = true;
    bool stop_ = false;
    bool hangupRequested_ = false;
    uint32_t random_;
    std::function<void(const std::string &)> log_;
};

} // namespace gb::readersim
