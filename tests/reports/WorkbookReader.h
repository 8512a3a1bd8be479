#pragma once
#include <QString>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Reads a written .xlsx back: cell values, merges, row heights and print
// titles through the import's orcus adapter (records/import/OrcusBook.h),
// and what orcus's import filter does not pass on (cell formats with the
// quote prefix, borders, fonts, page setup, columns) from the package's XML
// through orcus's zip reader and DOM.
namespace workbook {

// Blank: a cell with a format and no value.
enum class Kind { String, Number, Bool, DateTime, Blank };

struct Cell
{
    Kind kind = Kind::String;
    std::string text; // strings only
    std::optional<size_t> xf;
};

struct Merge
{
    int firstRow, firstCol, lastRow, lastCol;
    bool operator==(const Merge &o) const
    {
        return firstRow == o.firstRow && firstCol == o.firstCol && lastRow == o.lastRow &&
                lastCol == o.lastCol;
    }
};

struct Font
{
    double size = 0;
    bool bold = false;
};

struct Border
{
    std::string left, right, top, bottom; // style names, empty for none
};

struct CellFormat
{
    int numFmtId = 0;
    size_t fontId = 0;
    size_t borderId = 0;
    bool quotePrefix = false;
    std::string horizontal; // empty = general
    std::string vertical; // empty = bottom
};

struct ColumnRange
{
    int first, last; // zero-based
    std::optional<size_t> xf;
};

struct Sheet
{
    std::string name;
    std::map<std::pair<int, int>, Cell> cells; // (row, col), zero-based
    std::vector<Merge> merges;
    std::map<int, double> rowHeights; // points
    std::map<int, size_t> rowFormats; // rows with a format of their own
    std::vector<ColumnRange> columns;
    std::string orientation; // page setup
    std::string printTitles; // the sheet's _xlnm.Print_Titles
};

struct Workbook
{
    std::vector<Sheet> sheets;
    std::vector<CellFormat> formats; // cellXfs
    std::vector<Font> fonts;
    std::vector<Border> borders;

    const Cell *cell(size_t sheet, int row, int col) const;
    // The format of a cell, or of its row, or of its column, as a reader
    // would apply them; nullptr for the workbook's default.
    const CellFormat *formatAt(size_t sheet, int row, int col) const;
    const Border &borderAt(size_t sheet, int row, int col) const;
    const Font &fontAt(size_t sheet, int row, int col) const;
};

// Throws std::exception when the file is not a readable workbook.
Workbook read(const QString &path);

// The texts of xl/sharedStrings.xml, read from the XML itself (orcus's
// import filter garbles strings of many thousand characters); entities are
// left as they are.
std::vector<std::string> sharedStrings(const QString &path);

bool hasAllBorders(const Border &b, const std::string &style = "thin");
bool hasNoBorder(const Border &b);

} // namespace workbook
