#include "QuotePrefix.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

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

} // namespace
