// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "protocol/ReaderExchange.h"
#include "protocol/ReaderProtocol.h"

#include <QString>

#include <memory>
#include <optional>

class QSerialPort;

// The gate's one place of reader I/O: a serial line (9600 8N1) shared by the
// readers on it, and the protocol's reader exchange on it, with blocking,
// event-driven waits for the line's own thread. One exchange at a time.
class GateLine
{
public:
    // How long an answer may take beyond the time its bytes need on the line.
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

    // Sends REQUEST and waits for the whole frame that answers it from the
    // reader addressed (its full reply, a status reply, or for 0xA7 the
    // 12-byte serial-only reply). nullopt when none came in time, or the
    // line went away (then the port is closed).
    std::optional<gb::reader::Bytes> exchange(const gb::reader::Bytes &request);

    // Bytes written and read so far (for the benchmarks).
    qint64 bytesWritten() const { return m_written; }
    qint64 bytesRead() const { return m_read; }

private:
    class PortLine;

    QString m_device;
    std::unique_ptr<QSerialPort> m_port;
    std::unique_ptr<PortLine> m_line;
    std::unique_ptr<gb::reader::ReaderExchange> m_exchange;
    qint64 m_written = 0;
    qint64 m_read = 0;
};
