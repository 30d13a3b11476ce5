/*
 * Converts, checks and formats text for the rest of the command. toUtf16() is the one UTF-8
 * decoder here: isUtf8() judges a text by the replacements it makes, and shownName() relies on
 * that verdict. The number parsers return false and leave the caller's value untouched when the
 * text is not wholly a number.
 */
#include "support/text.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace orvalis::app {

std::u16string toUtf16(const std::string &text)
{
    std::u16string out;
    const auto *bytes = reinterpret_cast<const unsigned char *>(text.data());
    size_t i = 0, n = text.size();
    auto continuation = [&](size_t k) { return k < n && (bytes[k] & 0xC0) == 0x80; };
    while (i < n) {
        unsigned char b = bytes[i];
        // Unless a branch below matches, the byte becomes U+FFFD and decoding moves on by one, so
        // it picks up again at the next valid character.
        char32_t code = 0xFFFD;
        size_t length = 1;
        if (b < 0x80) {
            code = b;
        } else if ((b & 0xE0) == 0xC0 && continuation(i + 1)) {
            code = ((b & 0x1F) << 6) | (bytes[i + 1] & 0x3F);
            length = 2;
            // An overlong form, a small code spelled with too many bytes, is refused: C0 80 would
            // otherwise decode to 0.
            if (code < 0x80)
                code = 0xFFFD;
        } else if ((b & 0xF0) == 0xE0 && continuation(i + 1) && continuation(i + 2)) {
            code = ((b & 0x0F) << 12) | ((bytes[i + 1] & 0x3F) << 6) | (bytes[i + 2] & 0x3F);
            length = 3;
            // Surrogate codes are refused too, as UTF-16 keeps them for pairs.
            if (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))
                code = 0xFFFD;
        } else if ((b & 0xF8) == 0xF0 && continuation(i + 1) && continuation(i + 2) && continuation(i + 3)) {
            code = ((b & 0x07) << 18) | ((bytes[i + 1] & 0x3F) << 12) | ((bytes[i + 2] & 0x3F) << 6) |
                   (bytes[i + 3] & 0x3F);
            length = 4;
            if (code < 0x10000 || code > 0x10FFFF)
                code = 0xFFFD;
        }
        // Codes past 16 bits become a pair: U+1F600 less 0x10000 is 0xF600, which splits into D83D
        // and DE00.
        if (code >= 0x10000) {
            code -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(code));
        }
        i += length;
    }
    return out;
}

bool isUtf8(const std::string &text)
{
    // A U+FFFD that the text did not spell itself marks bytes that are not UTF-8.
    const std::u16string wide = toUtf16(text);
    size_t replacements = 0;
    for (char16_t unit : wide)
        replacements += unit == 0xFFFD;
    // A genuine U+FFFD is spelled EF BF BD and raises both counts, while a stray FF byte raises
    // only replacements.
    size_t spelled = 0;
    for (size_t at = text.find("\xEF\xBF\xBD"); at != std::string::npos; at = text.find("\xEF\xBF\xBD", at + 3))
        ++spelled;
    return replacements == spelled;
}

std::string shownName(const std::string &text)
{
    std::string out;
    if (isUtf8(text))
        return text;
    // Printable ASCII stays; every other byte is shown as \xNN, so the name can be found again.
    for (unsigned char c : text) {
        // The backslash is escaped as well, so a \xNN in the result always stands for a byte. The
        // bytes "caf" and E9 are shown as caf\xE9.
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char escaped[8];
            snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        }
    }
    return out;
}

std::string fixed(double value, int decimals)
{
    char text[64];
    snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::vector<std::string> split(const std::string &text, char separator)
{
    // Starting with one piece means an empty text gives one empty piece, and "a,,b" gives three.
    std::vector<std::string> pieces(1);
    for (char c : text) {
        if (c == separator)
            pieces.emplace_back();
        else
            pieces.back().push_back(c);
    }
    return pieces;
}

bool parseDouble(const std::string &text, double *value)
{
    // strtod() would skip leading spaces by itself, so they are refused here.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0])))
        return false;
    errno = 0;
    char *end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    // Refuses values out of range, trailing text as in "1.5x", and the "inf" and "nan" that
    // strtod() accepts.
    if (errno != 0 || *end != '\0' || !std::isfinite(v))
        return false;
    *value = v;
    return true;
}

bool parseInt(const std::string &text, long *value)
{
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0])))
        return false;
    errno = 0;
    char *end = nullptr;
    long v = std::strtol(text.c_str(), &end, 10);
    // Catches a number too large for long as well as leftovers, so "12.5" fails at the dot.
    if (errno != 0 || *end != '\0')
        return false;
    *value = v;
    return true;
}

std::string extensionOf(const std::string &path)
{
    size_t slash = path.find_last_of('/');
    size_t dot = path.find_last_of('.');
    // A dot before the last slash belongs to a folder, so "/a.b/clip" has no extension; nor does a
    // name that ends in a dot.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot + 1 == path.size())
        return "";
    std::string ext = path.substr(dot);
    for (char &c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

std::string clockTime(double seconds)
{
    // An infinite, undefined or negative time is shown as 0:00, and the cast below never sees one.
    if (!std::isfinite(seconds) || seconds < 0)
        seconds = 0;
    // Rounds to the nearest second before splitting, so 59.6 becomes 1:00 and not 0:60.
    long total = static_cast<long>(seconds + 0.5);
    char text[32];
    if (total >= 3600)
        snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, (total / 60) % 60, total % 60);
    else
        snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
    return text;
}

}  // namespace orvalis::app
