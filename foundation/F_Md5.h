#pragma once
#include <QString>

// The stored form of a password: MD5 over the text's GBK bytes, upper-case
// hexadecimal. Width 32 gives the whole digest; any other width gives its
// middle 16 digits (the form user_t.password holds).
QString MD5(const QString &text, int width = 16);
