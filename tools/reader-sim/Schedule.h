// A morning at the gate, replayed: cards presented to the readers of a line
// at given times, read from a file of lines
//
//   OFFSET  READER  CARD  [HOLD]
//
// OFFSET is the time since the start: seconds ("12", "7.25") or "m:ss",
// "h:mm:ss" (with optional fractions). READER is a reader's address. CARD is
// the card's serial (8 hex digits), which the reader then has in its field
// for HOLD seconds (default 1; 0 keeps it there), or "-", which takes away
// whatever card lies on the reader. Blank lines and lines starting with #
// are ignored; entries need not be in time order.
#pragma once

#include "tools/reader-sim/Simulator.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <istream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace gb::readersim {

struct ScheduleEntry
{
    std::chrono::milliseconds at{0};
    uint8_t reader = 1;
    std::optional<Serial> card; // nullopt: take the card away
    std::chrono::milliseconds hold{1000}; // 0: the card stays
};

// The entries of a schedule file, in time order (stable for equal times).
// nullopt with *error naming the line ("line 3: ...") on a malformed line.
std::optional<std::vector<ScheduleEntry>> ParseSchedule(std::istream &in, std::string *error);

// Plays a schedule on a simulator from a thread of its own, starting when
// constructed; stops early when destroyed.
class SchedulePlayer
{
public:
    SchedulePlayer(Simulator &sim, std::vector<ScheduleEntry> entries);
    ~SchedulePlayer();
    SchedulePlayer(const SchedulePlayer &) = delete;
    SchedulePlayer &operator=(const SchedulePlayer &) = delete;

    // Cards placed so far.
    size_t Presented() const { return presented_; }
    bool Done() const { return done_; }
    // Waits until every entry (and every removal) was played; false on time-out.
    bool WaitDone(std::chrono::milliseconds limit);

private:
    void Run();

    Simulator &sim_;
    std::vector<ScheduleEntry> entries_;
    std::atomic<size_t> presented_{0};
    std::atomic<bool> done_{false};
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread thread_;
};

} // namespace gb::readersim
