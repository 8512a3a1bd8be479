/*
 * Carries out each reader command over the open port: a member builds the request frame from the
 * low bytes of its int arguments, Exchange sends it through the Link's ReaderExchange and waits
 * for the answer, Judge applies the command's reply test, and the member parses fields out of the
 * accepted reply. Link bundles the port, wrapped as a PortLine, with the one exchange on it; link_
 * being set is what makes the engine open. A failed test calls Fail, which resets the exchange, so
 * the next command starts on empty queues. cardSerial_ is state shared by the default and keyed
 * reads and all three writes.
 */
#include "readerctl/ReaderEngine.h"

#include <algorithm>
#include <cstdio>
#include <thread>

namespace gb::rovex {

using reader::Bytes;
using reader::Command;

// Shown through the message hook by Key when a key text fails ParseKeyText; nothing is sent then.
const char *const kKeyCharacterMessage = "请确保密码为0--9或A--F之间的字符";

namespace {

uint8_t Low(int value)
{
    // Keeps the low byte of an int argument: 0x1FF and -1 both give 0xFF.
    return static_cast<uint8_t>(value & 0xFF);
}

// The port as the exchange's line. The port bounds each read by its own
// time-out (kReadTimeoutMs), which is the per-byte wait the engine gives the
// exchange, so the deadline needs nothing more here.
class PortLine final : public reader::ByteLine
{
public:
    explicit PortLine(std::unique_ptr<SerialPort> port)
        : port_(std::move(port))
    { }
    // Returns the count of bytes written, stopping at the first byte the port refuses, so a short
    // count tells the exchange where the write broke off.
    size_t Write(const Bytes &frame) override
    {
        // One write call per byte.
        size_t written = 0;
        while (written < frame.size() && port_->WriteByte(frame[written]))
            ++written;
        return written;
    }
    bool ReadByte(uint8_t *byte, Clock::time_point) override { return port_->ReadByte(byte); }
    void DiscardInput() override { port_->DiscardInput(); }
    void DiscardAll() override { port_->DiscardAll(); }

private:
    std::unique_ptr<SerialPort> port_;
};

} // namespace

// The open port and the one exchange on it.
struct ReaderEngine::Link
{
    explicit Link(std::unique_ptr<SerialPort> port)
        : line(std::move(port))
        , exchange(line,
                   reader::ReplyWait{reader::ReplyWait::kNoLimit,
                                     std::chrono::milliseconds(kReadTimeoutMs)})
    { }
    PortLine line;
    reader::ReaderExchange exchange;
};

ReaderEngine::ReaderEngine()
    : message_([](const std::string &text) { std::fprintf(stderr, "Rovex: %s\n", text.c_str()); })
{ }

ReaderEngine::~ReaderEngine() = default;

bool ReaderEngine::OpenPort(int number)
{
    // Closing first lets an owed answer be taken off the old port and that port be closed before
    // the new one is opened; when opening fails the engine stays closed.
    ClosePort();
    if (auto port = OpenSerialPort(number))
        AttachPort(std::move(port));
    return IsOpen();
}

void ReaderEngine::AttachPort(std::unique_ptr<SerialPort> port)
{
    ClosePort();
    if (!port)
        return;
    link_ = std::make_unique<Link>(std::move(port));
    // The lambda reads trace_ at each call, so a hook set with SetTraceHook after the port was
    // attached still receives the exchange's traces.
    link_->exchange.SetTraceHook(
            [this](TraceKind kind, const Bytes &bytes) { Trace(kind, bytes); });
}

bool ReaderEngine::ClosePort()
{
    // A beep's answer still on its way would greet whoever opens the port next.
    if (link_)
        link_->exchange.SettleOwed();
    // Destroying the Link closes the port; the result is always true.
    link_.reset();
    return true;
}

std::optional<reader::Key> ReaderEngine::Key(std::string_view text)
{
    auto key = reader::ParseKeyText(text);
    // Without a message hook a bad key fails silently.
    if (!key && message_)
        message_(kKeyCharacterMessage);
    return key;
}

void ReaderEngine::Fail()
{
    // Whatever was owed goes with the queues.
    if (link_)
        link_->exchange.Reset();
}

reader::ReaderExchange *ReaderEngine::Exchanger()
{
    if (!link_) {
        Trace(TraceKind::Sent, {});
        return nullptr;
    }
    return &link_->exchange;
}

bool ReaderEngine::Send(const Bytes &frame)
{
    reader::ReaderExchange *exchange = Exchanger();
    return exchange && exchange->Send(frame);
}

std::optional<reader::Answer> ReaderEngine::Ask(const Bytes &frame)
{
    reader::ReaderExchange *exchange = Exchanger();
    return exchange ? exchange->Exchange(frame) : std::nullopt;
}

bool ReaderEngine::Exchange(const Bytes &frame, Bytes *reply)
{
    const std::optional<reader::Answer> answer = Ask(frame);
    // Offset 4 of a request frame is the command byte (AA FF address L command), so the reply test
    // follows the command actually sent.
    return answer && Judge(static_cast<Command>(frame[4]), *answer, reply);
}

bool ReaderEngine::Judge(Command command, const reader::Answer &answer, Bytes *reply)
{
    *reply = answer.reply;
    // reply already holds the bytes that arrived, so it is filled even when the test fails.
    if (!answer.answered || !reader::ReplyAccepted(command, *reply)) {
        Fail();
        return false;
    }
    return true;
}

bool ReaderEngine::DownloadKey(int address, int ab, int section, std::string_view keyText)
{
    auto key = Key(keyText);
    if (!key)
        return false;
    Bytes reply;
    return Exchange(reader::DownloadKeyRequest(Low(address), Low(ab), Low(section), *key), &reply);
}

bool ReaderEngine::TestLink(int address, int32_t *mode, int32_t *block)
{
    Bytes reply;
    if (!Exchange(reader::TestLinkRequest(Low(address)), &reply))
        return false;
    auto fields = reader::ParseTestLinkReply(reply);
    // Exchange returns true only for an accepted reply, which these field reads rely on.
    if (mode)
        *mode = fields->mode;
    if (block)
        *block = fields->block;
    return true;
}

bool ReaderEngine::SetReaderAddress(int newAddress)
{
    const Bytes frame = reader::SetAddressRequest(Low(newAddress));
    // Send fails when no port is open, so link_ is set by the time the reply is read below.
    if (!Send(frame))
        return false;
    // The reader answers only after it has stored the address.
    std::this_thread::sleep_for(addressSettle_);
    Bytes reply;
    return Judge(Command::SetAddress, link_->exchange.Receive(Command::SetAddress), &reply);
}

bool ReaderEngine::ClearReaderState(int address)
{
    Bytes reply;
    return Exchange(reader::ClearRequest(Low(address)), &reply);
}

bool ReaderEngine::SetDefaults(int address, int mode, int block, std::string_view keyText)
{
    auto key = Key(keyText);
    if (!key)
        return false;
    Bytes reply;
    return Exchange(reader::SetDefaultsRequest(Low(address), Low(mode), Low(block), *key), &reply);
}

bool ReaderEngine::ShowText(int address, int beepp, const uint8_t *text, size_t count)
{
    auto frame = reader::ShowTextRequest(Low(address), Low(beepp), text, count);
    if (!frame)
        return false;
    Bytes reply;
    return Exchange(*frame, &reply);
}

bool ReaderEngine::SoundBeep(int address, int shch, int jg, int csh)
{
    reader::ReaderExchange *exchange = Exchanger();
    // Post writes without waiting for an answer; BeepRequest takes csh first, so the arguments are
    // reordered from this member's shch, jg, csh.
    return exchange &&
            exchange->Post(reader::BeepRequest(Low(address), Low(csh), Low(shch), Low(jg)));
}

bool ReaderEngine::ReadDefaultBlock(int address, int closecard, std::string *data,
                                    std::string *serialHex, std::string *serialDecimal)
{
    const std::optional<reader::Answer> answer =
            Ask(reader::ReadDefaultRequest(Low(address), Low(closecard)));
    // nullopt means nothing was sent because no port is open, so there is nothing to discard.
    if (!answer)
        return false;
    const Bytes &reply = answer->reply;
    if (!answer->answered) {
        Fail();
        return false;
    }
    // ParseReadDefaultReply yields a value only for an accepted reply, so this branch is the
    // command's success.
    if (auto read = reader::ParseReadDefaultReply(reply)) {
        cardSerial_ = read->serial;
        if (data)
            *data = reader::ToHex(read->data);
        if (serialHex)
            *serialHex = reader::ToHex(cardSerial_);
        if (serialDecimal)
            *serialDecimal = reader::SerialDecimal(cardSerial_, false);
        return true;
    }
    // 12 equals kSerialOnlyReplyLength, the reply that carries only the serial.
    if (reply.size() == 12) {
        // The card answered but its block was not read: keep the serial, and
        // leave the line alone.
        if (auto serial = reader::ParseReadDefaultSerialOnly(reply)) {
            cardSerial_ = *serial;
            if (serialHex)
                *serialHex = reader::ToHex(cardSerial_);
            if (serialDecimal)
                *serialDecimal = reader::SerialDecimal(cardSerial_, true);
        }
        return false;
    }
    // Any other answered reply, short or failing the test, discards both queues.
    Fail();
    return false;
}

bool ReaderEngine::ReadKeyedBlock(int address, int block, std::string_view keyText, int ab,
                                  int closeorno, std::string *data, std::string *serialHex,
                                  std::string *serialDecimal)
{
    auto key = Key(keyText);
    if (!key)
        return false;
    Bytes reply;
    if (!Exchange(reader::ReadKeyedRequest(Low(address), Low(block), *key, Low(ab), Low(closeorno)),
                  &reply))
        return false;
    auto read = reader::ParseReadKeyedReply(reply);
    // Unlike ReadPlainBlock, the keyed read overwrites cardSerial_.
    cardSerial_ = read->serial;
    if (data)
        *data = reader::ToHex(read->data);
    if (serialHex)
        *serialHex = reader::ToHex(cardSerial_);
    if (serialDecimal)
        *serialDecimal = reader::SerialDecimal(cardSerial_, true);
    return true;
}

bool ReaderEngine::WriteDefaultBlock(int address, uint32_t serial, std::string_view data,
                                     int closecard)
{
    // The serial is stored before the exchange, so CardSerial returns it even when the write
    // fails.
    cardSerial_ = reader::SerialFromNumber(serial);
    Bytes reply;
    return Exchange(reader::WriteDefaultRequest(Low(address), cardSerial_,
                                                reader::ParseBlockText(data), Low(closecard)),
                    &reply);
}

bool ReaderEngine::WriteKeyedBlock(int address, uint32_t serial, int block,
                                   std::string_view keyText, int ab, std::string_view data,
                                   int closeorno)
{
    auto key = Key(keyText);
    if (!key)
        return false;
    // Set only after the key parsed, so a bad key text leaves the card serial unchanged.
    cardSerial_ = reader::SerialFromNumber(serial);
    Bytes reply;
    return Exchange(reader::WriteKeyedRequest(Low(address), cardSerial_, Low(block), *key, Low(ab),
                                              reader::ParseBlockText(data), Low(closeorno)),
                    &reply);
}

bool ReaderEngine::HaltCard(int address, int32_t *mode)
{
    Bytes reply;
    if (!Exchange(reader::HaltCardRequest(Low(address)), &reply))
        return false;
    // Relies on the accepted reply, as in TestLink.
    if (mode)
        *mode = *reader::ParseHaltCardReply(reply);
    return true;
}

bool ReaderEngine::QueryState(int address, int32_t *downorno, int32_t *block, int32_t *mode)
{
    Bytes reply;
    if (!Exchange(reader::QueryStateRequest(Low(address)), &reply))
        return false;
    // Relies on the accepted reply, as in TestLink.
    auto state = reader::ParseQueryStateReply(reply);
    if (downorno)
        *downorno = state->downorno;
    if (block)
        *block = state->block;
    if (mode)
        *mode = state->mode;
    return true;
}

bool ReaderEngine::SetOutputs(int address, int iovalue)
{
    Bytes reply;
    return Exchange(reader::SetOutputsRequest(Low(address), Low(iovalue)), &reply);
}

bool ReaderEngine::ReadPlainBlock(int address, int block, int ab, int closeorno,
                                  std::string *serialHex, std::string *serialDecimal,
                                  std::string *data)
{
    Bytes reply;
    if (!Exchange(reader::ReadPlainRequest(Low(address), Low(block), Low(ab), Low(closeorno)),
                  &reply))
        return false;
    // The parse relies on the accepted reply, as in TestLink.
    auto read = reader::ParseReadPlainReply(reply);
    if (serialHex)
        *serialHex = reader::ToHex(read->serial);
    if (serialDecimal)
        *serialDecimal = reader::SerialDecimal(read->serial, true);
    if (data)
        *data = reader::ToHex(read->data);
    return true;
}

bool ReaderEngine::WritePlainBlock(int address, uint32_t serial, int block, int ab,
                                   std::string_view data, int closeorno)
{
    // As in WriteDefaultBlock, the serial is stored before the write is attempted.
    cardSerial_ = reader::SerialFromNumber(serial);
    Bytes reply;
    return Exchange(reader::WritePlainRequest(Low(address), cardSerial_, Low(block), Low(ab),
                                              reader::ParseBlockText(data), Low(closeorno)),
                    &reply);
}

} // namespace gb::rovex
