#include "cards/Com_Tx.h"

#include "protocol/FrameReader.h"
#include "protocol/PortNames.h"

#include <QEventLoop>
#include <QSerialPort>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTimer>

using namespace gb;
using reader::Bytes;
using reader::Command;

namespace {

QString hexText(const Bytes &bytes, size_t offset, size_t count)
{
    return QString::fromStdString(reader::ToHex(bytes.data() + offset, count));
}

// The four serial bytes of an 8-digit card number, first pair first.
reader::Serial serialOf(const QString &cardNo)
{
    const std::string text = cardNo.toStdString();
    reader::Serial serial{};
    for (size_t i = 0; i < serial.size(); ++i)
        serial[i] = static_cast<uint8_t>(
                reader::HexPairToByte(text.size() >= 2 * i + 2 ? text.substr(2 * i, 2) : ""));
    return serial;
}

uint8_t low(int value)
{
    return static_cast<uint8_t>(value & 0xFF);
}

} // namespace

Com_Tx::Com_Tx(QObject *parent)
    : QObject(parent)
    , m_port(new QSerialPort(this))
{ }

Com_Tx::~Com_Tx() = default;

QString Com_Tx::portDevice(int port, const QString &device)
{
    if (!device.trimmed().isEmpty())
        return device.trimmed();
    return QString::fromStdString(reader::PortDevicePath(port));
}

bool Com_Tx::OpenReaderPort(const QString &device, QString *error)
{
    closePort();
    m_owed = 0;
    m_port->setPortName(device);
    const bool ok = !device.isEmpty() && m_port->open(QIODevice::ReadWrite) &&
            m_port->setBaudRate(reader::kBaudRate) && m_port->setDataBits(QSerialPort::Data8) &&
            m_port->setParity(QSerialPort::NoParity) && m_port->setStopBits(QSerialPort::OneStop) &&
            m_port->setFlowControl(QSerialPort::NoFlowControl);
    if (!ok) {
        if (error)
            *error = device.isEmpty() ? QStringLiteral("没有串口") : m_port->errorString();
        m_port->close();
        return false;
    }
    m_port->clear(QSerialPort::AllDirections);
    return true;
}

bool Com_Tx::isOpen() const
{
    return m_port->isOpen();
}

void Com_Tx::closePort()
{
    if (m_port->isOpen())
        m_port->close();
}

std::optional<reader::BlockData> Com_Tx::nameBlock(const QString &name, reader::CardStatus status)
{
    QStringEncoder gbk("GBK");
    const QByteArray bytes = gbk.encode(name);
    if (gbk.hasError())
        return std::nullopt;
    return reader::NameBlock(std::string_view(bytes.constData(), size_t(bytes.size())), status);
}

std::optional<reader::BlockData> Com_Tx::numberBlock(const QString &number)
{
    return reader::NumberBlock(number.toStdString());
}

QString Com_Tx::fromGbk(const std::string &bytes)
{
    QStringDecoder gbk("GBK");
    return gbk.decode(QByteArray::fromStdString(bytes));
}

std::optional<reader::Key> Com_Tx::key() const
{
    return reader::ParseKeyText(cardKeyHex.toStdString());
}

bool Com_Tx::exchange(const Bytes &frame, Command command)
{
    replyBytes.clear();
    replyHex.clear();
    m_last = {frame, 0};
    if (m_busy || !m_port->isOpen())
        return false;
    m_busy = true;

    reader::ReplyReader replies(command, m_owed);
    auto take = [&](const QByteArray &bytes) {
        for (char byte : bytes)
            replies.Push(static_cast<uint8_t>(byte));
    };
    // What is still waiting belongs to an earlier exchange: a beep's answer
    // is recognised among it, anything else goes.
    if (m_owed > 0)
        take(m_port->readAll());
    else
        m_port->clear(QSerialPort::Input);

    m_port->write(reinterpret_cast<const char *>(frame.data()), qint64(frame.size()));
    m_port->flush();

    // Only a whole frame from the reader ends the wait early: bytes that form
    // none are no answer however many of them come, so how the line splits
    // them cannot change what the routine sees.
    auto enough = [&] { return replies.Done(); };
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    connect(m_port, &QSerialPort::readyRead, &loop, [&] {
        take(m_port->readAll());
        if (enough())
            loop.quit();
    });
    connect(m_port, &QSerialPort::errorOccurred, &loop, [&](QSerialPort::SerialPortError e) {
        if (e != QSerialPort::NoError && e != QSerialPort::TimeoutError)
            loop.quit();
    });
    take(m_port->readAll());
    if (!enough()) {
        deadline.start(kReplyWindowMs);
        loop.exec();
    }
    replies.Finish();
    replyBytes = replies.Reply();
    replyHex = QString::fromStdString(reader::HexCells(replyBytes));
    m_last.setAside = int(replies.SetAside().size());
    m_last.answered = replies.Done();
    m_owed = replies.Owed();
    m_busy = false;
    return replies.Done();
}

