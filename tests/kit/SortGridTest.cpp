/*
 * These tests exercise SortGridByHeader, which takes a grid and a point in grid coordinates. A
 * point inside the heading row sorts whole rows by the column under it and marks that heading with
 * a trailing △ or ▽. It keeps the marked column's index as text in the grid's "tag" property, and
 * that tag is what makes repeated clicks alternate and lets a click on another column remove the
 * old marker. Points outside the heading row change nothing. A tag that names no column is
 * replaced, and enableHeaderSort connects a left click in the real header to the same routine.
 */
#include "kit/SortGridByHeader.h"

#include "kit/ListGrid.h"

#include "tests/support/QtPrinters.h"

#include <QApplication>
#include <QHeaderView>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A list grid as the record windows have it: names, numbers held as numbers.
class SortGrid : public ::testing::Test
{
protected:
    // The third value is an int, not text, so the score column sorts numerically: 9, 100, 10, 55
    // sorted as text descending would give 9, 55, 100, 10 instead.
    void SetUp() override
    {
        grid.setRows({
                {1, {QStringLiteral("张三"), QStringLiteral("s02"), 9}},
                {2, {QStringLiteral("李四"), QStringLiteral("s10"), 100}},
                {3, {QStringLiteral("王五"), QStringLiteral("s01"), 10}},
                {4, {QStringLiteral("赵六"), QStringLiteral("s03"), 55}},
        });
        grid.resize(400, 200);
        // Showing the grid and processing events lays out the header, so the geometry read by
        // inHeading is real before any click is made.
        grid.show();
        QApplication::processEvents();
    }

    QHeaderView *header() const { return grid.horizontalHeader(); }
    // A point inside heading COLUMN, in the grid's coordinates.
    QPoint inHeading(int column) const
    {
        const QRect h = header()->geometry();
        // The header's geometry is in the grid's coordinates and the section position is in the
        // header viewport's, so adding them gives a grid point; the 5 px stays clear of the
        // section's left edge.
        return QPoint(h.left() + header()->sectionViewportPosition(column) + 5, h.center().y());
    }
    void click(int column)
    {
        const QPoint p = inHeading(column);
        SortGridByHeader(&grid, p.x(), p.y());
    }
    QStringList headings() const
    {
        QStringList h;
        for (int c = 0; c < grid.columnCount(); ++c)
            h << grid.model()->headerData(c, Qt::Horizontal).toString();
        return h;
    }
    QStringList column(int c) const
    {
        QStringList values;
        for (int r = 0; r < grid.rowCount(); ++r)
            values << grid.text(r, c);
        return values;
    }
    // The tag stays empty until the first sort; after that it holds the column index as decimal
    // text.
    QString tag() const { return grid.property("tag").toString(); }

    ListGrid grid{QStringLiteral("MSFlexGrid1"),
                  {QStringLiteral("姓名"), QStringLiteral("学号"), QStringLiteral("分数")}};
};

TEST_F(SortGrid, ThreeClicksGoDescendingAscendingDescending)
{
    const struct
    {
        QStringList scores;
        QString heading;
    } steps[] = {
            {{"100", "55", "10", "9"}, QStringLiteral("分数△")}, // numbers compare as numbers
            {{"9", "10", "55", "100"}, QStringLiteral("分数▽")},
            {{"100", "55", "10", "9"}, QStringLiteral("分数△")},
    };
    int step = 0;
    for (const auto &s : steps) {
        // The step number tells the three passes apart in a failure message.
        SCOPED_TRACE(++step);
        click(2);
        EXPECT_EQ(column(2), s.scores);
        EXPECT_EQ(headings(), QStringList({"姓名", "学号", s.heading}));
        EXPECT_EQ(tag(), QStringLiteral("2"));
    }
    // Whole rows move together.
    EXPECT_EQ(column(0), QStringList({"李四", "赵六", "王五", "张三"}));
}

TEST_F(SortGrid, ClickingAnotherHeadingMovesTheMarker)
{
    // The second click on column 0 leaves "姓名▽", so the next step also proves that an ascending
    // marker is stripped.
    click(0);
    click(0); // "姓名▽"
    click(1);
    // A newly clicked column always starts descending (△), whatever direction the previous column
    // had.
    EXPECT_EQ(headings(), QStringList({"姓名", "学号△", "分数"}));
    // The numbers are text here, so the descending order compares characters: "s10" sorts above
    // "s03" because '1' > '0'.
    EXPECT_EQ(column(1), QStringList({"s10", "s03", "s02", "s01"}));
    EXPECT_EQ(tag(), QStringLiteral("1"));
    click(2);
    EXPECT_EQ(headings(), QStringList({"姓名", "学号", "分数△"}));
    EXPECT_EQ(tag(), QStringLiteral("2"));
}

