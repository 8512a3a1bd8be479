// The programs: rovex against the in-process simulator, and rovex against
// the reader-sim program driven through its standard input.
#include "tests/reader/SimLine.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace gb::readertest {
namespace {

const readersim::Serial kCard{0x0A, 0x1B, 0x2C, 0x3D};

// args is taken by value so that the binary path can be put in front without touching the caller's
// list.
ProcessResult Rovex(std::vector<std::string> args)
{
    args.insert(args.begin(), ROVEX_PATH);
    return RunProcess(args);
}

class RovexTool : public testing::Test
{
protected:
    // SimLine points ROVEX_PORTS at its own folder, so "--port 3" makes rovex open the COM3 link
    // to this simulator.
    RovexTool() { line.sim().PlaceCard(kCard); }
    SimLine line;
    // Declared after `line` so that the simulator exists when its port number is read.
    const std::string port = std::to_string(line.port());
};

TEST_F(RovexTool, ReadDefaultPrintsItsResultsAndExitsZero)
{
    ProcessResult r = Rovex({"--port", port, "read-default", "--close", "1"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // 1026300682 is 0x3D2C1B0A, the serial 0A1B2C3D with its four bytes in reverse order.
    EXPECT_EQ(r.out,
              "data=00000000000000000000000000000000\ncardnohex=0A1B2C3D\ncardnodec="
              "1026300682\npVal=1\n");
    EXPECT_EQ(line.sim().Requests().back(),
              (reader::Bytes{0xAA, 0xFF, 0x01, 0x02, 0xA7, 0x01, 0xF0}));
}

TEST_F(RovexTool, TracePrintsEveryFrameAsHex)
{
    ProcessResult r = Rovex({"--port", port, "--trace", "test-com"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // With --trace, "->" lines show frames sent and "<-" lines frames received, before the result
    // lines.
    EXPECT_EQ(r.out, "-> AA FF 01 01 A1 F4\n<- AA FF 01 02 00 01 57\nmode=0\nblock=1\npVal=1\n");
}

TEST_F(RovexTool, FailedMemberExitsOneAndSilenceShowsAsNothingReceived)
{
    line.sim().AddFault({readersim::FaultKind::Silence, 0, {}, 1});
    ProcessResult r = Rovex({"--port", port, "--trace", "control4io", "--iovalue", "3"});
    EXPECT_EQ(r.exitCode, 1);
    // The Silence fault swallows the only reply, so the trace shows "(nothing)" and the command
    // exits 1 with pVal=0.
    EXPECT_EQ(r.out, "-> AA FF 01 02 AD 03 F8\n<- (nothing)\npVal=0\n");
}

TEST_F(RovexTool, FailedReadShowsOnlyWhatTheReaderGaveBack)
{
    line.sim().RemoveCard();
    ProcessResult r = Rovex({"--port", port, "read-default"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "pVal=0\n");
    // No reader answers at address 2, so the result is the same as with no card: only pVal=0 and
    // exit code 1.
    r = Rovex({"--port", port, "query-machine-state", "--jh", "2"}); // nobody at address 2
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "pVal=0\n");
}

TEST_F(RovexTool, HanWriteThenReadWithAKey)
{
    ProcessResult w = Rovex({"--port", port, "write-specify-with-pass-han", "--card", "1026300682",
                             "--block", "40", "--key", "", "--text", "张三是"});
    EXPECT_EQ(w.exitCode, 0) << w.err;
    EXPECT_EQ(w.out, "pVal=1\n");
    // The read goes to the same block 40 of the placed card and must give the text back unchanged.
    ProcessResult r = Rovex({"--port", port, "read-specify-with-pass-han", "--block", "40"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "data=张三是\ncardnohex=0A1B2C3D\ncardnodec=1026300682\npVal=1\n");
}

TEST_F(RovexTool, KeyCharacterMessageGoesToStandardError)
{
    ProcessResult r = Rovex({"--port", port, "down-pass", "--section", "1", "--pass", "12345G"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("请确保密码为0--9或A--F之间的字符"), std::string::npos);
    // The bad key character is caught before the port is opened, so no byte reaches the simulator.
    EXPECT_TRUE(line.sim().ReceivedBytes().empty());
}

TEST_F(RovexTool, UsageErrorsExitTwoWithoutTouchingThePort)
{
    for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{
                 {"--port", port},
                 {"--port", port, "frobnicate"},
                 {"--port", port, "write-default", "--data", "01"}, // --cardno missing
                 {"--port", port, "read-default", "--closecard", "x"}, // not a number
                 {"--port", port, "read-default", "--block", "1"}, // no such parameter
                 {"read-default"}, // no port
                 {"--port", "x", "test-com"}}) {
        ProcessResult r = Rovex(args);
        EXPECT_EQ(r.exitCode, 2) << args.back();
        EXPECT_FALSE(r.err.empty()) << args.back();
    }
    // Across all seven usage errors the simulator received nothing.
    EXPECT_TRUE(line.sim().ReceivedBytes().empty());
    EXPECT_EQ(Rovex({"--help"}).exitCode, 0);
}

TEST_F(RovexTool, MissingPortExitsOne)
{
    // Port 98 has no entry in the folder; the error message names the COM98 it looked for.
    ProcessResult r = Rovex({"--port", "98", "test-com"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("COM98"), std::string::npos);
}

TEST_F(RovexTool, BeepAndCloseComHaveNoPValAndExitZero)
{
    ProcessResult r = Rovex({"--port", port, "beep", "--csh", "2"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "");
    // The beep gives no output, so the wait ensures the simulator has handled it before its state
    // is checked.
    ASSERT_TRUE(line.sim().WaitForHandled(1, kPatience));
    EXPECT_EQ(line.sim().State().lastBeep, (std::array<uint8_t, 3>{2, 1, 1}));
    EXPECT_EQ(Rovex({"close-com"}).exitCode, 0);
}

TEST(ReaderSimProgram, ServesRovexAndTakesCommandsOnStandardInput)
{
    TempDir dir;
    // ROVEX_PORTS points at this test's folder, so "--port 5" reaches the COM5 link that the
    // reader-sim program creates.
    setenv("ROVEX_PORTS", dir.path().c_str(), 1);
    const std::string link = dir.path() + "/COM5";
    Child sim({READER_SIM_PATH, "--link", link, "--no-pace", "--card", "0A1B2C3D"});
    // Waits for the program's startup text so that rovex connects only once the link exists.
    ASSERT_FALSE(sim.ReadUntil("type help").empty());

    ProcessResult r = Rovex({"--port", "5", "read-default"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("cardnohex=0A1B2C3D"), std::string::npos);
    EXPECT_FALSE(sim.ReadUntil("tx AA FF 01 16 04 00 0A 1B 2C 3D").empty());

    sim.Send("fault silence");
    ASSERT_FALSE(sim.ReadUntil("fault queued").empty());
    EXPECT_EQ(Rovex({"--port", "5", "read-default"}).exitCode, 1);

    // Changing key A of sector 0 makes the default read fail, yet the twelve-byte answer still
    // carries the serial, which rovex prints.
    sim.Send("key 0A1B2C3D 0 A 7B29E4C05A16");
    ASSERT_FALSE(sim.ReadUntil("key set").empty());
    r = Rovex({"--port", "5", "read-default"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("cardnohex=0A1B2C3D"), std::string::npos); // the 12-byte answer

    sim.Send("remove");
    ASSERT_FALSE(sim.ReadUntil("card removed").empty());
    sim.Send("state");
    ASSERT_FALSE(sim.ReadUntil("card in field: none").empty());
    sim.Send("quit");
    EXPECT_EQ(sim.Wait(), 0);
    struct stat st
    { };
    // After "quit" the program exits 0 and has removed its link.
    EXPECT_NE(lstat(link.c_str(), &st), 0); // the link went with the program
}

TEST(ReaderSimProgram, RefusesToStartWithoutALinkOrWithABadFile)
{
    // With no arguments, no link is given, so it refuses with usage exit code 2; a missing --file
    // gives exit code 1.
    EXPECT_EQ(RunProcess({READER_SIM_PATH}).exitCode, 2);
    TempDir dir;
    ProcessResult r = RunProcess(
            {READER_SIM_PATH, "--link", dir.path() + "/COM1", "--file", dir.path() + "/none"});
    EXPECT_EQ(r.exitCode, 1);
}

} // namespace
} // namespace gb::readertest
