// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "protocol/ReaderProtocol.h"

#include <QString>

#include <memory>
#include <optional>

class QSerialPort;

// The gate's one place of reader I/O: a serial line (9600 8N1) shared by the
// readers on it, and the exchange of one request for its answer, built on
// the protocol's frame reader. Blocking with event-driven waits, for the
// line's own thread; one exchange at a time.
class GateLine
{
public:
    // The longest wait for an answer beyond the time its bytes take on the line.
    static constexpr int kReplyWindowMs = 250;

    explicit GateLine(QString device);
    ~GateLine();
    GateLine(const GateLine &) = delete;
    GateLine &operator=(const GateLine &) = delete;

    const QString &device() const { return m_device; }
    // False with *ERROR set when the port cannot be opened.
    bool open(QString *error);
    bool isOpen() const;
    void close();

    // Sends REQUEST and waits for the whole frame that answers COMMAND from
    // the reader addressed (a full reply or a status reply; for 0xA7 also
    // the 12-byte serial-only reply). nullopt when none came in time, or the
    // line went away (then the port is closed).
    std::optional<gb::reader::Bytes> exchange(const gb::reader::Bytes &request,
                                              gb::reader::Command command);

    // Bytes written and read so far (for the benchmarks).
    qint64 bytesWritten() const { return m_written; }
    qint64 bytesRead() const { return m_read; }

private:
    QString m_device;
    std::unique_ptr<QSerialPort> m_port;
    int m_owed = 0; // beep answers that did not come within their window
    qint64 m_written = 0;
    qint64 m_read = 0;
};
