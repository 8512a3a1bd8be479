#pragma once
#include <QByteArray>
#include "PhotoBox.h"

#include <QString>
#include <QStringList>

class Database;
class QComboBox;
class QTableWidget;

// Fills COMBO with every term, newest first, term_id as item data; selects
// nothing. Database failures are reported and leave the list empty.
void FillTermCombo(QComboBox *combo, Database &db);

// Fills COMBO with the classes of TERMID, class number as item data.
void FillClassCombo(QComboBox *combo, Database &db, int termId);

// A list grid: one heading row, the given headers centred, cells left-aligned,
// read-only, whole rows selected.
void setupListGrid(QTableWidget *grid, const QStringList &headers);
// Column widths as fractions of the grid's width (1/8 is 8), truncated;
// kept so whenever the grid is resized.
void fitGridColumns(QTableWidget *grid, const QList<int> &divisors);
void setGridCell(QTableWidget *grid, int row, int column, const QString &text);
// The text of the grid's row ROW, column COLUMN ("" when out of range).
QString gridText(const QTableWidget *grid, int row, int column);

// Writes the stored photo out as <program folder>/<FOLDER>/<number>.gif for
// display, replacing an older copy. Returns its path ("" when there is no
// photo or it could not be written).
QString writePhotoCopy(const QString &folder, int number, const QByteArray &bytes);
