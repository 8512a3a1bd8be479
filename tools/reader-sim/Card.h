// A simulated contactless memory card of the common 1K kind: a 4-byte
// serial, 16 sectors of 4 blocks of 16 bytes. The last block of each sector
// (its trailer) holds key A (bytes 0-5), the access bytes (6-9) and key B
// (10-15); writing a trailer therefore changes the sector's keys. Block 0
// holds the serial and maker data and cannot be written.
#pragma once

#include "protocol/HexText.h"

#include <array>

namespace gb::readersim {

using reader::BlockData;
using reader::Key;
using reader::Serial;

constexpr int kSectors = 16;
constexpr int kBlocksPerSector = 4;
constexpr int kBlocks = kSectors * kBlocksPerSector;

// Which of a sector's keys a key belongs to; the key selector `ab` on the
// wire: 0 for key A, 1 for key B.
enum class KeySlot { A = 0, B = 1 };

// The factory key of both slots of every sector: six 0xFF bytes.
constexpr Key kFactoryKey{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

struct Card
{
    Serial serial{};
    std::array<BlockData, kBlocks> blocks{};

    // A card as it leaves the factory: maker block, factory keys, zero data.
    static Card Fresh(const Serial &serial);

    static int SectorOf(int block) { return block / kBlocksPerSector; }
    static bool IsTrailer(int block) { return block % kBlocksPerSector == kBlocksPerSector - 1; }
    static int TrailerOf(int sector) { return sector * kBlocksPerSector + kBlocksPerSector - 1; }

    Key KeyOf(int sector, KeySlot slot) const;
    void SetKey(int sector, KeySlot slot, const Key &key);

    // What a reader gets back when it reads `block`: the stored bytes, except
    // that key A of a trailer never leaves the card and reads as zeros.
    BlockData ReadView(int block) const;
};

} // namespace gb::readersim
