// The C API of rovex.h over the method layer.
#include "readerctl/rovex.h"

#include "readerctl/NumberRef.h"
#include "readerctl/RovexTag.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

// rovex_tag is the opaque handle of rovex.h: each one wraps its own RovexTag, so every handle has
// its own engine, port state and hooks, and C callers only ever hold a pointer to it.
struct rovex_tag
{
    gb::rovex::RovexTag control;
};

namespace {

using gb::rovex::NumberRef;
using gb::rovex::TraceKind;

// Turns a C input text into a std::string, mapping NULL to an empty string, so the method layer
// always receives a valid text.
std::string In(const char *text)
{
    return text ? std::string(text) : std::string();
}

// Allocates size + 1 bytes with malloc so the terminator fits and the caller can release the
// result through rovex_free, which calls free. For "AB" it allocates 3 bytes. Returns NULL when
// allocation fails.
char *Copy(const std::string &text)
{
    char *copy = static_cast<char *>(std::malloc(text.size() + 1));
    if (copy)
        std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

// A char** result: the caller's current text in, the member's value out.
class Out
{
public:
    // Seeds value with the caller's current text, so a member that leaves its reference alone
    // still holds the old text and the destructor sees no change. A NULL slot or a NULL *slot
    // starts with an empty value.
    explicit Out(char **slot)
        : slot_(slot)
    {
        if (slot_ && *slot_)
            value = *slot_;
    }
    // Runs as the C function returns, after the return expression has been evaluated, so the
    // member's result is copied out only once the method layer has finished with value.
    ~Out()
    {
        if (!slot_)
            return;
        // The existing pointer is kept only when *slot_ is non-NULL and equal to value. A NULL
        // *slot_ always gets a fresh copy, even of an empty value, so the caller receives ""
        // rather than NULL unless allocation fails.
        if (*slot_ && value == *slot_)
            return; // unchanged: keep the caller's text
        // The new copy is made before the old text is freed, so a failed allocation leaves the
        // caller's old pointer valid.
        char *copy = Copy(value);
        if (!copy)
            return; // out of memory: leave the old text
        std::free(*slot_);
        *slot_ = copy;
    }
    // Copying is disabled so two Out objects can never write back to the same slot or free the
    // same text twice.
    Out(const Out &) = delete;
    Out &operator=(const Out &) = delete;
    std::string value;

private:
    // The caller's char** slot. NULL means the result is not wanted, and the destructor then does
    // nothing.
    char **slot_;
};

} // namespace

extern "C" {

rovex_tag *rovex_create(void)
{
    // The nothrow form returns NULL when memory runs out, instead of letting an exception cross
    // the C boundary.
    return new (std::nothrow) rovex_tag;
}

void rovex_destroy(rovex_tag *tag)
{
    if (!tag)
        return;
    // Closes the port before the handle is deleted. CloseCom does nothing when no port is open.
    tag->control.CloseCom();
    delete tag;
}

void rovex_free(char *text)
{
    std::free(text);
}

void rovex_set_message_hook(rovex_tag *tag, rovex_message_fn hook, void *context)
{
    if (!tag)
        return;
    if (!hook) {
        // A NULL hook does not clear the message hook. It installs a printer to standard error
        // with a "Rovex: " prefix, so messages always go somewhere.
        tag->control.engine().SetMessageHook(
                [](const std::string &text) { std::fprintf(stderr, "Rovex: %s\n", text.c_str()); });
        return;
    }
    // hook and context are captured by value. The text pointer handed to hook is valid only for
    // the duration of the call.
    tag->control.engine().SetMessageHook(
            [hook, context](const std::string &text) { hook(context, text.c_str()); });
}

void rovex_set_trace_hook(rovex_tag *tag, rovex_trace_fn hook, void *context)
{
    if (!tag)
        return;
    if (!hook) {
        // Unlike the message hook, a NULL hook here clears the engine's trace hook, which switches
        // tracing off.
        tag->control.engine().SetTraceHook(nullptr);
        return;
    }
    tag->control.engine().SetTraceHook(
            [hook, context](TraceKind kind, const std::vector<uint8_t> &bytes) {
                // Sent and Received map to their own constants. Every other TraceKind is reported
                // as ROVEX_TRACE_DISCARDED.
                int k = kind == TraceKind::Sent       ? ROVEX_TRACE_SENT
                        : kind == TraceKind::Received ? ROVEX_TRACE_RECEIVED
                                                      : ROVEX_TRACE_DISCARDED;
                hook(context, k, bytes.data(), bytes.size());
            });
}

int32_t rovex_SetCom(rovex_tag *tag, int32_t pno)
{
    // A NULL handle returns 0, the same value as a failed command.
    return tag ? tag->control.SetCom(pno) : 0;
}

void rovex_CloseCom(rovex_tag *tag)
{
    if (tag)
        tag->control.CloseCom();
}

int32_t rovex_TestCom(rovex_tag *tag, int32_t jh, int32_t *mode, int32_t *block)
{
    if (!tag)
        return 0;
    // The int32_t* results are wrapped in NumberRef, and the method layer fills each wrapper's
    // value member by reference.
    NumberRef<int32_t> m(mode), b(block);
    return tag->control.TestCom(jh, m.value, b.value);
}

int32_t rovex_ClearReader(rovex_tag *tag, int32_t jh)
{
    return tag ? tag->control.ClearReader(jh) : 0;
}

int32_t rovex_Show(rovex_tag *tag, int32_t jh, int32_t beepp, const char *wdata)
{
    return tag ? tag->control.Show(jh, beepp, In(wdata)) : 0;
}

void rovex_Beep(rovex_tag *tag, int32_t jh, int32_t shch, int32_t jg, int32_t csh)
{
    if (tag)
        tag->control.Beep(jh, shch, jg, csh);
}

int32_t rovex_SetAddress(rovex_tag *tag, int32_t jh)
{
    return tag ? tag->control.SetAddress(jh) : 0;
}

int32_t rovex_ReadDefault(rovex_tag *tag, int32_t jh, int32_t closecard, char **data,
                          char **cardnohex, char **cardnodec)
{
    if (!tag)
        return 0;
    // The three Out objects are created before the call and write back after it.
    // RovexTag::ReadDefault sets cardnohex and cardnodec even on failure, so those two slots can
    // change when 0 is returned.
    Out d(data), h(cardnohex), c(cardnodec);
    return tag->control.ReadDefault(jh, closecard, d.value, h.value, c.value);
}

int32_t rovex_ReadSpecifyWithPass(rovex_tag *tag, int32_t jh, int32_t block, const char *pass,
                                  int32_t ab, int32_t closeorno, char **data, char **cardnohex,
                                  char **cardnodec)
{
    if (!tag)
        return 0;
    Out d(data), h(cardnohex), c(cardnodec);
    return tag->control.ReadSpecifyWithPass(jh, block, In(pass), ab, closeorno, d.value, h.value,
                                            c.value);
}

int32_t rovex_WriteSpecifyWithPass(rovex_tag *tag, int32_t jh, double cardnodec, int32_t block,
                                   const char *pass, int32_t ab, const char *data,
                                   int32_t closeorno)
{
    // The double serial is passed through unchanged. The method layer converts it and fails when
    // the conversion yields nothing.
    return tag ? tag->control.WriteSpecifyWithPass(jh, cardnodec, block, In(pass), ab, In(data),
                                                   closeorno)
               : 0;
}

int32_t rovex_CloseCard(rovex_tag *tag, int32_t jh, int32_t *mode)
{
    if (!tag)
        return 0;
    NumberRef<int32_t> m(mode);
    return tag->control.CloseCard(jh, m.value);
}

int32_t rovex_QueryMachineState(rovex_tag *tag, int32_t jh, int32_t *downorno, int32_t *block,
                                int32_t *mode)
{
    if (!tag)
        return 0;
    NumberRef<int32_t> d(downorno), b(block), m(mode);
    return tag->control.QueryMachineState(jh, d.value, b.value, m.value);
}

int32_t rovex_Control4IO(rovex_tag *tag, int32_t jh, int32_t iovalue)
{
    return tag ? tag->control.Control4IO(jh, iovalue) : 0;
}

int32_t rovex_DownPass(rovex_tag *tag, int32_t jh, int32_t ab, int32_t section, const char *pass)
{
    return tag ? tag->control.DownPass(jh, ab, section, In(pass)) : 0;
}

int32_t rovex_ReadSpecifyWithoutPass(rovex_tag *tag, int32_t jh, int32_t block, int32_t ab,
                                     int32_t closeorno, char **cardnohex, char **cardnodec,
                                     char **rdata)
{
    if (!tag)
        return 0;
    // The Out objects follow this member's parameter order, with rdata last, unlike the data-first
    // order of ReadSpecifyWithPass.
    Out h(cardnohex), c(cardnodec), d(rdata);
    return tag->control.ReadSpecifyWithoutPass(jh, block, ab, closeorno, h.value, c.value, d.value);
}

int32_t rovex_WriteSpecifyWithoutPass(rovex_tag *tag, int32_t jh, double cardnodec, int32_t block,
                                      int32_t ab, const char *data, int32_t closeorno)
{
    return tag ? tag->control.WriteSpecifyWithoutPass(jh, cardnodec, block, ab, In(data), closeorno)
               : 0;
}

int32_t rovex_DefaultSet(rovex_tag *tag, int32_t jh, int32_t mode, int32_t block, const char *pass)
{
    return tag ? tag->control.DefaultSet(jh, mode, block, In(pass)) : 0;
}

int32_t rovex_WriteDefault(rovex_tag *tag, int32_t jh, double cardno, const char *data,
                           int32_t closecard)
{
    return tag ? tag->control.WriteDefault(jh, cardno, In(data), closecard) : 0;
}

int32_t rovex_WriteDefaultHan(rovex_tag *tag, int32_t jh, double cardno, const char *data,
                              int32_t closecard)
{
    return tag ? tag->control.WriteDefaultHan(jh, cardno, In(data), closecard) : 0;
}

int32_t rovex_WriteSpecifyWithoutPassHan(rovex_tag *tag, int32_t jh, double cardnodec,
                                         int32_t block, int32_t ab, const char *data,
                                         int32_t closeorno)
{
    return tag
            ? tag->control.WriteSpecifyWithoutPassHan(jh, cardnodec, block, ab, In(data), closeorno)
            : 0;
}

int32_t rovex_WriteSpecifyWithPassHan(rovex_tag *tag, int32_t jh, double cardnodec, int32_t block,
                                      const char *pass, int32_t ab, const char *data,
                                      int32_t closeorno)
{
    return tag ? tag->control.WriteSpecifyWithPassHan(jh, cardnodec, block, In(pass), ab, In(data),
                                                      closeorno)
               : 0;
}

int32_t rovex_ReadSpecifyWithPassHan(rovex_tag *tag, int32_t jh, int32_t block, const char *pass,
                                     int32_t ab, int32_t closeorno, char **data, char **cardnohex,
                                     char **cardnodec)
{
    if (!tag)
        return 0;
    Out d(data), h(cardnohex), c(cardnodec);
    return tag->control.ReadSpecifyWithPassHan(jh, block, In(pass), ab, closeorno, d.value, h.value,
                                               c.value);
}

int32_t rovex_ReadSpecifyWithoutPassHan(rovex_tag *tag, int32_t jh, int32_t block, int32_t ab,
                                        int32_t closeorno, char **cardnohex, char **cardnodec,
                                        char **rdata)
{
    if (!tag)
        return 0;
    Out h(cardnohex), c(cardnodec), d(rdata);
    return tag->control.ReadSpecifyWithoutPassHan(jh, block, ab, closeorno, h.value, c.value,
                                                  d.value);
}

int32_t rovex_ReadDefaultHan(rovex_tag *tag, int32_t jh, int32_t closecard, char **data,
                             char **cardnohex, char **cardnodec)
{
    if (!tag)
        return 0;
    Out d(data), h(cardnohex), c(cardnodec);
    return tag->control.ReadDefaultHan(jh, closecard, d.value, h.value, c.value);
}

} // extern "C"
