// reader-sim: the card reader on a pseudo-terminal, for trying the reader
// software without hardware. See SimConsole.h for the console commands.
#include "tools/reader-sim/Schedule.h"
#include "tools/reader-sim/SimConsole.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/signalfd.h>
#include <unistd.h>
#include <vector>

using namespace gb::readersim;

namespace {

// Serializes all writes to standard output and the error line of RunLine. Print is also the
// simulator's log callback, so it runs on the serving thread while console output comes from the
// main thread.
std::mutex printMutex;

// Flushes after each line so frames and command output show in the order they happen. An empty
// text prints nothing, so a command with no output adds no blank line.
void Print(const std::string &text)
{
    if (text.empty())
        return;
    std::lock_guard<std::mutex> lock(printMutex);
    std::fputs(text.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Goes to stdout for --help and to stderr after a bad or missing option.
void Usage(FILE *to)
{
    std::fputs(
            "usage: reader-sim --link PATH [options]\n"
            "  --link PATH      create PATH as a symlink to the reader's serial line\n"
            "                   (for rovex: PATH = $ROVEX_PORTS/COMn)\n"
            "  --address N      the reader's address (default 1)\n"
            "  --readers LIST   several readers on the line, one address each (e.g. 1,2);\n"
            "                   commands work on the first until 'reader N' picks another\n"
            "  --schedule FILE  present cards as FILE says: lines OFFSET READER CARD [HOLD]\n"
            "                   (seconds or h:mm:ss since the start; CARD 8 hex digits or -)\n"
            "  --card SERIAL    a fresh card (8 hex digits); the last one given lies in the field\n"
            "  --fault SPEC     queue a fault, e.g. --fault silence, --fault 'short 3 always'\n"
            "  --file FILE      run the console commands in FILE first\n"
            "  --no-pace        answer at once instead of at 9600 baud\n"
            "  --quiet          do not print the frames\n"
            "  --help, --version\n"
            "Then type console commands (help lists them); Ctrl-C ends.\n",
            to);
}

// Console state shared by every command, whether it comes from --file, --card, --fault or standard
// input. main points its reader at the first address before any command runs, so a 'reader N'
// choice carries over to later lines.
ConsoleContext context;

// On failure the message goes to standard error and *quit is left as it was. Otherwise the output
// is printed and *quit takes the command's flag. The start commands stop on a false return, but
// the interactive loop ignores it.
bool RunLine(Simulator &sim, const std::string &line, bool *quit)
{
    ConsoleResult result = RunConsoleCommand(sim, line, context);
    if (!result.ok) {
        std::lock_guard<std::mutex> lock(printMutex);
        std::fprintf(stderr, "error: %s\n", result.text.c_str());
        return false;
    }
    Print(result.text);
    *quit = result.quit;
    return true;
}

// What the command line asks for.
struct Arguments
{
    SimulatorOptions options;
    // Stays empty without --readers and is passed as is to the simulator's constructor along with
    // options.
    std::vector<uint8_t> addresses;
    // --card and --fault values in the order given, replayed later as console commands.
    std::vector<std::string> cards, faults;
    std::string file, schedule;
    bool quiet = false;
};

// "1,2": distinct addresses from 0 to 254; false on anything else.
bool ParseReaders(const std::string &v, std::vector<uint8_t> *addresses)
{
    addresses->clear();
    size_t start = 0;
    for (;;) {
        // On the last part comma is npos, so comma - start wraps around and substr takes the rest
        // of the string.
        const size_t comma = v.find(',', start);
        const std::string part = v.substr(start, comma - start);
        char *end = nullptr;
        long n = std::strtol(part.c_str(), &end, 0);
        // Every part must be a whole number that strtol reads completely (base 0, so 0x and
        // leading-zero forms count), from 0 to 254, and not seen before. For example "1,2" gives
        // {1, 2}, while "1,,2", "1,1", "1,255" and "" fail.
        if (part.empty() || *end || n < 0 || n > 254 ||
            std::find(addresses->begin(), addresses->end(), n) != addresses->end())
            return false;
        addresses->push_back(static_cast<uint8_t>(n));
        if (comma == std::string::npos)
            return true;
        start = comma + 1;
    }
}

// Reads the command line into *ARGS; an exit code when the program is done
// (help, version, a mistake).
std::optional<int> ParseArguments(int argc, char **argv, Arguments *args)
{
    SimulatorOptions &options = args->options;
    // Pacing is on by default here, unlike the SimulatorOptions default; only --no-pace turns it
    // off.
    options.pace = true;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Takes the next argument as this option's value and moves i past it. An option with
        // nothing after it ends the program at once with code 2.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "reader-sim: %s needs a value\n", arg.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--link") {
            options.link = value();
        } else if (arg == "--address") {
            std::string v = value();
            char *end = nullptr;
            long n = std::strtol(v.c_str(), &end, 0);
            // Unlike --readers, this accepts 255.
            if (v.empty() || *end || n < 0 || n > 255) {
                std::fprintf(stderr, "reader-sim: --address takes 0 to 255\n");
                return 2;
            }
            options.address = static_cast<uint8_t>(n);
        } else if (arg == "--readers") {
            if (!ParseReaders(value(), &args->addresses)) {
                std::fprintf(stderr,
                             "reader-sim: --readers takes distinct addresses from 0 to 254, "
                             "e.g. 1,2\n");
                return 2;
            }
        } else if (arg == "--schedule") {
            args->schedule = value();
        } else if (arg == "--card") {
            args->cards.push_back(value());
        } else if (arg == "--fault") {
            args->faults.push_back(value());
        } else if (arg == "--file") {
            args->file = value();
        } else if (arg == "--no-pace") {
            options.pace = false;
        } else if (arg == "--quiet") {
            args->quiet = true;
        } else if (arg == "--help" || arg == "-h") {
            Usage(stdout);
            return 0;
        } else if (arg == "--version") {
            std::printf("reader-sim %s\n", GATEBOOK_VERSION);
            return 0;
        } else {
            std::fprintf(stderr, "reader-sim: unknown option %s\n", arg.c_str());
            Usage(stderr);
            return 2;
        }
    }
    // --link is required; without it the usage goes to stderr and the code is 2.
    if (options.link.empty()) {
        Usage(stderr);
        return 2;
    }
    return std::nullopt;
}

// The commands of --file, then --card and --fault; an exit code on a mistake.
std::optional<int> RunStartCommands(Simulator &sim, const Arguments &args, bool *quit)
{
    // A file that cannot be opened, or any failing line, ends with 1 and names the file and the
    // 1-based line. A quit inside the file only stops the reading.
    if (!args.file.empty()) {
        std::ifstream in(args.file);
        if (!in) {
            std::fprintf(stderr, "reader-sim: cannot read %s\n", args.file.c_str());
            return 1;
        }
        std::string line;
        int number = 0;
        while (!*quit && std::getline(in, line)) {
            ++number;
            if (!RunLine(sim, line, quit)) {
                std::fprintf(stderr, "reader-sim: %s line %d\n", args.file.c_str(), number);
                return 1;
            }
        }
    }
    for (size_t i = 0; i < args.cards.size(); ++i) {
        // Each card except the last is only defined with 'card'; the last one is placed with
        // 'place'. So --card A --card B leaves B in the field and A known.
        std::string line = (i + 1 == args.cards.size() ? "place " : "card ") + args.cards[i];
        if (!RunLine(sim, line, quit))
            return 2;
    }
    // Faults are queued after the cards exist, in command-line order; a failing spec ends with 2.
    for (const auto &f : args.faults) {
        if (!RunLine(sim, "fault " + f, quit))
            return 2;
    }
    return std::nullopt;
}

// Console commands from standard input until a signal on SIGFD, "quit", or
// the line closing.
void Serve(Simulator &sim, int sigfd, bool quit)
{
    // Holds input not yet ended by a newline, since one read may stop in the middle of a line.
    std::string pending;
    bool stdinOpen = true;
    // The loop also ends when the line closes, for example after a Hangup fault. The 250 ms poll
    // time-out lets it notice that even with no input.
    while (!quit && sim.LineOpen()) {
        // After standard input ends, its slot gets descriptor -1, which poll skips, so only the
        // signal descriptor is watched.
        pollfd fds[2] = {{sigfd, POLLIN, 0}, {stdinOpen ? STDIN_FILENO : -1, POLLIN, 0}};
        int ready = poll(fds, 2, 250);
        if (ready <= 0)
            continue;
        // Any pending signal ends serving; the signal itself is never read.
        if (fds[0].revents & POLLIN)
            break;
        if (fds[1].revents & (POLLIN | POLLHUP)) {
            char buffer[512];
            ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
            // End of input or a read error. Any text after the last newline is never run.
            if (n <= 0) {
                stdinOpen = false; // keep serving until a signal ends us
                continue;
            }
            pending.append(buffer, static_cast<size_t>(n));
            size_t eol;
            while (!quit && (eol = pending.find('\n')) != std::string::npos) {
                std::string line = pending.substr(0, eol);
                pending.erase(0, eol + 1);
                RunLine(sim, line, &quit);
            }
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    Arguments args;
    if (const std::optional<int> done = ParseArguments(argc, argv, &args))
        return *done;
    const SimulatorOptions &options = args.options;

    // Signals are taken through a descriptor so that the link is removed on exit.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    // Threads inherit the signal mask, so blocking the signals before the simulator's thread
    // starts means they arrive only through sigfd.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    int sigfd = signalfd(-1, &signals, SFD_CLOEXEC);
    // Ignoring SIGPIPE makes a write to a closed reader return an error instead of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);

    std::vector<ScheduleEntry> entries;
    if (!args.schedule.empty()) {
        std::ifstream in(args.schedule);
        std::string error;
        // An unreadable file and a bad schedule both end with 1; the parser's error text is shown
        // only when the file opened.
        auto parsed = in ? ParseSchedule(in, &error) : std::nullopt;
        if (!parsed) {
            std::fprintf(stderr, "reader-sim: %s: %s\n", args.schedule.c_str(),
                         in ? error.c_str() : "cannot read it");
            return 1;
        }
        entries = std::move(*parsed);
    }

    std::unique_ptr<Simulator> sim;
    try {
        // The constructor for several readers is used even when --readers was not given. A failure
        // to create the pty or the link throws and ends with 1.
        sim = std::make_unique<Simulator>(options, args.addresses);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    // Commands without 'reader N' start on the first address given.
    context.reader = sim->Addresses().front();
    // The log is set before any start command runs, so frames caused by them are printed too.
    if (!args.quiet)
        sim->SetLog(Print);

    bool quit = false;
    // A quit from the start commands leaves quit set, so Serve returns at once.
    if (const std::optional<int> failed = RunStartCommands(*sim, args, &quit))
        return *failed;

    std::string readers;
    for (uint8_t address : sim->Addresses())
        readers += (readers.empty() ? "" : ",") + std::to_string(address);
    Print(std::string("reader-sim: reader") + (sim->Addresses().size() > 1 ? "s " : " ") + readers +
          " on " + options.link + " -> " + sim->SlavePath() +
          (options.pace ? " at 9600 baud" : " unpaced") + "; type help for commands");
    // The schedule starts once the line is up and the cards of --file exist.
    std::unique_ptr<SchedulePlayer> player;
    if (!entries.empty()) {
        player = std::make_unique<SchedulePlayer>(*sim, std::move(entries));
        Print("reader-sim: playing " + args.schedule);
    }

    Serve(*sim, sigfd, quit);
    if (!sim->LineOpen())
        Print("reader-sim: line closed");
    // The schedule player was built from *sim, so it is destroyed first; the simulator follows.
    player.reset();
    sim.reset();
    return 0;
}
