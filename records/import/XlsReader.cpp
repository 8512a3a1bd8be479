/*
 * Reads legacy .xls workbooks into Sheet values with freexl. readXls hands readXlsHere to
 * readInChild. readXlsHere opens the file and sorts an open failure into an Encrypted, NotFound or
 * Damaged ReadError. It then walks every worksheet row by row, keeping cells of the first
 * Sheet::kStoredColumns columns and only noting non-empty cells further right. readXlsBytes puts
 * in-memory bytes into a temporary file and reads that by path, and isCompoundFile tests a file's
 * leading bytes.
 */
#include "records/import/XlsReader.h"

#include "records/import/ReaderSandbox.h"

#include <freexl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace sheetread {

namespace {

using Kind = Cell::Kind;

// The eight bytes that isCompoundFile compares against the start of a file.
const unsigned char kCfbMagic[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

// Closes the freexl handle on every exit from readXlsHere, each throw included; a null handle is
// left alone.
class XlsHandle
{
public:
    ~XlsHandle()
    {
        if (handle)
            freexl_close(handle);
    }
    const void *handle = nullptr;
};

// A workbook saved with a password to open is a compound file holding an
// "EncryptionInfo" stream (.xlsx) or a BIFF stream with a FILEPASS record.
bool hasEncryptionStream(std::string_view bytes)
{
    // The stream name with a zero byte after each character, the two-byte form in which it would
    // appear among the file's bytes; the static is built once, on the first call.
    static const std::string name = [] {
        std::string s;
        for (char ch : std::string_view("EncryptionInfo")) {
            s += ch;
            s += '\0';
        }
        return s;
    }();
    // An occurrence anywhere in the raw bytes counts, wherever it lies in the file.
    return bytes.find(name) != std::string_view::npos;
}

std::string xlsError(int code)
{
    return "freexl error " + std::to_string(code);
}

// The kind of cell freexl's TYPE gives as text (dates and times as ISO text),
// or Empty.
Kind textKind(unsigned char type)
{
    switch (type) {
    case FREEXL_CELL_TEXT:
    case FREEXL_CELL_SST_TEXT:
        return Kind::Text;
    case FREEXL_CELL_DATE:
        return Kind::Date;
    case FREEXL_CELL_DATETIME:
        return Kind::DateTime;
    case FREEXL_CELL_TIME:
        return Kind::Time;
    default:
        return Kind::Empty;
    }
}

// Integers and doubles both become Number. The text kinds copy freexl's text, a null text pointer
// giving an empty string, and every other type stays an Empty cell.
Cell xlsCell(const FreeXL_CellValue &v)
{
    Cell c;
    if (v.type == FREEXL_CELL_INT) {
        c.kind = Kind::Number;
        c.number = v.value.int_value;
    } else if (v.type == FREEXL_CELL_DOUBLE) {
        c.kind = Kind::Number;
        c.number = v.value.double_value;
    } else {
        c.kind = textKind(v.type);
        if (c.kind != Kind::Empty)
            c.text = v.value.text_value ? v.value.text_value : "";
    }
    return c;
}

std::vector<Sheet> readXlsHere(const std::string &path, std::string_view bytes)
{
    XlsHandle xls;
    // The encryption test comes first, so an open failure on bytes holding the encryption stream
    // name is reported as Encrypted even when freexl returned FREEXL_FILE_NOT_FOUND or another
    // code.
    const int opened = freexl_open(path.c_str(), &xls.handle);
    if (opened != FREEXL_OK) {
        if (hasEncryptionStream(bytes))
            throw ReadError(ReadError::Kind::Encrypted, xlsError(opened));
        if (opened == FREEXL_FILE_NOT_FOUND)
            throw ReadError(ReadError::Kind::NotFound, xlsError(opened));
        throw ReadError(ReadError::Kind::Damaged, xlsError(opened));
    }
    // freexl opens a workbook saved with a password to open, but gives no
    // handle for it.
    if (!xls.handle)
        throw ReadError(ReadError::Kind::Encrypted, "FILEPASS");
    unsigned int info = 0;
    if (freexl_get_info(xls.handle, FREEXL_BIFF_PASSWORD, &info) == FREEXL_OK &&
        info == FREEXL_BIFF_OBFUSCATED)
        throw ReadError(ReadError::Kind::Encrypted, "FILEPASS");
    unsigned int count = 0;
    if (freexl_get_info(xls.handle, FREEXL_BIFF_SHEET_COUNT, &count) != FREEXL_OK)
        throw ReadError(ReadError::Kind::Damaged, "no sheet count");
    std::vector<Sheet> sheets;
    // Each sheet is made the active worksheet before its dimensions and cells are asked for, since
    // freexl answers those for the active one.
    for (unsigned short i = 0; i < count; ++i) {
        Sheet sheet;
        const char *name = nullptr;
        int rc = freexl_get_worksheet_name(xls.handle, i, &name);
        if (rc != FREEXL_OK)
            throw ReadError(ReadError::Kind::Damaged, xlsError(rc));
        sheet.name = name ? name : "";
        rc = freexl_select_active_worksheet(xls.handle, i);
        if (rc != FREEXL_OK)
            throw ReadError(ReadError::Kind::Damaged, xlsError(rc));
        unsigned int rows = 0;
        unsigned short columns = 0;
        rc = freexl_worksheet_dimensions(xls.handle, &rows, &columns);
        if (rc != FREEXL_OK)
            throw ReadError(ReadError::Kind::Damaged, xlsError(rc));
        for (unsigned int r = 0; r < rows; ++r) {
            // Past the stored columns only the header row is looked at.
            const size_t width =
                    r == 0 ? columns : std::min<size_t>(columns, Sheet::kStoredColumns);
            for (size_t col = 0; col < width; ++col) {
                FreeXL_CellValue v;
                rc = freexl_get_cell_value(xls.handle, r, (unsigned short)col, &v);
                if (rc != FREEXL_OK)
                    throw ReadError(ReadError::Kind::Damaged, xlsError(rc));
                // NULL cells are skipped, so the Sheet keeps its default cell there.
                if (v.type == FREEXL_CELL_NULL)
                    continue;
                Cell cell = xlsCell(v);
                // A cell past the stored columns is not kept. Only its row and column go to
                // noteBeyond, and only when the cell has content.
                if (col < Sheet::kStoredColumns)
                    sheet.cellAt(r, col) = std::move(cell);
                else if (!cell.empty())
                    sheet.noteBeyond(r, col);
            }
        }
        sheets.push_back(std::move(sheet));
    }
    return sheets;
}

} // namespace

bool isCompoundFile(std::string_view bytes)
{
    return bytes.size() >= sizeof kCfbMagic && std::memcmp(bytes.data(), kCfbMagic, 8) == 0;
}

std::vector<Sheet> readXls(const std::string &path, std::string_view bytes)
{
    // PATH and BYTES are captured by reference, so both must outlive the readInChild call.
    return readInChild("the .xls reader", [&] { return readXlsHere(path, bytes); });
}

// freexl reads files only: bytes from memory go through a temporary file.
std::vector<Sheet> readXlsBytes(std::string_view bytes)
{
    // TMPDIR is used when it is set and non-empty, else /tmp. mkstemp replaces the XXXXXX with a
    // unique suffix and creates the file.
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/gatebook-xls-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0)
        throw ReadError(ReadError::Kind::NotFound, std::strerror(errno));
    // Remove closes the descriptor and unlinks the file on every exit, after readXls has returned
    // or thrown, so no temporary file stays behind.
    struct Remove
    {
        const char *path;
        int fd;
        ~Remove()
        {
            ::close(fd);
            ::unlink(path);
        }
    } remove{name.data(), fd};
    size_t written = 0;
    // write may store fewer bytes than asked, so the loop resumes from WRITTEN until all are out;
    // a zero or negative result ends the read with a ReadError.
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n <= 0)
            throw ReadError(ReadError::Kind::NotFound, std::strerror(errno));
        written += size_t(n);
    }
    // The same BYTES go along so that an open failure can still be tested for the encryption
    // stream.
    return readXls(name.data(), bytes);
}

} // namespace sheetread
