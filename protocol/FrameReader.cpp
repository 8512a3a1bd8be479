#include "protocol/FrameReader.h"

#include <algorithm>

namespace gb::reader {

void FrameReader::Drop(size_t count)
{
    const auto end = buffer_.begin() + static_cast<std::ptrdiff_t>(count);
    dropped_.insert(dropped_.end(), buffer_.begin(), end);
    buffer_.erase(buffer_.begin(), end);
}

std::optional<Bytes> FrameReader::Next()
{
    for (;;) {
        size_t start = 0;
        while (start + 1 < buffer_.size() &&
               !(buffer_[start] == kStartByte1 && buffer_[start + 1] == kStartByte2))
            ++start;
        if (start + 1 >= buffer_.size()) {
            // Keep a lone first start byte: its partner may be on its way.
            const bool keepLast = !buffer_.empty() && buffer_.back() == kStartByte1;
            Drop(buffer_.size() - (keepLast ? 1 : 0));
            return std::nullopt;
        }
        Drop(start);
        if (buffer_.size() < 4)
            return std::nullopt;
        const size_t length = buffer_[3] + kFrameOverhead;
        if (buffer_.size() < length)
            return std::nullopt;
        if (Checksum(buffer_.data(), length - 1) == buffer_[length - 1]) {
            Bytes frame(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(length));
            buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(length));
            return frame;
        }
        // Start bytes that begin no valid frame: hunt again from the next byte.
        Drop(1);
    }
}

bool IsStatusFrame(const Bytes &frame)
{
    return frame.size() == kFrameOverhead + 1;
}

bool CanAnswer(Command command, const Bytes &frame)
{
    return frame.size() == ShapeOf(command).replyLength || IsStatusFrame(frame) ||
            (command == Command::ReadDefault && frame.size() == kSerialOnlyReplyLength);
}

ReplyReader::ReplyReader(Command command, int owed)
    : command_(command)
    , owed_(std::max(owed, 0))
{ }

bool ReplyReader::Push(uint8_t byte)
{
    if (done_)
        return true;
    ++taken_;
    frames_.Push(byte);
    Consume();
    return done_;
}

void ReplyReader::Consume()
{
    while (auto frame = frames_.Next()) {
        if (owed_ > 0 && IsStatusFrame(*frame)) {
            // The reader answers in order: an earlier request's answer first.
            --owed_;
            owedIndex_ = setAside_.size();
            takenAtOwed_ = taken_;
            setAside_.push_back(std::move(*frame));
            continue;
        }
        if (CanAnswer(command_, *frame)) {
            answer_ = std::move(*frame);
            owed_ = 0; // what the reader owed before this answer will not come now
            done_ = true;
            return;
        }
        setAside_.push_back(std::move(*frame));
    }
}

bool ReplyReader::Finish()
{
    if (done_)
        return true;
    const bool quietAfterOwed = owedIndex_ && taken_ == takenAtOwed_;
    // A start that was never completed (a false start in garbage, a length
    // byte gone wrong) may hide a whole frame behind it.
    while (!done_ && !frames_.Pending().empty()) {
        frames_.DropFirst();
        Consume();
    }
    // A status frame taken for an owed reply, with nothing after it: the
    // earlier request was never answered, and that frame answers this one.
    if (!done_ && quietAfterOwed) {
        answer_ = std::move(setAside_[*owedIndex_]);
        setAside_.erase(setAside_.begin() + static_cast<std::ptrdiff_t>(*owedIndex_));
        owedIndex_.reset();
        owed_ = 0;
        done_ = true;
    }
    return done_;
}

Bytes ReplyReader::Reply() const
{
    if (done_)
        return answer_;
    Bytes bytes = frames_.Dropped();
    bytes.insert(bytes.end(), frames_.Pending().begin(), frames_.Pending().end());
    return bytes;
}

} // namespace gb::reader
