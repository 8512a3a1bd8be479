/*
 * Runs simulated readers behind a pseudo-terminal, so a client opens the slave path, or a symlink
 * to it, as if it were a serial port. A thread started by the constructor polls the master side
 * and feeds the bytes through a FrameAssembler. It hands each complete frame to Serve, which picks
 * the ReaderModel by address, applies the front of the fault queue and writes the reply byte by
 * byte, paced at the line's byte time when asked. Everything that thread shares with callers
 * (models, faults, logs, counters, the pty descriptors) is guarded by mutex_. changed_ signals
 * handled frames and the line's closing, and a self-pipe wakes poll for stop and hang-up.
 * lastHolder_ records which reader's copy of each card is the newest, so a card carries its data
 * from reader to reader.
 */
#include "tools/reader-sim/Simulator.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <iconv.h>
#include <poll.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace gb::readersim {

namespace {

using Clock = std::chrono::steady_clock;
// One byte's time on the wire: kBitsPerByte bits at kBaudRate bits per second, in nanoseconds.
constexpr auto kByteTime =
        std::chrono::nanoseconds(1'000'000'000LL * reader::kBitsPerByte / reader::kBaudRate);
// A frame's bytes follow each other closely; a pause this long in the middle
// of one means its sender gave up, and the reader starts hunting again.
constexpr int kFrameGapMs = 200;

[[noreturn]] void Fail(const std::string &what)
{
    // errno is read when the exception is built, so callers that close descriptors first must
    // restore it.
    throw std::runtime_error("reader-sim: " + what + ": " + std::strerror(errno));
}

// steady_clock is CLOCK_MONOTONIC; an absolute sleep keeps pacing free of drift.
void SleepUntil(Clock::time_point when)
{
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
    timespec ts{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
    // With TIMER_ABSTIME, a retry after EINTR still sleeps to the same deadline.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) { }
}

bool IsWrite(const Bytes &frame)
{
    // Frames shorter than five bytes have no command byte at index 4.
    if (frame.size() < 5)
        return false;
    auto c = static_cast<reader::Command>(frame[4]);
    return c == reader::Command::WriteDefault || c == reader::Command::WriteKeyed ||
            c == reader::Command::WritePlain;
}

const char *FaultName(FaultKind kind)
{
    switch (kind) {
    case FaultKind::Silence:
        return "silence";
    case FaultKind::ShortReply:
        return "short reply";
    case FaultKind::WrongLength:
        return "wrong length byte";
    case FaultKind::RefuseWrite:
        return "refused write";
    case FaultKind::Garbage:
        return "garbage";
    case FaultKind::Hangup:
        return "hangup";
    case FaultKind::Raw:
        return "raw reply";
    case FaultKind::Delay:
        return "delayed reply";
    case FaultKind::Split:
        return "split reply";
    }
    return "?";
}

} // namespace

std::string GbkToUtf8(const Bytes &text)
{
    std::string out;
    // A converter is opened on each call; when GBK conversion is unavailable, the bytes come back
    // as spaced hex.
    iconv_t cd = iconv_open("UTF-8", "GBK");
    if (cd == iconv_t(-1))
        return reader::ToSpacedHex(text);
    std::string in(text.begin(), text.end());
    char *inPtr = in.data();
    size_t inLeft = in.size();
    // The scratch buffer holds twice the input plus 4 bytes. When it fills, iconv converts what
    // fits and fails with E2BIG, and the loop appends that part and calls again.
    std::string buffer(in.size() * 2 + 4, '\0');
    while (inLeft > 0) {
        char *outPtr = buffer.data();
        size_t outLeft = buffer.size();
        const size_t done = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        out.append(buffer.data(), buffer.size() - outLeft);
        // On any other failure inPtr rests on the offending byte; stepping past it keeps the loop
        // moving.
        if (done == size_t(-1) && errno != E2BIG) {
            // A byte that starts no GBK character: shown as '?', then on.
            out += '?';
            ++inPtr;
            --inLeft;
        }
    }
    iconv_close(cd);
    return out;
}

Simulator::Simulator(SimulatorOptions options)
    : Simulator(options, {options.address})
{ }

Simulator::Simulator(SimulatorOptions options, std::vector<uint8_t> addresses)
    : options_(std::move(options))
    , addresses_(std::move(addresses))
    , random_(options_.seed | 1)
{
    // With no addresses given there is one reader at options.address, so models_ and addresses_
    // are never empty, and front() relies on that.
    if (addresses_.empty())
        addresses_.push_back(options_.address);
    models_.resize(addresses_.size());
    // models_[i] serves addresses_[i]; each model's own address is set to match.
    for (size_t i = 0; i < addresses_.size(); ++i)
        models_[i].state().address = addresses_[i];
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0)
        Fail("posix_openpt");
    char name[128];
    if (grantpt(master_) != 0 || unlockpt(master_) != 0 ||
        ptsname_r(master_, name, sizeof name) != 0) {
        close(master_);
        Fail("pty setup");
    }
    slavePath_ = name;
    // The slave stays open for the simulator's lifetime, besides whatever the client opens.
    slave_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) {
        close(master_);
        Fail("open " + slavePath_);
    }
    // A serial port carries bytes untouched; so must the pty until a client
    // sets it up, or echo would send requests straight back.
    termios tio{};
    tcgetattr(slave_, &tio);
    cfmakeraw(&tio);
    tcsetattr(slave_, TCSANOW, &tio);
    // A non-blocking master makes write return EAGAIN on a full buffer (Send then drops the byte)
    // and read never blocks.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);

