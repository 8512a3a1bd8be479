// File bytes in, worksheets or a clean ReadError out: any other exception,
// a crash, a leak or undefined behaviour is a finding.
#include "records/import/SheetReader.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    try {
        const sheetread::Workbook wb =
                sheetread::readBytes(std::string_view(reinterpret_cast<const char *>(data), size));
        size_t seen = 0;
        for (const sheetread::Sheet &sheet : wb.sheets) {
            const size_t last = sheet.lastRowInColumn(0, 65535);
            const size_t width = sheet.lastColumnInRow(0, SIZE_MAX);
            for (size_t r = 0; r < last; ++r)
                for (size_t c = 0; c < width && c < 8; ++c)
                    seen += sheet.at(r, c).display().size();
        }
        return seen == SIZE_MAX ? 1 : 0;
    } catch (const sheetread::ReadError &) {
        return 0;
    }
}
