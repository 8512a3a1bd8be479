// Arbitrary reply bytes for every member of the reader control, through the
// method layer, the engine's reply handling and the Han text conversions.
// Input: repeated [member selector][write ok?][reply length][reply bytes],
// with member arguments taken from the input as well.
#include "readerctl/RovexTag.h"
#include "tests/reader/fuzz/ScriptedPort.h"

#include <string>

using gb::fuzz::Input;
using gb::rovex::RovexTag;

namespace {

// Reads one length-prefixed chunk as a string. At the end of input the string is empty. If the
// length byte asks for more than is left, only the remaining bytes are returned.
std::string Text(Input &in)
{
    std::deque<uint8_t> bytes = in.Chunk();
    return std::string(bytes.begin(), bytes.end());
}

// Builds a double from the next eight input bytes, with the first byte most significant; any
// missing byte reads as zero. This lets every bit pattern, including NaN, infinities and
// denormals, reach the members that take a double.
double Number(Input &in)
{
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i)
        bits = bits << 8 | in.Byte();
    double value;
    static_assert(sizeof value == sizeof bits);
    // Copying the bytes gives the double exactly the bit pattern of the integer without breaking
    // aliasing rules.
    __builtin_memcpy(&value, &bits, sizeof value);
    return value;
}

} // namespace

// Each step reads the reader address byte first and then the member selector. The member's own
// arguments come next, and after them whatever the port consumes when the request is written.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Input in(data, size);
    RovexTag control;
    // The hook swallows every message text, so engine messages produce no output and never wait
    // for an answer.
    control.engine().SetMessageHook([](const std::string &) {});
    // With a zero settle time, address changes add no delay to a fuzz run.
    control.engine().SetAddressSettleTime(std::chrono::milliseconds(0));
    // The port reads from the same Input as the arguments, so request arguments and scripted
    // replies interleave in call order.
    control.AttachPort(std::make_unique<gb::fuzz::ScriptedPort>(&in));
    // These output variables are shared across steps. A string read in one step, such as s1, is
    // sent back out as display data by selector 22.
    int32_t i1 = 0, i2 = 0, i3 = 0;
    std::string s1, s2, s3;
    // The run stops after 64 steps or when the input ends, whichever comes first.
    for (int steps = 0; steps < 64 && !in.empty(); ++steps) {
        const int jh = in.Byte();
        // A modulo of 26 gives 0 to 25, so only 25 reaches the default branch.
        switch (in.Byte() % 26) {
        case 0:
            control.TestCom(jh, i1, i2);
            break;
        case 1:
            control.ClearReader(jh);
            break;
        case 2:
            control.Show(jh, 1, Text(in));
            break;
        case 3:
            control.Beep(jh, 1, 2, 3);
            break;
        case 4:
            control.SetAddress(jh);
            break;
        case 5:
            control.ReadDefault(jh, 0, s1, s2, s3);
            break;
        case 6:
            // C++ leaves the evaluation order of these arguments unspecified. Which input byte
            // lands in which argument therefore depends on the build, but it is fixed for any one
            // build.
            control.ReadSpecifyWithPass(jh, in.Byte(), Text(in), in.Byte(), 0, s1, s2, s3);
            break;
        case 7:
            control.WriteSpecifyWithPass(jh, Number(in), in.Byte(), Text(in), 0, Text(in), 0);
            break;
        case 8:
            control.CloseCard(jh, i1);
            break;
        case 9:
            control.QueryMachineState(jh, i1, i2, i3);
            break;
        case 10:
            control.Control4IO(jh, in.Byte());
            break;
        case 11:
            control.DownPass(jh, 0, in.Byte(), Text(in));
            break;
        case 12:
            control.ReadSpecifyWithoutPass(jh, in.Byte(), 0, 0, s1, s2, s3);
            break;
        case 13:
            control.WriteSpecifyWithoutPass(jh, Number(in), in.Byte(), 0, Text(in), 0);
            break;
        case 14:
            control.DefaultSet(jh, 0, in.Byte(), Text(in));
            break;
        case 15:
            control.WriteDefault(jh, Number(in), Text(in), 0);
            break;
        case 16:
            control.WriteDefaultHan(jh, Number(in), Text(in), 0);
            break;
        case 17:
            control.WriteSpecifyWithoutPassHan(jh, Number(in), in.Byte(), 0, Text(in), 0);
            break;
        case 18:
            control.WriteSpecifyWithPassHan(jh, Number(in), in.Byte(), Text(in), 0, Text(in), 0);
            break;
        case 19:
            control.ReadSpecifyWithPassHan(jh, in.Byte(), Text(in), 0, 0, s1, s2, s3);
            break;
        case 20:
            control.ReadSpecifyWithoutPassHan(jh, in.Byte(), 0, 0, s1, s2, s3);
            break;
        case 21:
            control.ReadDefaultHan(jh, 0, s1, s2, s3);
            break;
        case 22:
            // Sends the raw bytes of s1, left there by an earlier read step, so reply bytes come
            // back as display text.
            control.engine().ShowText(jh, 0, reinterpret_cast<const uint8_t *>(s1.data()),
                                      s1.size());
            break;
        case 23:
            control.engine().WriteDefaultBlock(jh, 1, Text(in), 0);
            break;
        case 24:
            control.engine().ReadPlainBlock(jh, 1, 0, 0, &s1, &s2, &s3);
            break;
        default:
            // The new port starts armed with an empty queue, so the next request takes a fresh
            // reply from the input.
            control.CloseCom();
            control.AttachPort(std::make_unique<gb::fuzz::ScriptedPort>(&in));
            break;
        }
    }
    return 0;
}
