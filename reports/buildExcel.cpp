/*
 * Collects sheets and writes them as one .xlsx workbook with libxlsxwriter; each sheet is a title,
 * a note and a table whose first row is the header. WriteExcel records a sheet with the current
 * name, title and note. saveAs and destoryClass both go through save, which builds the workbook in
 * a hidden temporary file in the target folder. save runs QuotePrefix::copyMarked when a quoted
 * format was used, flushes the file and renames it into place. Failures fill m_error and the error
 * log and return an empty path, and cut texts are listed in m_notices.
 */
#include "reports/buildExcel.h"

#include "foundation/AppPaths.h"
#include "foundation/ErrorLog.h"
#include "reports/QuotePrefix.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>
#include <QSet>

#include <xlsxwriter.h>

#include <filesystem>
#include <system_error>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

// Font size and vertical centring cover the first ten columns, A to J,
// however wide the table is.
constexpr lxw_col_t kStyledColumns = 10;
// Title row height in points; header and data rows use kRowHeight.
constexpr double kTitleHeight = 40;
constexpr double kRowHeight = 18;
// Excel's built-in "@" (text) number format.
constexpr uint8_t kTextNumberFormat = 49;
// File names are limited to 255 bytes; the stamp, a copy number and the
// extension need at most 30.
constexpr int kTitleBytes = 225;
// The most characters a cell holds.
constexpr qsizetype kMaxCellChars = 32767;

// Role values 0 to 3 also form the high part of the Formats key.
enum class Role { Title, Note, Header, Data };

// One format per kind of cell, made on first use. The quote-prefixed ones
// are remembered by their position in the workbook's cell format list.
class Formats
{
public:
    explicit Formats(lxw_workbook *workbook)
        : m_workbook(workbook)
    { }

    lxw_format *cell(Role role, bool quoted, bool styledColumn)
    {
        // Example key: Data (3), quoted, styled column gives 3*4+2+1 = 15, so the 16 slots cover
        // every combination and each format is made at most once.
        const int key = int(role) * 4 + (quoted ? 2 : 0) + (styledColumn ? 1 : 0);
        if (lxw_format *known = m_cells[key])
            return known;
        lxw_format *f = workbook_add_format(m_workbook);
        // Size 10 and vertical centring apply only to formats for columns A to J.
        if (styledColumn)
            columnLook(f);
        switch (role) {
        case Role::Title:
            format_set_font_size(f, 14);
            format_set_bold(f);
            format_set_align(f, LXW_ALIGN_CENTER);
            break;
        case Role::Note:
        case Role::Header:
            format_set_align(f, LXW_ALIGN_CENTER);
            break;
        case Role::Data:
            format_set_align(f, LXW_ALIGN_LEFT);
            break;
        }
        format_set_border(f, LXW_BORDER_THIN);
        if (quoted) {
            // The text number format also keeps the quoted formats apart
            // from the plain ones, which the library would otherwise merge.
            format_set_num_format_index(f, kTextNumberFormat);
            // The index recorded here is the one QuotePrefix later marks in xl/styles.xml.
            m_quoted.insert(lxw_format_get_xf_index(f));
        }
        m_cells[key] = f;
        return f;
    }

    // One format, shared by the column range A to J of every sheet.
    lxw_format *columns()
    {
        if (!m_columns) {
            m_columns = workbook_add_format(m_workbook);
            columnLook(m_columns);
        }
        return m_columns;
    }

    lxw_format *row(Role role)
    {
        // Any role other than Header gets the data row format.
        lxw_format *&f = role == Role::Header ? m_headerRow : m_dataRow;
        if (!f) {
            f = workbook_add_format(m_workbook);
            columnLook(f);
            format_set_align(f, role == Role::Header ? LXW_ALIGN_CENTER : LXW_ALIGN_LEFT);
        }
        return f;
    }

    const QSet<int> &quoted() const { return m_quoted; }

private:
    static void columnLook(lxw_format *f)
    {
        format_set_font_size(f, 10);
        format_set_align(f, LXW_ALIGN_VERTICAL_CENTER);
    }

    lxw_workbook *m_workbook;
    // Indexed by the key built in cell.
    lxw_format *m_cells[16] = {};
    lxw_format *m_columns = nullptr;
    lxw_format *m_headerRow = nullptr;
    lxw_format *m_dataRow = nullptr;
    QSet<int> m_quoted;
};

struct CellText
{
    QByteArray text;
    bool quoted;
};

