#pragma once
#include <QString>

// The stored form of a password: MD5 over the text's GBK bytes, upper-case
// hexadecimal. Width 32 gives the whole digest; any other width gives its
// middle 16 digits (the form user_t.password holds).
QString MD5(const QString &text, int width = 16);

// GBK has no bytes for some characters (emoji, "ÿ"); the hash would see them
// all as "?", so "😀😀", "ÿÿ" and "??" would be one password. Returns the
// message that refuses such a password, or "" when every character has its
// GBK bytes.
QString passwordCharacterProblem(const QString &password);
