/*
 * Interprets console lines as commands on a Simulator and renders reader and card state as text.
 * Each line is split into words, and the first word picks a branch. Each branch checks its word
 * count before acting, and any combination that matches no branch falls through to a final usage
 * error. ConsoleContext carries the selected reader from call to call. Commands that change a
 * card's keys or blocks apply the change to every reader's copy of that card. ParseFault serves
 * the fault command and can also be called on its own.
 */
#include "tools/reader-sim/SimConsole.h"

#include <charconv>
#include <sstream>
#include <vector>

namespace gb::readersim {

namespace {

// The separators are space, tab and carriage return, so lines from a file with CRLF endings split
// the same way; the views point into line, which must outlive them.
std::vector<std::string_view> Words(std::string_view line)
{
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r'))
            ++i;
        size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r')
            ++i;
        if (i > start)
            words.push_back(line.substr(start, i - start));
    }
    return words;
}

// The decimal number must fill the whole word and lie within [min, max]; trailing characters or a
// value out of range give nullopt.
std::optional<long> Number(std::string_view word, long min, long max)
{
    long value = 0;
    auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (ec != std::errc() || end != word.data() + word.size() || value < min || value > max)
        return std::nullopt;
    return value;
}

std::optional<Serial> ParseSerial(std::string_view word)
{
    auto bytes = reader::ParseHexBytes(word);
    // Only the byte count is checked; the bytes keep the order in which they were typed.
    if (!bytes || bytes->size() != 4)
        return std::nullopt;
    return Serial{(*bytes)[0], (*bytes)[1], (*bytes)[2], (*bytes)[3]};
}

ConsoleResult Error(std::string text)
{
    // ok false with the message as text, and quit false.
    return {false, std::move(text), false};
}

std::string StateText(const ReaderState &s, std::optional<Serial> field)
{
    std::ostringstream out;
    out << "address " << int(s.address) << ", mode " << int(s.mode) << ", default block "
        << int(s.defaultBlock) << ", default key " << reader::ToHex(s.defaultKey) << "\n";
    out << "keys downloaded: " << (s.keysDownloaded ? "yes" : "no") << "\n";
    out << "outputs: " << reader::ToHex(&s.outputs, 1) << "\n";
    out << "display: "
        << (s.display.empty()
                    ? "(empty)"
                    : reader::ToSpacedHex(s.display) + " \"" + GbkToUtf8(s.display) + "\"")
        << "\n";
    out << "beeps: " << s.beeps;
    // The last beep's bytes are shown only after at least one 0xA6 was heard.
    if (s.beeps)
        out << " (last " << reader::ToSpacedHex(s.lastBeep.data(), 3) << ")";
    out << "\n";
    out << "card in field: " << (field ? reader::ToHex(*field) : std::string("none"));
    return out.str();
}

std::string DumpText(const Card &card)
{
    std::ostringstream out;
    out << "card " << reader::ToHex(card.serial);
    for (int b = 0; b < kBlocks; ++b) {
        // Block numbers below 10 get a leading space so that the hex columns line up in every row.
        out << "\n"
            << (b < 10 ? " " : "") << b << "  " << reader::ToSpacedHex(card.blocks[b].data(), 16);
        if (Card::IsTrailer(b))
            out << "  (sector " << Card::SectorOf(b) << " trailer)";
    }
    return out.str();
}

} // namespace

std::string ConsoleHelp()
{
    return "card SERIAL                 define a fresh card\n"
           "place SERIAL                put a card into the field\n"
           "remove                      take the card out of the field\n"
           "key SERIAL SECTOR A|B KEY   set a sector key of a card\n"
           "block SERIAL BLOCK DATA     set a block (32 hex digits)\n"
           "fault KIND [BYTES] [TIMES]  silence | short N | length | refuse | garbage N | hangup N "
           "| raw HEX\n"
           "                            | delay MS | split N MS (pieces of N bytes, MS apart)\n"
           "fault clear                 drop queued faults\n"
           "state                       show the reader\n"
           "dump [SERIAL]               show a card's blocks\n"
           "quit";
}