// The value as the cell takes it. A NUL is dropped (it would end the text
// there); a text over the cell limit is cut at the limit, and NOTICES says so.
CellText cellText(QStringView value, lxw_row_t row, lxw_col_t col, QStringList &notices)
{
    // A leading apostrophe marks the text as quoted and is not written: "'007" is written as "007"
    // in a quoted, text-formatted cell.
    const bool quoted = value.startsWith(u'\'');
    if (quoted)
        value = value.mid(1);
    if (!value.contains(QChar(0)) && value.size() <= kMaxCellChars)
        return {value.toUtf8(), quoted};
    QString kept = value.toString();
    kept.remove(QChar(0));
    if (kept.size() > kMaxCellChars) {
        qsizetype keep = kMaxCellChars;
        // Sizes count UTF-16 units. When the cut would split a surrogate pair, the high half goes
        // too, keeping 32766 units.
        if (kept.at(keep - 1).isHighSurrogate())
            --keep;
        kept.truncate(keep);
        char name[LXW_MAX_CELL_NAME_LENGTH];
        lxw_rowcol_to_cell(name, row, col);
        // The notice names the cell as in "B5" and gives the limit and how many characters were
        // kept.
        notices << QStringLiteral("单元格 %1 的内容超过 %2 个字符，只保存了前 %3 个字符。")
                           .arg(QLatin1String(name))
                           .arg(kMaxCellChars)
                           .arg(keep);
    }
    return {kept.toUtf8(), quoted};
}

void put(lxw_worksheet *ws, Formats &formats, lxw_row_t row, lxw_col_t col, const QString &value,
         Role role, QStringList &notices)
{
    const CellText cell = cellText(value, row, col, notices);
    // Whether the text is quoted and whether the column lies within A to J pick the format.
    lxw_format *f = formats.cell(role, cell.quoted, col < kStyledColumns);
    // An empty cell still carries its borders.
    if (cell.text.isEmpty())
        worksheet_write_blank(ws, row, col, f);
    else
        worksheet_write_string(ws, row, col, cell.text.constData(), f);
}

void putAcross(lxw_worksheet *ws, Formats &formats, lxw_row_t row, lxw_col_t lastCol,
               const QString &value, Role role, QStringList &notices)
{
    if (lastCol == 0) { // a single cell cannot be merged
        put(ws, formats, row, 0, value, role, notices);
        return;
    }
    const CellText cell = cellText(value, row, 0, notices);
    // The merged range runs from A to the table's last column. Its format is always the styled
    // one, as the range starts in column A.
    worksheet_merge_range(ws, row, 0, row, lastCol, cell.text.constData(),
                          formats.cell(role, cell.quoted, true));
}

// A step that the library refuses is passed over; the next one still runs.
void layOut(lxw_workbook *wb, Formats &formats, const QString &name, const QString &title,
            const QString &note, const QList<QStringList> &table, QStringList &notices)
{
    lxw_worksheet *ws = nullptr;
    if (!name.isEmpty())
        ws = workbook_add_worksheet(wb, name.toUtf8().constData());
    if (!ws) // a name the format cannot hold, or one already taken: keep the default
        ws = workbook_add_worksheet(wb, nullptr);
    if (!ws)
        return;

    // The header row's length sets the width: shorter data rows get blank bordered cells, and
    // longer ones lose their extra values. An empty table leaves title and note in single cells of
    // column A.
    const lxw_col_t columns = table.isEmpty() ? 0 : lxw_col_t(table.first().size());
    const lxw_col_t lastCol = columns > 0 ? columns - 1 : 0;

    worksheet_set_landscape(ws);
    worksheet_set_column(ws, 0, kStyledColumns - 1, LXW_DEF_COL_WIDTH, formats.columns());

    worksheet_set_row(ws, 0, kTitleHeight, nullptr);
    putAcross(ws, formats, 0, lastCol, title, Role::Title, notices);

    putAcross(ws, formats, 1, lastCol, note, Role::Note, notices);

    if (!table.isEmpty()) {
        worksheet_set_row(ws, 2, kRowHeight, formats.row(Role::Header));
        for (lxw_col_t c = 0; c < columns; ++c)
            put(ws, formats, 2, c, table.first().at(qsizetype(c)), Role::Header, notices);
    }

    // Rows 0 and 1, the title and the note, repeat at the top of each printed page.
    worksheet_repeat_rows(ws, 0, 1);

    for (qsizetype i = 1; i < table.size(); ++i) {
        // Table row i goes to sheet row i+2: the header (table row 0) is in row 2, the first data
        // row in row 3.
        const lxw_row_t row = lxw_row_t(i + 2);
        worksheet_set_row(ws, row, kRowHeight, formats.row(Role::Data));
        const QStringList &values = table.at(i);
        for (lxw_col_t c = 0; c < columns; ++c)
            put(ws, formats, row, c,
                qsizetype(c) < values.size() ? values.at(qsizetype(c)) : QString(), Role::Data,
                notices);
    }
}

