// The reader command engine: owns the serial port and turns each reader
// command into one blocking call that builds the request frame, writes it
// byte by byte, reads the reply byte by byte (each byte waits up to 1000 ms),
// judges it and hands the reply fields back as values and text.
//
// Every operation returns true on success and false on failure. A failed
// write, a short reply or a failed reply test discards both queues of the
// port (except a 0xA7 read answered with 12 bytes). Outputs of a failed
// command are left unchanged, except as said for ReadDefaultBlock. Nothing
// is retried. Address, block and flag arguments are ints of which the low
// byte is sent. Not thread-safe: one caller at a time.
#pragma once

#include "readerctl/SerialPort.h"

#include "protocol/ReaderExchange.h"
#include "protocol/ReaderProtocol.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace gb::rovex {

// The message shown when a key text has a character that is no hex digit.
extern const char *const kKeyCharacterMessage;

// Sent: a request as written (cut short when a write failed); Received: the
// reply bytes that arrived (possibly short or empty); Discarded: a whole
// frame that answered no request of ours (a beep's answer).
using TraceKind = reader::TraceKind;

class ReaderEngine
{
public:
    // A text for the user (UTF-8). The default writes it to standard error.
    using MessageHook = std::function<void(const std::string &text)>;
    using TraceHook = reader::ReaderExchange::TraceHook;

    ReaderEngine();
    virtual ~ReaderEngine();
    ReaderEngine(const ReaderEngine &) = delete;
    ReaderEngine &operator=(const ReaderEngine &) = delete;

    void SetMessageHook(MessageHook hook) { message_ = std::move(hook); }
    void SetTraceHook(TraceHook hook) { trace_ = std::move(hook); }
    // How long SetReaderAddress waits before reading the reply (2000 ms);
    // shorter only for fuzzing against a scripted line.
    void SetAddressSettleTime(std::chrono::milliseconds wait) { addressSettle_ = wait; }

    // Opens port "COM" + number (see OpenSerialPort); a port already open is
    // closed first.
    bool OpenPort(int number);
    // Uses `port` as the open port (another backend, or a test's line).
    void AttachPort(std::unique_ptr<SerialPort> port);
    // Takes a beep's answer off the line first (waiting for it as for any
    // reply), so that it does not reach the port's next user.
    bool ClosePort();
    bool IsOpen() const { return link_ != nullptr; }

    // Key texts: the first 12 characters, which must be hex digits; otherwise
    // the key-character message is shown and nothing is sent.
    // Block data texts: the first 32 characters; a character that is no hex
    // digit, or a missing one, counts as F.

    bool DownloadKey(int address, int ab, int section, std::string_view key);
    bool TestLink(int address, int32_t *mode, int32_t *block);
    // Sent to every reader (0xFF); waits 2 s before reading the reply.
    bool SetReaderAddress(int newAddress);
    bool ClearReaderState(int address);
    bool SetDefaults(int address, int mode, int block, std::string_view key);
    // `count` code-page bytes of `text`, at most 32 (false, nothing sent, when more).
    bool ShowText(int address, int beepp, const uint8_t *text, size_t count);
    // Reads nothing; true once the frame is written. The reader's answer is
    // set aside when it comes before the next reply, or when the port closes.
    bool SoundBeep(int address, int shch, int jg, int csh);
    // 27 bytes with length byte 22: data, serial hex and serial decimal ("%u")
    // are filled and the card serial set. Exactly 12 bytes: false without
    // discarding the queues; when the serial at offsets 6-9 is not zero it
    // becomes the card serial and fills serial hex and decimal ("%10u").
    bool ReadDefaultBlock(int address, int closecard, std::string *data, std::string *serialHex,
                          std::string *serialDecimal);
    // Serial decimal "%10u"; sets the card serial.
    bool ReadKeyedBlock(int address, int block, std::string_view key, int ab, int closeorno,
                        std::string *data, std::string *serialHex, std::string *serialDecimal);
    // The writes take the serial from the caller, store it as the card
    // serial, and send it least significant byte first.
    bool WriteDefaultBlock(int address, uint32_t serial, std::string_view data, int closecard);
    bool WriteKeyedBlock(int address, uint32_t serial, int block, std::string_view key, int ab,
                         std::string_view data, int closeorno);
    bool HaltCard(int address, int32_t *mode);
    bool QueryState(int address, int32_t *downorno, int32_t *block, int32_t *mode);
    bool SetOutputs(int address, int iovalue);
    // Serial decimal "%10u"; leaves the card serial alone.
    bool ReadPlainBlock(int address, int block, int ab, int closeorno, std::string *serialHex,
                        std::string *serialDecimal, std::string *data);
    bool WritePlainBlock(int address, uint32_t serial, int block, int ab, std::string_view data,
                         int closeorno);

    // The serial of the last card read by ReadDefaultBlock or ReadKeyedBlock,
    // or the one last given to a write.
    uint32_t CardSerial() const { return reader::SerialNumber(cardSerial_); }

private:
    struct Link;

    std::optional<reader::Key> Key(std::string_view text);
    // The exchange on the open port; without one, a send is traced as
    // nothing written and nullptr returned.
    reader::ReaderExchange *Exchanger();
    // Writes `frame`; on a failed write both queues are discarded.
    bool Send(const reader::Bytes &frame);
    // Sends `frame` and waits for its answer; nullopt when nothing was sent.
    std::optional<reader::Answer> Ask(const reader::Bytes &frame);
    // Ask, then Judge the answer.
    bool Exchange(const reader::Bytes &frame, reader::Bytes *reply);
    // The command's reply test on `answer`; discards both queues when it fails.
    bool Judge(reader::Command command, const reader::Answer &answer, reader::Bytes *reply);
    void Fail();
    void Trace(TraceKind kind, const reader::Bytes &bytes)
    {
        if (trace_)
            trace_(kind, bytes);
    }

    reader::Serial cardSerial_{};
    std::unique_ptr<Link> link_;
    std::chrono::milliseconds addressSettle_{2000};
    MessageHook message_;
    TraceHook trace_;
};

} // namespace gb::rovex
