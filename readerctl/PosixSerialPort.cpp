// POSIX backend of SerialPort: a terminal device driven with poll().
#include "readerctl/SerialPort.h"

#include "protocol/PortNames.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace gb::rovex {

namespace {

// Waits for `events` on `fd` for up to `timeoutMs`, resuming after signals.
// Returns the revents seen, or 0 on time-out.
short WaitFor(int fd, short events, int timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        pollfd p{fd, events, 0};
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                            .count();
        int r = poll(&p, 1, left > 0 ? static_cast<int>(left) : 0);
        if (r > 0)
            return p.revents;
        if (r == 0)
            return 0;
        if (errno != EINTR)
            return POLLERR;
    }
}

class PosixSerialPort final : public SerialPort
{
public:
    explicit PosixSerialPort(int fd)
        : fd_(fd)
    { }
    ~PosixSerialPort() override { close(fd_); }

    bool WriteByte(uint8_t byte) override
    {
        for (;;) {
            ssize_t n = write(fd_, &byte, 1);
            if (n == 1)
                return true;
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno != EAGAIN)
                return false;
            short ev = WaitFor(fd_, POLLOUT, kWriteTimeoutMs);
            if (!(ev & POLLOUT) || (ev & (POLLERR | POLLHUP | POLLNVAL)))
                return false;
        }
    }

    bool ReadByte(uint8_t *byte) override
    {
        // With VMIN = VTIME = 0 an empty queue reads as 0 bytes, so emptiness
        // and hang-up are told apart by poll().
        bool waited = false;
        for (;;) {
            ssize_t n = read(fd_, byte, 1);
            if (n == 1)
                return true;
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno != EAGAIN)
                return false; // EIO: the line is gone
            if (waited)
                return false; // readable, yet nothing: hung up
            short ev = WaitFor(fd_, POLLIN, kReadTimeoutMs);
            if (!(ev & POLLIN))
                return false; // time-out, hang-up or error
            waited = true;
        }
    }

    void DiscardInput() override { tcflush(fd_, TCIFLUSH); }
    void DiscardAll() override { tcflush(fd_, TCIOFLUSH); }

private:
    int fd_;
};

std::string Fail(std::string *error, const std::string &text)
{
    if (error)
        *error = text;
    return {};
}

} // namespace

std::string PortDevicePath(int number)
{
    return reader::PortDevicePath(number);
}

std::unique_ptr<SerialPort> OpenSerialPort(int number, std::string *error)
{
    const std::string path = PortDevicePath(number);
    const std::string name = "COM" + std::to_string(number);
    if (path.empty()) {
        Fail(error, name + ": no such port");
        return nullptr;
    }
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        Fail(error, name + " (" + path + "): " + std::strerror(errno));
        return nullptr;
    }
    auto failWith = [&](const std::string &why) {
        Fail(error, name + " (" + path + "): " + why);
        close(fd);
        return nullptr;
    };
    if (!isatty(fd))
        return failWith("not a serial device");
    // Not shared: a second opener (this library or any flock-aware program) is refused.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0)
        return failWith("in use");
    tcflush(fd, TCIFLUSH);

    termios tio{};
    if (tcgetattr(fd, &tio) != 0)
        return failWith(std::string("cannot read line settings: ") + std::strerror(errno));
    // Keep parity, stop bits and hardware flow control as found; a Windows
    // port passes bytes untouched, so switch off every terminal processing
    // (line editing, echo, translations, software flow control).
    const tcflag_t keep = tio.c_cflag & (PARENB | PARODD | CSTOPB | CRTSCTS);
    cfmakeraw(&tio);
    tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | CREAD | CLOCAL | keep;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (cfsetispeed(&tio, B9600) != 0 || cfsetospeed(&tio, B9600) != 0 ||
        tcsetattr(fd, TCSANOW, &tio) != 0)
        return failWith(std::string("refuses the line settings: ") + std::strerror(errno));
    return std::make_unique<PosixSerialPort>(fd);
}

} // namespace gb::rovex
