#pragma once
// Legacy .xls workbooks (BIFF in a compound file) through freexl, which runs
// in a child process: it is not safe on every damaged file.
#include "records/import/SheetReader.h"

#include <string>
#include <string_view>
#include <vector>

namespace sheetread {

// The bytes start as a compound file does.
bool isCompoundFile(std::string_view bytes);

// The sheets of the .xls file PATH, whose bytes are BYTES. Throws ReadError.
std::vector<Sheet> readXls(const std::string &path, std::string_view bytes);
// The same from bytes in memory.
std::vector<Sheet> readXlsBytes(std::string_view bytes);

} // namespace sheetread
