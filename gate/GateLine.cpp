// SPDX-License-Identifier: GPL-3.0-or-later
#include "gate/GateLine.h"

#include <QSerialPort>

using gb::reader::Bytes;

// A QSerialPort as the exchange's line; a read that has to wait blocks in
// waitForReadyRead (the line's thread has nothing else to do meanwhile).
class GateLine::PortLine final : public gb::reader::ByteLine
{
public:
    PortLine(QSerialPort &port, GateLine &owner)
        : m_port(port)
        , m_owner(owner)
    { }

    // Returns the bytes accepted, or 0 when the port is closed or the write failed.
    size_t Write(const Bytes &frame) override
    {
        if (!m_port.isOpen())
            return 0;
        const qint64 written =
                m_port.write(reinterpret_cast<const char *>(frame.data()), qint64(frame.size()));
        // Waits in steps of kReplyWindowMs until the buffer is drained, the port closes or a wait
        // fails, so the request has left before reading starts.
        while (m_port.isOpen() && m_port.bytesToWrite() > 0 &&
               m_port.waitForBytesWritten(kReplyWindowMs)) { }
        // These counters only feed bytesWritten and bytesRead.
        if (written > 0)
            m_owner.m_written += written;
        return written < 0 ? 0 : size_t(written);
    }

    bool ReadByte(uint8_t *byte, Clock::time_point deadline) override
    {
        while (m_port.isOpen() && m_port.bytesAvailable() == 0) {
            // The remaining time is rounded up, so 0.4 ms left still waits 1 ms instead of giving
            // up early; at or past the deadline the read fails.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                return false;
            // A wait ending in a timeout or with no error just loops to check the deadline again.
            // Any other error closes the port.
            if (!m_port.waitForReadyRead(int(left.count())) &&
                m_port.error() != QSerialPort::NoError &&
                m_port.error() != QSerialPort::TimeoutError) {
                m_port.close(); // unplugged: the loop opens it again
                return false;
            }
        }
        char c = 0;
        // The port may have been closed inside the loop.
        if (!m_port.isOpen() || !m_port.getChar(&c))
            return false;
        ++m_owner.m_read;
        *byte = static_cast<uint8_t>(c);
        return true;
    }

    // Input-only discard leaves a queued request alone; DiscardAll also drops unsent output.
    void DiscardInput() override
    {
        if (m_port.isOpen())
            m_port.clear(QSerialPort::Input);
    }
    void DiscardAll() override
    {
        if (m_port.isOpen())
            m_port.clear(QSerialPort::AllDirections);
    }

private:
    QSerialPort &m_port;
    GateLine &m_owner;
};

namespace {
// The longest request the gate sends (a full display text) and its answer.
const int kLongestExchangeMs =
        int(1000 *
            gb::reader::WireSeconds(
                    gb::reader::kMaxDisplayBytes + 2 + gb::reader::kFrameOverhead +
                    gb::reader::ShapeOf(gb::reader::Command::ShowText).replyLength)) +
        1;
} // namespace

GateLine::GateLine(QString device)
    : m_device(std::move(device))
{ }

GateLine::~GateLine()
{
    close();
}

bool GateLine::open(QString *error)
{
    // Any earlier port is closed first, so open can be called again after the line was lost.
    close();
    m_port = std::make_unique<QSerialPort>();
    m_port->setPortName(m_device);
    // The settings are applied after opening. The chain stops at the first failing step, and
    // errorString then describes that step.
    const bool ok = m_port->open(QIODevice::ReadWrite) &&
            m_port->setBaudRate(gb::reader::kBaudRate) && m_port->setDataBits(QSerialPort::Data8) &&
            m_port->setParity(QSerialPort::NoParity) && m_port->setStopBits(QSerialPort::OneStop) &&
            m_port->setFlowControl(QSerialPort::NoFlowControl);
    if (!ok) {
        if (error)
            *error = m_port->errorString();
        m_port.reset();
        return false;
    }
    m_line = std::make_unique<PortLine>(*m_port, *this);
    // Each answer may take the reply window plus the wire time of the longest exchange, a full
    // display text and its reply, plus 1 ms.
    m_exchange = std::make_unique<gb::reader::ReaderExchange>(
            *m_line,
            gb::reader::ReplyWait{std::chrono::milliseconds(kReplyWindowMs + kLongestExchangeMs)});
    m_exchange->Reset();
    return true;
}

bool GateLine::isOpen() const
{
    return m_port && m_port->isOpen();
}

void GateLine::close()
{
    // Teardown runs in reverse order of creation, since the exchange refers to the line and the
    // line to the port.
    m_exchange.reset();
    m_line.reset();
    if (m_port)
        m_port->close();
    m_port.reset();
}

std::optional<Bytes> GateLine::exchange(const Bytes &request)
{
    // A request no longer than the frame overhead is never sent.
    if (!isOpen() || request.size() <= gb::reader::kFrameOverhead)
        return std::nullopt;
    const std::optional<gb::reader::Answer> answer = m_exchange->Exchange(request);
    // ReadByte closes the port on a serial error. The exchange is then torn down too, and the next
    // open rebuilds it.
    if (!isOpen()) {
        close();
        return std::nullopt;
    }
    // Several readers share the line: an answer counts only from the one asked.
    if (!answer || !answer->answered || answer->reply.size() <= 2 || answer->reply[2] != request[2])
        return std::nullopt;
    return answer->reply;
}