std::optional<Fault> ParseFault(std::string_view text, std::string *error)
{
    auto words = Words(text);
    auto fail = [&](const std::string &text) -> std::optional<Fault> {
        if (error)
            *error = text;
        return std::nullopt;
    };
    // After the kind, the words sit at fixed places: BYTES is words[1] for short, garbage and
    // hangup; delay has MS at words[1]; split has N at words[1] and MS at words[2]; then an
    // optional TIMES and nothing more.
    if (words.empty())
        return fail("fault: which kind?");
    Fault fault;
    const std::string_view kind = words[0];
    size_t next = 1;
    bool needsBytes = false;
    if (kind == "silence") {
        fault.kind = FaultKind::Silence;
    } else if (kind == "short") {
        fault.kind = FaultKind::ShortReply;
        needsBytes = true;
    } else if (kind == "length") {
        fault.kind = FaultKind::WrongLength;
    } else if (kind == "refuse") {
        fault.kind = FaultKind::RefuseWrite;
    } else if (kind == "garbage") {
        fault.kind = FaultKind::Garbage;
        needsBytes = true;
    } else if (kind == "hangup") {
        fault.kind = FaultKind::Hangup;
        needsBytes = true;
    } else if (kind == "delay" || kind == "split") {
        fault.kind = kind == "delay" ? FaultKind::Delay : FaultKind::Split;
        const size_t needed = kind == "delay" ? 2 : 3;
        // For delay, bytes is set to 0 so only the pause is checked; split needs a piece size of
        // at least 1. "split 4 50 3" gives bytes 4, ms 50, next 3 and then times 3.
        auto bytes = kind == "split" && words.size() >= needed ? Number(words[1], 1, 4096)
                                                               : std::optional<long>(0);
        // With too few words, ms stays nullopt and the usage message is returned.
        auto ms = words.size() >= needed ? Number(words[needed - 1], 0, 60000) : std::nullopt;
        if (!bytes || !ms)
            return fail(kind == "delay" ? "fault delay: give the delay in milliseconds"
                                        : "fault split: give the piece size and the pause in "
                                          "milliseconds");
        fault.bytes = static_cast<size_t>(*bytes);
        fault.ms = static_cast<int>(*ms);
        next = needed;
    } else if (kind == "raw") {
        fault.kind = FaultKind::Raw;
        // All remaining words are joined, so "AA FF 01" and "AAFF01" give the same bytes; raw
        // returns right away and therefore takes no TIMES word.
        std::string hex;
        for (size_t i = 1; i < words.size(); ++i)
            hex.append(words[i]);
        auto bytes = reader::ParseHexBytes(hex);
        if (!bytes || bytes->empty())
            return fail("fault raw: give the reply as hex bytes");
        fault.raw = *bytes;
        return fault;
    } else {
        return fail("fault: unknown kind '" + std::string(kind) + "'");
    }
    // The range starts at 0, so "short 0" sends nothing. "short 3 2" sets bytes 3 and next 2, so
    // words[2] = "2" then sets times 2.
    if (needsBytes) {
        if (words.size() < 2)
            return fail("fault " + std::string(kind) + ": how many bytes?");
        auto n = Number(words[1], 0, 4096);
        if (!n)
            return fail("fault " + std::string(kind) + ": bad byte count");
        fault.bytes = static_cast<size_t>(*n);
        next = 2;
    }
    // TIMES is "always" or a count from 1 to 1000000; without it, fault.times keeps the value it
    // was constructed with.
    if (words.size() > next) {
        if (words[next] == "always") {
            fault.times = kAlways;
        } else if (auto n = Number(words[next], 1, 1000000)) {
            fault.times = static_cast<int>(*n);
        } else {
            return fail("fault: TIMES is a count or 'always'");
        }
        ++next;
    }
    if (words.size() > next)
        return fail("fault: too many words");
    return fault;
}

ConsoleResult RunConsoleCommand(Simulator &sim, std::string_view line)
{
    // Addresses() is never empty, because the Simulator constructor adds options.address when it
    // is given no addresses; front() therefore exists.
    ConsoleContext context{sim.Addresses().front()};
    return RunConsoleCommand(sim, line, context);
}

