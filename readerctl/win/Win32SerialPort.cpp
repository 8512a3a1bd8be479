// Win32 backend of SerialPort: a communications handle with the time-outs
// that give the engine its per-byte bound.
#include "readerctl/SerialPort.h"

#include "protocol/PortNames.h"

#include <windows.h>

namespace gb::rovex {

namespace {

// The port owns its handle and closes it in the destructor. Every transfer moves one byte, with
// blocking calls bounded by the time-outs set in OpenSerialPort.
class Win32SerialPort final : public SerialPort
{
public:
    explicit Win32SerialPort(HANDLE handle)
        : handle_(handle)
    { }
    ~Win32SerialPort() override { CloseHandle(handle_); }

    bool WriteByte(uint8_t byte) override
    {
        DWORD written = 0;
        // The call succeeds only when exactly one byte went out. A write that times out reports
        // written as 0 and so returns false.
        return WriteFile(handle_, &byte, 1, &written, nullptr) && written == 1;
    }

    bool ReadByte(uint8_t *byte) override
    {
        DWORD got = 0;
        // When no byte arrives within the read time-out, ReadFile still succeeds but got stays 0,
        // so ReadByte returns false.
        return ReadFile(handle_, byte, 1, &got, nullptr) && got == 1;
    }

    void DiscardInput() override { PurgeComm(handle_, PURGE_RXCLEAR); }
    void DiscardAll() override
    {
        PurgeComm(handle_, PURGE_RXCLEAR | PURGE_TXCLEAR | PURGE_RXABORT | PURGE_TXABORT);
    }

private:
    HANDLE handle_;
};

// This builds a message such as "COM3: cannot open (error 5)". It must run before any other API
// call changes the last-error value.
std::string LastError(const std::string &name, const char *what)
{
    return name + ": " + what + " (error " + std::to_string(GetLastError()) + ")";
}

} // namespace

std::string PortDevicePath(int number)
{
    return reader::PortDevicePath(number);
}

std::unique_ptr<SerialPort> OpenSerialPort(int number, std::string *error)
{
    const std::string name = "COM" + std::to_string(number);
    const std::string path = PortDevicePath(number);
    HANDLE h = path.empty() ? INVALID_HANDLE_VALUE
                            : CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        if (error)
            *error = LastError(name, "cannot open");
        return nullptr;
    }
    // The message is built before CloseHandle, so GetLastError still reports the call that failed.
    auto failWith = [&](const char *what) {
        if (error)
            *error = LastError(name, what);
        CloseHandle(h);
        return nullptr;
    };
    PurgeComm(h, PURGE_RXCLEAR);

    COMMTIMEOUTS timeouts{};
    if (!GetCommTimeouts(h, &timeouts))
        return failWith("cannot read the time-outs");
    // A read interval of MAXDWORD with a zero multiplier makes ReadFile return at once when a byte
    // is waiting. Otherwise it waits at most kReadTimeoutMs for one.
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = kReadTimeoutMs;
    timeouts.WriteTotalTimeoutMultiplier = 0;
    timeouts.WriteTotalTimeoutConstant = kWriteTimeoutMs;
    if (!SetCommTimeouts(h, &timeouts))
        return failWith("refuses the time-outs");

    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(h, &dcb))
        return failWith("cannot read the line settings");
    // Only the speed and byte size are set. Parity, stop bits and flow control keep whatever the
    // port already had.
    dcb.BaudRate = CBR_9600;
    dcb.ByteSize = 8;
    if (!SetCommState(h, &dcb))
        return failWith("refuses the line settings");

    SetupComm(h, 1024, 1024); // a request; its outcome does not matter
    if (!SetCommMask(h, EV_TXEMPTY))
        return failWith("refuses the event mask");
    return std::make_unique<Win32SerialPort>(h);
}

} // namespace gb::rovex
