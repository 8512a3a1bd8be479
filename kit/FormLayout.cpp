/*
 * Builds the pieces that windows share: captioned grid rows, fixed-size command buttons, a centred
 * confirm/cancel pair, and preset line edits, choosers and date boxes. Each maker sets the object
 * name it is given and parents the widget to the given parent. The layout helpers add what they
 * create to the layout passed in, and return the widget the caller still has to wire.
 */
#include "kit/FormLayout.h"

#include "controls/xpcmdbutton.h"
#include "foundation/DateText.h"

#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

void addLabeledRow(QGridLayout *grid, int row, const QString &caption, QWidget *box, int column)
{
    auto *label = new QLabel(caption, box->parentWidget());
    // The buddy lets the label's mnemonic move focus to the box.
    label->setBuddy(box);
    grid->addWidget(label, row, column, Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(box, row, column + 1);
}

xpcmdbutton *addCommandButton(QHBoxLayout *row, const QString &caption, const QString &objectName,
                              QWidget *parent, int width)
{
    auto *button = new xpcmdbutton(caption, parent);
    button->setObjectName(objectName);
    // Width is the caller's choice; the height is fixed at 25 for every command button.
    button->setFixedSize(width, 25);
    row->addWidget(button);
    return button;
}

xpcmdbutton *addDialogButtons(QWidget *window, QVBoxLayout *layout, const QString &confirm,
                              const QString &cancel, int spacing)
{
    auto *row = new QHBoxLayout;
    // Stretches on both sides keep the pair centred at any window width.
    row->addStretch();
    xpcmdbutton *ok = addCommandButton(row, confirm, QStringLiteral("xpcmdbutton1"), window);
    if (spacing > 0)
        row->addSpacing(spacing);
    xpcmdbutton *no = addCommandButton(row, cancel, QStringLiteral("xpcmdbutton2"), window);
    row->addStretch();
    layout->addLayout(row);
    // Only cancel is wired here; the caller connects the returned confirm button.
    QObject::connect(no, &xpcmdbutton::Click, window, &QWidget::close);
    return ok;
}

QLineEdit *makeLineEdit(const QString &objectName, QWidget *parent)
{
    auto *box = new QLineEdit(parent);
    box->setObjectName(objectName);
    return box;
}

QLineEdit *makePasswordBox(const QString &objectName, QWidget *parent)
{
    QLineEdit *box = makeLineEdit(objectName, parent);
    box->setEchoMode(QLineEdit::Password);
    box->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
    return box;
}

QLineEdit *makeDisplayBox(const QString &objectName, const QString &text, QWidget *parent)
{
    QLineEdit *box = makeLineEdit(objectName, parent);
    box->setText(text);
    box->setReadOnly(true);
    box->setMinimumWidth(160);
    return box;
}

QComboBox *makeChooser(const QString &objectName, QWidget *parent, int minWidth)
{
    auto *combo = new QComboBox(parent);
    combo->setObjectName(objectName);
    // The box's width does not follow its longest item.
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo->setMinimumContentsLength(8);
    combo->setMinimumWidth(minWidth);
    return combo;
}

QDateEdit *makeDateBox(const QString &objectName, QWidget *parent)
{
    // The box starts at today's date.
    auto *box = new QDateEdit(QDate::currentDate(), parent);
    box->setObjectName(objectName);
    box->setCalendarPopup(true);
    box->setDisplayFormat(shortDateFormat());
    return box;
}
