/*
 * Provides the process and file scaffolding for reader tests. TempDir makes a unique directory
 * under the system temp path and removes it recursively when destroyed. SimLine builds a Simulator
 * around its link and sets ROVEX_PORTS to its directory, so any program spawned afterwards
 * inherits that variable through environ. RunProcess runs a command to completion, with stdin from
 * /dev/null and stdout and stderr captured, while Child keeps a pipe to a running program for
 * line-by-line talk. Every wait is bounded by kPatience, and Reap kills a child that outlives it.
 */
#include "tests/reader/SimLine.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace gb::readertest {

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "gb-reader-XXXXXX").string();
    // mkdtemp rewrites the XXXXXX in place, which is why the mutable buffer is passed. A failure
    // throws, so no TempDir exists without its directory.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir()
{
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

SimLine::SimLine(SimulatorOptions options, int port)
    : port_(port)
{
    // The link is set on the options before the Simulator is built from them.
    options.link = link();
    sim_ = std::make_unique<Simulator>(options);
    // The final argument 1 replaces any value already set.
    setenv("ROVEX_PORTS", dir_.path().c_str(), 1);
}

namespace {

using Clock = std::chrono::steady_clock;

// The pointers borrow from `argv`'s strings, so `argv` must outlive the spawn. posix_spawn needs
// the null terminator.
std::vector<char *> Argv(const std::vector<std::string> &argv)
{
    std::vector<char *> out;
    for (const auto &a : argv)
        out.push_back(const_cast<char *>(a.c_str()));
    out.push_back(nullptr);
    return out;
}

int ExitCode(int status)
{
    // A child killed by a signal reports -1, the same as a failed wait.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Waits for `pid` until `deadline`; kills it when the deadline passes.
int Reap(int pid, Clock::time_point deadline)
{
    int status = 0;
    for (;;) {
        // WNOHANG lets the loop check the deadline every 5 ms instead of blocking.
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid)
            return ExitCode(status);
        if (r < 0)
            return -1;
        if (Clock::now() > deadline) {
            // After SIGKILL the blocking wait collects the child, so no zombie is left behind.
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(5ms);
    }
}

} // namespace

ProcessResult RunProcess(const std::vector<std::string> &argv)
{
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    // The child drops the read ends, so once the child exits no writer is left on either pipe.
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, err[0]);
    pid_t pid = -1;
    auto args = Argv(argv);
    int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its write ends for the same reason. Without this, a read would never
    // return 0 and the loop would run to the deadline.
    close(out[1]);
    close(err[1]);
    ProcessResult result;
    if (rc != 0) {
        close(out[0]);
        close(err[0]);
        return result;
    }
    const auto deadline = Clock::now() + kPatience;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open = 2;
    // The 100 ms poll timeout lets the deadline be rechecked while the child stays silent.
    while (open > 0 && Clock::now() < deadline) {
        if (poll(fds, 2, 100) <= 0)
            continue;
        for (int i = 0; i < 2; ++i) {
            // POLLHUP is included so the final read returning 0 closes that pipe and lowers
            // `open`.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP)))
                continue;
            char buffer[1024];
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            } else {
                (i == 0 ? result.out : result.err).append(buffer, static_cast<size_t>(n));
            }
        }
    }
    for (auto &f : fds)
        if (f.fd >= 0)
            close(f.fd);
    // Reap reuses the same deadline, so reading and waiting together stay within kPatience.
    result.exitCode = Reap(pid, deadline);
    return result;
}

// The parent keeps the write end of the child's stdin and the read end of its stdout. stderr is
// inherited.
Child::Child(const std::vector<std::string> &argv)
{
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    auto args = Argv(argv);
    int rc = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    in_ = in[1];
    out_ = out[0];
    if (rc != 0)
        pid_ = -1;
    // SIGPIPE is ignored, so a write to a child that has exited returns an error instead of ending
    // the test process.
    std::signal(SIGPIPE, SIG_IGN);
}

Child::~Child()
{
    if (pid_ > 0) {
        // SIGTERM comes first, and Reap escalates to SIGKILL once kPatience has run out.
        kill(pid_, SIGTERM);
        Reap(pid_, Clock::now() + kPatience);
    }
    if (in_ >= 0)
        close(in_);
    if (out_ >= 0)
        close(out_);
}

void Child::Send(const std::string &line)
{
    // The result of write is ignored, so a short or failed write goes unreported.
    std::string text = line + "\n";
    [[maybe_unused]] auto n = write(in_, text.data(), text.size());
}

std::vector<std::string> Child::ReadUntil(const std::string &text)
{
    std::vector<std::string> lines;
    const auto deadline = Clock::now() + kPatience;
    for (;;) {
        size_t eol;
        // buffered_ carries any partial line over to the next call. Lines after the match stay
        // queued there.
        while ((eol = buffered_.find('\n')) != std::string::npos) {
            lines.push_back(buffered_.substr(0, eol));
            buffered_.erase(0, eol + 1);
            if (lines.back().find(text) != std::string::npos)
                return lines;
        }
        if (Clock::now() > deadline)
            return {};
        pollfd p{out_, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0)
            continue;
        char buffer[1024];
        ssize_t n = read(out_, buffer, sizeof buffer);
        if (n <= 0)
            return {};
        buffered_.append(buffer, static_cast<size_t>(n));
    }
}

int Child::Wait()
{
    if (in_ >= 0) {
        // Closing stdin gives the child end of file, so a child that reads until then can exit.
        // Setting in_ to -1 stops the destructor closing it again.
        close(in_);
        in_ = -1;
    }
    if (pid_ <= 0)
        return -1;
    int code = Reap(pid_, Clock::now() + kPatience);
    // Clearing pid_ stops the destructor from signalling a process that has already been reaped.
    pid_ = -1;
    return code;
}

} // namespace gb::readertest