    // The wake pipe is non-blocking, so the draining loop in Run ends and writes to it never
    // block.
    if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
        close(master_);
        close(slave_);
        Fail("pipe");
    }
    if (!options_.link.empty()) {
        struct stat st
        { };
        // Only an existing symlink is replaced; any other file at that path makes symlink fail,
        // and the constructor throws.
        if (lstat(options_.link.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            unlink(options_.link.c_str());
        if (symlink(slavePath_.c_str(), options_.link.c_str()) != 0) {
            // errno is saved because the close calls may change it before Fail reports it.
            int saved = errno;
            close(master_);
            close(slave_);
            close(wake_[0]);
            close(wake_[1]);
            errno = saved;
            Fail("symlink " + options_.link);
        }
    }
    // The thread starts last, once every descriptor exists.
    thread_ = std::thread([this] { Run(); });
}

Simulator::~Simulator()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // stop_ is set under the lock, and the pipe byte then makes poll return so the loop sees
        // it.
        stop_ = true;
    }
    char c = 0;
    [[maybe_unused]] auto n = write(wake_[1], &c, 1);
    thread_.join();
    // Closes the pty and removes the link after the thread has ended, unless a hang-up already did
    // this.
    CloseLine();
    close(wake_[0]);
    close(wake_[1]);
}

ReaderModel &Simulator::Model(uint8_t address)
{
    for (size_t i = 0; i < addresses_.size(); ++i) {
        if (addresses_[i] == address)
            return models_[i];
    }
    // Linear search; an address not on the line throws std::out_of_range.
    throw std::out_of_range("reader-sim: no reader at address " + std::to_string(address));
}

const ReaderModel &Simulator::Model(uint8_t address) const
{
    return const_cast<Simulator *>(this)->Model(address);
}

void Simulator::Place(size_t index, const Serial &serial)
{
    const uint32_t key = reader::SerialNumber(serial);
    // The card brings its data along from the reader that last held it.
    auto holder = lastHolder_.find(key);
    // Data is copied only from another reader. A card last held by models_[1] and now placed at
    // models_[2] is redefined there with models_[1]'s blocks and keys. Callers hold mutex_.
    if (holder != lastHolder_.end() && holder->second != index) {
        if (const Card *card = models_[holder->second].FindCard(serial))
            models_[index].DefineCard(*card);
    }
    // A card lies in one field at a time, so it is taken off any other reader that has it.
    for (size_t i = 0; i < models_.size(); ++i) {
        if (i != index && models_[i].CardInField() == serial)
            models_[i].RemoveCard();
    }
    models_[index].PlaceCard(serial);
    lastHolder_[key] = index;
}

void Simulator::PlaceCard(const Card &card)
{
    std::lock_guard<std::mutex> lock(mutex_);
    models_.front().DefineCard(card);
    // Marking the first reader as holder before Place stops Place from overwriting the given card
    // with an older copy from another reader.
    lastHolder_[reader::SerialNumber(card.serial)] = 0;
    Place(0, card.serial);
}

void Simulator::PlaceCard(const Serial &serial)
{
    std::lock_guard<std::mutex> lock(mutex_);
    Place(0, serial);
}

void Simulator::RemoveCard()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Acts on the first reader only, like the other overloads without an address.
    models_.front().RemoveCard();
}

