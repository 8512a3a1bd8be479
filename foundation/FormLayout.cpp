/*
 * Helpers that build the windows' labelled grid rows and their fixed-size command buttons.
 */
#include "FormLayout.h"

#include "xpcmdbutton.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>

void addLabeledRow(QGridLayout *grid, int row, const QString &caption, QWidget *box, int column)
{
    // The label takes the box's current parent widget as its own parent.
    auto *label = new QLabel(caption, box->parentWidget());
    label->setBuddy(box);
    grid->addWidget(label, row, column, Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(box, row, column + 1);
}

xpcmdbutton *addCommandButton(QHBoxLayout *row, const QString &caption, const QString &objectName,
                              QWidget *parent, int width)
{
    auto *button = new xpcmdbutton(caption, parent);
    button->setObjectName(objectName);
    // The height is always 25 pixels; only the width varies by caller.
    button->setFixedSize(width, 25);
    row->addWidget(button);
    return button;
}
