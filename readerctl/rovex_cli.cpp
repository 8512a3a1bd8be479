// rovex: the reader control's members from the command line, one subcommand
// per member, through librovex. Prints each result as name=value and exits
// 0 when the member's pVal is 1 (1 when it is 0, 2 on a usage error).
#include "readerctl/rovex.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

// Int and Number both need a numeric value on the command line: Int is read with strtol in any
// base, and Number with strtod. Text takes any string, including one that starts with "--".
enum class Kind { Int, Number, Text };

// One command-line parameter of a subcommand. main matches "--name" or "--alias" against it and
// stores the value under name. If neither appears, main stores fallback instead.
struct Param
{
    const char *name;
    Kind kind;
    const char *fallback; // nullptr: required
    const char *alias; // nullptr: none
};

// Holds parameter values by name after main has validated them and filled in every fallback, so
// at() finds each parameter the subcommand declares. Asking for any other name throws
// std::out_of_range.
class Args
{
public:
    std::map<std::string, std::string> values;
    // Base 0 follows the C prefixes, so "0x1F" gives 31 and "010" gives 8. ValidNumber has already
    // limited the value to the int32_t range, so the cast keeps it unchanged.
    int32_t I(const char *name) const
    {
        return static_cast<int32_t>(std::strtol(values.at(name).c_str(), nullptr, 0));
    }
    double D(const char *name) const { return std::strtod(values.at(name).c_str(), nullptr); }
    // The pointer stays valid while the map entry lives and is not assigned again, which covers
    // the member call it is passed to.
    const char *S(const char *name) const { return values.at(name).c_str(); }
};

// Collects text results; frees them at the end.
class Results
{
public:
    // rovex_free is called on every entry Text created, whether or not the member filled it.
    ~Results()
    {
        for (auto &[name, text] : texts_)
            rovex_free(text);
    }
    // Creates the entry on first use with a null pointer, so the member receives the address of a
    // nullptr it can set. std::map keeps that address stable while other names are added.
    char **Text(const char *name) { return &texts_[name]; }
    // Numbers start at 0 from the map's value-initialisation and, like texts, keep a stable
    // address for the member to write into.
    int32_t *Int(const char *name) { return &ints_[name]; }
    // In the order of the member's parameters (argument evaluation order is
    // not fixed). A failed member fills no numbers, and only some texts (the
    // serial of a card that answered without its data), so only those show.
    void Print(const std::vector<std::string> &order, bool succeeded)
    {
        // A name in order that the member never got an entry for is skipped, so it prints nothing.
        for (const auto &name : order) {
            if (auto t = texts_.find(name); t != texts_.end()) {
                // After a failure, a text is shown only when it is non-null and non-empty. After
                // success, a null text prints as "name=" with nothing after it.
                if (succeeded || (t->second && *t->second))
                    std::printf("%s=%s\n", name.c_str(), t->second ? t->second : "");
            } else if (auto n = ints_.find(name); n != ints_.end() && succeeded) {
                std::printf("%s=%d\n", name.c_str(), static_cast<int>(n->second));
            }
        }
    }

private:
    std::map<std::string, char *> texts_;
    std::map<std::string, int32_t> ints_;
};

// One entry of the dispatch table: main matches name against the first non-option argument, params
// drive both parsing and Usage, and outputs gives Print its order.
struct Subcommand
{
    const char *name;
    const char *member;
    std::vector<Param> params;
    // Names the lambda passes to Results::Text or Results::Int, listed in the member's parameter
    // order.
    std::vector<std::string> outputs;
    // Returns pVal, or -1 for members without one.
    std::function<int32_t(rovex_tag *, const Args &, Results &)> run;
};

// Shared parameter descriptions reused across subcommands. kCloseCard and kCloseOrNo share the
// alias "close", and kCardNoDec and kCardNo share "card"; no subcommand lists both of a pair, so
// each alias stays unambiguous.
const Param kJh{"jh", Kind::Int, "1", "reader"};
const Param kCloseCard{"closecard", Kind::Int, "0", "close"};
const Param kCloseOrNo{"closeorno", Kind::Int, "0", "close"};
const Param kBlock{"block", Kind::Int, nullptr, nullptr};
const Param kPass{"pass", Kind::Text, "", "key"};
const Param kAb{"ab", Kind::Int, "0", nullptr};
const Param kCardNoDec{"cardnodec", Kind::Number, nullptr, "card"};
const Param kCardNo{"cardno", Kind::Number, nullptr, "card"};
const Param kData{"data", Kind::Text, nullptr, "text"};