// Removes the files it holds unless released: nothing half-written stays.
class TempFiles
{
public:
    ~TempFiles()
    {
        for (const QString &path : std::as_const(m_paths))
            QFile::remove(path);
    }
    void add(const QString &path) { m_paths.append(path); }
    void forget(const QString &path) { m_paths.removeAll(path); }

private:
    QStringList m_paths;
};

// Creates an empty file of a fresh hidden name in FOLDER (so that renaming
// it into place stays within one file system).
QString reserveTempFile(const QString &folder, QString *error)
{
    // Up to 16 random names are tried. NewOnly refuses an existing file, so a clash tries again.
    // Any failure that left no file ends the search at once with ERROR set.
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString path = QDir(folder).filePath(
                QStringLiteral(".~gatebook-%1.xlsx.part")
                        .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0')));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return path;
        *error = file.errorString();
        if (!file.exists())
            break;
    }
    return {};
}

void flushToDisk(const QString &path)
{
#ifdef Q_OS_UNIX
    // Syncing the finished file before the rename means the renamed file has its data on disk;
    // outside Unix this does nothing.
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        ::fsync(file.handle());
#else
    Q_UNUSED(path);
#endif
}

// std::filesystem takes the path in native form: wide characters on Windows, the local file name
// encoding elsewhere.
std::filesystem::path nativePath(const QString &path)
{
#ifdef Q_OS_WIN
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

QString safeForFileName(QString title)
{
    for (QChar &ch : title) {
        // Slashes and control characters become '_', and on Windows the reserved characters too;
        // "一/二" becomes "一_二".
        bool bad = ch == QLatin1Char('/') || ch.unicode() < 0x20;
#ifdef Q_OS_WIN
        bad = bad || ch.unicode() < 0x20 || QStringLiteral("\\:*?\"<>|").contains(ch);
#endif
        if (bad)
            ch = QLatin1Char('_');
    }
    // Characters are dropped from the end until the UTF-8 form is at most 225 bytes. A high
    // surrogate left at the end goes too, so no half pair remains.
    while (title.toUtf8().size() > kTitleBytes) {
        title.chop(1);
        if (!title.isEmpty() && title.back().isHighSurrogate())
            title.chop(1);
    }
    return title;
}

// NAME inside FOLDER, whatever NAME holds: QDir::filePath would take a name
// starting with ":" for a resource path and drop the folder.
QString fileInFolder(const QString &folder, const QString &name)
{
    return folder + QLatin1Char('/') + name;
}

} // namespace

// m_clock gives the time stamped into new file names.
buildExcel::buildExcel()
    : m_clock([] { return QDateTime::currentDateTime(); })
{ }

buildExcel::~buildExcel() = default;

void buildExcel::initClass()
{
    m_sheets.clear();
    m_error.clear();
}

void buildExcel::WriteExcel(const QList<QStringList> &table)
{
    // The sheet takes the name, title and note as they are at this call, so they must be set
    // before each call.
    m_sheets.append(Sheet{m_sheetName, m_title, m_note, table});
}

QString buildExcel::fileNameFor(const QString &title, const QDateTime &when, int copy)
{
    // The name is the title, the 14-digit stamp, "-N" only from copy 2 on, then ".xlsx". Copy 3
    // gives "<title><stamp>-3.xlsx".
    QString name = safeForFileName(title) + when.toString(QStringLiteral("yyyyMMddhhmmss"));
    if (copy > 1)
        name += QLatin1Char('-') + QString::number(copy);
    return name + QStringLiteral(".xlsx");
}

QString buildExcel::destoryClass(bool save)
{
    // Without save, the collected sheets are dropped and an empty path is returned.
    if (!save) {
        m_sheets.clear();
        return {};
    }
    // Saved into the program's excel folder under a new name; the collected sheets are kept.
    return this->save(AppPaths::inProgramFolder(QStringLiteral("excel")), QString(),
                      Target::NewName, QStringLiteral("destoryClass"));
}

QString buildExcel::saveAs(const QString &filePath)
{
    const QFileInfo info(filePath);
    // The folder is made absolute and the file name kept. An existing file of that name is
    // replaced.
    return save(info.absolutePath(), info.fileName(), Target::Replace, QStringLiteral("saveAs"));
}

QString buildExcel::fail(qint32 number, const QString &description, const QString &location)
{
    // Returns an empty path so each caller can end with return fail(...); an empty result is the
    // failure signal.
    m_error = description;
    WriteErrorLog(QDateTime::currentDateTime(), number, description, location);
    return {};
}

