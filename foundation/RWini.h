#pragma once
#include <QString>

// Reader and writer of the program's Config.ini: sections in square brackets,
// "key=value" lines, section and key names matched without regard to case.
// It keeps the profile-file rules the program relies on: a missing key gives
// the default, ReadString returns at most size - 1 characters, ReadInt tells
// a present 0 from a missing key (-1).
class RWini
{
public:
    // Makes sure the program folder holds a file named Config.ini (any case);
    // an existing file is left untouched.
    explicit RWini(const QString &programFolder);

    void SpecifyIni(const QString &path);
    bool NoIniFile() const;
    QString ReadString(const QString &section, const QString &key, int size) const;
    int ReadInt(const QString &section, const QString &key) const;
    bool WriteString(const QString &section, const QString &key, const QString &value);

    // Why the stored file exists but cannot be read or decoded (GBK, UTF-8,
    // or UTF-16 with its byte-order mark); empty when it reads, or is missing.
    QString readProblem() const;

    // Finds PATH's file name in its folder without regard to case; returns
    // PATH itself when nothing matches.
    static QString resolveCaseInsensitive(const QString &path);

private:
    // The raw value, or a null string when the section or key is missing.
    QString lookup(const QString &section, const QString &key) const;

    QString m_path;
};
