/*
 * Parses a text schedule into time-ordered entries and plays them back on a Simulator from a
 * thread of its own. ParseSchedule turns each non-comment line into a ScheduleEntry. The
 * SchedulePlayer constructor starts Run at once. Run expands every entry into a placement and, for
 * a card with a positive hold, a later conditional removal, then sleeps until each step's time,
 * counted from the thread's start. The mutex and condition variable guard only stop_ and the done
 * signal, so the destructor can cut a wait short and WaitDone can sleep until the last step has
 * run.
 */
#include "tools/reader-sim/Schedule.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <sstream>

namespace gb::readersim {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Splits on any whitespace, so the columns may be separated by several spaces or tabs.
std::vector<std::string> Words(const std::string &line)
{
    std::istringstream in(line);
    std::vector<std::string> words;
    std::string word;
    while (in >> word)
        words.push_back(word);
    return words;
}

// Seconds with an optional fraction; nullopt unless the whole text is one.
std::optional<double> Seconds(const std::string &text)
{
    // Requiring a leading digit rejects a minus sign, a leading dot and words such as inf or nan,
    // which from_chars would otherwise accept.
    if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text[0]))))
        return std::nullopt;
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be consumed, so "12s" or "1.5.2" give nullopt.
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// "12.5", "1:02.5", "1:00:02": the seconds since the start.
std::optional<milliseconds> Offset(const std::string &text)
{
    // total builds up in base 60 from the left; "1:02.5" gives 1, then 1 * 60 + 2.5 = 62.5
    // seconds, which becomes 62500 ms.
    double total = 0;
    size_t start = 0;
    int parts = 0;
    for (;;) {
        const size_t colon = text.find(':', start);
        // When no colon is left, colon is npos, and substr then takes the rest of the text.
        const std::string part = text.substr(start, colon - start);
        auto value = Seconds(part);
        // A fourth part, or an empty one as in "1:" or "::5", fails here.
        if (!value || ++parts > 3)
            return std::nullopt;
        if (colon == std::string::npos) {
            // Minutes and seconds below 60 once a larger unit precedes them.
            if (parts > 1 && *value >= 60)
                return std::nullopt;
            total = total * 60 + *value;
            break;
        }
        // Only the leading part may reach 60 or more, so "90:00" is 5400 seconds while "1:75:00"
        // fails.
        if (parts > 1 && *value >= 60)
            return std::nullopt;
        if (part.find('.') != std::string::npos)
            return std::nullopt; // only the last part has a fraction
        total = total * 60 + *value;
        start = colon + 1;
    }
    // Rounds to the nearest millisecond instead of truncating.
    return milliseconds(std::llround(total * 1000));
}

} // namespace

