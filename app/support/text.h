#pragma once
// Small text helpers of the command: UTF-16 paths for the engine, number formatting.

#include <string>
#include <vector>

namespace orvalis::app {

// The engine takes paths as zero-terminated UTF-16; file names on Linux are UTF-8.
// Bytes that are not valid UTF-8 become U+FFFD, which makes the engine's open fail cleanly.
std::u16string toUtf16(const std::string &text);

// Whether text is valid UTF-8 (and so can reach the engine as UTF-16 unchanged).
bool isUtf8(const std::string &text);
// text itself when it is UTF-8; otherwise with every byte outside printable ASCII as \xNN.
std::string shownName(const std::string &text);

// "1.234" with the given number of decimals.
std::string fixed(double value, int decimals);
// Splits at a separator, keeping empty pieces.
std::vector<std::string> split(const std::string &text, char separator);
// Strict number parsing for arguments: the whole text must be the number.
bool parseDouble(const std::string &text, double *value);
bool parseInt(const std::string &text, long *value);
// Lower-case file extension with its dot (".mp4"), or "" when the name has none.
std::string extensionOf(const std::string &path);
// "3:07" or "1:02:03" for a count of seconds.
std::string clockTime(double seconds);

}  // namespace orvalis::app
