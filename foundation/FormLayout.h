#pragma once
#include <QString>

class QGridLayout;
class QHBoxLayout;
class QWidget;
class xpcmdbutton;

// Puts a label and its box on one grid row (label in COLUMN, box after it);
// the box is the label's buddy, so it carries the label's text for screen
// readers and the label's access key focuses it.
void addLabeledRow(QGridLayout *grid, int row, const QString &caption, QWidget *box,
                   int column = 0);

// One of the program's own buttons, sized like the windows' buttons, added to ROW.
xpcmdbutton *addCommandButton(QHBoxLayout *row, const QString &caption, const QString &objectName,
                              QWidget *parent, int width = 75);