std::optional<Card> Simulator::GetCard(const Serial &serial) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto holder = lastHolder_.find(reader::SerialNumber(serial));
    // A card never placed is looked up on the first reader.
    const Card *card = models_[holder != lastHolder_.end() ? holder->second : 0].FindCard(serial);
    if (!card)
        return std::nullopt;
    return *card;
}

ReaderState Simulator::State() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return models_.front().state();
}

std::vector<uint8_t> Simulator::Addresses() const
{
    return addresses_;
}

bool Simulator::HasReader(uint8_t address) const
{
    return std::find(addresses_.begin(), addresses_.end(), address) != addresses_.end();
}

void Simulator::DefineCard(const Card &card)
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto &model : models_)
        model.DefineCard(card);
    // Every reader now holds the same fresh copy; erasing the holder means no reader's older copy
    // gets copied on the next placement.
    lastHolder_.erase(reader::SerialNumber(card.serial));
}

void Simulator::PlaceCard(uint8_t address, const Card &card)
{
    std::lock_guard<std::mutex> lock(mutex_);
    Model(address).DefineCard(card);
    // Model returns a reference into models_, so the pointer difference is that reader's index.
    const size_t index = size_t(&Model(address) - models_.data());
    lastHolder_[reader::SerialNumber(card.serial)] = index;
    Place(index, card.serial);
}

void Simulator::PlaceCard(uint8_t address, const Serial &serial)
{
    std::lock_guard<std::mutex> lock(mutex_);
    Place(size_t(&Model(address) - models_.data()), serial);
}

void Simulator::RemoveCard(uint8_t address)
{
    std::lock_guard<std::mutex> lock(mutex_);
    Model(address).RemoveCard();
}

ReaderState Simulator::State(uint8_t address) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return Model(address).state();
}

std::optional<Serial> Simulator::CardInField(uint8_t address) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return Model(address).CardInField();
}

void Simulator::AddFault(const Fault &fault)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // A count of 0 would never fire, so such a fault is not queued.
    if (fault.times != 0)
        faults_.push_back(fault);
}

void Simulator::ClearFaults()
{
    std::lock_guard<std::mutex> lock(mutex_);
    faults_.clear();
}

std::vector<Bytes> Simulator::Requests() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

Bytes Simulator::ReceivedBytes() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

size_t Simulator::Handled() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return handled_;
}

bool Simulator::WaitForHandled(size_t count, std::chrono::milliseconds limit) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    // handled_ counts served frames and also partial frames dropped after a gap, so waiting for a
    // count covers both.
    return changed_.wait_for(lock, limit, [&] { return handled_ >= count; });
}

void Simulator::Hangup()
{
    std::unique_lock<std::mutex> lock(mutex_);
    // Only the reading thread closes the line here: this sets the flag, wakes the thread and waits
    // until CloseLine has cleared lineOpen_.
    if (!lineOpen_)
        return;
    hangupRequested_ = true;
    char c = 0;
    [[maybe_unused]] auto n = write(wake_[1], &c, 1);
    changed_.wait(lock, [&] { return !lineOpen_; });
}

bool Simulator::LineOpen() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return lineOpen_;
}

void Simulator::SetLog(std::function<void(const std::string &)> log)
{
    std::lock_guard<std::mutex> lock(mutex_);
    log_ = std::move(log);
}

void Simulator::CloseLine()
{
    int master = -1;
    int slave = -1;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The lineOpen_ check lets the destructor, Hangup and hang-up faults each call this, with
        // only the first one acting.
        if (!lineOpen_)
            return;
        lineOpen_ = false;
        // The descriptors are swapped out under the lock and closed after it is released; master_
        // and slave_ are left at -1.
        std::swap(master, master_);
        std::swap(slave, slave_);
    }
    close(master);
    close(slave);
    if (!options_.link.empty())
        unlink(options_.link.c_str());
    // Wakes Hangup callers waiting for the line to close.
    changed_.notify_all();
}