ConsoleResult RunConsoleCommand(Simulator &sim, std::string_view line, ConsoleContext &context)
{
    auto words = Words(line);
    // Blank and comment lines give a default result: ok, with no text and no quit.
    if (words.empty() || words[0][0] == '#')
        return {};
    const std::string_view cmd = words[0];
    // A context naming no reader of this line (such as the default 1 on a line without reader 1)
    // falls back to the first reader.
    if (!sim.HasReader(context.reader))
        context.reader = sim.Addresses().front();
    const uint8_t current = context.reader;
    // Changes a card wherever a reader knows it; false when none does.
    auto onCard = [&](const Serial &serial, auto &&change) {
        bool known = false;
        for (uint8_t address : sim.Addresses()) {
            known = sim.WithReader(address, [&](ReaderModel &m) {
                Card *card = m.FindCard(serial);
                if (card)
                    change(*card);
                return card != nullptr;
            }) || known;
        }
        return known;
    };

    if (cmd == "reader" && words.size() == 2) {
        auto address = Number(words[1], 0, 255);
        if (!address || !sim.HasReader(static_cast<uint8_t>(*address)))
            return Error("no reader at that address on this line");
        context.reader = static_cast<uint8_t>(*address);
        return {true, "reader " + std::to_string(context.reader), false};
    }
    // A "* " marks the reader that the other commands work on.
    if (cmd == "readers" && words.size() == 1) {
        std::ostringstream out;
        for (uint8_t address : sim.Addresses()) {
            const ReaderState state = sim.State(address);
            const auto field = sim.CardInField(address);
            out << (address == current ? "* " : "  ") << "reader " << int(address) << ": card "
                << (field ? reader::ToHex(*field) : std::string("none")) << ", display \""
                << GbkToUtf8(state.display) << "\", beeps " << state.beeps << "\n";
        }
        std::string text = out.str();
        // Removes the last newline; the list always has at least one reader, so the text is not
        // empty.
        text.pop_back();
        return {true, text, false};
    }

    if (cmd == "help")
        return {true, ConsoleHelp(), false};
    // quit and exit both set quit with empty text.
    if (cmd == "quit" || cmd == "exit")
        return {true, "", true};
    if (cmd == "remove" && words.size() == 1) {
        sim.RemoveCard(current);
        return {true, "card removed", false};
    }
    if (cmd == "state" && words.size() == 1) {
        return {true, StateText(sim.State(current), sim.CardInField(current)), false};
    }
    if (cmd == "fault") {
        // "fault clear" is matched before ParseFault, since clear is not a fault kind.
        if (words.size() == 2 && words[1] == "clear") {
            sim.ClearFaults();
            return {true, "faults cleared", false};
        }
        std::string error;
        // The rest of the raw line after the first "fault" is passed on. Since cmd is "fault",
        // that first match is the command word itself, and ParseFault splits the remainder again.
        auto fault = ParseFault(line.substr(line.find("fault") + 5), &error);
        if (!fault)
            return Error(error);
        sim.AddFault(*fault);
        return {true, "fault queued", false};
    }
    // card gives every reader a fresh copy through Simulator::DefineCard. place puts the card on
    // the current reader, which takes the data from the reader that last held it.
    if ((cmd == "card" || cmd == "place") && words.size() == 2) {
        auto serial = ParseSerial(words[1]);
        if (!serial)
            return Error("a card serial is 8 hex digits");
        if (cmd == "card") {
            sim.DefineCard(Card::Fresh(*serial));
            return {true, "card " + reader::ToHex(*serial) + " defined", false};
        }
        sim.PlaceCard(current, *serial);
        return {true, "card " + reader::ToHex(*serial) + " placed", false};
    }
    if (cmd == "dump" && words.size() <= 2) {
        std::optional<Serial> serial;
        if (words.size() == 2) {
            serial = ParseSerial(words[1]);
            if (!serial)
                return Error("a card serial is 8 hex digits");
        } else {
            serial = sim.CardInField(current);
            if (!serial)
                return Error("no card in the field");
        }
        // GetCard returns the copy held by the reader that last had the card in its field.
        auto card = sim.GetCard(*serial);
        if (!card)
            return Error("no such card");
        return {true, DumpText(*card), false};
    }
    if (cmd == "key" && words.size() == 5) {
        auto serial = ParseSerial(words[1]);
        auto sector = Number(words[2], 0, kSectors - 1);
        auto key = reader::ParseHexBytes(words[4]);
        // The slot letter may be upper or lower case; anything else leads to the usage message.
        bool slotOk = words[3] == "A" || words[3] == "a" || words[3] == "B" || words[3] == "b";
        if (!serial || !sector || !slotOk || !key || key->size() != 6)
            return Error("usage: key SERIAL SECTOR(0-15) A|B KEY(12 hex digits)");
        KeySlot slot = (words[3] == "A" || words[3] == "a") ? KeySlot::A : KeySlot::B;
        // The six parsed bytes are copied into a fixed-size Key.
        Key k{};
        std::copy(key->begin(), key->end(), k.begin());
        bool known = onCard(*serial,
                            [&](Card &card) { card.SetKey(static_cast<int>(*sector), slot, k); });
        return known ? ConsoleResult{true, "key set", false} : Error("no such card");
    }
    if (cmd == "block" && words.size() == 4) {
        auto serial = ParseSerial(words[1]);
        auto block = Number(words[2], 0, kBlocks - 1);
        auto data = reader::ParseHexBytes(words[3]);
        // The data must decode to exactly 16 bytes, and BLOCK must lie within 0 to kBlocks - 1.
        if (!serial || !block || !data || data->size() != 16)
            return Error("usage: block SERIAL BLOCK(0-63) DATA(32 hex digits)");
        bool known = onCard(*serial, [&](Card &card) {
            std::copy(data->begin(), data->end(), card.blocks[*block].begin());
        });
        return known ? ConsoleResult{true, "block set", false} : Error("no such card");
    }
    // Known commands with the wrong number of words end here too, e.g. "remove now".
    return Error("unknown command or wrong arguments (try help): " + std::string(line));
}

} // namespace gb::readersim
