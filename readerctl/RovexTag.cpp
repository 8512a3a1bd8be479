/*
 * Routes each dispatch member to a single ReaderEngine call and reports the outcome as 1 or 0
 * through PVal. A portOpen_ flag, set by SetCom or AttachPort and cleared by CloseCom, gates every
 * command, so the engine is never contacted before a port is open. Before the engine sees them,
 * keys, hex data, text data and display text are reshaped by the Prepare helpers. Write members
 * also convert the double serial with SerialFromDouble and fail when no value comes back. Hex and
 * Han (text) writes share three private helpers and differ only in how the data is prepared. Han
 * reads call the hex reads and convert the block hex to text only on success.
 */
#include "readerctl/RovexTag.h"

#include "readerctl/Arguments.h"

namespace gb::rovex {

namespace {
int32_t PVal(bool ok)
{
    return ok ? 1 : 0;
}
} // namespace

void RovexTag::AttachPort(std::unique_ptr<SerialPort> port)
{
    engine_.AttachPort(std::move(port));
    // portOpen_ comes from the engine rather than being assumed true, so a port that arrives
    // unopened still leaves every command failing.
    portOpen_ = engine_.IsOpen();
}

int32_t RovexTag::SetCom(int32_t pno)
{
    // The old port is closed before the new one is opened. If the open then fails, portOpen_
    // becomes false, and no port remains open at all.
    if (portOpen_)
        engine_.ClosePort();
    portOpen_ = engine_.OpenPort(pno);
    return PVal(portOpen_);
}

void RovexTag::CloseCom()
{
    if (!portOpen_)
        return;
    engine_.ClosePort();
    portOpen_ = false;
}

int32_t RovexTag::TestCom(int32_t jh, int32_t &mode, int32_t &block)
{
    // Short-circuiting keeps the engine from being called while the port is closed, so mode and
    // block stay untouched in that case.
    return PVal(portOpen_ && engine_.TestLink(jh, &mode, &block));
}

int32_t RovexTag::ClearReader(int32_t jh)
{
    return PVal(portOpen_ && engine_.ClearReaderState(jh));
}

int32_t RovexTag::Show(int32_t jh, int32_t beepp, const std::string &wdata)
{
    if (!portOpen_)
        return 0;
    // The text is converted to the reader's display bytes before sending. An empty wdata still
    // sends a command, with zero bytes.
    const reader::Bytes display = PrepareDisplayText(wdata);
    return PVal(engine_.ShowText(jh, beepp, display.data(), display.size()));
}

void RovexTag::Beep(int32_t jh, int32_t shch, int32_t jg, int32_t csh)
{
    // The engine's result is ignored because member 7 has no result.
    if (portOpen_)
        engine_.SoundBeep(jh, shch, jg, csh);
}

int32_t RovexTag::SetAddress(int32_t jh)
{
    return PVal(portOpen_ && engine_.SetReaderAddress(jh));
}

int32_t RovexTag::ReadDefault(int32_t jh, int32_t closecard, std::string &data,
                              std::string &cardnohex, std::string &cardnodec)
{
    if (!portOpen_)
        return 0;
    // The engine reads into locals, so data is replaced only on success, while both serial strings
    // are always overwritten. Example: a card that answers with its serial but without data gives
    // ok false, data keeps its old value and cardnohex receives the serial.
    std::string hex, serialHex, serialDecimal;
    bool ok = engine_.ReadDefaultBlock(jh, closecard, &hex, &serialHex, &serialDecimal);
    if (ok)
        data = hex;
    cardnohex = serialHex;
    cardnodec = serialDecimal;
    return PVal(ok);
}

int32_t RovexTag::ReadSpecifyWithPass(int32_t jh, int32_t block, const std::string &pass,
                                      int32_t ab, int32_t closeorno, std::string &data,
                                      std::string &cardnohex, std::string &cardnodec)
{
    if (!portOpen_)
        return 0;
    // The caller's strings go straight to the engine, so what they hold after a failed read
    // depends on what the engine wrote.
    return PVal(engine_.ReadKeyedBlock(jh, block, PrepareKey(pass), ab, closeorno, &data,
                                       &cardnohex, &cardnodec));
}

int32_t RovexTag::WriteKeyedData(int32_t jh, double cardnodec, int32_t block,
                                 const std::string &pass, int32_t ab, const std::string &hex,
                                 int32_t closeorno)
{
    // The serial is converted before the port check. An empty result fails without any traffic on
    // the line.
    auto serial = SerialFromDouble(cardnodec);
    if (!portOpen_ || !serial)
        return 0;
    return PVal(engine_.WriteKeyedBlock(jh, *serial, block, PrepareKey(pass), ab, hex, closeorno));
}

int32_t RovexTag::WriteSpecifyWithPass(int32_t jh, double cardnodec, int32_t block,
                                       const std::string &pass, int32_t ab, const std::string &data,
                                       int32_t closeorno)
{
    // Hex data is normalised by PrepareHexData and then shares the keyed write path with
    // WriteSpecifyWithPassHan.
    return WriteKeyedData(jh, cardnodec, block, pass, ab, PrepareHexData(data), closeorno);
}

int32_t RovexTag::CloseCard(int32_t jh, int32_t &mode)
{
    return PVal(portOpen_ && engine_.HaltCard(jh, &mode));
}

int32_t RovexTag::QueryMachineState(int32_t jh, int32_t &downorno, int32_t &block, int32_t &mode)
{
    return PVal(portOpen_ && engine_.QueryState(jh, &downorno, &block, &mode));
}

int32_t RovexTag::Control4IO(int32_t jh, int32_t iovalue)
{
    return PVal(portOpen_ && engine_.SetOutputs(jh, iovalue));
}

int32_t RovexTag::DownPass(int32_t jh, int32_t ab, int32_t section, const std::string &pass)
{
    // The key is normalised by PrepareKey before it is downloaded. A key the helper rejects still
    // reaches DownloadKey in whatever form PrepareKey returns.
    return PVal(portOpen_ && engine_.DownloadKey(jh, ab, section, PrepareKey(pass)));
}

int32_t RovexTag::ReadSpecifyWithoutPass(int32_t jh, int32_t block, int32_t ab, int32_t closeorno,
                                         std::string &cardnohex, std::string &cardnodec,
                                         std::string &rdata)
{
    return PVal(portOpen_ &&
                engine_.ReadPlainBlock(jh, block, ab, closeorno, &cardnohex, &cardnodec, &rdata));
}

int32_t RovexTag::WritePlainData(int32_t jh, double cardnodec, int32_t block, int32_t ab,
                                 const std::string &hex, int32_t closeorno)
{
    auto serial = SerialFromDouble(cardnodec);
    if (!portOpen_ || !serial)
        return 0;
    return PVal(engine_.WritePlainBlock(jh, *serial, block, ab, hex, closeorno));
}

int32_t RovexTag::WriteSpecifyWithoutPass(int32_t jh, double cardnodec, int32_t block, int32_t ab,
                                          const std::string &data, int32_t closeorno)
{
    // Differs from WriteSpecifyWithoutPassHan only in using PrepareHexData instead of
    // PrepareTextData.
    return WritePlainData(jh, cardnodec, block, ab, PrepareHexData(data), closeorno);
}

int32_t RovexTag::DefaultSet(int32_t jh, int32_t mode, int32_t block, const std::string &pass)
{
    return PVal(portOpen_ && engine_.SetDefaults(jh, mode, block, PrepareKey(pass)));
}

int32_t RovexTag::WriteDefaultData(int32_t jh, double cardno, const std::string &hex,
                                   int32_t closecard)
{
    auto serial = SerialFromDouble(cardno);
    if (!portOpen_ || !serial)
        return 0;
    return PVal(engine_.WriteDefaultBlock(jh, *serial, hex, closecard));
}

int32_t RovexTag::WriteDefault(int32_t jh, double cardno, const std::string &data,
                               int32_t closecard)
{
    return WriteDefaultData(jh, cardno, PrepareHexData(data), closecard);
}

int32_t RovexTag::WriteDefaultHan(int32_t jh, double cardno, const std::string &data,
                                  int32_t closecard)
{
    // PrepareTextData converts the text for the card in place of hex parsing. The serial and port
    // checks are those of WriteDefaultData.
    return WriteDefaultData(jh, cardno, PrepareTextData(data), closecard);
}

int32_t RovexTag::WriteSpecifyWithoutPassHan(int32_t jh, double cardnodec, int32_t block,
                                             int32_t ab, const std::string &data, int32_t closeorno)
{
    return WritePlainData(jh, cardnodec, block, ab, PrepareTextData(data), closeorno);
}

int32_t RovexTag::WriteSpecifyWithPassHan(int32_t jh, double cardnodec, int32_t block,
                                          const std::string &pass, int32_t ab,
                                          const std::string &data, int32_t closeorno)
{
    return WriteKeyedData(jh, cardnodec, block, pass, ab, PrepareTextData(data), closeorno);
}

int32_t RovexTag::ReadSpecifyWithPassHan(int32_t jh, int32_t block, const std::string &pass,
                                         int32_t ab, int32_t closeorno, std::string &data,
                                         std::string &cardnohex, std::string &cardnodec)
{
    std::string hex;
    // Reads into a local hex string so data is replaced only on success. cardnohex and cardnodec
    // are left however ReadSpecifyWithPass left them.
    int32_t pVal = ReadSpecifyWithPass(jh, block, pass, ab, closeorno, hex, cardnohex, cardnodec);
    if (pVal)
        data = TextFromBlockHex(hex);
    return pVal;
}

int32_t RovexTag::ReadSpecifyWithoutPassHan(int32_t jh, int32_t block, int32_t ab,
                                            int32_t closeorno, std::string &cardnohex,
                                            std::string &cardnodec, std::string &rdata)
{
    std::string hex;
    // Same pattern, with rdata converted from the block hex only when the read returns 1.
    int32_t pVal = ReadSpecifyWithoutPass(jh, block, ab, closeorno, cardnohex, cardnodec, hex);
    if (pVal)
        rdata = TextFromBlockHex(hex);
    return pVal;
}

int32_t RovexTag::ReadDefaultHan(int32_t jh, int32_t closecard, std::string &data,
                                 std::string &cardnohex, std::string &cardnodec)
{
    std::string hex;
    // Goes through ReadDefault, so the serial strings are set even when the read fails, while data
    // changes only on success.
    int32_t pVal = ReadDefault(jh, closecard, hex, cardnohex, cardnodec);
    if (pVal)
        data = TextFromBlockHex(hex);
    return pVal;
}

} // namespace gb::rovex