std::vector<Subcommand> Subcommands()
{
    using A = const Args &;
    using R = Results &;
    // Built afresh on each call. main calls it once and keeps the vector, so the Subcommand
    // pointer it picks stays valid for the whole run.
    return {
            {"set-com",
             "SetCom",
             {},
             {},
             [](rovex_tag *, A, R) { return 1; }}, // the port is opened before every member
            {"close-com",
             "CloseCom",
             {},
             {},
             [](rovex_tag *t, A, R) {
                 // Returning -1 tells main to print no pVal line; the exit status is then 0.
                 rovex_CloseCom(t);
                 return -1;
             }},
            {"test-com",
             "TestCom",
             {kJh},
             {"mode", "block"},
             [](rovex_tag *t, A a, R r) {
                 return rovex_TestCom(t, a.I("jh"), r.Int("mode"), r.Int("block"));
             }},
            {"clear-reader",
             "ClearReader",
             {kJh},
             {},
             [](rovex_tag *t, A a, R) { return rovex_ClearReader(t, a.I("jh")); }},
            {"show",
             "Show",
             {kJh, {"beepp", Kind::Int, "0", "beep"}, {"wdata", Kind::Text, nullptr, "text"}},
             {},
             [](rovex_tag *t, A a, R) {
                 return rovex_Show(t, a.I("jh"), a.I("beepp"), a.S("wdata"));
             }},
            {"beep",
             "Beep",
             {kJh,
              {"shch", Kind::Int, "1", nullptr},
              {"jg", Kind::Int, "1", nullptr},
              {"csh", Kind::Int, "1", nullptr}},
             {},
             [](rovex_tag *t, A a, R) {
                 rovex_Beep(t, a.I("jh"), a.I("shch"), a.I("jg"), a.I("csh"));
                 // Like close-com, returns -1 so that no pVal line is printed.
                 return -1;
             }},
            {"set-address",
             "SetAddress",
             {{"jh", Kind::Int, nullptr, "address"}},
             {},
             [](rovex_tag *t, A a, R) { return rovex_SetAddress(t, a.I("jh")); }},
            {"read-default",
             "ReadDefault",
             {kJh, kCloseCard},
             {"data", "cardnohex", "cardnodec"},
             [](rovex_tag *t, A a, R r) {
                 // The three texts are filled through the Results entries and freed by Results. On
                 // failure, Print shows only those left non-empty.
                 return rovex_ReadDefault(t, a.I("jh"), a.I("closecard"), r.Text("data"),
                                          r.Text("cardnohex"), r.Text("cardnodec"));
             }},
            {"read-specify-with-pass",
             "ReadSpecifyWithPass",
             {kJh, kBlock, kPass, kAb, kCloseOrNo},
             {"data", "cardnohex", "cardnodec"},
             [](rovex_tag *t, A a, R r) {
                 return rovex_ReadSpecifyWithPass(t, a.I("jh"), a.I("block"), a.S("pass"),
                                                  a.I("ab"), a.I("closeorno"), r.Text("data"),
                                                  r.Text("cardnohex"), r.Text("cardnodec"));
             }},
            {"write-specify-with-pass",
             "WriteSpecifyWithPass",
             {kJh, kCardNoDec, kBlock, kPass, kAb, kData, kCloseOrNo},
             {},
             [](rovex_tag *t, A a, R) {
                 // Card numbers pass through strtod as a double, so a value such as 4000000000,
                 // above the int32_t range, still reaches the member intact.
                 return rovex_WriteSpecifyWithPass(t, a.I("jh"), a.D("cardnodec"), a.I("block"),
                                                   a.S("pass"), a.I("ab"), a.S("data"),
                                                   a.I("closeorno"));
             }},
            {"close-card",
             "CloseCard",
             {kJh},
             {"mode"},
             [](rovex_tag *t, A a, R r) { return rovex_CloseCard(t, a.I("jh"), r.Int("mode")); }},
            {"query-machine-state",
             "QueryMachineState",
             {kJh},
             {"downorno", "block", "mode"},
             [](rovex_tag *t, A a, R r) {
                 // The three numbers are printed only when the member returns nonzero, so a failed
                 // query shows just pVal=0.
                 return rovex_QueryMachineState(t, a.I("jh"), r.Int("downorno"), r.Int("block"),
                                                r.Int("mode"));
             }},
            {"control4io",
             "Control4IO",
             {kJh, {"iovalue", Kind::Int, nullptr, "value"}},
             {},
             [](rovex_tag *t, A a, R) { return rovex_Control4IO(t, a.I("jh"), a.I("iovalue")); }},
            {"down-pass",
             "DownPass",
             {kJh, kAb, {"section", Kind::Int, nullptr, "sector"}, kPass},
             {},
             [](rovex_tag *t, A a, R) {
                 return rovex_DownPass(t, a.I("jh"), a.I("ab"), a.I("section"), a.S("pass"));
             }},
            {"read-specify-without-pass",
             "ReadSpecifyWithoutPass",
             {kJh, kBlock, kAb, kCloseOrNo},
             {"cardnohex", "cardnodec", "rdata"},
             [](rovex_tag *t, A a, R r) {
                 return rovex_ReadSpecifyWithoutPass(t, a.I("jh"), a.I("block"), a.I("ab"),
                                                     a.I("closeorno"), r.Text("cardnohex"),
                                                     r.Text("cardnodec"), r.Text("rdata"));
             }},
            {"write-specify-without-pass",
             "WriteSpecifyWithoutPass",
             {kJh, kCardNoDec, kBlock, kAb, kData, kCloseOrNo},
             {},
             [](rovex_tag *t, A a, R) {
                 return rovex_WriteSpecifyWithoutPass(t, a.I("jh"), a.D("cardnodec"), a.I("block"),
                                                      a.I("ab"), a.S("data"), a.I("closeorno"));
             }},
            {"default-set",
             "DefaultSet",
             {kJh,
              {"mode", Kind::Int, nullptr, nullptr},
              {"block", Kind::Int, nullptr, nullptr},
              kPass},
             {},
             [](rovex_tag *t, A a, R) {
                 return rovex_DefaultSet(t, a.I("jh"), a.I("mode"), a.I("block"), a.S("pass"));
             }},
            {"write-default",
             "WriteDefault",
             {kJh, kCardNo, kData, kCloseCard},
             {},
             [](rovex_tag *t, A a, R) {
                 return rovex_WriteDefault(t, a.I("jh"), a.D("cardno"), a.S("data"),
                                           a.I("closecard"));
             }},
            {"write-default-han",
             "WriteDefaultHan",
             {kJh, kCardNo, kData, kCloseCard},
             {},
             [](rovex_tag *t, A a, R) {
                 return rovex_WriteDefaultHan(t, a.I("jh"), a.D("cardno"), a.S("data"),
                                              a.I("closecard"));
             }},
            {"write-specify-without-pass-han",
             "WriteSpecifyWithoutPassHan",
             {kJh, kCardNoDec, kBlock, kAb, kData, kCloseOrNo},
             {},
             [](rovex_tag *t, A a, R) {
                 return rovex_WriteSpecifyWithoutPassHan(t, a.I("jh"), a.D("cardnodec"),
                                                         a.I("block"), a.I("ab"), a.S("data"),
                                                         a.I("closeorno"));
             }},
            {"write-specify-with-pass-han",
             "WriteSpecifyWithPassHan",
             {kJh, kCardNoDec, kBlock, kPass, kAb, kData, kCloseOrNo},
             {},
             [](rovex_tag *t, A a, R) {
                 return rovex_WriteSpecifyWithPassHan(t, a.I("jh"), a.D("cardnodec"), a.I("block"),
                                                      a.S("pass"), a.I("ab"), a.S("data"),
                                                      a.I("closeorno"));
             }},
            {"read-specify-with-pass-han",
             "ReadSpecifyWithPassHan",
             {kJh, kBlock, kPass, kAb, kCloseOrNo},
             {"data", "cardnohex", "cardnodec"},
             [](rovex_tag *t, A a, R r) {
                 return rovex_ReadSpecifyWithPassHan(t, a.I("jh"), a.I("block"), a.S("pass"),
                                                     a.I("ab"), a.I("closeorno"), r.Text("data"),
                                                     r.Text("cardnohex"), r.Text("cardnodec"));
             }},
            {"read-specify-without-pass-han",
             "ReadSpecifyWithoutPassHan",
             {kJh, kBlock, kAb, kCloseOrNo},
             {"cardnohex", "cardnodec", "rdata"},
             [](rovex_tag *t, A a, R r) {
                 return rovex_ReadSpecifyWithoutPassHan(t, a.I("jh"), a.I("block"), a.I("ab"),
                                                        a.I("closeorno"), r.Text("cardnohex"),
                                                        r.Text("cardnodec"), r.Text("rdata"));
             }},
            {"read-default-han",
             "ReadDefaultHan",
             {kJh, kCloseCard},
             {"data", "cardnohex", "cardnodec"},
             [](rovex_tag *t, A a, R r) {
                 return rovex_ReadDefaultHan(t, a.I("jh"), a.I("closecard"), r.Text("data"),
                                             r.Text("cardnohex"), r.Text("cardnodec"));
             }},
    };
}

