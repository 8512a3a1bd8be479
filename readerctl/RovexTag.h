// The method layer of the reader control: one function per member of the
// control's dispatch interface IRovexTag (ids 1-26; 5 and 11 unused), with
// plain values and UTF-8 text. A COM wrapper, the C API (rovex.h) and the
// rovex tool are thin adapters over it.
//
// Each get member returns `pVal`: 1 when the reader command succeeded, 0
// otherwise. Reference parameters (`int32_t&`, `std::string&`) are filled
// only as each member says; on failure they keep their values, except that
// ReadDefault and ReadDefaultHan on an open port always set `cardnohex` and
// `cardnodec` (empty when no serial came back). Text inputs are never changed.
// Every member except SetCom and CloseCom fails (0) before a successful
// SetCom. Not thread-safe: calls come from one thread.
#pragma once

#include "readerctl/ReaderEngine.h"

#include <cstdint>
#include <string>

namespace gb::rovex {

class RovexTag
{
public:
    RovexTag() = default;

    ReaderEngine &engine() { return engine_; }
    // Takes `port` as an opened port, as a successful SetCom would (for
    // other backends and for tests against a scripted line).
    void AttachPort(std::unique_ptr<SerialPort> port);

    // 1: opens port "COM" + pno; a port already open is closed first.
    int32_t SetCom(int32_t pno);
    // 2: closes the port if it is open.
    void CloseCom();
    // 3: the reader's mode and default block.
    int32_t TestCom(int32_t jh, int32_t &mode, int32_t &block);
    // 4
    int32_t ClearReader(int32_t jh);
    // 6: shows `wdata` (see PrepareDisplayText), beeping when `beepp` says so.
    int32_t Show(int32_t jh, int32_t beepp, const std::string &wdata);
    // 7: no result.
    void Beep(int32_t jh, int32_t shch, int32_t jg, int32_t csh);
    // 8: `jh` is the new address; takes at least two seconds.
    int32_t SetAddress(int32_t jh);
    // 9: `cardnodec` as "%u" on success.
    int32_t ReadDefault(int32_t jh, int32_t closecard, std::string &data, std::string &cardnohex,
                        std::string &cardnodec);
    // 10: `cardnodec` as "%10u".
    int32_t ReadSpecifyWithPass(int32_t jh, int32_t block, const std::string &pass, int32_t ab,
                                int32_t closeorno, std::string &data, std::string &cardnohex,
                                std::string &cardnodec);
    // 12
    int32_t WriteSpecifyWithPass(int32_t jh, double cardnodec, int32_t block,
                                 const std::string &pass, int32_t ab, const std::string &data,
                                 int32_t closeorno);
    // 13
    int32_t CloseCard(int32_t jh, int32_t &mode);
    // 14
    int32_t QueryMachineState(int32_t jh, int32_t &downorno, int32_t &block, int32_t &mode);
    // 15
    int32_t Control4IO(int32_t jh, int32_t iovalue);
    // 16
    int32_t DownPass(int32_t jh, int32_t ab, int32_t section, const std::string &pass);
    // 17: `cardnodec` as "%10u".
    int32_t ReadSpecifyWithoutPass(int32_t jh, int32_t block, int32_t ab, int32_t closeorno,
                                   std::string &cardnohex, std::string &cardnodec,
                                   std::string &rdata);
    // 18
    int32_t WriteSpecifyWithoutPass(int32_t jh, double cardnodec, int32_t block, int32_t ab,
                                    const std::string &data, int32_t closeorno);
    // 19
    int32_t DefaultSet(int32_t jh, int32_t mode, int32_t block, const std::string &pass);
    // 20
    int32_t WriteDefault(int32_t jh, double cardno, const std::string &data, int32_t closecard);
    // 21-23: as 20, 18 and 12, with `data` a text (see PrepareTextData).
    int32_t WriteDefaultHan(int32_t jh, double cardno, const std::string &data, int32_t closecard);
    int32_t WriteSpecifyWithoutPassHan(int32_t jh, double cardnodec, int32_t block, int32_t ab,
                                       const std::string &data, int32_t closeorno);
    int32_t WriteSpecifyWithPassHan(int32_t jh, double cardnodec, int32_t block,
                                    const std::string &pass, int32_t ab, const std::string &data,
                                    int32_t closeorno);
    // 24-26: as 10, 17 and 9, with the data returned as text (see TextFromBlockHex).
    int32_t ReadSpecifyWithPassHan(int32_t jh, int32_t block, const std::string &pass, int32_t ab,
                                   int32_t closeorno, std::string &data, std::string &cardnohex,
                                   std::string &cardnodec);
    int32_t ReadSpecifyWithoutPassHan(int32_t jh, int32_t block, int32_t ab, int32_t closeorno,
                                      std::string &cardnohex, std::string &cardnodec,
                                      std::string &rdata);
    int32_t ReadDefaultHan(int32_t jh, int32_t closecard, std::string &data, std::string &cardnohex,
                           std::string &cardnodec);

private:
    int32_t WriteDefaultData(int32_t jh, double cardno, const std::string &hex, int32_t closecard);
    int32_t WritePlainData(int32_t jh, double cardnodec, int32_t block, int32_t ab,
                           const std::string &hex, int32_t closeorno);
    int32_t WriteKeyedData(int32_t jh, double cardnodec, int32_t block, const std::string &pass,
                           int32_t ab, const std::string &hex, int32_t closeorno);

    ReaderEngine engine_;
    bool portOpen_ = false;
};

} // namespace gb::rovex
