// The simulated reader without any I/O: it assembles request frames from
// bytes and answers each frame the way the reader does, keeping the reader's
// settings and the cards it knows, one of which may lie in its field.
//
// Reply shapes (offsets within the reply frame):
//   status reply      AA FF a 01 <status> cs        status 0x55 = done, 0x00 = refused
//   0xA1              L=2: mode, default block
//   0xA2              L=0 (5 bytes), from the new address
//   0xA7 success      L=22: 04 00, serial(4), data(16)
//   0xA7 failure      L=7 (12 bytes): 04 00, serial(4), 01; serial 0 when no card
//   0xA8 success      L=20: serial(4), data(16)
//   0xA9, 0xAA        L=2: 55, block
//   0xAB              L=2: 55, mode
//   0xAC              L=3: keys downloaded (0/1), default block, mode
//   0xAE success      L=21: block, serial(4), data(16)
// Every other refusal (no card, other serial, wrong key, block 0 written,
// bad argument) is a status reply with 0x00. A frame with a bad checksum or
// for another address gets no answer at all.
//
// The key selector `ab` is 0 for key A and 1 for key B. Bit 0 of the reader's
// `mode` picks the key slot that the default key belongs to (0xA7, 0xA9).
// Commands 0xAE and 0xAF use the keys downloaded with 0xA0 (factory keys
// until then). Close flags are accepted and have no effect here.
#pragma once

#include "protocol/ReaderProtocol.h"
#include "tools/reader-sim/Card.h"

#include <map>
#include <optional>

namespace gb::readersim {

using reader::Bytes;

struct ReaderState
{
    uint8_t address = 1;
    uint8_t mode = 0;
    uint8_t defaultBlock = 1;
    Key defaultKey = kFactoryKey;
    // Keys downloaded with 0xA0, by slot (ab) and sector.
    std::array<std::array<Key, kSectors>, 2> storedKeys = [] {
        std::array<std::array<Key, kSectors>, 2> keys{};
        for (auto &slot : keys)
            slot.fill(kFactoryKey);
        return keys;
    }();
    bool keysDownloaded = false;
    uint8_t outputs = 0;
    Bytes display; // code-page bytes shown by 0xA5
    uint8_t displayBeep = 0; // beepp of the last 0xA5
    int beeps = 0; // 0xA6 commands heard
    std::array<uint8_t, 3> lastBeep{}; // csh, shch, jg
};

// Splits a byte stream into request frames: hunts for AA FF, then takes the
// address, the length byte and L + 1 more bytes.
class FrameAssembler
{
public:
    // Returns the frame that `byte` completes, if any.
    std::optional<Bytes> Push(uint8_t byte);
    // Drops a partly received frame (the line went quiet in the middle).
    void Reset() { buffer_.clear(); }
    bool InFrame() const { return !buffer_.empty(); }

private:
    Bytes buffer_;
};

class ReaderModel
{
public:
    ReaderModel() = default;

    // The reply to one complete request frame, or nullopt when the reader
    // stays silent (bad checksum, another reader's address, empty body).
    std::optional<Bytes> Answer(const Bytes &frame);

    ReaderState &state() { return state_; }
    const ReaderState &state() const { return state_; }

    // Cards the reader knows; a card keeps its data while out of the field.
    void DefineCard(const Card &card);
    // Puts a card into the field (a fresh one when its serial is new).
    void PlaceCard(const Serial &serial);
    void RemoveCard() { field_.reset(); }
    std::optional<Serial> CardInField() const { return field_; }
    const Card *FindCard(const Serial &serial) const;
    Card *FindCard(const Serial &serial);

    // The next `count` write commands (0xA9, 0xAA, 0xAF) are refused as if
    // the card had rejected the key.
    void RefuseWrites(int count) { refuseWrites_ += count; }

private:
    Bytes Status(bool ok) const;
    Card *FieldCard();
    std::optional<KeySlot> SlotOf(uint8_t ab) const;
    bool KeyMatches(const Card &card, int block, KeySlot slot, const Key &key) const;
    bool Write(const Serial &serial, int block, KeySlot slot, const Key &key,
               const BlockData &data);

    Bytes DownloadKey(const Bytes &d);
    Bytes ReadDefault();
    Bytes ReadKeyed(const Bytes &d);
    Bytes ReadPlain(const Bytes &d);
    Bytes WriteDefault(const Bytes &d);
    Bytes WriteKeyed(const Bytes &d);
    Bytes WritePlain(const Bytes &d);

    ReaderState state_;
    std::map<uint32_t, Card> cards_;
    std::optional<Serial> field_;
    int refuseWrites_ = 0;
};

} // namespace gb::readersim
