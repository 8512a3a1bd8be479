/*
 * Tests QuotePrefix. markCellFormats rewrites a styles part's text, adding quotePrefix="1" to the
 * chosen entries of its cellXfs list and leaving every other byte alone; it returns empty when it
 * refuses. copyMarked copies a workbook package and is checked against a missing input, and for
 * keeping the other entries stored exactly as they were.
 */
#include "reports/QuotePrefix.h"
#include "foundation/AppPaths.h"
#include "reports/buildExcel.h"

#include <QFile>

#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <unzip.h>

#include <map>

namespace {

// The cellStyleXfs list holds an xf of its own that index 0 must not hit, and the third cellXfs
// entry breaks after "<xf" with a newline, so the mark goes in right after "<xf " and the newline
// is kept.
const QByteArray kStyles = QByteArrayLiteral(
        "<styleSheet><cellStyleXfs count=\"1\"><xf numFmtId=\"0\"/></cellStyleXfs>"
        "<cellXfs count=\"3\"><xf numFmtId=\"0\"/><xf numFmtId=\"49\" borderId=\"1\"><alignment "
        "horizontal=\"left\"/></xf>"
        "<xf\nnumFmtId=\"49\"/></cellXfs><dxfs count=\"0\"/></styleSheet>");

struct MarkCase
{
    const char *name;
    QSet<int> indexes;
    QByteArray expected; // empty: refused
};

class MarkCellFormats : public ::testing::TestWithParam<MarkCase>
{ };

TEST_P(MarkCellFormats, MarksOnlyTheChosenCellFormats)
{
    EXPECT_EQ(QuotePrefix::markCellFormats(kStyles, GetParam().indexes), GetParam().expected);
}

// Each expected text is kStyles with the attribute spliced in: index 1 marks only the second
// cellXfs entry, and index 3 of a three-entry list is refused with an empty result.
INSTANTIATE_TEST_SUITE_P(
        Cases, MarkCellFormats,
        ::testing::Values(MarkCase{"None", {}, kStyles},
                          MarkCase{"Second",
                                   {1},
                                   QByteArray(kStyles).replace(
                                           "<xf numFmtId=\"49\" border",
                                           "<xf quotePrefix=\"1\" numFmtId=\"49\" border")},
                          MarkCase{"FirstAndLast",
                                   {0, 2},
                                   QByteArray(kStyles)
                                           .replace("<cellXfs count=\"3\"><xf ",
                                                    "<cellXfs count=\"3\"><xf quotePrefix=\"1\" ")
                                           .replace("<xf\nnumFmtId",
                                                    "<xf quotePrefix=\"1\"\nnumFmtId")},
                          MarkCase{"PastTheList", {3}, {}}),
        [](const ::testing::TestParamInfo<MarkCase> &info) {
            return std::string(info.param.name);
        });

TEST(MarkCellFormatsInput, WithoutACellFormatListNothingIsMarked)
{
    // An xf outside any cellXfs list is not a target, and empty input gives empty output.
    EXPECT_TRUE(QuotePrefix::markCellFormats("<styleSheet><xf numFmtId=\"0\"/></styleSheet>", {0})
                        .isEmpty());
    EXPECT_TRUE(QuotePrefix::markCellFormats({}, {}).isEmpty());
}

TEST(CopyMarked, RefusesWhatIsNoWorkbook)
{
    QTemporaryDir dir;
    QString error;
    EXPECT_FALSE(QuotePrefix::copyMarked(dir.filePath("missing.xlsx"), dir.filePath("out.xlsx"),
                                         {1}, &error));
    EXPECT_FALSE(error.isEmpty());
}

// Each entry as stored: name -> (compressed bytes, CRC).
std::map<std::string, std::pair<QByteArray, uLong>> storedEntries(const QString &path)
{
    std::map<std::string, std::pair<QByteArray, uLong>> out;
    unzFile zip = unzOpen64(QFile::encodeName(path).constData());
    EXPECT_TRUE(zip) << path.toStdString();
    if (!zip)
        return out;
    for (int rc = unzGoToFirstFile(zip); rc == UNZ_OK; rc = unzGoToNextFile(zip)) {
        unz_file_info64 info{};
        char name[512];
        unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0);
        int method = 0, level = 0;
        // The final argument 1 opens the entry raw, so the read returns the stored compressed
        // bytes and any recompression would show up as a difference.
        EXPECT_EQ(unzOpenCurrentFile2(zip, &method, &level, 1), UNZ_OK);
        QByteArray raw(qsizetype(info.compressed_size), '\0');
        // An empty entry skips the read and keeps an empty array.
        if (!raw.isEmpty())
            unzReadCurrentFile(zip, raw.data(), unsigned(raw.size()));
        unzCloseCurrentFile(zip);
        out[name] = {raw, info.crc};
    }
    unzClose(zip);
    return out;
}

// Every part but the styles is copied as it is, still compressed: its bytes,
// CRC and name come through intact.
TEST(CopyMarked, KeepsEveryOtherPartIntact)
{
    QTemporaryDir dir;
    buildExcel writer;
    AppPaths::setProgramFolder(dir.path());
    writer.initClass();
    writer.setSheetTitle("'初一(1)班档案");
    QList<QStringList> table{{"'编号", "'姓名"}};
    // Five hundred rows give the sheet parts real content to compress.
    for (int i = 0; i < 500; ++i)
        table.append({"'" + QString::number(i), "'学生" + QString::number(i)});
    writer.WriteExcel(table);
    const QString marked = writer.saveAs(dir.filePath("marked.xlsx"));
    ASSERT_FALSE(marked.isEmpty());
    const QString copy = dir.filePath("copy.xlsx");
    QString error;
    // An empty index set marks nothing, so even the styles part must keep its CRC, as checked
    // below.
    ASSERT_TRUE(QuotePrefix::copyMarked(marked, copy, {}, &error)) << error.toStdString();

    const auto before = storedEntries(marked);
    const auto after = storedEntries(copy);
    ASSERT_EQ(before.size(), after.size());
    ASSERT_GT(before.size(), 5u);
    for (const auto &[name, stored] : before) {
        SCOPED_TRACE(name);
        ASSERT_EQ(after.count(name), 1u);
        EXPECT_EQ(after.at(name).second, stored.second) << "same content";
        // The styles part may be stored anew, so only its CRC is compared, not its compressed
        // bytes.
        if (name != "xl/styles.xml") {
            EXPECT_EQ(after.at(name).first, stored.first) << "copied still compressed";
        }
    }
}

} // namespace
