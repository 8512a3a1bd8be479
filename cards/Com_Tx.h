#pragma once
#include <QByteArray>
#include <QObject>
#include <QString>

#include "protocol/CardBlocks.h"
#include "protocol/ReaderExchange.h"
#include "protocol/ReaderProtocol.h"

#include <optional>

class QSerialPort;

// A QSerialPort as the line of a reader exchange. A read that has to wait
// runs an event loop until bytes arrive, the port fails or the deadline
// passes, so the program's windows and timers stay alive meanwhile.
class SerialPortLine final : public gb::reader::ByteLine
{
public:
    explicit SerialPortLine(QSerialPort *port)
        : m_port(port)
    { }
    size_t Write(const gb::reader::Bytes &frame) override;
    bool ReadByte(uint8_t *byte, Clock::time_point deadline) override;
    void DiscardInput() override;
    void DiscardAll() override;

private:
    void waitForInput(Clock::time_point deadline);

    QSerialPort *m_port;
};

// The management program's reader driver: the serial port of the card window
// and the reader commands that window uses. Every routine runs one reader
// exchange (protocol/ReaderExchange.h): it sends one request frame and waits,
// event driven, until its answer has arrived as a whole frame, and after
// kReplyWindowMs at the latest (bytes that form no frame do not end the
// wait); events are processed meanwhile, so the window stays responsive.
// Input left from an earlier exchange is discarded before each request; a
// beep's answer that comes late is recognised and set aside. One routine
// runs at a time: a call made while another waits fails at once.
class Com_Tx : public QObject
{
    Q_OBJECT
public:
    // The longest wait for a reply.
    static constexpr int kReplyWindowMs = 250;

    explicit Com_Tx(QObject *parent = nullptr);
    ~Com_Tx() override;

    // The device of the reader's port: DEVICE when given ([com] device),
    // otherwise COM<port> as the reader control finds it.
    static QString portDevice(int port, const QString &device);

    // Opens DEVICE at 9600 baud, 8N1, both queues emptied; an open port is
    // closed first. On failure returns false and ERROR says why.
    bool OpenReaderPort(const QString &device, QString *error = nullptr);
    bool isOpen() const;
    void closePort();
    bool busy() const { return m_exchange.Busy(); }

    // 0xA3; the reply is collected, not judged.
    void ReaderClear(int address);
    // 0xA1; false when no byte at all arrived.
    bool ReaderTest(int address);
    // 0xA7 with the close flag. A full reply (27 bytes) or a serial-only one
    // (12 bytes, serial not zero) sets issueCardNo; a full one beeps (1, 2, 2).
    // True when issueCardNo was set by this read.
    bool ReaderReadDefault(int address, int closeFlag);
    // 0xA6 with the three beep bytes in this order; the reply is not judged.
    void ReaderBeep(int address, int csh, int shch, int jg);
    // 0xAA for the card issueCardNo: true when the reader accepted the write
    // (7 bytes, length 2, status 0x55).
    bool ReaderWriteIssueBlock(int address, int block, const gb::reader::BlockData &data,
                               int closeFlag);
    // The same for the card infoCardNo.
    bool ReaderWriteCancelBlock(int address, int block, const gb::reader::BlockData &data,
                                int closeFlag);

    struct BlockText
    {
        QString cardNo; // 8 hex digits
        QString text; // the block's GBK character codes as text
        gb::reader::BlockData data;
    };
    // 0xA8 with the card key. A full reply (25 bytes) sets infoCardNo and
    // gives the card number and the text of the block.
    std::optional<BlockText> ReaderReadBlock(int address, int block, int closeFlag);
    // Rewrites block 40 of the card infoCardNo with NAME and the cancelled
    // mark (close flag 1): true when the reader accepted the write. False,
    // nothing sent, when NAME cannot be encoded.
    bool MarkCardCancelled(int address, const QString &name);

    // The card blocks for a name (in GBK) and a student number; nullopt when
    // they cannot be encoded (see CardBlocks.h).
    static std::optional<gb::reader::BlockData> nameBlock(const QString &name,
                                                          gb::reader::CardStatus status);
    static std::optional<gb::reader::BlockData> numberBlock(const QString &number);
    // Text of GBK bytes.
    static QString fromGbk(const std::string &bytes);

    // Module state the card window reads.
    QString cardKeyHex = QString::fromLatin1(gb::reader::kCardKeyText);
    gb::reader::Bytes replyBytes;
    QString replyHex; // ByteToHexCell of each reply byte
    QString issueCardNo;
    QString infoCardNo;

    // Counts of the last exchange, for tests and the benchmark.
    struct Exchange
    {
        gb::reader::Bytes request;
        int setAside = 0; // whole frames that were no answer
        bool answered = false; // a whole frame that answers the request came
    };
    const Exchange &lastExchange() const { return m_last; }

private:
    // Sends FRAME and collects its answer into replyBytes / replyHex: the
    // whole answer frame, or after the reply window whatever arrived. True
    // when the answer came.
    bool exchange(const gb::reader::Bytes &frame);
    bool writeBlock(int address, const QString &cardNo, int block,
                    const gb::reader::BlockData &data, int closeFlag);
    std::optional<gb::reader::Key> key() const;

    QSerialPort *m_port;
    SerialPortLine m_line;
    gb::reader::ReaderExchange m_exchange;
    Exchange m_last;
};
