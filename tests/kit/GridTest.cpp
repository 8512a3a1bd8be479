/*
 * Checks the record grids: GridModel sorts numbers and dates by value and writes dates as
 * year/month/day whatever the locale, and ListGrid acts only on a selected row. ListGrid emits
 * rowPicked on Enter, Space or a double click, keeps fixed column shares and carries a typed
 * record with each row through sorting. The Grid fixture shows the grid beside a combo box in an
 * active window, so focus, key events and Tab have somewhere real to go. makeChooser is checked to
 * keep its width whatever its items hold.
 */
#include "kit/FormLayout.h"
#include "kit/ListGrid.h"

#include "tests/support/QtPrinters.h"

#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QLocale>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Each row's KeyRole value in display order. Comparing these shows where whole rows moved after a
// sort.
QVariantList keys(const GridModel &model)
{
    QVariantList k;
    for (int r = 0; r < model.rowCount(); ++r)
        k << model.data(model.index(r, 0), GridModel::KeyRole);
    return k;
}

// Teacher numbers, entry dates and names, as the record grids hold them.
std::unique_ptr<GridModel> teachers()
{
    // Four rows keyed 101 to 104, with a number, a date and a text. Row 104 has no date and an
    // upper-case "B", to test the empty-date and case edges.
    auto model = std::make_unique<GridModel>(QStringList{
            QStringLiteral("编号"), QStringLiteral("入校时间"), QStringLiteral("姓名")});
    model->setRows({
            {101, {9, QDate(2021, 9, 1), QStringLiteral("b")}},
            {102, {24, QDate(2019, 12, 30), QStringLiteral("a")}},
            {103, {3, QDate(2021, 10, 2), QStringLiteral("c")}},
            {104, {10, QDate(), QStringLiteral("B")}},
    });
    return model;
}

TEST(GridModel, NumbersAndDatesSortByValueWholeRowsMove)
{
    // Ascending numbers 3, 9, 10, 24 give keys 103, 101, 104, 102. By date, 104 with no date goes
    // first when ascending and last when descending. By text, "B" (0x42) sorts before "a" (0x61),
    // so text is compared by code unit, not by locale.
    const struct
    {
        int column;
        Qt::SortOrder order;
        QVariantList keys;
    } cases[] = {
            {0, Qt::DescendingOrder, {102, 104, 101, 103}}, // 24 10 9 3, not "9" > "3" > "24"
            {0, Qt::AscendingOrder, {103, 101, 104, 102}},
            {1, Qt::AscendingOrder, {104, 102, 101, 103}}, // no date first, then by date
            {1, Qt::DescendingOrder, {103, 101, 102, 104}},
            {2, Qt::AscendingOrder, {104, 102, 101, 103}}, // text by text: "B" < "a"
    };
    for (const auto &c : cases) {
        auto model = teachers();
        model->sort(c.column, c.order);
        EXPECT_EQ(keys(*model), c.keys) << c.column << " " << c.order;
    }
}

TEST(GridModel, ShowsDatesInTheChineseShortFormWhateverTheLocale)
{
    // Restored at the end. Only EXPECT is used in between, so a failure cannot return before the
    // restore.
    const QLocale saved;
    // A locale with a different short date form. The grid's text must not follow it.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    auto owned = teachers();
    const GridModel &model = *owned;
    EXPECT_EQ(model.text(0, 1), QStringLiteral("2021/9/1"));
    EXPECT_EQ(model.text(1, 1), QStringLiteral("2019/12/30"));
    EXPECT_EQ(model.text(3, 1), QString()) << "no date, no text";
    // DisplayRole gives the number as text, while SortRole keeps the QDate itself for comparison.
    EXPECT_EQ(model.data(model.index(0, 0)).toString(), QStringLiteral("9"));
    EXPECT_EQ(model.data(model.index(0, 1), GridModel::SortRole).toDate(), QDate(2021, 9, 1));
    EXPECT_EQ(model.texts().at(1), (QStringList{"24", "2019/12/30", "a"}));
    // A row past the end gives an empty text, not a failure.
    EXPECT_EQ(model.text(9, 0), QString());
    QLocale::setDefault(saved);
}

class Grid : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Keys 11, 12 and 13, with the numbers 1 to 3 in the first column.
        grid.setRows({{11, {1, QStringLiteral("甲")}},
                      {12, {2, QStringLiteral("乙")}},
                      {13, {3, QStringLiteral("丙")}}});
        // A second focusable widget below the grid, so Tab has somewhere to go.
        other.setObjectName("other");
        window.resize(300, 200);
        grid.setParent(&window);
        other.setParent(&window);
        other.move(0, 150);
        window.show();
        // Key clicks and focus only reach the grid in a shown, active window. processEvents lets
        // the show and the activation finish first.
        QApplication::setActiveWindow(&window);
        QApplication::processEvents();
    }
    QWidget window;
    // Two columns. The object name passed here is the one objectName returns.
    ListGrid grid{QStringLiteral("MSFlexGrid1"), {QStringLiteral("编号"), QStringLiteral("姓名")}};
    QComboBox other;
};

