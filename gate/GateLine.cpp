// SPDX-License-Identifier: GPL-3.0-or-later
#include "gate/GateLine.h"

#include "protocol/FrameReader.h"

#include <QDeadlineTimer>
#include <QSerialPort>

using gb::reader::Bytes;
using gb::reader::Command;

GateLine::GateLine(QString device)
    : m_device(std::move(device))
{ }

GateLine::~GateLine() = default;

bool GateLine::open(QString *error)
{
    close();
    m_port = std::make_unique<QSerialPort>();
    m_port->setPortName(m_device);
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
    m_port->clear(QSerialPort::AllDirections);
    m_owed = 0;
    return true;
}

bool GateLine::isOpen() const
{
    return m_port && m_port->isOpen();
}

void GateLine::close()
{
    if (m_port)
        m_port->close();
    m_port.reset();
}

std::optional<Bytes> GateLine::exchange(const Bytes &request, Command command)
{
    if (!isOpen() || request.size() < gb::reader::kFrameOverhead)
        return std::nullopt;
    const uint8_t address = request[2];
    gb::reader::ReplyReader replies(command, m_owed);
    std::optional<Bytes> answer;
    // Several readers share the line: an answer counts only from the one asked.
    auto settle = [&] {
        const Bytes reply = replies.Reply();
        if (reply.size() > 2 && reply[2] == address)
            answer = reply;
        else
            replies = gb::reader::ReplyReader(command, 0);
    };
    auto take = [&](const QByteArray &bytes) {
        m_read += bytes.size();
        for (char byte : bytes) {
            if (!answer && replies.Push(static_cast<uint8_t>(byte)))
                settle();
        }
    };
    // Left from an earlier exchange: a late beep answer is recognised among
    // it, anything else goes.
    if (m_owed > 0)
        take(m_port->readAll());
    else
        m_port->clear(QSerialPort::Input);
    if (answer || replies.Done()) {
        // A whole frame before the request went out answers nothing of it.
        answer.reset();
        replies = gb::reader::ReplyReader(command, 0);
    }

    const int wireMs = int(1000 *
                           gb::reader::WireSeconds(request.size() +
                                                   gb::reader::ShapeOf(command).replyLength)) +
            1;
    QDeadlineTimer deadline(wireMs + kReplyWindowMs);
    m_port->write(reinterpret_cast<const char *>(request.data()), qint64(request.size()));
    m_written += qint64(request.size());
    while (m_port->bytesToWrite() > 0 && !deadline.hasExpired())
        m_port->waitForBytesWritten(int(deadline.remainingTime()));

    while (!answer && !deadline.hasExpired()) {
        if (m_port->bytesAvailable() == 0 &&
            !m_port->waitForReadyRead(int(qMax<qint64>(deadline.remainingTime(), 1)))) {
            if (m_port->error() != QSerialPort::NoError &&
                m_port->error() != QSerialPort::TimeoutError) {
                close();
                return std::nullopt;
            }
            continue;
        }
        take(m_port->readAll());
    }
    if (!answer && replies.Finish())
        settle();
    m_owed = replies.Owed();
    // A beep answered late is still owed; the next exchange sets it aside.
    if (!answer && command == Command::Beep)
        m_owed = std::min(m_owed + 1, 8);
    return answer;
}
