#include "video/media/utf.h"

extern "C" {
#include <libavutil/common.h>
}

#include <cstdint>

namespace orvalis::media {
namespace {

void appendUtf8(std::string &out, uint32_t c)
{
    uint8_t byte = 0;
    PUT_UTF8(c, byte, out += static_cast<char>(byte);)
}

// Converts; returns false at the first unpaired surrogate unless lossy.
bool convert(const char16_t *text, std::string &out, bool lossy)
{
    for (const char16_t *p = text; *p; ++p) {
        uint32_t unit = *p;
        if (unit >= 0xD800 && unit <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
            appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (p[1] - 0xDC00));
            ++p;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            if (!lossy)
                return false;
            appendUtf8(out, 0xFFFD);
        } else {
            appendUtf8(out, unit);
        }
    }
    return true;
}

}  // namespace

bool utf16ToUtf8(const char16_t *text, std::string *out)
{
    if (!text || !out)
        return false;
    std::string converted;
    if (!convert(text, converted, false))
        return false;
    *out = std::move(converted);
    return true;
}

std::string utf16ToUtf8Lossy(const char16_t *text)
{
    std::string converted;
    if (text)
        convert(text, converted, true);
    return converted;
}

std::u16string utf8ToUtf16(const std::string &text)
{
    std::u16string out;
    size_t i = 0;
    while (i < text.size()) {
        unsigned char lead = static_cast<unsigned char>(text[i]);
        uint32_t c = 0xFFFD;
        size_t extra = lead < 0x80 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
        if (lead < 0x80) {
            c = lead;
        } else if (extra > 0 && i + extra < text.size()) {
            c = lead & (0x3F >> extra);
            for (size_t k = 1; k <= extra; ++k)
                c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
        i += 1 + (i + extra < text.size() ? extra : 0);
        uint16_t unit = 0;
        PUT_UTF16(c, unit, out += static_cast<char16_t>(unit);)
    }
    return out;
}

}  // namespace orvalis::media
