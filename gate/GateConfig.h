// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QList>
#include <QString>

#include <exception>
#include <string>

// One reader of the gate as Config.ini names it:
//   [gate]
//   reader1=/dev/ttyUSB0,1,东门进   (serial device, machine number, name)
struct GateReader
{
    QString key; // "reader1"
    QString device;
    int machine = 1;
    QString name;
};

struct GateConfig
{
    QList<GateReader> readers; // in key order
    // The same card counts once within this many seconds, on any reader.
    int debounceSeconds = 60;
    // The service's name in gate_status: [gate] name, or the host name.
    QString name;

    // Readers that share a serial device, one list per device, in the order
    // their first reader is given.
    QList<QList<GateReader>> lines() const;
};

// A [gate] section the service cannot run on; message() names the key and
// what is wrong with it.
class GateConfigError : public std::exception
{
public:
    explicit GateConfigError(QString message);
    const QString &message() const { return m_message; }
    const char *what() const noexcept override { return m_what.c_str(); }

private:
    QString m_message;
    std::string m_what;
};

// Keys reader1 to readerN looked for.
constexpr int kMaxGateReaders = 64;
// The longest reader name kept (it goes into every swipe row).
constexpr int kMaxGateNameLength = 32;

// Reads the [gate] section of <programFolder>/Config.ini. Throws ConfigError
// when the file cannot be read, GateConfigError when the section is missing
// or wrong. A value may end in a comment after blanks (" ; ...").
GateConfig loadGateConfig(const QString &programFolder);
