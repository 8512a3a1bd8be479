/*
 * Rewrites an xlsx zip package so that orcus reads all of it. Relationship targets given as
 * absolute paths are made relative, and inline-string cells become shared strings. mendedPackage
 * reads every entry and applies both rewrites. Only if something changed does it write all entries
 * back as an uncompressed zip; otherwise it returns nullopt. checkPackageSizes works on the raw
 * bytes alone: it walks the zip central directory and rejects any entry whose declared size
 * exceeds 256 MiB.
 */
#include "records/import/PackageMending.h"

#include "records/import/SheetReader.h"

#include <orcus/zip_archive.hpp>
#include <orcus/zip_archive_stream.hpp>

#include <zlib.h>

#include <cstdint>
#include <vector>

namespace sheetread {

namespace {

// A relationship target "/xl/worksheets/sheet1.xml" (absolute, as openpyxl
// writes it) made relative to the folder BASE ("xl/") of its source part;
// orcus resolves only relative targets and would skip such a sheet silently.
std::string relativeTarget(const std::string &base, std::string_view absolute)
{
    // Empty segments are dropped, so leading, trailing or doubled slashes add no parts.
    auto split = [](std::string_view path) {
        std::vector<std::string> parts;
        size_t start = 0;
        while (start <= path.size()) {
            const size_t slash = path.find('/', start);
            const size_t end = slash == std::string_view::npos ? path.size() : slash;
            if (end > start)
                parts.emplace_back(path.substr(start, end - start));
            if (slash == std::string_view::npos)
                break;
            start = slash + 1;
        }
        return parts;
    };
    const std::vector<std::string> from = split(base);
    const std::vector<std::string> to = split(absolute);
    size_t common = 0;
    // common + 1 < to.size() keeps at least the file name in the result. For example, base "xl/"
    // and target "/xl/worksheets/sheet1.xml" give from [xl] and to [xl, worksheets, sheet1.xml].
    // common is then 1, no "../" is added, and the result is "worksheets/sheet1.xml".
    while (common < from.size() && common + 1 < to.size() && from[common] == to[common])
        ++common;
    std::string out;
    for (size_t i = common; i < from.size(); ++i)
        out += "../";
    for (size_t i = common; i < to.size(); ++i) {
        if (i > common)
            out += '/';
        out += to[i];
    }
    return out;
}

std::string relativeTargets(const std::string &relsName, std::string text)
{
    // "xl/_rels/workbook.xml.rels" describes parts of "xl/".
    const size_t rels = relsName.rfind("_rels/");
    // A rels file at the package root, such as "_rels/.rels", gives an empty base, so the target
    // just loses its leading slash.
    const std::string base = rels == std::string::npos ? std::string() : relsName.substr(0, rels);
    const std::string key = "Target=\"/";
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
        // begin points at the slash after the quote, so the absolute path passed on keeps its
        // leading '/'.
        const size_t begin = at + key.size() - 1;
        const size_t end = text.find('"', begin);
        if (end == std::string::npos)
            break;
        const std::string target =
                relativeTarget(base, std::string_view(text).substr(begin, end - begin));
        text.replace(begin, end - begin, target);
    }
    return text;
}

void put16(std::string &out, unsigned v)
{
    // Zip fields are little-endian, so the low byte comes first.
    out += char(v & 0xFF);
    out += char((v >> 8) & 0xFF);
}

void put32(std::string &out, unsigned long v)
{
    put16(out, unsigned(v & 0xFFFF));
    put16(out, unsigned((v >> 16) & 0xFFFF));
}

// Cells with inline strings (t="inlineStr", as openpyxl writes them), which
// orcus skips, become shared strings appended to SST (the table's text,
// created when the package has none). Returns the changed sheet.
std::string sharedInlineStrings(std::string sheet, std::string &sst, size_t &count)
{
    const std::string key = "t=\"inlineStr\"";
    // After a rewrite, the key no longer matches at AT, so the search can resume there. Each
    // cell's <is> content becomes an <si> item with the same inner XML. The cell then gets
    // <v>index</v> and t="s". For example, with count 5, the first inline string becomes shared
    // string 5. On markup that does not fit this shape, the loop stops and the rest is left as it
    // was.
    for (size_t at = sheet.find(key); at != std::string::npos; at = sheet.find(key, at)) {
        const size_t open = sheet.find("<is>", at);
        const size_t close = sheet.find("</is>", at);
        const size_t cellEnd = sheet.find("</c>", at);
        if (open == std::string::npos || close == std::string::npos || close < open ||
            cellEnd == std::string::npos || close > cellEnd)
            break;
        sst += "<si>" + sheet.substr(open + 4, close - open - 4) + "</si>";
        sheet.replace(open, close + 5 - open, "<v>" + std::to_string(count++) + "</v>");
        sheet.replace(at, key.size(), "t=\"s\"");
    }
    return sheet;
}

bool endsWith(const std::string &s, std::string_view tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

size_t countOf(const std::string &text, std::string_view what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

struct Entry
{
    std::string name, data;
};

// The entries of the package, absolute relationship targets made relative
// (CHANGED tells whether there were any).
std::vector<Entry> readEntries(std::string_view bytes, bool &changed)
{
    orcus::zip_archive_stream_blob stream(reinterpret_cast<const uint8_t *>(bytes.data()),
                                          bytes.size());
    orcus::zip_archive zip(&stream);
    zip.load();
    std::vector<Entry> entries;
    for (size_t i = 0; i < zip.get_file_entry_count(); ++i) {
        Entry e{std::string(zip.get_file_entry_name(i)), {}};
        std::vector<unsigned char> buf;
        // An entry that cannot be read makes the whole package Damaged.
        if (!zip.read_file_entry(e.name, buf))
            throw ReadError(ReadError::Kind::Damaged, "unreadable entry " + e.name);
        e.data.assign(buf.begin(), buf.end());
        // Only .rels entries that contain an absolute target are rewritten, and only then is
        // CHANGED set.
        if (endsWith(e.name, ".rels") && e.data.find("Target=\"/") != std::string::npos) {
            e.data = relativeTargets(e.name, std::move(e.data));
            changed = true;
        }
        entries.push_back(std::move(e));
    }
    return entries;
}

// The inline strings of every sheet become shared strings, in a table made
// when the package has none. Returns whether there were any.
bool shareInlineStrings(std::vector<Entry> &entries)
{
    const std::string sstName = "xl/sharedStrings.xml";
    Entry *sstEntry = nullptr;
    for (Entry &e : entries)
        if (e.name == sstName)
            sstEntry = &e;
    std::string added;
    // Existing items, written with or without attributes, are counted, so new items are numbered
    // after them.
    size_t count = sstEntry ? countOf(sstEntry->data, "<si>") + countOf(sstEntry->data, "<si ") : 0;
    for (Entry &e : entries)
        if (e.name.rfind("xl/worksheets/", 0) == 0 && endsWith(e.name, ".xml") &&
            e.data.find("t=\"inlineStr\"") != std::string::npos)
            e.data = sharedInlineStrings(std::move(e.data), added, count);
    if (added.empty())
        return false;
    if (sstEntry) {
        const size_t end = sstEntry->data.rfind("</sst>");
        if (end == std::string::npos)
            throw ReadError(ReadError::Kind::Damaged, "broken shared strings");
        // New items go just before the closing tag, after the existing ones, which matches the ids
        // given out above.
        sstEntry->data.insert(end, added);
        return true;
    }
    entries.push_back({sstName,
                       "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/"
                       "2006/main\">" +
                               added + "</sst>"});
    // A new table also needs a workbook relationship and a content type override; without them,
    // the part would not be found as shared strings.
    for (Entry &e : entries) {
        const auto insertBefore = [&](std::string_view tag, const std::string &text) {
            const size_t end = e.data.rfind(tag);
            if (end != std::string::npos)
                e.data.insert(end, text);
        };
        if (e.name == "xl/_rels/workbook.xml.rels")
            insertBefore("</Relationships>",
                         "<Relationship Id=\"rIdGatebookSst\" Type=\"http://"
                         "schemas.openxmlformats.org/officeDocument/2006/relationships/"
                         "sharedStrings\" Target=\"sharedStrings.xml\"/>");
        else if (e.name == "[Content_Types].xml")
            insertBefore("</Types>",
                         "<Override PartName=\"/xl/sharedStrings.xml\" "
                         "ContentType=\"application/vnd.openxmlformats-officedocument."
                         "spreadsheetml.sharedStrings+xml\"/>");
    }
    return true;
}

// The entries as a zip package again, stored uncompressed.
std::string storedPackage(const std::vector<Entry> &entries)
{
    std::string out, directory;
    for (const Entry &e : entries) {
        // With the stored method, the CRC covers the raw data, and the compressed and uncompressed
        // sizes are equal.
        const auto crc =
                crc32(0L, reinterpret_cast<const Bytef *>(e.data.data()), uInt(e.data.size()));
        // The offset of this local header is needed by its central directory record.
        const size_t offset = out.size();
        put32(out, 0x04034b50); // local file header
        put16(out, 20);
        put16(out, 0x0800); // UTF-8 names
        put16(out, 0); // stored
        put32(out, 0); // time, date
        put32(out, crc);
        put32(out, e.data.size());
        put32(out, e.data.size());
        put16(out, unsigned(e.name.size()));
        put16(out, 0);
        out += e.name;
        out += e.data;
        put32(directory, 0x02014b50); // central directory header
        put16(directory, 20);
        put16(directory, 20);
        put16(directory, 0x0800);
        put16(directory, 0);
        put32(directory, 0);
        put32(directory, crc);
        put32(directory, e.data.size());
        put32(directory, e.data.size());
        put16(directory, unsigned(e.name.size()));
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put32(directory, 0);
        put32(directory, offset);
        directory += e.name;
    }
    // The central directory follows all local entries, and the end record points back at it.
    const size_t directoryAt = out.size();
    out += directory;
    put32(out, 0x06054b50); // end of central directory
    // Both disk numbers are 0, since the package is a single archive.
    put16(out, 0);
    put16(out, 0);
    put16(out, unsigned(entries.size()));
    put16(out, unsigned(entries.size()));
    put32(out, directory.size());
    put32(out, directoryAt);
    put16(out, 0);
    return out;
}

} // namespace

std::optional<std::string> mendedPackage(std::string_view bytes)
{
    bool changed = false;
    std::vector<Entry> entries = readEntries(bytes, changed);
    if (shareInlineStrings(entries))
        changed = true;
    if (!changed)
        return std::nullopt;
    return storedPackage(entries);
}

void checkPackageSizes(std::string_view bytes)
{
    // 256u << 20 is 256 MiB.
    constexpr uint64_t kMaxEntry = 256u << 20;
    const auto u16 = [&](size_t at) -> uint32_t {
        return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8;
    };
    const auto u32 = [&](size_t at) -> uint32_t { return u16(at) | u16(at + 2) << 16; };
    if (bytes.size() < 22)
        throw ReadError(ReadError::Kind::Damaged, "short zip package");
    size_t end = std::string_view::npos;
    // The end record is 22 bytes and may be followed by a comment of up to 65535 bytes, so only
    // that window is scanned.
    const size_t lowest = bytes.size() > 22 + 65535 ? bytes.size() - 22 - 65535 : 0;
    // Scanning backwards from the last possible position finds the last end signature first.
    for (size_t at = bytes.size() - 22;; --at) {
        if (u32(at) == 0x06054b50) {
            end = at;
            break;
        }
        if (at == lowest)
            break;
    }
    if (end == std::string_view::npos)
        throw ReadError(ReadError::Kind::Damaged, "no zip directory");
    // The end record holds the entry count at offset 10 and the directory's offset at 16.
    const size_t count = u16(end + 10);
    size_t at = u32(end + 16);
    for (size_t i = 0; i < count; ++i) {
        // Each record must fit its 46 fixed bytes and carry the directory signature before any of
        // its fields are read.
        if (at > bytes.size() || bytes.size() - at < 46 || u32(at) != 0x02014b50)
            throw ReadError(ReadError::Kind::Damaged, "broken zip directory");
        // Offsets 20 and 24 hold the declared compressed and uncompressed sizes.
        if (u32(at + 20) > kMaxEntry || u32(at + 24) > kMaxEntry)
            throw ReadError(ReadError::Kind::Damaged, "zip entry too large");
        // The next record follows the fixed part plus the name, extra field and comment lengths.
        at += 46 + size_t(u16(at + 28)) + u16(at + 30) + u16(at + 32);
    }
}

} // namespace sheetread
