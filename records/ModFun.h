#pragma once
#include "kit/PhotoBox.h"

#include <QByteArray>
#include <QString>

class Database;
class QComboBox;
class QHBoxLayout;

// What the record windows share beyond the window kit. The fillers throw
// DbError; the windows run them through the action guard.

// Fills COMBO with every term, newest first, term_id as item data; selects
// nothing.
void FillTermCombo(QComboBox *combo, Database &db);

// Fills COMBO with the classes of TERMID, class number as item data.
void FillClassCombo(QComboBox *combo, Database &db, int termId);

// The chooser "男" / "女".
QComboBox *makeSexChooser(const QString &objectName, QWidget *parent);

// The photo box "Image1" with its caption, at the right of a person's edit area.
PhotoBox *addPhotoBox(QHBoxLayout *editArea, const QString &caption, const QString &dialogTitle,
                      QWidget *parent);

// Writes the stored photo out as <program folder>/<FOLDER>/<number>.gif for
// display, replacing an older copy. Returns its path ("" when there is no
// photo or it could not be written).
QString writePhotoCopy(const QString &folder, int number, const QByteArray &bytes);

// A picked person's stored photo: copied out for display and shown in BOX.
void showStoredPhoto(PhotoBox *box, const QString &folder, int number, const QByteArray &bytes);
