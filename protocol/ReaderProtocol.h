// The card reader's serial wire protocol: one definition of every request
// frame, the checksum, the command table and how a reply is judged.
//
// Line: 9600 baud, 8 data bits, no parity, 1 stop bit.
//
// Frame (requests and replies alike):
//   AA FF <address> <L> <L bytes: command or status, then data> <checksum>
// L counts the bytes between itself and the checksum, so a frame is L + 5
// bytes long; the checksum is the XOR of every byte before it. Replies are
// judged only by how many bytes arrived, by their length byte (offset 3) and,
// for status replies, by offset 4 (0x55 = success); nobody checks a reply's
// start bytes, address or checksum.
//
// Everything here is pure and thread-safe; nothing does I/O.
#pragma once

#include "protocol/HexText.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace gb::reader {

constexpr uint8_t kStartByte1 = 0xAA;
constexpr uint8_t kStartByte2 = 0xFF;
// Address that every reader on the line answers; used only by SetAddress.
constexpr uint8_t kBroadcastAddress = 0xFF;
// Status byte of a successful status reply.
constexpr uint8_t kStatusOk = 0x55;
constexpr int kBaudRate = 9600;
// Start bit, 8 data bits, stop bit.
constexpr int kBitsPerByte = 10;
// Longest display text of command 0xA5, in code-page bytes.
constexpr size_t kMaxDisplayBytes = 32;
// Bytes of a frame around its L counted bytes (start bytes, address, L, checksum).
constexpr size_t kFrameOverhead = 5;
// A 0xA7 reply that carries the card's serial but no block data.
constexpr size_t kSerialOnlyReplyLength = 12;

enum class Command : uint8_t {
    DownloadKey = 0xA0, // ab, section, key(6)
    TestLink = 0xA1, // none
    SetAddress = 0xA2, // new address; sent to kBroadcastAddress
    Clear = 0xA3, // none
    SetDefaults = 0xA4, // mode, block, key(6)
    ShowText = 0xA5, // beepp, text(0..32)
    Beep = 0xA6, // csh, shch, jg
    ReadDefault = 0xA7, // closecard
    ReadKeyed = 0xA8, // block, key(6), ab, closeorno
    WriteDefault = 0xA9, // serial(4), data(16), closecard
    WriteKeyed = 0xAA, // serial(4), block, key(6), ab, data(16), closeorno
    HaltCard = 0xAB, // none
    QueryState = 0xAC, // none
    SetOutputs = 0xAD, // iovalue
    ReadPlain = 0xAE, // block, ab, closeorno
    WritePlain = 0xAF, // serial(4), block, ab, data(16), closeorno
};

// How the reader control judges a reply once it has read up to `readLength`
// bytes.
enum class ReplyTest {
    None, // nothing is read (Beep)
    Count, // all bytes arrived
    CountAndLength, // all bytes arrived and offset 3 == lengthByte
    Status, // all bytes arrived and offset 4 == kStatusOk
};

struct CommandShape
{
    Command command;
    const char *name; // the reader control's operation, e.g. "ReadDefaultBlock"
    int dataLength; // data bytes after the command byte; -1: variable (ShowText)
    size_t replyLength; // bytes of the reader's full reply
    size_t readLength; // bytes the reader control reads (0 for Beep)
    ReplyTest test;
    uint8_t lengthByte; // expected offset 3 for CountAndLength
};

// The sixteen commands in code order.
const CommandShape (&AllCommands())[16];
// The row of a command code; nullopt for a code that is not a command.
std::optional<CommandShape> FindCommand(uint8_t code);
const CommandShape &ShapeOf(Command command);

// XOR of `count` bytes.
uint8_t Checksum(const uint8_t *bytes, size_t count);

// AA FF <address> <L = body size> <body> <checksum>. `body` (command or
// status byte and data) must be at most 255 bytes.
Bytes BuildFrame(uint8_t address, const Bytes &body);
// The same with the command byte put before `data`.
Bytes BuildRequest(uint8_t address, Command command, const Bytes &data);

