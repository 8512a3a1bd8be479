/*
 * Simulates a card reader on a serial link. FrameAssembler cuts the incoming byte stream into
 * frames, and ReaderModel::Answer checks each frame and passes it to a command handler. The
 * handler reads or changes state_ and the card in the field, and returns a reply frame; a bad
 * frame gets no reply at all. Cards are kept by serial number in cards_. PlaceCard puts one in the
 * field, making a fresh card first if that serial is unknown, and every card access goes through
 * FieldCard. Each access checks a key against the trailer of the block's sector, and every write
 * also passes Write, which can be told to refuse a number of writes through refuseWrites_.
 */
#include "tools/reader-sim/ReaderModel.h"

#include <algorithm>

namespace gb::readersim {

using reader::Command;
using reader::kFrameOverhead;
using reader::kStartByte1;
using reader::kStartByte2;
using reader::SerialNumber;

namespace {

// Reads N bytes from offset with no bounds check; callers depend on Answer having already checked
// the data length for the command.
template<size_t N>
std::array<uint8_t, N> Take(const Bytes &d, size_t offset)
{
    std::array<uint8_t, N> out{};
    std::copy_n(d.begin() + static_cast<std::ptrdiff_t>(offset), N, out.begin());
    return out;
}

template<size_t N>
void Append(Bytes &out, const std::array<uint8_t, N> &bytes)
{
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// Leading bytes of a 0xA7 reply before the serial (the card's answer to request).
constexpr uint8_t kCardType[2] = {0x04, 0x00};

} // namespace

std::optional<Bytes> FrameAssembler::Push(uint8_t byte)
{
    // The buffer size acts as the sync state: it waits for start byte 1, then start byte 2, then
    // collects bytes until the frame is complete.
    switch (buffer_.size()) {
    case 0:
        if (byte == kStartByte1)
            buffer_.push_back(byte);
        return std::nullopt;
    case 1:
        if (byte == kStartByte2) {
            buffer_.push_back(byte);
        } else if (byte != kStartByte1) {
            buffer_.clear();
        }
        return std::nullopt;
    default:
        buffer_.push_back(byte);
        // Byte 3 is the length field; with length L the frame is complete at L + kFrameOverhead
        // bytes, and swap hands it out and empties the buffer for the next frame.
        if (buffer_.size() >= 4 && buffer_.size() == buffer_[3] + kFrameOverhead) {
            Bytes frame;
            frame.swap(buffer_);
            return frame;
        }
        return std::nullopt;
    }
}

void ReaderModel::DefineCard(const Card &card)
{
    // Defining a card whose serial is already known replaces the stored card.
    cards_[SerialNumber(card.serial)] = card;
}

void ReaderModel::PlaceCard(const Serial &serial)
{
    // A known card keeps its contents when it is placed again.
    if (!FindCard(serial))
        DefineCard(Card::Fresh(serial));
    field_ = serial;
}

const Card *ReaderModel::FindCard(const Serial &serial) const
{
    auto it = cards_.find(SerialNumber(serial));
    return it == cards_.end() ? nullptr : &it->second;
}

Card *ReaderModel::FindCard(const Serial &serial)
{
    auto it = cards_.find(SerialNumber(serial));
    return it == cards_.end() ? nullptr : &it->second;
}

Card *ReaderModel::FieldCard()
{
    // Returns null when no card is in the field.
    return field_ ? FindCard(*field_) : nullptr;
}

Bytes ReaderModel::Status(bool ok) const
{
    // A success reply carries kStatusOk and a failure carries 0x00, each as the only data byte.
    return reader::BuildFrame(state_.address, {ok ? reader::kStatusOk : uint8_t{0x00}});
}

std::optional<KeySlot> ReaderModel::SlotOf(uint8_t ab) const
{
    if (ab == 0)
        return KeySlot::A;
    if (ab == 1)
        return KeySlot::B;
    return std::nullopt;
}

bool ReaderModel::KeyMatches(const Card &card, int block, KeySlot slot, const Key &key) const
{
    // Checks the block range before KeyOf, because KeyOf indexes blocks without checking.
    return block >= 0 && block < kBlocks && card.KeyOf(Card::SectorOf(block), slot) == key;
}

bool ReaderModel::Write(const Serial &serial, int block, KeySlot slot, const Key &key,
                        const BlockData &data)
{
    // Each refused write uses up one refusal, before the card or key is looked at.
    if (refuseWrites_ > 0) {
        --refuseWrites_;
        return false;
    }
    Card *card = FieldCard();
    // A write needs the card in the field to have the given serial and the key to match; block 0
    // is never written, while writing a trailer changes the sector's keys.
    if (!card || card->serial != serial || block == 0 || !KeyMatches(*card, block, slot, key))
        return false;
    card->blocks[block] = data;
    return true;
}

std::optional<Bytes> ReaderModel::Answer(const Bytes &frame)
{
    // Checks in order the length, the checksum over every byte but the last, the address (its own
    // or broadcast) and a nonzero length; failing any of them means silence, not a failure status.
    if (frame.size() < kFrameOverhead || frame.size() != frame[3] + kFrameOverhead)
        return std::nullopt;
    if (reader::Checksum(frame.data(), frame.size() - 1) != frame.back())
        return std::nullopt;
    if (frame[2] != state_.address && frame[2] != reader::kBroadcastAddress)
        return std::nullopt;
    if (frame[3] == 0)
        return std::nullopt;

    const uint8_t code = frame[4];
    // d is everything between the command code and the checksum, so the length field counts the
    // code as well as d.
    const Bytes d(frame.begin() + 5, frame.end() - 1);
    auto shape = reader::FindCommand(code);
    if (!shape)
        return Status(false);
    // A command of fixed length needs exactly that many data bytes; a variable one needs 1 to 1 +
    // kMaxDisplayBytes bytes, that is the beep byte and then the text.
    if (shape->dataLength >= 0 ? d.size() != static_cast<size_t>(shape->dataLength)
                               : d.empty() || d.size() > 1 + reader::kMaxDisplayBytes)
        return Status(false);

    switch (shape->command) {
    case Command::DownloadKey:
        return DownloadKey(d);
    case Command::TestLink:
        return reader::BuildFrame(state_.address, {state_.mode, state_.defaultBlock});
    case Command::SetAddress:
        // The reply already comes from the new address.
        state_.address = d[0];
        return reader::BuildFrame(state_.address, {});
    case Command::Clear:
        state_.display.clear();
        state_.displayBeep = 0;
        return Status(true);
    case Command::SetDefaults:
        // d[1] is the default block and bytes 2-7 hold the default key; an out-of-range block
        // changes nothing.
        if (d[1] >= kBlocks)
            return Status(false);
        state_.mode = d[0];
        state_.defaultBlock = d[1];
        state_.defaultKey = Take<6>(d, 2);
        return Status(true);
    case Command::ShowText:
        state_.displayBeep = d[0];
        state_.display.assign(d.begin() + 1, d.end());
        return Status(true);
    case Command::Beep:
        ++state_.beeps;
        state_.lastBeep = {d[0], d[1], d[2]};
        return Status(true);
    case Command::ReadDefault:
        return ReadDefault();
    case Command::ReadKeyed:
        return ReadKeyed(d);
    case Command::WriteDefault:
        return WriteDefault(d);
    case Command::WriteKeyed:
        return WriteKeyed(d);
    case Command::HaltCard:
        if (!FieldCard())
            return Status(false);
        return reader::BuildFrame(state_.address, {reader::kStatusOk, state_.mode});
    case Command::QueryState:
        return reader::BuildFrame(
                state_.address,
                {uint8_t(state_.keysDownloaded ? 1 : 0), state_.defaultBlock, state_.mode});
    case Command::SetOutputs:
        state_.outputs = d[0];
        return Status(true);
    case Command::ReadPlain:
        return ReadPlain(d);
    case Command::WritePlain:
        return WritePlain(d);
    }
    // Reached only by a command value the switch does not handle.
    return Status(false);
}

Bytes ReaderModel::DownloadKey(const Bytes &d)
{
    auto slot = SlotOf(d[0]);
    if (!slot || d[1] >= kSectors)
        return Status(false);
    // storedKeys is indexed by slot and then by sector; ReadPlain and WritePlain look up their
    // keys here.
    state_.storedKeys[static_cast<int>(*slot)][d[1]] = Take<6>(d, 2);
    state_.keysDownloaded = true;
    return Status(true);
}

Bytes ReaderModel::ReadDefault()
{
    Bytes body(kCardType, kCardType + 2);
    const Card *card = FieldCard();
    // Bit 0 of the mode chooses key B, otherwise key A.
    const KeySlot slot = (state_.mode & 1) ? KeySlot::B : KeySlot::A;
    if (card && KeyMatches(*card, state_.defaultBlock, slot, state_.defaultKey)) {
        Append(body, card->serial);
        Append(body, card->ReadView(state_.defaultBlock));
    } else {
        // The card answered with its serial but refused the key, or no card.
        Append(body, card ? card->serial : Serial{});
        // The failure body is the card type, the serial (or zeros when no card), then 0x01 in
        // place of block data.
        body.push_back(0x01);
    }
    return reader::BuildFrame(state_.address, body);
}

Bytes ReaderModel::ReadKeyed(const Bytes &d)
{
    const int block = d[0];
    const Key key = Take<6>(d, 1);
    // d holds the block in byte 0, the key in bytes 1-6 and the slot in byte 7.
    auto slot = SlotOf(d[7]);
    const Card *card = FieldCard();
    if (!card || !slot || !KeyMatches(*card, block, *slot, key))
        return Status(false);
    Bytes body;
    Append(body, card->serial);
    Append(body, card->ReadView(block));
    return reader::BuildFrame(state_.address, body);
}

Bytes ReaderModel::ReadPlain(const Bytes &d)
{
    const int block = d[0];
    auto slot = SlotOf(d[1]);
    const Card *card = FieldCard();
    // The block comes from a byte, so it is never negative; it is checked against kBlocks before
    // SectorOf indexes storedKeys.
    if (!card || !slot || block >= kBlocks ||
        !KeyMatches(*card, block, *slot,
                    state_.storedKeys[static_cast<int>(*slot)][Card::SectorOf(block)]))
        return Status(false);
    // Unlike ReadKeyed, the reply starts with the block number.
    Bytes body{static_cast<uint8_t>(block)};
    Append(body, card->serial);
    Append(body, card->ReadView(block));
    return reader::BuildFrame(state_.address, body);
}

Bytes ReaderModel::WriteDefault(const Bytes &d)
{
    const KeySlot slot = (state_.mode & 1) ? KeySlot::B : KeySlot::A;
    // d holds the serial in bytes 0-3 and the data in bytes 4-19.
    if (!Write(Take<4>(d, 0), state_.defaultBlock, slot, state_.defaultKey, Take<16>(d, 4)))
        return Status(false);
    return reader::BuildFrame(state_.address, {reader::kStatusOk, state_.defaultBlock});
}

Bytes ReaderModel::WriteKeyed(const Bytes &d)
{
    // d holds the serial in bytes 0-3, the block in byte 4, the key in bytes 5-10, the slot in
    // byte 11 and the data in bytes 12-27.
    const int block = d[4];
    auto slot = SlotOf(d[11]);
    if (!slot || !Write(Take<4>(d, 0), block, *slot, Take<6>(d, 5), Take<16>(d, 12)))
        return Status(false);
    return reader::BuildFrame(state_.address, {reader::kStatusOk, static_cast<uint8_t>(block)});
}

Bytes ReaderModel::WritePlain(const Bytes &d)
{
    const int block = d[4];
    auto slot = SlotOf(d[5]);
    // The range check comes before the stored-key lookup, because SectorOf of a larger block would
    // index past storedKeys.
    if (!slot || block >= kBlocks)
        return Status(false);
    const Key &key = state_.storedKeys[static_cast<int>(*slot)][Card::SectorOf(block)];
    // Replies with status only, without echoing the block as WriteKeyed does.
    return Status(Write(Take<4>(d, 0), block, *slot, key, Take<16>(d, 6)));
}

} // namespace gb::readersim
