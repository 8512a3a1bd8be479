// The serial line under the reader command engine: the few operations the
// engine needs, with one backend per platform (POSIX here, Win32 in win/).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace gb::rovex {

class SerialPort
{
public:
    virtual ~SerialPort() = default;

    // Writes one byte; false when it could not be written (within the write
    // time-out of 5000 ms, or the line is gone).
    virtual bool WriteByte(uint8_t byte) = 0;
    // Reads one byte, waiting up to the read time-out of 1000 ms; false when
    // none came (or the line is gone). Never takes more than one byte from
    // the receive queue.
    virtual bool ReadByte(uint8_t *byte) = 0;
    // Discards the receive queue.
    virtual void DiscardInput() = 0;
    // Discards both queues and aborts pending transfers in both directions.
    virtual void DiscardAll() = 0;
};

// Time-outs every backend applies.
constexpr int kReadTimeoutMs = 1000; // per byte
constexpr int kWriteTimeoutMs = 5000; // per write call

// The port named "COM" followed by `number` in decimal. On POSIX systems the
// name is looked up in the port folder named by the environment variable
// ROVEX_PORTS (an entry COMn there, normally a symlink to a device), falling
// back to /dev/ttyS{n-1}. Empty when there is no candidate (n < 1 without
// a port folder entry).
std::string PortDevicePath(int number);

// Opens port COMn exclusively with the reader's settings: 9600 baud and 8
// data bits, parity, stop bits and hardware flow control as the port has
// them, the byte stream untouched, the time-outs above, the receive queue
// emptied. nullptr when the port is missing, in use or refuses the settings;
// `error` (when given) then says why.
std::unique_ptr<SerialPort> OpenSerialPort(int number, std::string *error = nullptr);

} // namespace gb::rovex
