// Reading the reader's replies off the line as whole frames.
//
// A reply is taken only as a whole frame: start bytes AA FF, the address,
// the length byte L, L bytes and a checksum that matches. Bytes outside a
// frame are skipped. A frame is the answer to the request just sent only
// when it has a shape that request can be answered with (its full reply, a
// status reply, or for 0xA7 the 12-byte serial-only reply); any other whole
// frame is set aside. Replies owed for earlier requests (a beep's answer,
// which nobody reads) come first, because the reader answers in order: a
// status frame arriving while such a reply is owed is set aside as that
// reply.
//
// Pure, no I/O: the caller feeds the bytes and decides how long to wait.
#pragma once

#include "protocol/ReaderProtocol.h"

#include <vector>

namespace gb::reader {

// Finds whole frames in a byte stream.
class FrameReader
{
public:
    void Push(uint8_t byte) { buffer_.push_back(byte); }
    // The next whole frame with a valid checksum; bytes before it that start
    // no valid frame are dropped. nullopt while no whole frame is buffered.
    std::optional<Bytes> Next();
    // Bytes buffered that do not yet form a whole frame.
    const Bytes &Pending() const { return buffer_; }
    // Gives up the frame being assembled: drops its first byte, so that a
    // frame starting inside it can be found.
    void DropFirst() { Drop(buffer_.empty() ? 0 : 1); }
    // Bytes dropped so far because they start no valid frame.
    const Bytes &Dropped() const { return dropped_; }
    void Clear()
    {
        buffer_.clear();
        dropped_.clear();
    }

private:
    void Drop(size_t count);

    Bytes buffer_;
    Bytes dropped_;
};

// Whether `frame` (a whole frame) has a shape that `command` is answered
// with: its full reply, a status reply (L = 1), or for 0xA7 the 12-byte
// reply that carries the serial alone.
bool CanAnswer(Command command, const Bytes &frame);

// Whether `frame` is the status reply (L = 1) that a beep is answered with.
bool IsStatusFrame(const Bytes &frame);

// Picks the answer to one request out of the bytes that follow it.
class ReplyReader
{
public:
    // `owed`: replies to earlier requests that may still arrive first (beeps
    // whose answer nobody read).
    explicit ReplyReader(Command command, int owed = 0);

    // Takes one byte; true once the answer is complete.
    bool Push(uint8_t byte);
    bool Done() const { return done_; }

    // The line stayed quiet before an answer came. When a status frame was
    // set aside as an owed reply but nothing followed it, the earlier request
    // was never answered and that frame is the answer after all (true).
    bool Finish();

    // The answer once Done(); otherwise every byte taken for this request
    // that is not part of a set-aside frame (a cut-off reply, garbage).
    Bytes Reply() const;
    // Whole frames that were not the answer, in arrival order.
    const std::vector<Bytes> &SetAside() const { return setAside_; }
    // Earlier replies still owed after this one.
    int Owed() const { return owed_; }
    // Total bytes taken; callers cap it so that a chattering line cannot
    // keep a request waiting forever.
    size_t Taken() const { return taken_; }

private:
    void Consume();

    Command command_;
    int owed_;
    FrameReader frames_;
    Bytes answer_;
    std::vector<Bytes> setAside_;
    std::optional<size_t> owedIndex_; // the last frame set aside as an owed reply
    size_t takenAtOwed_ = 0; // bytes taken when it was complete
    size_t taken_ = 0;
    bool done_ = false;
};

} // namespace gb::reader