TEST_F(SortGrid, OutsideTheHeadingRowNothingChanges)
{
    click(2);
    const QStringList order = column(0);
    const QStringList heads = headings();
    const QRect h = header()->geometry();
    const int x = inHeading(1).x();
    // The four y values are one pixel above the header, the first pixel below it, the centre of a
    // cell row moved into grid coordinates by the viewport offset, and a point far outside the
    // widget.
    for (int y :
         {h.top() - 1, h.top() + h.height(),
          grid.visualRect(grid.model()->index(1, 1)).center().y() + grid.viewport()->y(), 10000}) {
        SortGridByHeader(&grid, x, y);
        EXPECT_EQ(column(0), order) << y;
        EXPECT_EQ(headings(), heads) << y;
        EXPECT_EQ(tag(), QStringLiteral("2")) << y;
    }
    // The edges of the heading row count as inside.
    SortGridByHeader(&grid, x, h.top());
    EXPECT_EQ(tag(), QStringLiteral("1"));
    // The bottom edge is top + height - 1; top + height was already shown to be outside.
    SortGridByHeader(&grid, inHeading(2).x(), h.top() + h.height() - 1);
    EXPECT_EQ(tag(), QStringLiteral("2"));
}

TEST_F(SortGrid, RebuiltHeadingsKeepTheirLastCharacter)
{
    click(0);
    // The window rebuilds its headings (new lists), the tag stays.
    grid.model()->setHeaderData(0, Qt::Horizontal, QStringLiteral("姓名"));
    click(1);
    // With tag 0, only a trailing marker is stripped from heading 0, so the rebuilt "姓名" keeps its
    // last character instead of becoming "姓".
    EXPECT_EQ(headings(), QStringList({"姓名", "学号△", "分数"}));
}

TEST_F(SortGrid, AGarbledTagIsIgnored)
{
    // The first two values are not numbers in range and "7" is past the three columns, so none of
    // them can name a heading to strip.
    for (const QString &bad : {QStringLiteral("x"), QStringLiteral("-1"), QStringLiteral("7")}) {
        grid.setProperty("tag", bad);
        click(0);
        // A garbled tag is treated as having no previous column, so the click starts a fresh
        // descending sort on column 0 and writes a valid tag.
        EXPECT_EQ(tag(), QStringLiteral("0")) << bad.toStdString();
        grid.setProperty("tag", bad);
        click(0);
    }
    EXPECT_TRUE(headings().at(0).startsWith(QStringLiteral("姓名")));
    // A size of three means the name plus exactly one marker, so the second click on a garbled tag
    // replaced the marker rather than appending another.
    EXPECT_EQ(headings().at(0).size(), 3);
}

TEST_F(SortGrid, HeaderMouseUpSortsOnceWired)
{
    // Until this call, mouse clicks on the header sort nothing; only the direct calls above do.
    grid.enableHeaderSort();
    QWidget *headerArea = header()->viewport();
    // The point is in header-viewport coordinates because QTest sends the click straight to that
    // viewport.
    const QPoint onScore(header()->sectionViewportPosition(2) + 5, header()->height() / 2);

    QTest::mouseClick(headerArea, Qt::RightButton, {}, onScore);
    // A right click is ignored, so no sort has happened yet and the tag is still empty.
    EXPECT_TRUE(tag().isEmpty());

    QTest::mouseClick(headerArea, Qt::LeftButton, {}, onScore);
    EXPECT_EQ(column(2), QStringList({"100", "55", "10", "9"}));
    EXPECT_EQ(headings().at(2), QStringLiteral("分数△"));
    QTest::mouseClick(headerArea, Qt::LeftButton, {}, onScore);
    EXPECT_EQ(column(2), QStringList({"9", "10", "55", "100"}));

    // A click on a cell sorts nothing.
    const QStringList order = column(2);
    // A click on a cell goes to the grid's viewport, not the header, so the order and the ▽ marker
    // from the second header click remain.
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {},
                      grid.visualRect(grid.model()->index(0, 0)).center());
    EXPECT_EQ(column(2), order);
    EXPECT_EQ(headings().at(2), QStringLiteral("分数▽"));
}

} // namespace
