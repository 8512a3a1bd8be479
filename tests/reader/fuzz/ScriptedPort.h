// A serial line for fuzzing: each request, once written, is answered with
// the next chunk of the fuzz input; reads never wait.
#pragma once

#include "readerctl/SerialPort.h"

#include <cstddef>
#include <cstdint>
#include <deque>

namespace gb::fuzz {

// Splits the fuzz input into pieces: a length byte, then that many bytes.
class Input
{
public:
    Input(const uint8_t *data, size_t size)
        : data_(data)
        , size_(size)
    { }
    bool empty() const { return pos_ >= size_; }
    uint8_t Byte() { return empty() ? 0 : data_[pos_++]; }
    std::deque<uint8_t> Chunk()
    {
        size_t n = Byte();
        std::deque<uint8_t> out;
        while (n-- > 0 && !empty())
            out.push_back(data_[pos_++]);
        return out;
    }

private:
    const uint8_t *data_;
    size_t size_;
    size_t pos_ = 0;
};

class ScriptedPort : public rovex::SerialPort
{
public:
    explicit ScriptedPort(Input *input)
        : input_(input)
    { }

    bool WriteByte(uint8_t) override
    {
        // The first byte of a request brings its answer onto the line; a zero
        // byte from the input makes this write fail instead.
        if (armed_) {
            armed_ = false;
            if (input_->Byte() == 0)
                return false;
            queue_ = input_->Chunk();
        }
        return true;
    }
    bool ReadByte(uint8_t *byte) override
    {
        if (queue_.empty())
            return false;
        *byte = queue_.front();
        queue_.pop_front();
        return true;
    }
    void DiscardInput() override
    {
        queue_.clear();
        armed_ = true;
    }
    void DiscardAll() override { queue_.clear(); }

private:
    Input *input_;
    std::deque<uint8_t> queue_;
    bool armed_ = true;
};

} // namespace gb::fuzz
