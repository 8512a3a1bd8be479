#pragma once

class QTableView;

// Sorting a list grid by clicking a column heading.
//
// Works on any table view whose model sorts (QAbstractItemModel::sort) and
// takes heading texts through setHeaderData, as GridModel does. The last
// sorted column carries a marker at the end of its heading ("△" or "▽") and
// its number is kept, as decimal text, in the view's dynamic property "tag".
// Repeated clicks on one heading alternate: descending with "△", ascending
// with "▽". Rows are ordered by the model's comparison: GridModel compares
// numbers and dates by value, other cells by their text.

// x and y are the mouse position in the grid's own coordinates, as its
// mouse-up event gives them; anything outside the heading row does nothing.
void SortGridByHeader(QTableView *grid, int x, int y);

// Sorts when the left mouse button is released over a heading. Turns off
// the view's built-in header sorting, which would fight the markers.
void installHeaderSort(QTableView *grid);
