// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "gate/GateStore.h"
#include "protocol/CardBlocks.h"

#include <QString>

#include <optional>

// What the gate decides about a card on a reader, from what the reader read
// (blocks 41 and 40 with the card key) and what the database, or the local
// copy of it, says about the card's serial.
namespace gate {

using gb::reader::BlockData;
using gb::reader::Serial;

enum class Verdict {
    Accepted,
    NotRegistered, // not in card: never issued here
    Cancelled, // cancelled by the card window (name block ends in 否)
    Lost, // reported lost (moved to card_lost)
    Unreadable, // the blocks do not decode or do not match the card's holder
};

// What the reader shows for a refusal: "卡片未登记", "卡片已注销", "卡片已挂失",
// "卡片无法识别"; empty for Accepted.
QString verdictText(Verdict verdict);
// A short word for the log and gate_refusal ("accepted", "not registered", ...).
const char *verdictName(Verdict verdict);

struct CardLookup
{
    std::optional<CardHolder> holder; // the card's row in card
    bool lost = false; // in card_lost
    bool online = false; // asked the database (not the local copy)
};

struct CardRead
{
    Serial serial{};
    std::optional<BlockData> numberBlock; // block 41; none when the key was refused
    std::optional<BlockData> nameBlock; // block 40
};

enum class NameMark { InUse, Cancelled, None };
// The status character that ends the name in block 40.
NameMark nameMark(const BlockData &block);

Verdict judge(const CardRead &card, const CardLookup &lookup);

// Beeps: the card window's single beep for an accepted card; three short
// ones for a refusal, so the two cannot be mistaken.
struct BeepPattern
{
    uint8_t csh, shch, jg;
};
constexpr BeepPattern kAcceptBeep{1, 2, 2};
constexpr BeepPattern kRefuseBeep{3, 1, 1};

// The card key of every issued card, and the block the readers read by default.
gb::reader::Key cardKey();
constexpr uint8_t kDefaultBlock = gb::reader::kNumberBlock;

} // namespace gate