TEST_F(Grid, ActsOnTheSelectionNeverOnTheCurrentRow)
{
    EXPECT_EQ(grid.objectName(), QStringLiteral("MSFlexGrid1"));
    // Focus makes the first row current without anyone choosing it.
    grid.setFocus();
    // Making a row current and then clearing the selection reproduces what focus alone does. The
    // asserts after it show that a current row is not a selected row.
    grid.setCurrentIndex(grid.model()->index(0, 0));
    grid.selectionModel()->clearSelection();
    EXPECT_TRUE(grid.currentIndex().isValid());
    EXPECT_FALSE(grid.selectedRow());
    EXPECT_FALSE(grid.selectedKey().isValid());

    grid.selectRow(2);
    EXPECT_EQ(grid.selectedRow(), 2);
    EXPECT_EQ(grid.selectedKey(), QVariant(13));
    // Sorting keeps the choice on its record.
    grid.gridModel()->sort(0, Qt::DescendingOrder);
    EXPECT_EQ(grid.selectedRow(), 0);
    EXPECT_EQ(grid.selectedKey(), QVariant(13));
    // New rows: nothing chosen.
    grid.setRows({{21, {5, QStringLiteral("丁")}}});
    EXPECT_FALSE(grid.selectedRow());
    // Row 7 does not exist among the one new row, so nothing becomes selected.
    grid.selectRow(7);
    EXPECT_FALSE(grid.selectedRow());
}

TEST_F(Grid, EnterSpaceAndDoubleClickPickTheSelectedRow)
{
    QSignalSpy picked(&grid, &ListGrid::rowPicked);
    grid.setFocus();
    QTest::keyClick(&grid, Qt::Key_Return);
    EXPECT_EQ(picked.count(), 0) << "nothing selected, nothing picked";

    QTest::keyClick(&grid, Qt::Key_Down); // the keyboard selects as it moves
    ASSERT_TRUE(grid.selectedRow());
    const int row = *grid.selectedRow();
    // Each key must emit exactly one rowPicked carrying the selected row. takeFirst empties the
    // spy before the next key.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
        QTest::keyClick(&grid, key);
        ASSERT_EQ(picked.count(), 1) << key;
        EXPECT_EQ(picked.takeFirst().at(0).toInt(), row);
    }
    const QRect cell = grid.visualRect(grid.model()->index(2, 1));
    // The single click only selects row 2. Just the double click picks, so the spy holds one
    // signal afterwards.
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(grid.viewport(), Qt::LeftButton, {}, cell.center());
    ASSERT_EQ(picked.count(), 1);
    EXPECT_EQ(picked.takeFirst().at(0).toInt(), 2);

    // Tab leaves the grid instead of walking its cells.
    QTest::keyClick(&grid, Qt::Key_Tab);
    EXPECT_FALSE(grid.hasFocus());
}

TEST_F(Grid, ColumnsKeepTheirShareOfTheWidth)
{
    // The values divide the viewport width rather than weighting it. For example, a 380-pixel
    // viewport gives 95 and 190.
    grid.fitColumns({4, 2});
    grid.resize(400, 150);
    QApplication::processEvents();
    const int width = grid.viewport()->width();
    EXPECT_EQ(grid.columnWidth(0), width / 4);
    EXPECT_EQ(grid.columnWidth(1), width / 2);
}

struct Pupil
{
    int number = 0;
    QString name;
};

// A window reads the picked row's record, whatever the cells show and however
// the grid is sorted.
TEST(GridRecords, TravelWithTheirRows)
{
    ListGrid grid(QStringLiteral("MSFlexGrid1"), {QStringLiteral("编号"), QStringLiteral("姓名")});
    // The grid shows trimmed names, but the record keeps " 甲 " as given. The later lookup proves
    // the record, not the cell, is read.
    const Pupil pupils[] = {{7, QStringLiteral(" 甲 ")}, {3, QStringLiteral("乙")}, {5, ""}};
    QList<GridRow> rows;
    for (const Pupil &p : pupils)
        rows.append({p.number, {p.number, p.name.trimmed()}, QVariant::fromValue(p)});
    rows.append({9, {9, QStringLiteral("无记录")}});
    grid.setRows(rows);

    // Ascending order puts numbers 3, 5, 7, 9 in rows 0 to 3. Row 3 (key 9) has no record, and
    // rows 4 and -1 are out of range, so all three give no record.
    grid.gridModel()->sort(0, Qt::AscendingOrder);
    const struct
    {
        int row;
        int number; // 0: no record
        const char *name;
    } cases[] = {{0, 3, "乙"}, {1, 5, ""}, {2, 7, " 甲 "}, {3, 0, ""}, {4, 0, ""}, {-1, 0, ""}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.row);
        const std::optional<Pupil> pupil = grid.record<Pupil>(c.row);
        ASSERT_EQ(pupil.has_value(), c.number != 0);
        if (pupil) {
            EXPECT_EQ(pupil->number, c.number);
            EXPECT_EQ(pupil->name, QString::fromUtf8(c.name));
            EXPECT_EQ(grid.key(c.row), QVariant(c.number));
        }
    }
    // Row 0 holds a Pupil, so asking for a QString finds nothing rather than converting.
    EXPECT_FALSE(grid.record<QString>(0)) << "a record is read only as what it is";
}

TEST(Chooser, ALongItemDoesNotWidenIt)
{
    QWidget parent;
    // 120 is passed at creation. The test expects the size hint to stay what it was before the
    // long item.
    QComboBox *combo = makeChooser(QStringLiteral("Combo2"), &parent, 120);
    combo->addItem(QStringLiteral("王老师"));
    const int before = combo->sizeHint().width();
    // A 60-character item, far wider than the chooser.
    combo->addItem(QString(60, QChar(0x738B)));
    EXPECT_EQ(combo->sizeHint().width(), before);
    EXPECT_GE(combo->minimumSizeHint().width(), 0);
    EXPECT_EQ(combo->objectName(), QStringLiteral("Combo2"));
}

} // namespace
