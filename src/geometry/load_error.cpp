#include "geometry/load_error.h"

#include "OrvalisEngine.h"
#include "geometry/project_values.h"

#include <cstdint>

namespace orvalis {

namespace {

std::string &text()
{
    static std::string t;
    return t;
}

}  // namespace

void clearLoadError() { text().clear(); }

void setLoadError(const std::string &reason)
{
    if (text().empty())
        text() = reason;
}

const char *loadErrorText() { return text().c_str(); }

std::string malformedLineText(int64_t lineNumber)
{
    const std::string line = "line " + std::to_string(lineNumber);
    if (*refusedValue() != '\0')
        return line + ": \"" + refusedValue() + "\" is not a plain decimal number that fits";
    return line + ": a value is missing, or outside the range a project may give";
}

}  // namespace orvalis

ORVALIS_API const char *eng_loadErrorText(void) { return orvalis::loadErrorText(); }