// Request frames, one per command, data in wire order. Bytes are passed on
// unchanged; the meaning of mode, section, flags and beep bytes is the reader's.
Bytes DownloadKeyRequest(uint8_t address, uint8_t ab, uint8_t section, const Key &key);
Bytes TestLinkRequest(uint8_t address);
Bytes SetAddressRequest(uint8_t newAddress); // always to kBroadcastAddress
Bytes ClearRequest(uint8_t address);
Bytes SetDefaultsRequest(uint8_t address, uint8_t mode, uint8_t block, const Key &key);
// nullopt when `count` exceeds kMaxDisplayBytes.
std::optional<Bytes> ShowTextRequest(uint8_t address, uint8_t beepp, const uint8_t *text,
                                     size_t count);
Bytes BeepRequest(uint8_t address, uint8_t csh, uint8_t shch, uint8_t jg);
Bytes ReadDefaultRequest(uint8_t address, uint8_t closecard);
Bytes ReadKeyedRequest(uint8_t address, uint8_t block, const Key &key, uint8_t ab,
                       uint8_t closeorno);
Bytes WriteDefaultRequest(uint8_t address, const Serial &serial, const BlockData &data,
                          uint8_t closecard);
Bytes WriteKeyedRequest(uint8_t address, const Serial &serial, uint8_t block, const Key &key,
                        uint8_t ab, const BlockData &data, uint8_t closeorno);
Bytes HaltCardRequest(uint8_t address);
Bytes QueryStateRequest(uint8_t address);
Bytes SetOutputsRequest(uint8_t address, uint8_t iovalue);
Bytes ReadPlainRequest(uint8_t address, uint8_t block, uint8_t ab, uint8_t closeorno);
Bytes WritePlainRequest(uint8_t address, const Serial &serial, uint8_t block, uint8_t ab,
                        const BlockData &data, uint8_t closeorno);

// The reader control's success test for `command` applied to the bytes that
// arrived (`count` of them). A reply longer than the command's readLength is
// never accepted.
bool ReplyAccepted(Command command, const uint8_t *reply, size_t count);
inline bool ReplyAccepted(Command command, const Bytes &reply)
{
    return ReplyAccepted(command, reply.data(), reply.size());
}

// Fields of accepted replies; each returns nullopt unless ReplyAccepted holds.
struct LinkReply
{
    uint8_t mode; // offset 4
    uint8_t block; // offset 5
};
std::optional<LinkReply> ParseTestLinkReply(const Bytes &reply);

struct BlockReply
{
    Serial serial;
    BlockData data;
};
// 0xA7: serial at offsets 6-9, data at 10-25.
std::optional<BlockReply> ParseReadDefaultReply(const Bytes &reply);
// 0xA7 answered with exactly 12 bytes: the serial at offsets 6-9 when it is
// not all zero. Such a reply still counts as a failed command.
std::optional<Serial> ParseReadDefaultSerialOnly(const Bytes &reply);
// 0xA8: serial at offsets 4-7, data at 8-23.
std::optional<BlockReply> ParseReadKeyedReply(const Bytes &reply);
// 0xAE: serial at offsets 5-8, data at 9-24.
std::optional<BlockReply> ParseReadPlainReply(const Bytes &reply);
// 0xAB: mode at offset 5.
std::optional<uint8_t> ParseHaltCardReply(const Bytes &reply);

struct StateReply
{
    uint8_t downorno; // offset 4
    uint8_t block; // offset 5
    uint8_t mode; // offset 6
};
std::optional<StateReply> ParseQueryStateReply(const Bytes &reply);

// Seconds that `bytes` bytes take on the line.
inline double WireSeconds(size_t bytes)
{
    return static_cast<double>(bytes) * kBitsPerByte / kBaudRate;
}

} // namespace gb::reader
