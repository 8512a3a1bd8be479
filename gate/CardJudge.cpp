// SPDX-License-Identifier: GPL-3.0-or-later
#include "gate/CardJudge.h"

namespace gate {

QString verdictText(Verdict verdict)
{
    switch (verdict) {
    case Verdict::Accepted:
        return {};
    case Verdict::NotRegistered:
        return QStringLiteral("卡片未登记");
    case Verdict::Cancelled:
        return QStringLiteral("卡片已注销");
    case Verdict::Lost:
        return QStringLiteral("卡片已挂失");
    case Verdict::Unreadable:
        return QStringLiteral("卡片无法识别");
    }
    return {};
}

const char *verdictName(Verdict verdict)
{
    switch (verdict) {
    case Verdict::Accepted:
        return "accepted";
    case Verdict::NotRegistered:
        return "not registered";
    case Verdict::Cancelled:
        return "cancelled";
    case Verdict::Lost:
        return "lost";
    case Verdict::Unreadable:
        return "unreadable";
    }
    return "?";
}

NameMark nameMark(const BlockData &block)
{
    // Double-byte characters up to the first zero pair; the last one is the mark.
    uint16_t last = 0;
    // Reads big-endian 16-bit units, and i + 1 < size keeps each pair inside the block, so an odd
    // last byte is ignored. For example, bytes 41 42 00 00 give last = 0x4142 and stop.
    for (size_t i = 0; i + 1 < block.size(); i += 2) {
        const uint16_t code = uint16_t(block[i] << 8 | block[i + 1]);
        if (code == 0)
            break;
        last = code;
    }
    if (last == gb::reader::kInUseCode)
        return NameMark::InUse;
    if (last == gb::reader::kCancelledCode)
        return NameMark::Cancelled;
    return NameMark::None;
}

Verdict judge(const CardRead &card, const CardLookup &lookup)
{
    // The cancel mark counts both for a known holder and for a serial that has no card row.
    const bool cancelledMark = card.nameBlock && nameMark(*card.nameBlock) == NameMark::Cancelled;
    if (lookup.holder) {
        // The number block must name the holder the database has for this serial.
        const auto expected = gb::reader::NumberBlock(std::to_string(lookup.holder->studentNo));
        // A missing block, a student number that yields no number block, a mismatch, or a missing
        // name block each give Unreadable before the cancel mark is considered.
        if (!card.numberBlock || !expected || *card.numberBlock != *expected || !card.nameBlock)
            return Verdict::Unreadable;
        return cancelledMark ? Verdict::Cancelled : Verdict::Accepted;
    }
    // Lost is reached only without a holder row, so a card that still has a holder is judged by
    // its blocks instead.
    if (lookup.lost)
        return Verdict::Lost;
    return cancelledMark ? Verdict::Cancelled : Verdict::NotRegistered;
}

gb::reader::Key cardKey()
{
    // The parse result is dereferenced without a check, so this relies on kCardKeyText always
    // parsing.
    return *gb::reader::ParseKeyText(gb::reader::kCardKeyText);
}

} // namespace gate
