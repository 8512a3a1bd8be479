// CodePage on glibc: iconv with its "GBK" table.
#include "readerctl/CodePage.h"

#include <cerrno>
#include <iconv.h>
#include <stdexcept>

namespace gb::rovex {

namespace {

// Length of a structurally valid UTF-8 sequence at `s[i]`, or 0.
size_t Utf8Length(std::string_view s, size_t i)
{
    const auto lead = static_cast<unsigned char>(s[i]);
    // Below 0x80 is one byte, 110xxxxx two, 1110xxxx three and 11110xxx four; a continuation byte
    // or 0xF8-0xFF as lead gives 0, and so does a sequence cut off by the end.
    size_t n = lead < 0x80        ? 1
            : (lead >> 5) == 0x6  ? 2
            : (lead >> 4) == 0xE  ? 3
            : (lead >> 3) == 0x1E ? 4
                                  : 0;
    if (n == 0 || i + n > s.size())
        return 0;
    for (size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
            return 0;
    return n;
}

// Owns one iconv descriptor; copying is deleted so that it is closed exactly once.
class Converter
{
public:
    Converter(const char *to, const char *from)
        : cd_(iconv_open(to, from))
    {
        if (cd_ == reinterpret_cast<iconv_t>(-1))
            throw std::runtime_error(std::string("iconv: no ") + from + " to " + to);
    }
    ~Converter() { iconv_close(cd_); }
    Converter(const Converter &) = delete;
    Converter &operator=(const Converter &) = delete;

    // Converts `in`; at a sequence it cannot convert, appends `replacement`
    // and skips `skip(in, position)` bytes.
    template<class Skip>
    std::string Run(std::string_view in, std::string_view replacement, Skip skip)
    {
        std::string out;
        out.reserve(in.size() * 2);
        size_t pos = 0;
        char buffer[256];
        while (pos < in.size()) {
            char *src = const_cast<char *>(in.data() + pos);
            size_t srcLeft = in.size() - pos;
            char *dst = buffer;
            size_t dstLeft = sizeof buffer;
            size_t r = iconv(cd_, &src, &srcLeft, &dst, &dstLeft);
            out.append(buffer, static_cast<size_t>(dst - buffer));
            // srcLeft shows how far iconv got, whether it stopped at the end, at a full buffer or
            // at a bad sequence.
            pos = in.size() - srcLeft;
            // E2BIG only means the 256-byte buffer filled; the loop resumes at pos with an empty
            // buffer.
            if (r != static_cast<size_t>(-1) || errno == E2BIG)
                continue;
            // EILSEQ or EINVAL: one bad sequence.
            iconv(cd_, nullptr, nullptr, nullptr, nullptr);
            out.append(replacement);
            pos += skip(in, pos);
        }
        return out;
    }

private:
    iconv_t cd_;
};

} // namespace

size_t CodePageCharLength(std::string_view bytes, size_t i)
{
    const auto b = static_cast<unsigned char>(bytes[i]);
    // A lead byte in the last position counts as 1, so a caller stepping by this length never
    // passes the end.
    return (b >= 0x81 && b <= 0xFE && i + 1 < bytes.size()) ? 2 : 1;
}

std::string Utf8ToCodePage(std::string_view utf8)
{
    Converter converter("GBK", "UTF-8");
    return converter.Run(utf8, "?", [](std::string_view s, size_t i) {
        size_t n = Utf8Length(s, i);
        // A valid UTF-8 character the code page lacks is skipped whole, giving one '?' per
        // character; malformed input is skipped one byte at a time.
        return n ? n : 1;
    });
}

std::string CodePageToUtf8(std::string_view bytes)
{
    Converter converter("UTF-8", "GBK");
    return converter.Run(bytes, "\xEF\xBF\xBD", [](std::string_view, size_t) { return size_t{1}; });
}

} // namespace gb::rovex
