#pragma once
// Where the command's text goes. Results (tables, JSON) go to standard output; notes, progress
// and errors to standard error. The engine's own fixed lines ("deallocated decoder" and the
// like) come through its log callback: to standard error with --verbose, nowhere otherwise.

#include <cstdio>
#include <string>

namespace orvalis::app {

// Call once at start-up: takes the engine's lines through its log callback, hidden until
// showEngineOutput(true).
void separateEngineOutput();
// With verbose, the engine's lines (and FFmpeg's errors) go to standard error instead.
void showEngineOutput(bool verbose);
bool engineOutputShown();

// The descriptor of standard output, where results go (and "-o -" streams), flushed.
int resultDescriptor();

void printResult(const std::string &text);
void printNote(const std::string &text);   // "orvalis: text" on standard error
void printError(const std::string &text);  // "orvalis: error: text" on standard error

}  // namespace orvalis::app
