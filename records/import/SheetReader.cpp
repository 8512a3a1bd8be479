/*
 * Tells the format from the bytes and turns the reader's output into Sheets. A compound file is
 * .xls; a zip package is size-checked and then probed by orcus in a child; any other non-empty
 * bytes without NUL are .csv. .xlsx and .ods are read by orcus through readInChild, while .csv
 * text is first made UTF-8 with plain line ends. An orcus number cell whose cell format shows a
 * date or time becomes a date cell. Failures leave readBytes only as ReadError.
 */
#include "records/import/SheetReader.h"

#include "records/import/CellDates.h"
#include "records/import/OrcusBook.h"
#include "records/import/PackageMending.h"
#include "records/import/ReaderSandbox.h"
#include "records/import/XlsReader.h"

#include <orcus/format_detection.hpp>
#include <orcus/zip_archive.hpp>
#include <orcus/zip_archive_stream.hpp>

#include <iconv.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>

namespace sheetread {

namespace {

using Kind = Cell::Kind;

// What the cell format XF of BOOK shows: a date, a time, both or neither.
DateStyle styleOfXf(const OrcusBook &book, size_t xf)
{
    // An xf index past the table shows no date. A number format id with a code of its own is
    // judged by that code, and any other id as a built-in format.
    if (xf >= book.cellFormatNumbers.size())
        return DateStyle::None;
    const size_t id = book.cellFormatNumbers[xf];
    auto it = book.numberFormatCodes.find(id);
    return it != book.numberFormatCodes.end() ? styleOfCode(it->second) : styleOfBuiltin(id);
}

// The sheets orcus reads, a number shown as a date or time taken as one.
std::vector<Sheet> sheetsOf(OrcusFilter filter, std::string_view bytes)
{
    OrcusBook book = readWithOrcus(filter, bytes);
    std::vector<Sheet> sheets;
    for (OrcusSheet &s : book.sheets) {
        for (const OrcusSheet::Format &f : s.formats) {
            // Each format entry names a cell already present in rows. Only Number cells are
            // converted, so a date format on a text cell leaves the text as it is.
            Cell &c = s.sheet.rows[f.row][f.col];
            if (c.kind == Kind::Number)
                c = serialCell(c.number, styleOfXf(book, f.xf), book.originDays);
        }
        sheets.push_back(std::move(s.sheet));
    }
    return sheets;
}

std::vector<Sheet> readXlsx(std::string_view bytes)
{
    // The mended copy is read when mendedPackage returns one; otherwise the original bytes are
    // read.
    if (const std::optional<std::string> fixed = mendedPackage(bytes))
        return sheetsOf(OrcusFilter::Xlsx, *fixed);
    return sheetsOf(OrcusFilter::Xlsx, bytes);
}

// .csv text

bool validUtf8(std::string_view s)
{
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        size_t len = 0;
        unsigned int min = 0, cp = 0;
        // The lead byte gives the sequence length and its payload bits; a continuation byte (80 to
        // BF) or F8 to FF in lead position fails.
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            len = 2;
            min = 0x80;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            min = 0x800;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            min = 0x10000;
            cp = c & 0x07;
        } else {
            return false;
        }
        // A sequence that runs past the end of the text fails.
        if (i + len > s.size())
            return false;
        for (size_t k = 1; k < len; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Overlong forms, values above U+10FFFF and surrogates fail: C0 80 decodes to 0, below the
        // minimum 0x80, and ED A0 80 decodes to the surrogate D800.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

std::string fromGbk(std::string_view bytes)
{
    iconv_t cd = iconv_open("UTF-8", "GB18030");
    if (cd == iconv_t(-1))
        throw ReadError(ReadError::Kind::NotSpreadsheet, "no GB18030 converter");
    // At most double the input is needed: a GB18030 character of one byte becomes one UTF-8 byte,
    // one of two bytes becomes three, and one of four becomes at most four.
    std::string out(bytes.size() * 2 + 16, '\0');
    char *in = const_cast<char *>(bytes.data());
    size_t inLeft = bytes.size();
    char *dst = out.data();
    size_t outLeft = out.size();
    const size_t rc = iconv(cd, &in, &inLeft, &dst, &outLeft);
    iconv_close(cd);
    // Any stop, including one for a full buffer, or input left unconverted makes the text
    // unreadable as either encoding.
    if (rc == size_t(-1) || inLeft != 0)
        throw ReadError(ReadError::Kind::NotSpreadsheet, "neither UTF-8 nor GBK text");
    out.resize(out.size() - outLeft);
    return out;
}

} // namespace

std::string Cell::display() const
{
    switch (kind) {
    case Kind::Empty:
        return {};
    case Kind::Bool:
        return number != 0 ? "TRUE" : "FALSE";
    case Kind::Number: {
        // Whole numbers below 1e15 in size print as integers, so 2006001.0 gives "2006001". Others
        // take to_chars' shortest form: 2.5 gives "2.5" and 1e20 gives "1e+20".
        if (std::isfinite(number) && number == std::floor(number) && std::fabs(number) < 1e15)
            return std::to_string((long long)number);
        char buf[64];
        const auto res = std::to_chars(buf, buf + sizeof buf, number);
        return std::string(buf, res.ptr);
    }
    default:
        return text;
    }
}

const Cell &Sheet::at(size_t row, size_t col) const
{
    // A static empty cell lets a read out of range return a reference without growing the sheet.
    static const Cell empty;
    if (row >= rows.size() || col >= rows[row].size())
        return empty;
    return rows[row][col];
}

size_t Sheet::lastRowInColumn(size_t col, size_t limit) const
{
    // Counts down one-based: with five rows and the last non-empty cell of the column at index 3,
    // the result is 4.
    for (size_t r = std::min(limit, rows.size()); r > 0; --r)
        if (!at(r - 1, col).empty())
            return r;
    return 0;
}

size_t Sheet::lastColumnInRow(size_t row, size_t limit) const
{
    const auto wide = beyond.find(row);
    // A beyond entry is already one-based and wins when it is within LIMIT. One past LIMIT, such
    // as 300 against a .xls search limited to 256, falls back to the stored cells.
    if (wide != beyond.end() && wide->second <= limit)
        return wide->second;
    if (row >= rows.size())
        return 0;
    for (size_t c = std::min(limit, rows[row].size()); c > 0; --c)
        if (!rows[row][c - 1].empty())
            return c;
    return 0;
}

// Runs CHECK in a child process; its small result comes back as the exit

Cell &Sheet::cellAt(size_t row, size_t col)
{
    // Grows the row list and then the row so that both indices exist; decodeSheets bounds them
    // before calling.
    if (rows.size() <= row)
        rows.resize(row + 1);
    auto &r = rows[row];
    if (r.size() <= col)
        r.resize(col + 1);
    return r[col];
}

void Sheet::noteBeyond(size_t row, size_t col)
{
    // A new entry starts at 0 and only the largest one-based column is kept: columns 69 then 66
    // leave 70.
    size_t &last = beyond[row];
    last = std::max(last, col + 1);
}

Format detect(std::string_view bytes)
{
    if (isCompoundFile(bytes))
        return Format::Xls;
    if (bytes.size() >= 4 && bytes.substr(0, 4) == std::string_view("PK\x03\x04", 4)) {
        // orcus unpacks what the directory declares and parses XML that may
        // make it assert: sizes are checked first, and orcus looks in a child.
        checkPackageSizes(bytes);
        // The child's exit codes. A crashed child's -1 matches none of them and ends as the
        // broken-package error.
        enum : int { Unknown = 10, Xlsx, Ods, Broken };
        const int found = inChild([&] {
            try {
                const orcus::format_t f = orcus::detect(
                        reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size());
                if (f == orcus::format_t::xlsx)
                    return int(Xlsx);
                if (f == orcus::format_t::ods)
                    return int(Ods);
                // For a zip orcus does not take as a workbook, loading its directory tells a sound
                // package (Unknown) from a broken one (Broken).
                orcus::zip_archive_stream_blob stream(
                        reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
                orcus::zip_archive zip(&stream);
                zip.load();
                return int(Unknown);
            } catch (...) {
                return int(Broken);
            }
        });
        if (found == Xlsx)
            return Format::Xlsx;
        if (found == Ods)
            return Format::Ods;
        if (found == Unknown)
            throw ReadError(ReadError::Kind::NotSpreadsheet, "a zip package but no workbook");
        throw ReadError(ReadError::Kind::Damaged, "broken zip package");
    }
    // Reached only for bytes that are not a compound file or a zip. Empty input and input
    // containing NUL are refused; anything else is read as .csv.
    if (bytes.empty())
        throw ReadError(ReadError::Kind::NotSpreadsheet, "empty file");
    if (bytes.find('\0') != std::string_view::npos)
        throw ReadError(ReadError::Kind::NotSpreadsheet, "binary file");
    return Format::Csv;
}

std::string csvTextAsUtf8(std::string_view bytes)
{
    // The byte-order mark is stripped before the UTF-8 test, so it never reaches the first cell.
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF")
        bytes.remove_prefix(3);
    std::string text = validUtf8(bytes) ? std::string(bytes) : fromGbk(bytes);
    // Windows line ends: orcus would keep the "\r" in the last cell.
    std::string out;
    out.reserve(text.size());
    // A lone CR also becomes LF: "a\r\nb\rc" gives "a\nb\nc".
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

Workbook readBytes(std::string_view bytes, const std::string &csvSheetName)
{
    Workbook wb;
    wb.format = detect(bytes);
    try {
        switch (wb.format) {
        case Format::Xls:
            wb.sheets = readXlsBytes(bytes);
            break;
        case Format::Xlsx:
            wb.sheets = readInChild("the .xlsx reader", [&] { return readXlsx(bytes); });
            break;
        case Format::Ods:
            wb.sheets = readInChild("the .ods reader",
                                    [&] { return sheetsOf(OrcusFilter::Ods, bytes); });
            break;
        case Format::Csv: {
            const std::string text = csvTextAsUtf8(bytes);
            wb.sheets = sheetsOf(OrcusFilter::Csv, text);
            // A .csv always yields exactly one sheet with the caller's name: an empty sheet when
            // orcus gives none, and any further sheets dropped.
            if (wb.sheets.empty())
                wb.sheets.emplace_back();
            wb.sheets.front().name = csvSheetName;
            wb.sheets.resize(1);
            break;
        }
        }
    } catch (const ReadError &) {
        throw;
    } catch (const std::exception &e) {
        throw ReadError(ReadError::Kind::Damaged, e.what());
    } catch (...) {
        throw ReadError(ReadError::Kind::Damaged, "unreadable");
    }
    return wb;
}

Workbook readFile(const std::string &path)
{
    struct stat st;
    // A directory or another non-regular path counts as NotFound, as does one that cannot be read.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        throw ReadError(ReadError::Kind::NotFound, path);
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw ReadError(ReadError::Kind::NotFound, path);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        throw ReadError(ReadError::Kind::NotFound, path);
    // The base name without its last extension names a .csv sheet: "/data/class1.csv" gives
    // "class1", while a name such as ".csv" is kept whole because its dot is at 0.
    std::string name = path.substr(path.find_last_of('/') + 1);
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0)
        name.resize(dot);
    // .xls goes to readXls with both the path and the bytes; every other format goes through
    // readBytes, which runs detect again.
    if (detect(bytes) == Format::Xls) {
        Workbook wb;
        wb.format = Format::Xls;
        wb.sheets = readXls(path, bytes);
        return wb;
    }
    return readBytes(bytes, name);
}

} // namespace sheetread
