#pragma once
#include <QByteArray>
#include <QSet>
#include <QString>

// libxlsxwriter 1.1.4 (Debian 12) cannot mark a cell format with the quote
// prefix, the spreadsheet's "keep as text" mark. We add the mark afterwards:
// the written package is copied entry by entry and the chosen cell formats
// of xl/styles.xml get quotePrefix="1". Only that entry is unpacked; every
// other one is copied still compressed.
namespace QuotePrefix {

// STYLES with quotePrefix="1" on the <cellXfs> entries whose positions are in
// XF_INDEXES; an empty array when the list is missing or an index is not in it.
QByteArray markCellFormats(const QByteArray &styles, const QSet<int> &xfIndexes);

// Copies the package FROM to the new file TO, marking XF_INDEXES in its styles.
// On failure returns false with a reason in *ERROR; TO may then exist partly.
bool copyMarked(const QString &from, const QString &to, const QSet<int> &xfIndexes, QString *error);

} // namespace QuotePrefix
