#pragma once
// Zip packages (.xlsx, .ods) before orcus sees them: sizes checked, and the
// parts orcus would skip mended.
#include <optional>
#include <string>
#include <string_view>

namespace sheetread {

// A zip package whose central directory declares an entry larger than any
// workbook holds (a crafted or broken file) is refused before a reader
// allocates that much. Throws ReadError (Damaged).
void checkPackageSizes(std::string_view bytes);

// The package again, mended for orcus (entries stored uncompressed), or
// nothing when it needs no change: absolute relationship targets made
// relative, inline strings made shared. Throws ReadError or what orcus's zip
// reader throws.
std::optional<std::string> mendedPackage(std::string_view bytes);

} // namespace sheetread