std::optional<std::vector<ScheduleEntry>> ParseSchedule(std::istream &in, std::string *error)
{
    std::vector<ScheduleEntry> entries;
    std::string line;
    int number = 0;
    // fail prefixes the 1-based number of the line just read, writes the message only when error
    // is non-null, and yields nullopt.
    auto fail = [&](const std::string &why) -> std::optional<std::vector<ScheduleEntry>> {
        if (error)
            *error = "line " + std::to_string(number) + ": " + why;
        return std::nullopt;
    };
    while (std::getline(in, line)) {
        ++number;
        const auto words = Words(line);
        // A word from Words is never empty, so its first character exists; a # glued to text, as
        // in "#note", still marks a comment.
        if (words.empty() || words[0][0] == '#')
            continue;
        if (words.size() < 3 || words.size() > 4)
            return fail("expected OFFSET READER CARD [HOLD]");
        ScheduleEntry entry;
        auto at = Offset(words[0]);
        if (!at)
            return fail("the offset '" + words[0] + "' is not seconds, m:ss or h:mm:ss");
        entry.at = *at;
        int address = -1;
        // Parsed as an int so that values above 255 are caught before the narrowing cast; 255
        // itself is refused too.
        auto [end, ec] =
                std::from_chars(words[1].data(), words[1].data() + words[1].size(), address);
        if (ec != std::errc() || end != words[1].data() + words[1].size() || address < 0 ||
            address > 254)
            return fail("the reader '" + words[1] + "' is not an address from 0 to 254");
        entry.reader = static_cast<uint8_t>(address);
        if (words[2] != "-") {
            auto bytes = reader::ParseHexBytes(words[2]);
            // Besides decoding to four bytes, the word must be exactly 8 characters long.
            if (!bytes || bytes->size() != 4 || words[2].size() != 8)
                return fail("the card '" + words[2] + "' is not 8 hex digits (or - )");
            entry.card = Serial{(*bytes)[0], (*bytes)[1], (*bytes)[2], (*bytes)[3]};
        }
        if (words.size() == 4) {
            auto hold = Seconds(words[3]);
            // A hold needs a card, so a "-" entry with a hold is refused; without a HOLD word the
            // 1000 ms default from ScheduleEntry stays.
            if (!hold || !entry.card)
                return fail("the hold '" + words[3] + "' is not seconds after a card");
            entry.hold = milliseconds(std::llround(*hold * 1000));
        }
        entries.push_back(entry);
    }
    // stable_sort keeps file order among entries with equal offsets.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const ScheduleEntry &a, const ScheduleEntry &b) { return a.at < b.at; });
    return entries;
}

SchedulePlayer::SchedulePlayer(Simulator &sim, std::vector<ScheduleEntry> entries)
    : sim_(sim)
    , entries_(std::move(entries))
{
    // The schedule's clock starts when Run begins, that is, right at construction; sim_ and
    // entries_ are set before the thread exists.
    thread_ = std::thread([this] { Run(); });
}

SchedulePlayer::~SchedulePlayer()
{
    {
        // Setting stop_ under the mutex keeps Run from checking the predicate and then missing the
        // notify.
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

bool SchedulePlayer::WaitDone(std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // False on time-out, and also when the player is stopped before it has finished.
    return wake_.wait_for(lock, limit, [&] { return done_.load() || stop_; }) && done_;
}

void SchedulePlayer::Run()
{
    // One action: with place set it puts that card down; otherwise it removes, unconditionally
    // when only is empty, or only if that card still lies on the reader.
    struct Step
    {
        milliseconds at;
        uint8_t reader;
        std::optional<Serial> place; // nullopt: remove
        std::optional<Serial> only; // remove only while this card lies there
    };
    std::vector<Step> steps;
    for (const auto &e : entries_) {
        steps.push_back({e.at, e.reader, e.card, std::nullopt});
        // A hold of 0 adds no removal, so the card stays until another entry replaces it or takes
        // it away.
        if (e.card && e.hold.count() > 0)
            steps.push_back({e.at + e.hold, e.reader, std::nullopt, e.card});
    }
    // Each removal is pushed right after its placement, so equal times keep that order: card A at
    // 0 with hold 5 and card B at 5 on the same reader give place A, remove A, place B.
    std::stable_sort(steps.begin(), steps.end(),
                     [](const Step &a, const Step &b) { return a.at < b.at; });
    const auto start = Clock::now();
    for (const auto &step : steps) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // wait_until returns true only when stop_ was set; playback then ends without marking
            // done_.
            if (wake_.wait_until(lock, start + step.at, [&] { return stop_; }))
                return;
        }
        // Steps for addresses with no reader on the simulator are skipped and not counted as
        // presented.
        if (!sim_.HasReader(step.reader))
            continue;
        if (step.place) {
            sim_.PlaceCard(step.reader, *step.place);
            ++presented_;
        } else if (!step.only || sim_.CardInField(step.reader) == step.only) {
            sim_.RemoveCard(step.reader);
        }
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // done_ is set under the mutex so WaitDone's predicate cannot miss the notify that
        // follows.
        done_ = true;
    }
    wake_.notify_all();
}

} // namespace gb::readersim