// Prints each subcommand with its parameters in declared order, with optional ones in brackets:
// kJh shows as "[--jh|--reader N]" and kBlock as "--block N".
void Usage(FILE *to, const std::vector<Subcommand> &subs)
{
    std::fputs(
            "usage: rovex --port N [--trace] SUBCOMMAND [--PARAM VALUE ...]\n"
            "       rovex --help | --version\n"
            "Runs one member of the reader control on port COMN (the entry COMN of the\n"
            "folder $ROVEX_PORTS, else /dev/ttyS{N-1}) and prints its results.\n"
            "--trace prints every frame: '->' sent, '<-' received, '<x' discarded.\n"
            "Exit status: 0 when pVal is 1, 1 when it is 0, 2 on a usage error.\n\nSubcommands:\n",
            to);
    for (const auto &s : subs) {
        // Pads names to 31 columns so the parameter lists line up; the longest name,
        // write-specify-without-pass-han, is 30 characters.
        std::fprintf(to, "  %-31s", s.name);
        for (const auto &p : s.params) {
            std::fprintf(to, " %s--%s", p.fallback ? "[" : "", p.name);
            if (p.alias)
                std::fprintf(to, "|--%s", p.alias);
            std::fprintf(to, " %s", p.kind == Kind::Text ? "TEXT" : "N");
            if (p.fallback)
                std::fprintf(to, "]");
        }
        std::fputc('\n', to);
    }
    std::fputs("Defaults: --jh 1, flags and ab 0, --pass \"\" (the key FFFFFFFFFFFF).\n", to);
}

