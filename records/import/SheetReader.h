#pragma once
// Reads the worksheets of a spreadsheet file into memory: legacy .xls
// (BIFF) through freexl; .xlsx, .ods and .csv through orcus. The format is
// told by the file's bytes, not by its name. Qt-free, so that the fuzz
// target builds it on its own.
#include <cstddef>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace sheetread {

enum class Format { Xls, Xlsx, Ods, Csv };

// A cell as a person sees it. Number keeps the value; Date, DateTime and
// Time carry ISO text ("2021-09-01", "2021-09-01 08:30:00", "08:30:00");
// Text is UTF-8.
struct Cell
{
    enum class Kind : unsigned char { Empty, Number, Bool, Date, DateTime, Time, Text };
    Kind kind = Kind::Empty;
    double number = 0; // Number; 1 or 0 for Bool
    std::string text; // Date, DateTime, Time, Text

    bool empty() const { return kind == Kind::Empty || (kind == Kind::Text && text.empty()); }
    // What a person sees: digits for a whole number ("2006001"), the
    // shortest form otherwise; "TRUE"/"FALSE"; the ISO text; the text.
    std::string display() const;
};

struct Sheet
{
    // Cells past this column are not kept (the layout reads A to G): a
    // crafted file cannot fill the memory with them.
    static constexpr size_t kStoredColumns = 64;
    // Rows and columns past these are not read from a .xlsx, .ods or .csv
    // file: far more than any class, and a crafted file cannot fill the
    // memory with them.
    static constexpr size_t kMaxRows = 1048576;
    static constexpr size_t kMaxColumns = 16384;

    std::string name;
    std::vector<std::vector<Cell>> rows; // zero-based; rows may be short
    // Row -> one-based column of its last non-empty cell past the stored ones.
    std::map<size_t, size_t> beyond;

    const Cell &at(size_t row, size_t col) const;
    // One-based row of the last non-empty cell of column COL at or above
    // row LIMIT (one-based); 0 when there is none.
    size_t lastRowInColumn(size_t col, size_t limit) const;
    // One-based column of the last non-empty cell of row ROW at or left of
    // column LIMIT (one-based); 0 when there is none.
    size_t lastColumnInRow(size_t row, size_t limit) const;

    // While reading: the cell at ROW, COL (zero-based), made when missing.
    Cell &cellAt(size_t row, size_t col);
    // While reading: a value in COL (zero-based) past the stored columns.
    void noteBeyond(size_t row, size_t col);
};

struct Workbook
{
    Format format = Format::Xlsx;
    std::vector<Sheet> sheets;
};

class ReadError : public std::runtime_error
{
public:
    enum class Kind {
        NotFound, // no such file, or it cannot be opened
        NotSpreadsheet, // the bytes are no spreadsheet format we read
        Encrypted, // a workbook protected by a password
        Damaged, // a spreadsheet format, but broken
    };
    ReadError(Kind kind, const std::string &detail)
        : std::runtime_error(detail)
        , m_kind(kind)
    { }
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

// Throws ReadError. PATH is a local file name in the system's encoding.
Workbook readFile(const std::string &path);
// The same from bytes in memory. NAME names the sheet of a .csv file.
Workbook readBytes(std::string_view bytes, const std::string &csvSheetName = "Sheet1");

// What the bytes look like, before any reader runs. Throws ReadError
// (NotSpreadsheet) when they are none of the formats.
Format detect(std::string_view bytes);

// Text of a .csv file as UTF-8: UTF-8 with or without a byte-order mark as
// it is; otherwise GBK (GB18030). Throws ReadError when it is neither.
std::string csvTextAsUtf8(std::string_view bytes);

} // namespace sheetread
