#include "geometry/project_values.h"

#include "geometry/reader_results.h"
#include "geometry/value_ranges.h"

#include <cctype>
#include <charconv>
#include <cstring>
#include <string>

namespace orvalis {

namespace {

thread_local std::string refused;

// Keeps the refused token (up to the next white space) for the reader's message.
void noteRefused(const char *text)
{
    const char *p = text;
    while (*p != '\0' && std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    const char *stop = p;
    while (*stop != '\0' && !std::isspace(static_cast<unsigned char>(*stop)) && stop - p < 40)
        ++stop;
    refused.assign(p, stop);
}

// What may follow a number: the end of its value text (a mask's points end in a quote).
bool endsNumber(char c)
{
    return c == '\0' || c == ',' || c == '"' || std::isspace(static_cast<unsigned char>(c));
}

bool startsWithWord(const char *p, const char *word)
{
    for (; *word != '\0'; ++p, ++word)
        if (std::tolower(static_cast<unsigned char>(*p)) != *word)
            return false;
    return true;
}

// A text with no digits where a number was to be: the empty value of a key (white space, then
// the next key; "=", the readers' link), or a word glued to the key ("inf", "abc"), refused.
NumberScan noDigits(const char *text, const char *sign, bool signed_)
{
    if (signed_ || startsWithWord(sign, "inf") || startsWithWord(sign, "nan") ||
        (sign == text && !endsNumber(*text) && *text != '=' && *text != '"')) {
        noteRefused(text);
        return NumberScan::NotPlain;
    }
    return NumberScan::NoNumber;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

const char *skipDigits(const char *p)
{
    while (isDigit(*p))
        ++p;
    return p;
}

const char *skipSpace(const char *p)
{
    while (*p != '\0' && std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    return p;
}

// from_chars takes no '+' and no white space: the scanners below hand it the bare digits.
NumberScan convertDecimal(bool negative, const char *digits, const char *stop, double *value)
{
    double magnitude = 0.0;
    const std::from_chars_result result = std::from_chars(digits, stop, magnitude);
    if (result.ec != std::errc() || result.ptr != stop)
        return NumberScan::OutOfRange;
    *value = negative ? -magnitude : magnitude;
    return NumberScan::Read;
}

NumberScan convertInteger(const char *first, const char *stop, int32_t *value)
{
    const std::from_chars_result result = std::from_chars(first, stop, *value);
    if (result.ec != std::errc() || result.ptr != stop) {
        *value = 0;
        return NumberScan::OutOfRange;
    }
    return NumberScan::Read;
}

}  // namespace

const char *refusedValue() { return refused.c_str(); }

void clearRefusedValue() { refused.clear(); }

const char *findKeyValue(const char *line, char key)
{
    const char pattern[3] = {' ', key, '\0'};
    const char *found = std::strstr(line, pattern);
    return found ? found + 2 : nullptr;
}

NumberScan scanDecimal(const char *text, double *value, const char **end)
{
    *value = 0.0;
    if (end)
        *end = text;
    const char *sign = skipSpace(text);
    const char *p = (*sign == '+' || *sign == '-') ? sign + 1 : sign;
    const char *digits = p;
    const char *integerEnd = skipDigits(p);
    const char *stop = integerEnd;
    bool anyDigit = integerEnd != digits;
    if (*stop == '.') {
        const char *fractionEnd = skipDigits(stop + 1);
        anyDigit = anyDigit || fractionEnd != stop + 1;
        stop = fractionEnd;
    }
    if (!anyDigit)
        return noDigits(text, sign, sign != p);
    // An exponent counts only when digits follow it; "2e" reads as 2.
    if (*stop == 'e' || *stop == 'E') {
        const char *q = stop + 1;
        if (*q == '+' || *q == '-')
            ++q;
        if (isDigit(*q))
            stop = skipDigits(q);
    }
    if (!endsNumber(*stop)) {
        noteRefused(text);
        return NumberScan::NotPlain;
    }
    const NumberScan scan = convertDecimal(*sign == '-', digits, stop, value);
    if (scan == NumberScan::OutOfRange)
        noteRefused(text);
    if (scan == NumberScan::Read && end)
        *end = stop;
    return scan;
}

NumberScan scanInteger(const char *text, int32_t *value, const char **end)
{
    *value = 0;
    if (end)
        *end = text;
    const char *sign = skipSpace(text);
    const char *digits = (*sign == '+' || *sign == '-') ? sign + 1 : sign;
    const char *stop = skipDigits(digits);
    if (stop == digits)
        return noDigits(text, sign, digits != sign);
    if (!endsNumber(*stop)) {
        noteRefused(text);
        return NumberScan::NotPlain;
    }
    const NumberScan scan = convertInteger(*sign == '-' ? sign : digits, stop, value);
    if (scan == NumberScan::OutOfRange)
        noteRefused(text);
    if (scan == NumberScan::Read && end)
        *end = stop;
    return scan;
}

bool readKeyNumber(const char *line, char key, double *value)
{
    *value = 0.0;
    const char *text = findKeyValue(line, key);
    if (!text)
        return true;
    const NumberScan scan = scanDecimal(text, value);
    return scan == NumberScan::Read || scan == NumberScan::NoNumber;
}

bool readKeyInteger(const char *line, char key, int32_t *value)
{
    *value = 0;
    const char *text = findKeyValue(line, key);
    if (!text)
        return true;
    const NumberScan scan = scanInteger(text, value);
    return scan == NumberScan::Read || scan == NumberScan::NoNumber;
}

bool scanCropBounds(const char *text, double bounds[4])
{
    for (int k = 0; k < 4; ++k) {
        if (k > 0) {
            if (*text != ',')
                return false;
            ++text;
        }
        if (scanDecimal(text, &bounds[k], &text) != NumberScan::Read)
            return false;
    }
    return true;
}

bool readFieldOfView(const char *text, double *angleToRadius)
{
    double v = 0.0;
    if (!text || scanDecimal(text, &v) != NumberScan::Read || !fieldOfViewInRange(v))
        return false;
    *angleToRadius = fieldOfViewToAngleToRadius(v);
    return true;
}

int32_t readOrientation(Camera &camera, const char *line)
{
    double degrees = 0.0;
    if (!readKeyNumber(line, 'y', &degrees) || !turnInRange(degrees))
        return kReadMalformed;
    camera.yaw = degreesToRadians(degrees);
    if (!readKeyNumber(line, 'p', &degrees))
        return kReadMalformed;
    camera.pitch = degreesToRadians(degrees);
    if (pitchOutOfRange(camera.pitch))
        return kReadBadPitch;
    if (!readKeyNumber(line, 'r', &degrees) || !turnInRange(degrees))
        return kReadMalformed;
    camera.roll = degreesToRadians(degrees);
    return kReadOk;
}

}  // namespace orvalis