// Accepts only a whole string that parses as a number. "12" and "0x1F" pass, while "", "12abc" and
// "08" fail, the last because base 0 reads it as octal and stops at the 8.
bool ValidNumber(const std::string &text, Kind kind)
{
    if (text.empty())
        return false;
    // Cleared first because strtol and strtod set errno to ERANGE on overflow but do not reset it
    // on success.
    errno = 0;
    char *end = nullptr;
    if (kind == Kind::Int) {
        long v = std::strtol(text.c_str(), &end, 0);
        // The range check keeps Args::I's cast to int32_t from changing the value where long is
        // wider than 32 bits.
        return *end == '\0' && errno == 0 && v >= INT32_MIN && v <= INT32_MAX;
    }
    std::strtod(text.c_str(), &end);
    // Forms such as "1e3", "-0.5" and "inf" pass; trailing characters and overflow, which sets
    // errno, fail.
    return *end == '\0' && errno == 0;
}

// Hook for rovex_set_trace_hook, whose first argument is the nullptr passed there. Each frame
// becomes one line such as "-> 02 1A 03", and a frame of no bytes reads "<- (nothing)". Any kind
// other than sent or received is shown as "<x".
void PrintTrace(void *, int kind, const unsigned char *bytes, size_t count)
{
    const char *arrow = kind == ROVEX_TRACE_SENT ? "->"
            : kind == ROVEX_TRACE_RECEIVED       ? "<-"
                                                 : "<x";
    std::printf("%s", arrow);
    if (count == 0)
        std::printf(" (nothing)");
    for (size_t i = 0; i < count; ++i)
        std::printf(" %02X", bytes[i]);
    std::printf("\n");
    // Flushed so frames reach stdout as they happen, in order with the result lines, even when
    // stdout is a pipe and fully buffered.
    std::fflush(stdout);
}

} // namespace

