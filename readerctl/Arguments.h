// How the reader control's members prepare their arguments for the engine
// and turn the engine's results back into text. Texts come in and go out as
// UTF-8 and cross to the reader in the code page (GBK). Every function works
// on a copy; the caller's text is never changed.
#pragma once

#include "protocol/ReaderProtocol.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace gb::rovex {

// A key (`pass`): in the code page, filled up to 12 characters with F, so an
// empty key is the key of six 0xFF bytes. The engine uses the first 12.
std::string PrepareKey(std::string_view pass);

// Hex block data of the plain writes: in the code page, filled up to 32
// characters with 0 (so "0102" writes 01 02 and fourteen zero bytes).
std::string PrepareHexData(std::string_view data);

// Text block data of the Han writes: the text's code-page bytes, as many
// whole characters as fit into 16 bytes (a double-byte character is never
// cut in half), as two hex digits each, filled up to 32 digits with 0.
std::string PrepareTextData(std::string_view text);

// The display text of Show: the text in the code page, each double-byte
// character moved to an even offset by a blank before it where needed, as
// many whole characters as fit into 32 bytes.
reader::Bytes PrepareDisplayText(std::string_view text);

// A card serial given as a double (`cardnodec`, `cardno`): truncated to an
// integer whose low 32 bits are the serial (negative numbers in two's
// complement). nullopt for NaN and infinities.
std::optional<uint32_t> SerialFromDouble(double value);

// The data of the Han reads: the 16 bytes of the 32 hex digits up to the
// first zero byte, converted from the code page.
std::string TextFromBlockHex(std::string_view hex);

} // namespace gb::rovex
