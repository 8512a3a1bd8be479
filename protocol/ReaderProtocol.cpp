/*
 * Describes request codes 0xA0 to 0xAF in one table, builds request frames, and checks and unpacks
 * replies. Each builder packs its arguments after the command byte and hands them to BuildRequest.
 * BuildRequest frames them with BuildFrame: two start bytes, the address, a body length byte L,
 * the body, and an XOR checksum of everything before it. ReplyAccepted checks a reply against its
 * command's shape in the table, and each parser reads fixed offsets only after that check passes.
 */
#include "protocol/ReaderProtocol.h"

#include <algorithm>
#include <cassert>

namespace gb::reader {

namespace {

using C = Command;
using T = ReplyTest;

// clang-format off
const CommandShape kCommands[16] = {
  {C::DownloadKey,  "DownloadKey",       8,  6,  6,  T::Status,         0},
  {C::TestLink,     "TestLink",          0,  7,  7,  T::Count,          0},
  {C::SetAddress,   "SetReaderAddress",  1,  5,  5,  T::CountAndLength, 0},
  {C::Clear,        "ClearReaderState",  0,  6,  6,  T::Count,          0},
  {C::SetDefaults,  "SetDefaults",       8,  6,  6,  T::Count,          0},
  {C::ShowText,     "ShowText",         -1,  6,  6,  T::Count,          0},
  {C::Beep,         "SoundBeep",         3,  6,  0,  T::None,           0},
  {C::ReadDefault,  "ReadDefaultBlock",  1, 27, 27,  T::CountAndLength, 22},
  {C::ReadKeyed,    "ReadKeyedBlock",    9, 25, 25,  T::CountAndLength, 20},
  {C::WriteDefault, "WriteDefaultBlock", 21, 7,  7,  T::CountAndLength, 2},
  {C::WriteKeyed,   "WriteKeyedBlock",   29, 7,  7,  T::CountAndLength, 2},
  {C::HaltCard,     "HaltCard",          0,  7,  7,  T::CountAndLength, 2},
  {C::QueryState,   "QueryState",        0,  8,  8,  T::CountAndLength, 3},
  {C::SetOutputs,   "SetOutputs",        1,  6,  6,  T::Status,         0},
  {C::ReadPlain,    "ReadPlainBlock",    3, 26, 26,  T::CountAndLength, 21},
  {C::WritePlain,   "WritePlainBlock",   23, 6,  6,  T::Status,         0},
};
// clang-format on

template<size_t N>
void Append(Bytes &out, const std::array<uint8_t, N> &bytes)
{
    out.insert(out.end(), bytes.begin(), bytes.end());
}

template<size_t N>
std::array<uint8_t, N> Take(const Bytes &reply, size_t offset)
{
    // Precondition: offset + N must lie within reply; the parsers meet it by testing the reply's
    // size first.
    std::array<uint8_t, N> out{};
    std::copy_n(reply.begin() + static_cast<std::ptrdiff_t>(offset), N, out.begin());
    return out;
}

} // namespace

const CommandShape (&AllCommands())[16]
{
    return kCommands;
}

std::optional<CommandShape> FindCommand(uint8_t code)
{
    if (code < 0xA0 || code > 0xAF)
        return std::nullopt;
    // The table is indexed by code minus 0xA0, so its entries must stay in code order: 0xA7 reads
    // kCommands[7], ReadDefault.
    return kCommands[code - 0xA0];
}

const CommandShape &ShapeOf(Command command)
{
    // There is no range check here: command must be one of the sixteen codes 0xA0 to 0xAF, or the
    // index falls outside the table.
    return kCommands[static_cast<uint8_t>(command) - 0xA0];
}

uint8_t Checksum(const uint8_t *bytes, size_t count)
{
    uint8_t sum = 0;
    // A frame is valid when the XOR of all bytes before its last equals that last byte.
    for (size_t i = 0; i < count; ++i)
        sum ^= bytes[i];
    return sum;
}

Bytes BuildFrame(uint8_t address, const Bytes &body)
{
    // L is a single byte, so a body over 255 bytes cannot be framed.
    assert(body.size() <= 0xFF);
    Bytes frame;
    frame.reserve(body.size() + kFrameOverhead);
    frame.push_back(kStartByte1);
    frame.push_back(kStartByte2);
    frame.push_back(address);
    frame.push_back(static_cast<uint8_t>(body.size()));
    frame.insert(frame.end(), body.begin(), body.end());
    // The checksum covers the start bytes, address and length as well as the body. That makes
    // every frame its body size plus five bytes.
    frame.push_back(Checksum(frame.data(), frame.size()));
    return frame;
}

Bytes BuildRequest(uint8_t address, Command command, const Bytes &data)
{
    Bytes body;
    body.reserve(data.size() + 1);
    // The command code is the first body byte, which puts a request's command at frame index 4.
    body.push_back(static_cast<uint8_t>(command));
    body.insert(body.end(), data.begin(), data.end());
    return BuildFrame(address, body);
}

Bytes DownloadKeyRequest(uint8_t address, uint8_t ab, uint8_t section, const Key &key)
{
    Bytes data{ab, section};
    Append(data, key);
    return BuildRequest(address, C::DownloadKey, data);
}

Bytes TestLinkRequest(uint8_t address)
{
    return BuildRequest(address, C::TestLink, {});
}

Bytes SetAddressRequest(uint8_t newAddress)
{
    // The request goes to kBroadcastAddress, with the new address as its only data byte.
    return BuildRequest(kBroadcastAddress, C::SetAddress, {newAddress});
}

Bytes ClearRequest(uint8_t address)
{
    return BuildRequest(address, C::Clear, {});
}

Bytes SetDefaultsRequest(uint8_t address, uint8_t mode, uint8_t block, const Key &key)
{
    Bytes data{mode, block};
    Append(data, key);
    return BuildRequest(address, C::SetDefaults, data);
}

std::optional<Bytes> ShowTextRequest(uint8_t address, uint8_t beepp, const uint8_t *text,
                                     size_t count)
{
    // Longer text is refused rather than cut short.
    if (count > kMaxDisplayBytes)
        return std::nullopt;
    Bytes data{beepp};
    data.insert(data.end(), text, text + count);
    return BuildRequest(address, C::ShowText, data);
}

Bytes BeepRequest(uint8_t address, uint8_t csh, uint8_t shch, uint8_t jg)
{
    return BuildRequest(address, C::Beep, {csh, shch, jg});
}

Bytes ReadDefaultRequest(uint8_t address, uint8_t closecard)
{
    return BuildRequest(address, C::ReadDefault, {closecard});
}

Bytes ReadKeyedRequest(uint8_t address, uint8_t block, const Key &key, uint8_t ab,
                       uint8_t closeorno)
{
    Bytes data{block};
    Append(data, key);
    data.push_back(ab);
    data.push_back(closeorno);
    return BuildRequest(address, C::ReadKeyed, data);
}

Bytes WriteDefaultRequest(uint8_t address, const Serial &serial, const BlockData &block,
                          uint8_t closecard)
{
    Bytes data;
    Append(data, serial);
    Append(data, block);
    data.push_back(closecard);
    return BuildRequest(address, C::WriteDefault, data);
}

Bytes WriteKeyedRequest(uint8_t address, const Serial &serial, uint8_t block, const Key &key,
                        uint8_t ab, const BlockData &blockData, uint8_t closeorno)
{
    Bytes data;
    Append(data, serial);
    data.push_back(block);
    Append(data, key);
    data.push_back(ab);
    Append(data, blockData);
    data.push_back(closeorno);
    return BuildRequest(address, C::WriteKeyed, data);
}

Bytes HaltCardRequest(uint8_t address)
{
    return BuildRequest(address, C::HaltCard, {});
}

Bytes QueryStateRequest(uint8_t address)
{
    return BuildRequest(address, C::QueryState, {});
}

Bytes SetOutputsRequest(uint8_t address, uint8_t iovalue)
{
    return BuildRequest(address, C::SetOutputs, {iovalue});
}

Bytes ReadPlainRequest(uint8_t address, uint8_t block, uint8_t ab, uint8_t closeorno)
{
    return BuildRequest(address, C::ReadPlain, {block, ab, closeorno});
}

Bytes WritePlainRequest(uint8_t address, const Serial &serial, uint8_t block, uint8_t ab,
                        const BlockData &blockData, uint8_t closeorno)
{
    Bytes data;
    Append(data, serial);
    data.push_back(block);
    data.push_back(ab);
    Append(data, blockData);
    data.push_back(closeorno);
    return BuildRequest(address, C::WritePlain, data);
}

bool ReplyAccepted(Command command, const uint8_t *reply, size_t count)
{
    const CommandShape &shape = ShapeOf(command);
    switch (shape.test) {
    // None accepts anything, even an empty reply; in the table only Beep uses it.
    case T::None:
        return true;
    case T::Count:
        return count == shape.readLength;
    case T::CountAndLength:
        // reply[3] is the length byte L. For ReadDefault, 22 body bytes plus four header bytes and
        // the checksum give the table's 27.
        return count == shape.readLength && reply[3] == shape.lengthByte;
    case T::Status:
        // Status also needs the first body byte to equal kStatusOk.
        return count == shape.readLength && reply[4] == kStatusOk;
    }
    // This is reached only for a test value outside the four cases.
    return false;
}

std::optional<LinkReply> ParseTestLinkReply(const Bytes &reply)
{
    if (!ReplyAccepted(C::TestLink, reply))
        return std::nullopt;
    // TestLink uses Count, so only the size of 7 is tested and not the length byte; the two body
    // bytes are returned.
    return LinkReply{reply[4], reply[5]};
}

std::optional<BlockReply> ParseReadDefaultReply(const Bytes &reply)
{
    if (!ReplyAccepted(C::ReadDefault, reply))
        return std::nullopt;
    // The serial at bytes 6-9 and the block at 10-25 leave byte 26 as the checksum of the 27-byte
    // reply.
    return BlockReply{Take<4>(reply, 6), Take<16>(reply, 10)};
}

std::optional<Serial> ParseReadDefaultSerialOnly(const Bytes &reply)
{
    // Only the size is tested here; the serial sits at bytes 6-9, as in the full reply.
    if (reply.size() != kSerialOnlyReplyLength)
        return std::nullopt;
    Serial serial = Take<4>(reply, 6);
    // A serial of four zero bytes is refused.
    if (serial == Serial{})
        return std::nullopt;
    return serial;
}

std::optional<BlockReply> ParseReadKeyedReply(const Bytes &reply)
{
    if (!ReplyAccepted(C::ReadKeyed, reply))
        return std::nullopt;
    // Here the serial starts at byte 4, right after the length byte, and the block ends at byte
    // 23, before the checksum at 24.
    return BlockReply{Take<4>(reply, 4), Take<16>(reply, 8)};
}

std::optional<BlockReply> ParseReadPlainReply(const Bytes &reply)
{
    if (!ReplyAccepted(C::ReadPlain, reply))
        return std::nullopt;
    // The serial at 5-8 and the block at 9-24 fit the 26-byte reply, with its checksum at 25.
    return BlockReply{Take<4>(reply, 5), Take<16>(reply, 9)};
}

std::optional<uint8_t> ParseHaltCardReply(const Bytes &reply)
{
    if (!ReplyAccepted(C::HaltCard, reply))
        return std::nullopt;
    // Returns the second of the two body bytes, whose count the length byte test already fixed at
    // 2.
    return reply[5];
}

std::optional<StateReply> ParseQueryStateReply(const Bytes &reply)
{
    if (!ReplyAccepted(C::QueryState, reply))
        return std::nullopt;
    // These are the three body bytes that the length byte of 3 announces, in order, before the
    // checksum at byte 7.
    return StateReply{reply[4], reply[5], reply[6]};
}

} // namespace gb::reader