void Simulator::Run()
{
    FrameAssembler assembler;
    // Simulated arrival time of the previous byte, used for pacing.
    Clock::time_point lastArrival{};
    uint8_t buffer[256];
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stop_ || !lineOpen_)
                break;
        }
        pollfd fds[2] = {{master_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        // Idle, poll waits without limit; in the middle of a frame, it times out after kFrameGapMs
        // so the partial frame can be dropped.
        int ready = poll(fds, 2, assembler.InFrame() ? kFrameGapMs : -1);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        // A dropped partial frame counts as handled, so WaitForHandled callers are not left
        // waiting for it.
        if (ready == 0) {
            assembler.Reset();
            {
                std::lock_guard<std::mutex> lock(mutex_);
                ++handled_;
            }
            changed_.notify_all();
            continue;
        }
        // A wake-up is handled before data: the pipe is drained, a requested hang-up closes the
        // line, and the top of the loop then checks stop_ and lineOpen_.
        if (fds[1].revents & POLLIN) {
            char drain[16];
            while (read(wake_[0], drain, sizeof drain) > 0) { }
            bool hangup;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                hangup = hangupRequested_;
            }
            if (hangup)
                CloseLine();
            continue;
        }
        if (!(fds[0].revents & POLLIN)) {
            // The slave side is held open here, so this is not expected; do not spin.
            if (fds[0].revents & (POLLHUP | POLLERR))
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        ssize_t n = read(master_, buffer, sizeof buffer);
        if (n <= 0)
            continue;
        const Clock::time_point now = Clock::now();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            received_.insert(received_.end(), buffer, buffer + n);
        }
        // With pacing, each byte of a chunk arrives at least one byte time after the previous one,
        // as on a real line: three bytes read together at t after an idle line arrive at t + 1, t
        // + 2 and t + 3 byte times. Without pacing all of them carry now.
        for (ssize_t i = 0; i < n; ++i) {
            Clock::time_point arrived = now;
            if (options_.pace)
                arrived = std::max(now, lastArrival) + kByteTime;
            lastArrival = arrived;
            // The arrival time of the frame's last byte is the earliest moment its reply may
            // start.
            if (auto frame = assembler.Push(buffer[i])) {
                Serve(*frame, arrived);
                std::lock_guard<std::mutex> lock(mutex_);
                // A hang-up fault closed the line: the rest of the chunk is ignored, and the outer
                // loop exits.
                if (!lineOpen_)
                    break;
            }
        }
    }
}

void Simulator::Serve(const Bytes &frame, Clock::time_point arrived)
{
    std::optional<Bytes> reply;
    std::optional<Fault> fault;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(frame);
        // The reader the frame is addressed to; the broadcast reaches the first.
        ReaderModel *model = &models_.front();
        for (auto &m : models_) {
            if (frame.size() > 2 && m.state().address == frame[2]) {
                model = &m;
                break;
            }
        }
        // Only the front fault is examined. A RefuseWrite at the front waits for a write command
        // and holds back the faults behind it. It acts before Answer, so the model itself refuses
        // the write.
        if (!faults_.empty() && faults_.front().kind == FaultKind::RefuseWrite && IsWrite(frame)) {
            model->RefuseWrites(1);
            fault = faults_.front();
            // A count that is not positive is never used up, so that fault stays at the front.
            if (faults_.front().times > 0 && --faults_.front().times == 0)
                faults_.pop_front();
        }
        reply = model->Answer(frame);
        // Other faults are used only when the reader answers, so a frame the reader ignores
        // consumes none.
        if (reply && !fault && !faults_.empty() && faults_.front().kind != FaultKind::RefuseWrite) {
            fault = faults_.front();
            if (faults_.front().times > 0 && --faults_.front().times == 0)
                faults_.pop_front();
        }
    }
    // The log callback is copied and called outside the lock, so it may call back into the
    // Simulator.
    std::function<void(const std::string &)> log;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        log = log_;
    }
    if (log) {
        log("rx " + reader::ToSpacedHex(frame));
        if (fault)
            log(std::string("fault: ") + FaultName(fault->kind));
        // What a person at the reader would notice.
        if (reply && frame.size() > 5 &&
            (frame[4] == uint8_t(reader::Command::ShowText) ||
             frame[4] == uint8_t(reader::Command::Beep))) {
            const std::string who = "reader " + std::to_string(frame[2]);
            // data is the body between the command byte and the checksum; for ShowText its first
            // byte is skipped before decoding, leaving the text.
            const Bytes data(frame.begin() + 5, frame.end() - 1);
            if (frame[4] == uint8_t(reader::Command::ShowText))
                log(who + " shows \"" + GbkToUtf8(Bytes(data.begin() + 1, data.end())) + "\"");
            else
                log(who + " beeps " + reader::ToSpacedHex(data));
        }
    }

    bool hangup = false;
    if (reply && fault) {
        switch (fault->kind) {
        case FaultKind::Silence:
            reply->clear();
            break;
        case FaultKind::ShortReply:
            reply->resize(std::min(fault->bytes, reply->size()));
            break;
        case FaultKind::WrongLength:
            (*reply)[3] = static_cast<uint8_t>((*reply)[3] + 1);
            reply->back() = reader::Checksum(reply->data(), reply->size() - 1);
            break;
        case FaultKind::RefuseWrite:
            break;
        case FaultKind::Garbage:
            // The reply is replaced by fault->bytes bytes from the xorshift generator, repeatable
            // for a given seed; a count of 0 sends nothing.
            reply->resize(fault->bytes);
            for (auto &b : *reply) {
                random_ ^= random_ << 13;
                random_ ^= random_ >> 17;
                random_ ^= random_ << 5;
                b = static_cast<uint8_t>(random_);
            }
            break;
        case FaultKind::Hangup:
            // Sends at most the first fault->bytes bytes, then closes the line once they have been
            // read.
            reply->resize(std::min(fault->bytes, reply->size()));
            hangup = true;
            break;
        case FaultKind::Raw:
            *reply = fault->raw;
            break;
        case FaultKind::Delay:
        case FaultKind::Split:
            break;
        }
    }
    if (reply && !reply->empty()) {
        // The reply starts no earlier than the end of the previous one on the simulated timeline,
        // so replies never overlap.
        Clock::time_point start = std::max(arrived, outFree_);
        size_t piece = 0;
        std::chrono::milliseconds pause{};
        if (fault && fault->kind == FaultKind::Delay) {
            // The sleep makes the client see the delay even without pacing.
            start += std::chrono::milliseconds(fault->ms);
            SleepUntil(start);
        } else if (fault && fault->kind == FaultKind::Split) {
            // A piece of at least 1 keeps the division in Send defined.
            piece = std::max<size_t>(fault->bytes, 1);
            pause = std::chrono::milliseconds(fault->ms);
        }
        // The time the last byte went out becomes the point the next reply must wait for.
        outFree_ = Send(*reply, start, piece, pause);
        if (log)
            log("tx " + reader::ToSpacedHex(*reply));
    } else if (log) {
        // "no reply (fault)" means a fault emptied the reply: silence, or short, garbage or hangup
        // with 0 bytes.
        log(reply ? "no reply (fault)" : "no reply");
    }
    if (hangup) {
        // Let the client take what was sent before the line goes: a hang-up
        // flushes the slave's input queue.
        WaitUntilTaken();
        CloseLine();
        if (log)
            log("line closed");
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Counted only after the reply has been sent and any hang-up done, so WaitForHandled
        // returns once the client can see the outcome.
        ++handled_;
    }
    changed_.notify_all();
}

