/*
 * Rewrites a written .xlsx package so that chosen cell formats carry quotePrefix="1". copyMarked
 * walks the input zip with minizip and writes each entry into a new zip. Every entry except
 * xl/styles.xml moves across in raw compressed form with its original CRC and sizes. The styles
 * entry is unpacked, passed through markCellFormats and packed again, and any read, check or write
 * failure stops the copy with a reason in *error.
 */
#include "reports/QuotePrefix.h"

#include <QFile>

#include <unzip.h>
#include <zip.h>

#include <memory>

namespace QuotePrefix {

namespace {

const QByteArray kStylesEntry = QByteArrayLiteral("xl/styles.xml");

// These characters may follow "<xf" when it is the whole element name, so "<xf " and "<xf/>" count
// but "<xfId" does not.
bool isNameEnd(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '/' || c == '>';
}

struct UnzipCloser
{
    void operator()(void *f) const { unzClose(f); }
};
struct ZipCloser
{
    void operator()(void *f) const { zipClose(f, nullptr); }
};

} // namespace

QByteArray markCellFormats(const QByteArray &styles, const QSet<int> &xfIndexes)
{
    // Only the first <cellXfs> list is searched, and its end is looked for from its start.
    const qsizetype listStart = styles.indexOf("<cellXfs");
    const qsizetype listEnd = styles.indexOf("</cellXfs>", listStart);
    if (listStart < 0 || listEnd < 0)
        return {};

    static const QByteArray mark = QByteArrayLiteral(" quotePrefix=\"1\"");
    QByteArray out;
    out.reserve(styles.size() + xfIndexes.size() * mark.size());
    qsizetype copied = 0;
    int index = 0;
    int marked = 0;
    // Positions count the list's <xf elements in order from 0. With XF_INDEXES {1}, the second
    // element becomes <xf quotePrefix="1" ...> and all else is copied unchanged.
    for (qsizetype at = styles.indexOf("<xf", listStart); at >= 0 && at < listEnd;
         at = styles.indexOf("<xf", at + 3)) {
        if (at + 3 >= styles.size() || !isNameEnd(styles.at(at + 3)))
            continue;
        if (xfIndexes.contains(index)) {
            // Everything from the last copy point through "<xf" is copied before the mark, so the
            // attribute lands right after the element name.
            out.append(styles.constData() + copied, at + 3 - copied);
            out.append(mark);
            copied = at + 3;
            ++marked;
        }
        ++index;
    }
    // An index with no element in the list leaves MARKED short, and the whole result is dropped.
    // An empty XF_INDEXES returns the styles unchanged.
    if (marked != xfIndexes.size())
        return {};
    out.append(styles.constData() + copied, styles.size() - copied);
    return out;
}

bool copyMarked(const QString &from, const QString &to, const QSet<int> &xfIndexes, QString *error)
{
    // The closers release input and output on every early return. The output is closed normally
    // only at the end, where its result is checked.
    std::unique_ptr<void, UnzipCloser> in(unzOpen64(QFile::encodeName(from).constData()));
    if (!in) {
        *error = QStringLiteral("无法读取 %1").arg(from);
        return false;
    }
    zipFile rawOut = zipOpen64(QFile::encodeName(to).constData(), APPEND_STATUS_CREATE);
    if (!rawOut) {
        *error = QStringLiteral("无法创建 %1").arg(to);
        return false;
    }
    std::unique_ptr<void, ZipCloser> out(rawOut);

    bool stylesSeen = false;
    int rc = unzGoToFirstFile(in.get());
    for (; rc == UNZ_OK; rc = unzGoToNextFile(in.get())) {
        unz_file_info64 info{};
        char name[1024];
        if (unzGetCurrentFileInfo64(in.get(), &info, name, sizeof name, nullptr, 0, nullptr, 0) !=
            UNZ_OK) {
            *error = QStringLiteral("读取 %1 失败").arg(from);
            return false;
        }
        // Only the styles change; every other part is copied as it is,
        // still compressed.
        const bool styles = kStylesEntry == name;
        // raw 1 makes minizip return the stored compressed bytes, so the buffer is compressed_size
        // long; the styles entry is read unpacked, at uncompressed_size.
        const int raw = styles ? 0 : 1;
        int method = 0;
        int level = 0;
        if (unzOpenCurrentFile2(in.get(), &method, &level, raw) != UNZ_OK) {
            *error = QStringLiteral("读取 %1 失败").arg(from);
            return false;
        }
        QByteArray data;
        data.resize(qsizetype(styles ? info.uncompressed_size : info.compressed_size));
        const int got = data.isEmpty()
                ? 0
                : unzReadCurrentFile(in.get(), data.data(), unsigned(data.size()));
        // Closing checks the CRC of an unpacked entry.
        if (got != data.size() || unzCloseCurrentFile(in.get()) != UNZ_OK) {
            *error = QStringLiteral("%1 中的 %2 已损坏").arg(from, QString::fromUtf8(name));
            return false;
        }
        if (styles) {
            stylesSeen = true;
            data = markCellFormats(data, xfIndexes);
            if (data.isEmpty()) {
                *error = QStringLiteral("%1 的单元格格式表与写入的格式不符").arg(from);
                return false;
            }
        }
        zip_fileinfo zi{};
        zi.dosDate = info.dosDate;
        zi.internal_fa = info.internal_fa;
        zi.external_fa = info.external_fa;
        // Zip64 is requested when the original unpacked size does not fit in 32 bits.
        const int zip64 = info.uncompressed_size >= 0xffffffffu ? 1 : 0;
        const bool opened = zipOpenNewFileInZip2_64(out.get(), name, &zi, nullptr, 0, nullptr, 0,
                                                    nullptr, styles ? Z_DEFLATED : method,
                                                    styles ? Z_DEFAULT_COMPRESSION : level, raw,
                                                    zip64) == ZIP_OK;
        // An empty entry is opened and closed without a write.
        const bool wrote = opened &&
                (data.isEmpty() ||
                 zipWriteInFileInZip(out.get(), data.constData(), unsigned(data.size())) == ZIP_OK);
        // A raw entry is closed with the input's unpacked size and CRC, since they cannot be
        // computed from compressed bytes. The styles entry, written unpacked, has them computed on
        // close.
        const bool closed = wrote &&
                (styles ? zipCloseFileInZip(out.get())
                        : zipCloseFileInZipRaw64(out.get(), info.uncompressed_size, info.crc)) ==
                        ZIP_OK;
        if (!closed) {
            *error = QStringLiteral("写入 %1 失败").arg(to);
            return false;
        }
    }
    // The loop must have ended at the end of the list rather than on a read error, and the styles
    // entry must have been met; otherwise the package is refused.
    if (rc != UNZ_END_OF_LIST_OF_FILE || !stylesSeen) {
        *error = QStringLiteral("%1 不是完整的工作簿").arg(from);
        return false;
    }
    // release hands the handle to zipClose here, so the closer never closes it a second time.
    if (zipClose(out.release(), nullptr) != ZIP_OK) {
        *error = QStringLiteral("写入 %1 失败").arg(to);
        return false;
    }
    return true;
}

} // namespace QuotePrefix
