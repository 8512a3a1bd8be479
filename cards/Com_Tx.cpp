/*
 * Talks to a card reader over a Qt serial port. SerialPortLine serves as the exchange's line: it
 * writes a frame, reads one byte by a deadline while running a local event loop, and discards
 * input. Com_Tx owns the port, that line and the exchange. Each command builds a request frame,
 * sends it through exchange(), and leaves the reply in replyBytes and replyHex. A card number read
 * from a card is kept for the writes that follow: ReaderReadDefault sets issueCardNo for issue
 * writes and ReaderReadBlock sets infoCardNo for cancel writes, so each read must come before its
 * write.
 */
#include "cards/Com_Tx.h"

#include "protocol/PortNames.h"

#include <QEventLoop>
#include <QSerialPort>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <climits>

using namespace gb;
using reader::Bytes;
using reader::Command;

namespace {

// Callers check the reply length first; offset plus count must lie within bytes.
QString hexText(const Bytes &bytes, size_t offset, size_t count)
{
    return QString::fromStdString(reader::ToHex(bytes.data() + offset, count));
}

// The four serial bytes of an 8-digit card number, first pair first.
reader::Serial serialOf(const QString &cardNo)
{
    // Pair i is taken from characters 2i and 2i+1, so "0A1B2C3D" gives 0A, 1B, 2C, 3D. A pair that
    // falls past the end of a shorter text is passed as empty text.
    const std::string text = cardNo.toStdString();
    reader::Serial serial{};
    for (size_t i = 0; i < serial.size(); ++i)
        serial[i] = static_cast<uint8_t>(
                reader::HexPairToByte(text.size() >= 2 * i + 2 ? text.substr(2 * i, 2) : ""));
    return serial;
}

// Keeps the low eight bits, so 300 becomes 44 and -1 becomes 255.
uint8_t low(int value)
{
    return static_cast<uint8_t>(value & 0xFF);
}

} // namespace

// Reports 0 when the port is closed or the write fails. The flush pushes the bytes to the device
// at once instead of leaving them for the event loop.
size_t SerialPortLine::Write(const Bytes &frame)
{
    if (!m_port->isOpen())
        return 0;
    const qint64 written =
            m_port->write(reinterpret_cast<const char *>(frame.data()), qint64(frame.size()));
    m_port->flush();
    return written < 0 ? 0 : size_t(written);
}

// Waits only when nothing is buffered. If the deadline passes with no byte, getChar fails and
// false tells the exchange that nothing came.
bool SerialPortLine::ReadByte(uint8_t *byte, Clock::time_point deadline)
{
    if (m_port->isOpen() && m_port->bytesAvailable() == 0)
        waitForInput(deadline);
    char c = 0;
    if (!m_port->isOpen() || !m_port->getChar(&c))
        return false;
    *byte = static_cast<uint8_t>(c);
    return true;
}

void SerialPortLine::waitForInput(Clock::time_point deadline)
{
    using namespace std::chrono;
    // Rounded up, so 0.4 ms left still waits 1 ms instead of returning at once. The wait is
    // clamped to fit QTimer's int.
    const auto left = ceil<milliseconds>(deadline - Clock::now()).count();
    if (left <= 0)
        return;
    // The local event loop lets the port take in data while it waits. It ends on the timer, on
    // readyRead, or on a serial error other than a timeout.
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(m_port, &QSerialPort::readyRead, &loop, &QEventLoop::quit);
    QObject::connect(m_port, &QSerialPort::errorOccurred, &loop,
                     [&](QSerialPort::SerialPortError e) {
                         if (e != QSerialPort::NoError && e != QSerialPort::TimeoutError)
                             loop.quit();
                     });
    timer.start(int(std::min<decltype(left)>(left, INT_MAX)));
    loop.exec();
}

void SerialPortLine::DiscardInput()
{
    m_port->clear(QSerialPort::Input);
}

void SerialPortLine::DiscardAll()
{
    m_port->clear(QSerialPort::AllDirections);
}

// m_line wraps m_port, and the exchange runs over m_line, waiting kReplyWindowMs for each reply.
Com_Tx::Com_Tx(QObject *parent)
    : QObject(parent)
    , m_port(new QSerialPort(this))
    , m_line(m_port)
    , m_exchange(m_line, reader::ReplyWait{std::chrono::milliseconds(kReplyWindowMs)})
{ }

Com_Tx::~Com_Tx() = default;

// A non-blank device name, trimmed, wins over the port number.
QString Com_Tx::portDevice(int port, const QString &device)
{
    if (!device.trimmed().isEmpty())
        return device.trimmed();
    return QString::fromStdString(reader::PortDevicePath(port));
}

