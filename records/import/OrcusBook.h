#pragma once
// What orcus's import filters hand over about a workbook, gathered by one
// adapter: for the student import, and for the tests that read written
// workbooks back. Qt-free, and free of orcus's headers.
#include "records/import/SheetReader.h"

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace sheetread {

enum class OrcusFilter { Xlsx, Ods, Csv };

struct OrcusOptions
{
    // Cells past this column are only noted in Sheet::beyond.
    size_t storedColumns = Sheet::kStoredColumns;
    // Also what lays the sheets out: row heights, merged ranges, formats
    // given to ranges of cells, named expressions. For trusted files only
    // (a format range is spread over its cells).
    bool layout = false;
};

struct OrcusSheet
{
    struct Format
    {
        size_t row, col, xf; // zero-based; xf indexes the cell formats
    };
    struct Range
    {
        size_t firstRow, firstCol, lastRow, lastCol;
    };

    // Values as a person sees them, shared strings resolved; a number stays
    // a number whatever its format shows.
    Sheet sheet;
    std::vector<Format> formats; // cells with a cell format, in the order given

    // With OrcusOptions::layout:
    std::map<size_t, double> rowHeights; // points
    std::vector<Range> merges;
    std::map<std::string, std::string> names; // named expressions local to the sheet
};

struct OrcusBook
{
    std::vector<OrcusSheet> sheets;
    // The number format id of each cell format, and the codes of the
    // workbook's own number formats (the built-in ones have none).
    std::vector<size_t> cellFormatNumbers;
    std::map<size_t, std::string> numberFormatCodes;
    // Day 0 of the workbook's date system, in days since 1970-01-01.
    long long originDays = 0;
    std::map<std::string, std::string> names; // with OrcusOptions::layout
};

// Throws what orcus throws on a damaged file.
OrcusBook readWithOrcus(OrcusFilter filter, std::string_view bytes,
                        const OrcusOptions &options = {});

} // namespace sheetread
