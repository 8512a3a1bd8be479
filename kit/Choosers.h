#pragma once
#include <QComboBox>
#include <QVariant>

// Fills COMBO with ROWS (records with a `name` and an `id`), the name as the
// item's text and the id as its data, so a choice is read back by key and
// never by its text.
template<class Rows>
void fillChooser(QComboBox *combo, const Rows &rows)
{
    combo->clear();
    for (const auto &row : rows)
        combo->addItem(row.name, QVariant::fromValue(row.id));
}
