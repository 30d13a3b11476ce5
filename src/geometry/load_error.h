#pragma once
// Why the last eng_load failed, in words, for eng_loadErrorText: the readers name the line and
// the value they refused, the load names the memory it could not get.

#include <string>

namespace orvalis {

// Empties the text (each eng_load starts so).
void clearLoadError();
// Keeps the first reason given since clearLoadError: the deepest step knows the most.
void setLoadError(const char *text);  // allocates, but never throws
inline void setLoadError(const std::string &text) { setLoadError(text.c_str()); }
const char *loadErrorText();

// The reader's reason for a malformed line: the refused value when a number scan refused one,
// else a value missing or outside its range.
std::string malformedLineText(int64_t lineNumber);

}  // namespace orvalis
