#pragma once
#include <QString>

class QComboBox;
class QDateEdit;
class QGridLayout;
class QHBoxLayout;
class QLineEdit;
class QVBoxLayout;
class QWidget;
class xpcmdbutton;

// Builders for the boxes, labelled rows and buttons of the windows, so that
// every window looks and behaves alike (object names as the windows give them).

// Puts a label and its box on one grid row (label in COLUMN, box after it);
// the box is the label's buddy, so it carries the label's text for screen
// readers and the label's access key focuses it.
void addLabeledRow(QGridLayout *grid, int row, const QString &caption, QWidget *box,
                   int column = 0);

// One of the program's own buttons, sized like the windows' buttons, added to ROW.
xpcmdbutton *addCommandButton(QHBoxLayout *row, const QString &caption, const QString &objectName,
                              QWidget *parent, int width = 75);

// A window's centred button row: "xpcmdbutton1" (CONFIRM) and "xpcmdbutton2"
// (CANCEL, which closes WINDOW: a dialog is rejected). SPACING pixels apart.
// Returns the confirm button.
xpcmdbutton *addDialogButtons(QWidget *window, QVBoxLayout *layout, const QString &confirm,
                              const QString &cancel, int spacing = 0);

// A text box.
QLineEdit *makeLineEdit(const QString &objectName, QWidget *parent);
// A box that shows "*" for each typed character.
QLineEdit *makePasswordBox(const QString &objectName, QWidget *parent);
// A read-only box showing TEXT.
QLineEdit *makeDisplayBox(const QString &objectName, const QString &text, QWidget *parent);
// A drop-down chooser at least MINWIDTH wide that keeps that width whatever
// its longest item, so that a long name does not squeeze its neighbours.
QComboBox *makeChooser(const QString &objectName, QWidget *parent, int minWidth = 160);
// A date box with a calendar, today's date, in the program's short date form.
QDateEdit *makeDateBox(const QString &objectName, QWidget *parent);
