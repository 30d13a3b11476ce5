/*
 * Keeps results on standard output apart from notes, errors and engine lines on standard error.
 */
#include "support/console.h"

#include "OrvalisEngine.h"

extern "C" {
#include <libavutil/log.h>
}

#include <unistd.h>

namespace orvalis::app {
namespace {

// Read at each engine line, so a change takes effect from the next one.
bool engineShown = false;

void engineLine(int32_t, const char *message, void *)
{
    if (engineShown)
        fprintf(stderr, "%s\n", message);
}

}  // namespace

void separateEngineOutput() { eng_setLogCallback(engineLine, nullptr); }

bool engineOutputShown() { return engineShown; }

void showEngineOutput(bool verbose)
{
    engineShown = verbose;
    av_log_set_level(verbose ? AV_LOG_ERROR : AV_LOG_QUIET);
}

int resultDescriptor()
{
    // Text still buffered would otherwise land after bytes written straight to the descriptor.
    fflush(stdout);
    return STDOUT_FILENO;
}

void printResult(const std::string &text)
{
    fputs(text.c_str(), stdout);
    fflush(stdout);
}

void printNote(const std::string &text) { fprintf(stderr, "orvalis: %s\n", text.c_str()); }

void printError(const std::string &text) { fprintf(stderr, "orvalis: error: %s\n", text.c_str()); }

}  // namespace orvalis::app
