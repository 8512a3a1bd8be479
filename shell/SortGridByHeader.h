#pragma once

class QTableWidget;

// Sorting a list grid by clicking a column heading.
//
// The heading row is the grid's horizontal header. The last sorted column
// carries a marker at the end of its heading ("△" or "▽") and its number is
// kept, as decimal text, in the grid's dynamic property "tag". Repeated
// clicks on one heading alternate: descending with "△", ascending with "▽".
// Rows are ordered by the grid's own comparison (numbers as numbers when the
// items hold numbers).

// x and y are the mouse position in the grid's own coordinates, as its
// mouse-up event gives them; anything outside the heading row does nothing.
void SortGridByHeader(QTableWidget *grid, int x, int y);

// Sorts when the left mouse button is released over a heading. Turns off
// the grid's built-in header sorting, which would fight the markers.
void installHeaderSort(QTableWidget *grid);
