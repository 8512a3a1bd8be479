// SPDX-License-Identifier: GPL-3.0-or-later
// What the gate decides from the blocks read and the card's record.
#include "gate/CardJudge.h"

#include <gtest/gtest.h>

namespace {

using gate::CardLookup;
using gate::CardRead;
using gate::Verdict;
using gb::reader::BlockData;

// GBK 张三 and the status character.
BlockData nameBlock(bool inUse)
{
    const char name[] = "\xD5\xC5\xC8\xFD";
    // NameBlock is dereferenced directly, so a block that cannot be built fails the test here.
    return *gb::reader::NameBlock(
            name, inUse ? gb::reader::CardStatus::InUse : gb::reader::CardStatus::Cancelled);
}

BlockData numberBlock(const char *number)
{
    return *gb::reader::NumberBlock(number);
}

TEST(CardJudge, NameMarkIsTheLastCharacterBeforeTheZeros)
{
    EXPECT_EQ(gate::nameMark(nameBlock(true)), gate::NameMark::InUse);
    EXPECT_EQ(gate::nameMark(nameBlock(false)), gate::NameMark::Cancelled);
    // An all-zero block carries no mark.
    EXPECT_EQ(gate::nameMark(BlockData{}), gate::NameMark::None);
    BlockData full;
    full.fill(0xCA); // sixteen bytes, no zero: the last pair counts
    // With no zero byte, nameMark reads bytes 14 and 15 as the mark, and this pair must count as
    // cancelled.
    full[14] = 0xB7;
    full[15] = 0xF1;
    EXPECT_EQ(gate::nameMark(full), gate::NameMark::Cancelled);
}

TEST(CardJudge, VerdictsForEveryKindOfCard)
{
    const CardHolder zhang{2006001, QStringLiteral("张三")};
    struct Case
    {
        const char *name;
        CardRead card;
        CardLookup lookup;
        Verdict expected;
    };
    const gb::reader::Serial serial{1, 2, 3, 4};
    // Covers a holder found versus no row, a refused key leaving both blocks empty, a cancelled
    // mark overriding an existing row, and the lost flag with no holder. A lost card issued again
    // is accepted when it has an in-use mark and a holder. A different number or any unreadable
    // block gives Unreadable.
    const Case cases[] = {
            {"issued card",
             {serial, numberBlock("2006001"), nameBlock(true)},
             {zhang},
             Verdict::Accepted},
            {"not in card",
             {serial, numberBlock("2006001"), nameBlock(true)},
             {},
             Verdict::NotRegistered},
            {"foreign card: key refused",
             {serial, std::nullopt, std::nullopt},
             {},
             Verdict::NotRegistered},
            {"cancelled on the card, row gone",
             {serial, numberBlock("2006001"), nameBlock(false)},
             {},
             Verdict::Cancelled},
            {"cancelled on the card, row left",
             {serial, numberBlock("2006001"), nameBlock(false)},
             {zhang},
             Verdict::Cancelled},
            {"reported lost",
             {serial, numberBlock("2006001"), std::nullopt},
             {std::nullopt, true},
             Verdict::Lost},
            {"lost, then issued again",
             {serial, numberBlock("2006001"), nameBlock(true)},
             {zhang, true},
             Verdict::Accepted},
            {"number of somebody else",
             {serial, numberBlock("2006002"), nameBlock(true)},
             {zhang},
             Verdict::Unreadable},
            {"number block unreadable",
             {serial, std::nullopt, nameBlock(true)},
             {zhang},
             Verdict::Unreadable},
            {"name block unreadable",
             {serial, numberBlock("2006001"), std::nullopt},
             {zhang},
             Verdict::Unreadable},
    };
    // The case name labels each failure, since one loop checks every card.
    for (const Case &c : cases)
        EXPECT_EQ(gate::judge(c.card, c.lookup), c.expected) << c.name;
}

TEST(CardJudge, RefusalTextsAndBeepsCannotBeMistaken)
{
    EXPECT_EQ(gate::verdictText(Verdict::NotRegistered), "卡片未登记");
    EXPECT_EQ(gate::verdictText(Verdict::Cancelled), "卡片已注销");
    EXPECT_EQ(gate::verdictText(Verdict::Lost), "卡片已挂失");
    EXPECT_TRUE(gate::verdictText(Verdict::Accepted).isEmpty());
    // The accept and refuse beeps must differ, so a refusal is never heard as an entry.
    EXPECT_NE(gate::kAcceptBeep.csh, gate::kRefuseBeep.csh);
    // The key the gate reads cards with, written in hex, must equal the key text the reader code
    // defines.
    EXPECT_EQ(gb::reader::ToHex(gate::cardKey()), gb::reader::kCardKeyText);
}

} // namespace