// Parses options, then the subcommand name, then its parameters, exiting 2 at the first error
// before the library is created.
int main(int argc, char **argv)
{
    const auto subs = Subcommands();
    int port = -1;
    bool trace = false;
    int i = 1;
    // Options stop at the first argument not starting with '-', which is taken as the subcommand,
    // so --port and --trace must come before it.
    for (; i < argc && argv[i][0] == '-'; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            Usage(stdout, subs);
            return 0;
        } else if (arg == "--version") {
            std::printf("rovex %s\n", GATEBOOK_VERSION);
            return 0;
        } else if (arg == "--trace") {
            trace = true;
        } else if (arg == "--port" && i + 1 < argc && ValidNumber(argv[i + 1], Kind::Int)) {
            port = static_cast<int>(std::strtol(argv[++i], nullptr, 0));
        } else {
            std::fprintf(stderr, "rovex: bad option %s\n", arg.c_str());
            return 2;
        }
    }
    if (i >= argc) {
        Usage(stderr, subs);
        return 2;
    }
    const Subcommand *sub = nullptr;
    for (const auto &s : subs)
        if (argv[i] == std::string(s.name))
            sub = &s;
    if (!sub) {
        std::fprintf(stderr, "rovex: unknown subcommand %s (see rovex --help)\n", argv[i]);
        return 2;
    }
    Args args;
    for (++i; i < argc; ++i) {
        std::string arg = argv[i];
        const Param *param = nullptr;
        // Both the name and the alias select the parameter. Repeating it, as in --jh 2 --reader 3,
        // keeps the last value, 3.
        for (const auto &p : sub->params)
            if (arg == std::string("--") + p.name ||
                (p.alias && arg == std::string("--") + p.alias))
                param = &p;
        // An unknown parameter, or a known one given as the last argument with no value after it,
        // ends the run with status 2.
        if (!param || i + 1 >= argc) {
            std::fprintf(stderr, "rovex %s: bad argument %s\n", sub->name, arg.c_str());
            return 2;
        }
        // The next argument is taken as the value even if it begins with "--", so "--data --jh"
        // stores "--jh" as the data.
        std::string value = argv[++i];
        if (param->kind != Kind::Text && !ValidNumber(value, param->kind)) {
            std::fprintf(stderr, "rovex %s: --%s takes a number\n", sub->name, param->name);
            return 2;
        }
        args.values[param->name] = value;
    }
    // Fills every parameter that was not given from its fallback, so each name the lambdas look up
    // exists in args.
    for (const auto &p : sub->params) {
        if (args.values.count(p.name))
            continue;
        if (!p.fallback) {
            std::fprintf(stderr, "rovex %s: --%s is required\n", sub->name, p.name);
            return 2;
        }
        args.values[p.name] = p.fallback;
    }
    // close-com is the only subcommand run without opening the port, so --port is optional for it.
    const bool needsPort = std::string(sub->name) != "close-com";
    // A negative --port value also counts as missing, since port starts at -1 and the check is
    // port < 0.
    if (needsPort && port < 0) {
        std::fprintf(stderr, "rovex: --port N is required\n");
        return 2;
    }

    rovex_tag *tag = rovex_create();
    if (!tag)
        return 1;
    if (trace)
        rovex_set_trace_hook(tag, PrintTrace, nullptr);
    // Opening the port is the SetCom member itself. When it fails, pVal=0 is printed as for a
    // failed member and the exit status is 1.
    if (needsPort && !rovex_SetCom(tag, port)) {
        std::fprintf(stderr, "rovex: cannot open COM%d\n", port);
        std::printf("pVal=0\n");
        rovex_destroy(tag);
        return 1;
    }
    int32_t pVal;
    {
        // Scoped so that Results frees every text before the port is closed and the tag destroyed.
        Results results;
        pVal = sub->run(tag, args, results);
        // Any nonzero pVal, including -1 from members without one, counts as success for printing.
        results.Print(sub->outputs, pVal != 0);
    }
    if (pVal >= 0)
        std::printf("pVal=%d\n", static_cast<int>(pVal));
    rovex_CloseCom(tag);
    rovex_destroy(tag);
    // Exits 1 only for pVal 0; 1, -1 and any other value exit 0.
    return pVal == 0 ? 1 : 0;
}