void Com_Tx::ReaderClear(int address)
{
    exchange(reader::ClearRequest(low(address)), Command::Clear);
}

bool Com_Tx::ReaderTest(int address)
{
    exchange(reader::TestLinkRequest(low(address)), Command::TestLink);
    return !replyBytes.empty();
}

bool Com_Tx::ReaderReadDefault(int address, int closeFlag)
{
    exchange(reader::ReadDefaultRequest(low(address), low(closeFlag)), Command::ReadDefault);
    const Bytes reply = replyBytes;
    if (reply.size() == reader::ShapeOf(Command::ReadDefault).replyLength) {
        issueCardNo = hexText(reply, 6, 4);
        ReaderBeep(address, 1, 2, 2);
        return true;
    }
    if (auto serial = reader::ParseReadDefaultSerialOnly(reply)) {
        issueCardNo = QString::fromStdString(reader::ToHex(*serial));
        return true;
    }
    return false;
}

void Com_Tx::ReaderBeep(int address, int csh, int shch, int jg)
{
    const bool answered = exchange(reader::BeepRequest(low(address), low(csh), low(shch), low(jg)),
                                   Command::Beep);
    // An answer that did not come in time may still come: set it aside then.
    if (!answered && m_port->isOpen())
        m_owed = std::min(m_owed + 1, 8);
}

void Com_Tx::writeBlock(int address, const QString &cardNo, int block,
                        const reader::BlockData &data, int closeFlag, bool *ok)
{
    const std::optional<reader::Key> cardKey = key();
    bool accepted = false;
    if (cardKey) {
        exchange(reader::WriteKeyedRequest(low(address), serialOf(cardNo), low(block), *cardKey, 0,
                                           data, low(closeFlag)),
                 Command::WriteKeyed);
        // Only the reader's acceptance counts: silence, a cut-off reply,
        // garbage and a refusal alike leave the card unwritten for us.
        accepted = reader::ReplyAccepted(Command::WriteKeyed, replyBytes) &&
                replyBytes[4] == reader::kStatusOk;
    }
    if (!accepted)
        *ok = false;
}

void Com_Tx::ReaderWriteIssueBlock(int address, int block, const reader::BlockData &data,
                                   int closeFlag)
{
    writeBlock(address, issueCardNo, block, data, closeFlag, &issueWriteOk);
}

void Com_Tx::ReaderWriteCancelBlock(int address, int block, const reader::BlockData &data,
                                    int closeFlag)
{
    writeBlock(address, infoCardNo, block, data, closeFlag, &cancelWriteOk);
}

std::optional<Com_Tx::BlockText> Com_Tx::ReaderReadBlock(int address, int block, int closeFlag)
{
    const std::optional<reader::Key> cardKey = key();
    if (!cardKey)
        return std::nullopt;
    exchange(reader::ReadKeyedRequest(low(address), low(block), *cardKey, 0, low(closeFlag)),
             Command::ReadKeyed);
    if (replyBytes.size() != reader::ShapeOf(Command::ReadKeyed).replyLength)
        return std::nullopt;
    infoCardNo = hexText(replyBytes, 4, 4);
    const std::string data = reader::ToHex(replyBytes.data() + 8, 16);
    return BlockText{infoCardNo, fromGbk(reader::HexCodesToText(data))};
}

bool Com_Tx::MarkCardCancelled(int address, const QString &name)
{
    const std::optional<reader::BlockData> block = nameBlock(name, reader::CardStatus::Cancelled);
    if (!block) {
        cancelWriteOk = false;
        return false;
    }
    ReaderWriteCancelBlock(address, reader::kNameBlock, *block, 1);
    return true;
}
