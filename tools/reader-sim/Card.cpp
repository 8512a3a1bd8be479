/*
 * Lays out and edits the bytes of a simulated card. Fresh fills block 0 from the serial and puts
 * the factory keys and access bytes into every sector trailer. KeyOf and SetKey read and write a
 * key inside a trailer, at offset 0 for key A and 10 for key B. ReadView returns a copy of a block
 * with key A blanked. None of these checks sector or block numbers, so callers must keep them in
 * range.
 */
#include "tools/reader-sim/Card.h"

#include <algorithm>

namespace gb::readersim {

namespace {
// Copied into bytes 6-9 of every trailer by Fresh.
constexpr std::array<uint8_t, 4> kFactoryAccess{0xFF, 0x07, 0x80, 0x69};
constexpr size_t kKeyBOffset = 10;
} // namespace

Card Card::Fresh(const Serial &serial)
{
    Card card;
    card.serial = serial;
    BlockData &maker = card.blocks[0];
    std::copy(serial.begin(), serial.end(), maker.begin());
    // Byte 4 is the XOR of the four serial bytes; for serial 01 02 03 04 it is 0x04.
    maker[4] = static_cast<uint8_t>(serial[0] ^ serial[1] ^ serial[2] ^ serial[3]);
    maker[5] = 0x08;
    maker[6] = 0x04;
    maker[7] = 0x00;
    const char kMaker[] = "GBSIM-01";
    // Copies the eight characters without the terminating NUL into bytes 8-15.
    std::copy(kMaker, kMaker + 8, maker.begin() + 8);
    // Trailers run from block 3 (sector 0) to block 63 (sector 15).
    for (int sector = 0; sector < kSectors; ++sector) {
        BlockData &trailer = card.blocks[TrailerOf(sector)];
        std::copy(kFactoryKey.begin(), kFactoryKey.end(), trailer.begin());
        std::copy(kFactoryAccess.begin(), kFactoryAccess.end(), trailer.begin() + 6);
        std::copy(kFactoryKey.begin(), kFactoryKey.end(), trailer.begin() + kKeyBOffset);
    }
    return card;
}

Key Card::KeyOf(int sector, KeySlot slot) const
{
    const BlockData &trailer = blocks[TrailerOf(sector)];
    Key key{};
    size_t offset = slot == KeySlot::A ? 0 : kKeyBOffset;
    std::copy_n(trailer.begin() + offset, key.size(), key.begin());
    return key;
}

void Card::SetKey(int sector, KeySlot slot, const Key &key)
{
    BlockData &trailer = blocks[TrailerOf(sector)];
    size_t offset = slot == KeySlot::A ? 0 : kKeyBOffset;
    std::copy(key.begin(), key.end(), trailer.begin() + offset);
}

BlockData Card::ReadView(int block) const
{
    BlockData view = blocks[block];
    if (IsTrailer(block))
        std::fill_n(view.begin(), 6, 0);
    return view;
}

} // namespace gb::readersim