void Simulator::WaitUntilTaken()
{
    auto queued = [this] {
        int n = 0;
        // FIONREAD on the slave gives the bytes still waiting for the client; an error counts as
        // none.
        return ioctl(slave_, FIONREAD, &n) == 0 ? n : 0;
    };
    // Written bytes reach the slave's queue a moment later; then wait (within
    // reason) for the client to read them.
    const auto start = Clock::now();
    // First waits up to 20 ms for the bytes to appear, then until 1000 ms after start for the
    // client to read them.
    while (queued() == 0 && Clock::now() - start < std::chrono::milliseconds(20))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    while (queued() > 0 && Clock::now() - start < std::chrono::milliseconds(1000))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

Simulator::Clock::time_point Simulator::Send(const Bytes &bytes, Clock::time_point start,
                                             size_t piece, std::chrono::milliseconds pause)
{
    Clock::time_point sent = start;
    for (size_t i = 0; i < bytes.size(); ++i) {
        // The number of whole pieces before byte i times the pause: with split 4 50, bytes 0–3 get
        // no pause, bytes 4–7 get 50 ms and bytes 8–11 get 100 ms.
        const auto pauses = piece ? pause * static_cast<int>(i / piece) : pause * 0;
        if (options_.pace) {
            // Paced, byte i leaves at start plus (i + 1) byte times plus its pauses.
            sent = start + kByteTime * static_cast<int>(i + 1) + pauses;
            SleepUntil(sent);
        } else if (piece && i > 0 && i % piece == 0) {
            sent = start + pauses;
            SleepUntil(sent);
        }
        // A line drops what nobody takes: a full pty buffer loses the byte
        // rather than stalling the reader.
        if (write(master_, &bytes[i], 1) < 0 && errno != EAGAIN)
            break;
    }
    // Unpaced and without pieces, sent stays at start.
    return sent;
}

} // namespace gb::readersim
