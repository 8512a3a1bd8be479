// The simulator's console: the commands that reader-sim reads from standard
// input and from a command file, one per line.
//
//   card SERIAL                      a fresh card (factory keys, zero data)
//   place SERIAL                     put a card into the field
//   remove                           take the card out of the field
//   reader ADDRESS                   the reader that place, remove, state and
//                                    dump work on (several on one line)
//   readers                          each reader's card and display
//   key SERIAL SECTOR A|B KEY        set one key of a card's sector
//   block SERIAL BLOCK DATA          set a block's 16 bytes (32 hex digits)
//   fault KIND [BYTES] [TIMES]       queue a fault for the next reply:
//         silence | short BYTES | length | refuse | garbage BYTES
//         | hangup BYTES | raw HEX...;  TIMES is a count or "always"
//   fault clear                      drop the queued faults
//   state                            show the reader's settings
//   dump [SERIAL]                    show a card's blocks (default: in the field)
//   help, quit
// SERIAL is 8 hex digits in wire order, KEY 12 hex digits. Blank lines and
// lines starting with # are ignored.
#pragma once

#include "tools/reader-sim/Simulator.h"

#include <optional>
#include <string>
#include <string_view>

namespace gb::readersim {

struct ConsoleResult
{
    bool ok = true;
    std::string text; // what to print (may be empty); an error message when !ok
    bool quit = false;
};

// Which reader of the line the commands work on.
struct ConsoleContext
{
    uint8_t reader = 1;
};

ConsoleResult RunConsoleCommand(Simulator &sim, std::string_view line, ConsoleContext &context);
// The same on the line's first reader.
ConsoleResult RunConsoleCommand(Simulator &sim, std::string_view line);

// The fault of "fault ..." without the word fault, e.g. "short 3 2".
std::optional<Fault> ParseFault(std::string_view text, std::string *error);

std::string ConsoleHelp();

} // namespace gb::readersim
