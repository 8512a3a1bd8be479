// Arbitrary request bytes for the simulated reader: the frame assembler and
// the reader model must take anything, and every answer must be a proper
// reply frame.
#include "tools/reader-sim/ReaderModel.h"

#include <cstdlib>

using namespace gb::readersim;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ReaderModel model;
    Card card = Card::Fresh({0x0A, 0x1B, 0x2C, 0x3D});
    card.SetKey(1, KeySlot::B, {1, 2, 3, 4, 5, 6});
    model.DefineCard(card);
    model.PlaceCard(card.serial);
    FrameAssembler assembler;
    for (size_t i = 0; i < size; ++i) {
        // A byte 0x00 right after a frame takes the card out; 0x01 puts it back.
        auto frame = assembler.Push(data[i]);
        if (!frame)
            continue;
        auto reply = model.Answer(*frame);
        if (!reply)
            continue;
        if (reply->size() < 5 || reply->size() != (*reply)[3] + 5u)
            std::abort();
        if ((*reply)[0] != 0xAA || (*reply)[1] != 0xFF)
            std::abort();
        if (gb::reader::Checksum(reply->data(), reply->size() - 1) != reply->back())
            std::abort();
        if (i + 1 < size && data[i + 1] == 0x00)
            model.RemoveCard();
        if (i + 1 < size && data[i + 1] == 0x01)
            model.PlaceCard(card.serial);
    }
    return 0;
}