QString buildExcel::save(const QString &folder, const QString &fileName, Target target,
                         const QString &location)
{
    m_error.clear();
    m_notices.clear();
    const QFileInfo folderInfo(folder);
    // An absent folder and a path that is not a folder are reported with different messages.
    if (!folderInfo.isDir())
        return fail(QFileDevice::OpenError,
                    (folderInfo.exists() ? QStringLiteral("不是文件夹：")
                                         : QStringLiteral("文件夹不存在：")) +
                            QDir::toNativeSeparators(folder),
                    location);
    const QString absoluteFolder = folderInfo.absoluteFilePath();

    // Every temporary file is registered here and removed on any return, except the one renamed
    // into place.
    TempFiles temps;
    QString reason;
    // A new file beside the target, removed again unless it becomes the target.
    const auto reserve = [&] {
        const QString path = reserveTempFile(absoluteFolder, &reason);
        if (!path.isEmpty())
            temps.add(path);
        return path;
    };
    const auto cannotReserve = [&] {
        return fail(QFileDevice::OpenError,
                    QStringLiteral("无法在 %1 中创建文件：%2")
                            .arg(QDir::toNativeSeparators(absoluteFolder), reason),
                    location);
    };
    const QString raw = reserve();
    if (raw.isEmpty())
        return cannotReserve();

    // The library's own temporary files also go into the target folder. tmpdir must stay alive
    // until workbook_close, which it does as a local.
    QByteArray tmpdir = QFile::encodeName(absoluteFolder);
    lxw_workbook_options options{};
    options.tmpdir = tmpdir.data();
    lxw_workbook *wb = workbook_new_opt(QFile::encodeName(raw).constData(), &options);
    if (!wb)
        return fail(LXW_ERROR_MEMORY_MALLOC_FAILED, QStringLiteral("无法建立工作簿"), location);
    Formats formats(wb);
    // Sheets are laid out in the order WriteExcel recorded them, all sharing one Formats, so their
    // formats are reused across sheets.
    for (const Sheet &sheet : std::as_const(m_sheets))
        layOut(wb, formats, sheet.name, sheet.title, sheet.note, sheet.table, m_notices);
    const QSet<int> quoted = formats.quoted();
    // workbook_close writes the package to RAW. A failure carries its error code and message.
    const lxw_error closed = workbook_close(wb);
    if (closed != LXW_NO_ERROR)
        return fail(qint32(closed),
                    QStringLiteral("保存工作簿失败：%1（%2）")
                            .arg(QString::fromUtf8(lxw_strerror(closed)),
                                 QDir::toNativeSeparators(raw)),
                    location);

    QString written = raw;
    // A second file is made only when a quoted format was used. RAW is copied into it with the
    // marks, and RAW is then removed along with the other temporaries.
    if (!quoted.isEmpty()) {
        written = reserve();
        if (written.isEmpty())
            return cannotReserve();
        if (!QuotePrefix::copyMarked(raw, written, quoted, &reason))
            return fail(QFileDevice::WriteError, QStringLiteral("保存工作簿失败：") + reason,
                        location);
    }
    flushToDisk(written);

    if (target == Target::Replace) {
        const QString path = fileInFolder(absoluteFolder, fileName);
        std::error_code ec;
        // std::filesystem::rename replaces an existing target; an error code of 0 falls back to
        // RenameError.
        std::filesystem::rename(nativePath(written), nativePath(path), ec);
        if (ec)
            return fail(ec.value() ? ec.value() : QFileDevice::RenameError,
                        QStringLiteral("无法保存为 %1：%2")
                                .arg(QDir::toNativeSeparators(path),
                                     QString::fromLocal8Bit(ec.message().c_str())),
                        location);
        // Released from TEMPS so the finished file is not removed on return.
        temps.forget(written);
        return path;
    }

    // Never over an existing file: two saves in one second get "-2", "-3" ...
    const QDateTime when = m_clock();
    // All copies share one stamp read from m_clock, so copy numbers tell same-second saves apart;
    // after 9999 taken names the save fails.
    for (int copy = 1; copy <= 9999; ++copy) {
        const QString path = fileInFolder(absoluteFolder, fileNameFor(m_title, when, copy));
        if (QFile::exists(path))
            continue;
        QFile file(written);
        // QFile::rename does not overwrite. If it fails and the name now exists, another save took
        // it in between, and the next copy number is tried.
        if (file.rename(path)) {
            temps.forget(written);
            return path;
        }
        if (!QFile::exists(path)) // not taken in the meantime: a real failure
            return fail(QFileDevice::RenameError,
                        QStringLiteral("无法保存为 %1：%2")
                                .arg(QDir::toNativeSeparators(path), file.errorString()),
                        location);
    }
    return fail(QFileDevice::RenameError,
                QStringLiteral("%1 中同名的文件太多").arg(QDir::toNativeSeparators(absoluteFolder)),
                location);
}