bool Com_Tx::OpenReaderPort(const QString &device, QString *error)
{
    // Any earlier port is closed first. If opening or any line setting fails, the port is closed
    // again and error gets the reason, or a fixed text when no device was given.
    closePort();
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
    // A new line: both queues emptied, nothing owed from the last one.
    m_exchange.Reset();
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

// A name with any character GBK cannot encode gives no block.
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

bool Com_Tx::exchange(const Bytes &frame)
{
    // The last reply is cleared and the frame recorded before the port is checked, so a closed
    // port or a missing answer leaves both reply fields empty. replyBytes can hold a reply even
    // when this returns false, since the result is the answer's answered flag.
    replyBytes.clear();
    replyHex.clear();
    m_last = {frame};
    if (!m_port->isOpen())
        return false;
    const std::optional<reader::Answer> answer = m_exchange.Exchange(frame);
    if (!answer)
        return false;
    replyBytes = answer->reply;
    replyHex = QString::fromStdString(reader::HexCells(replyBytes));
    m_last.setAside = int(answer->setAside.size());
    m_last.answered = answer->answered;
    return answer->answered;
}

void Com_Tx::ReaderClear(int address)
{
    exchange(reader::ClearRequest(low(address)));
}

bool Com_Tx::ReaderTest(int address)
{
    exchange(reader::TestLinkRequest(low(address)));
    // Success here is any reply byte at all, not the answered flag.
    return !replyBytes.empty();
}

bool Com_Tx::ReaderReadDefault(int address, int closeFlag)
{
    exchange(reader::ReadDefaultRequest(low(address), low(closeFlag)));
    const Bytes reply = replyBytes;
    // A full-length reply carries the card number in bytes 6 to 9, read as 8 hex digits, and is
    // followed by a beep. A shorter reply that still yields a serial sets the number without
    // beeping.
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
    // An answer that does not come in time is owed, and set aside when it comes.
    exchange(reader::BeepRequest(low(address), low(csh), low(shch), low(jg)));
}

bool Com_Tx::writeBlock(int address, const QString &cardNo, int block,
                        const reader::BlockData &data, int closeFlag)
{
    // Without valid key text, nothing is sent.
    const std::optional<reader::Key> cardKey = key();
    if (!cardKey)
        return false;
    exchange(reader::WriteKeyedRequest(low(address), serialOf(cardNo), low(block), *cardKey, 0,
                                       data, low(closeFlag)));
    // Only the reader's acceptance counts: silence, a cut-off reply, garbage
    // and a refusal alike leave the card unwritten for us.
    return reader::ReplyAccepted(Command::WriteKeyed, replyBytes) &&
            replyBytes[4] == reader::kStatusOk;
}

// Writes to the card whose number the last ReaderReadDefault stored.
bool Com_Tx::ReaderWriteIssueBlock(int address, int block, const reader::BlockData &data,
                                   int closeFlag)
{
    return writeBlock(address, issueCardNo, block, data, closeFlag);
}

// Writes to the card whose number the last ReaderReadBlock stored.
bool Com_Tx::ReaderWriteCancelBlock(int address, int block, const reader::BlockData &data,
                                    int closeFlag)
{
    return writeBlock(address, infoCardNo, block, data, closeFlag);
}

std::optional<Com_Tx::BlockText> Com_Tx::ReaderReadBlock(int address, int block, int closeFlag)
{
    const std::optional<reader::Key> cardKey = key();
    if (!cardKey)
        return std::nullopt;
    exchange(reader::ReadKeyedRequest(low(address), low(block), *cardKey, 0, low(closeFlag)));
    // Anything but a full-length reply gives nothing and leaves infoCardNo unchanged. A full reply
    // holds the card number in bytes 4 to 7 and the block data from byte 8.
    if (replyBytes.size() != reader::ShapeOf(Command::ReadKeyed).replyLength)
        return std::nullopt;
    infoCardNo = hexText(replyBytes, 4, 4);
    reader::BlockData data{};
    std::copy_n(replyBytes.begin() + 8, data.size(), data.begin());
    // The block's bytes are turned to hex and passed through HexCodesToText before GBK decoding.
    return BlockText{infoCardNo, fromGbk(reader::HexCodesToText(reader::ToHex(data))), data};
}

bool Com_Tx::MarkCardCancelled(int address, const QString &name)
{
    const std::optional<reader::BlockData> block = nameBlock(name, reader::CardStatus::Cancelled);
    // Fails without writing when the name will not encode. The write goes to the card of the last
    // ReaderReadBlock, with close flag 1.
    return block && ReaderWriteCancelBlock(address, reader::kNameBlock, *block, 1);
}
