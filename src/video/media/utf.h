#pragma once
// Wide (UTF-16) paths meet the file system and standard output as UTF-8.

#include <string>

namespace orvalis::media {

// False (out untouched) for a null string or an unpaired surrogate.
bool utf16ToUtf8(const char16_t *text, std::string *out);
// For diagnostics: the UTF-8 text, with U+FFFD for any invalid unit.
std::string utf16ToUtf8Lossy(const char16_t *text);

}  // namespace orvalis::media
