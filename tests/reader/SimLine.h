// Test fixtures for the reader: a simulator reachable as port COMn through
// a private port folder (ROVEX_PORTS), a port that counts discards, and a
// child process with its output collected.
#pragma once

#include "readerctl/ReaderEngine.h"
#include "tools/reader-sim/Simulator.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace gb::readertest {

using namespace std::chrono_literals;
using readersim::Simulator;
using readersim::SimulatorOptions;

// Generous bound for waiting on the simulator: never reached unless broken.
constexpr auto kPatience = 20s;

// A private folder removed with everything in it when the object goes.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &path() const { return path_; }

private:
    std::string path_;
};

// The simulator as COM<port>: ROVEX_PORTS names a fresh folder whose entry
// COM<port> links to the simulator's pty.
class SimLine
{
public:
    explicit SimLine(SimulatorOptions options = {}, int port = 3);
    Simulator &sim() { return *sim_; }
    int port() const { return port_; }
    const std::string &folder() const { return dir_.path(); }
    std::string link() const { return dir_.path() + "/COM" + std::to_string(port_); }

private:
    TempDir dir_;
    int port_;
    std::unique_ptr<Simulator> sim_;
};

// Forwards to a real port and counts the discards the engine asks for.
class CountingPort : public rovex::SerialPort
{
public:
    struct Counts
    {
        int discardInput = 0;
        int discardAll = 0;
    };
    CountingPort(std::unique_ptr<SerialPort> port, Counts *counts)
        : port_(std::move(port))
        , counts_(counts)
    { }
    bool WriteByte(uint8_t byte) override { return port_->WriteByte(byte); }
    bool ReadByte(uint8_t *byte) override { return port_->ReadByte(byte); }
    void DiscardInput() override
    {
        ++counts_->discardInput;
        port_->DiscardInput();
    }
    void DiscardAll() override
    {
        ++counts_->discardAll;
        port_->DiscardAll();
    }

private:
    std::unique_ptr<SerialPort> port_;
    Counts *counts_;
};

struct ProcessResult
{
    int exitCode = -1; // -1: killed or did not end in time
    std::string out;
    std::string err;
};

// Runs `argv` to its end (at most kPatience) with the environment of this
// process, standard input closed.
ProcessResult RunProcess(const std::vector<std::string> &argv);

// A child process with a pipe to its standard input and its standard output
// read line by line.
class Child
{
public:
    explicit Child(const std::vector<std::string> &argv);
    ~Child(); // ends the child (SIGTERM) if it still runs
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;
    void Send(const std::string &line);
    // Output lines up to and including the first that contains `text`; empty
    // when the child ended or kPatience passed first.
    std::vector<std::string> ReadUntil(const std::string &text);
    // Closes its input and waits for its end; its exit code, or -1.
    int Wait();

private:
    int pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    std::string buffered_;
};

} // namespace gb::readertest
