/*
 * Scans a project's text for photometric settings without loading the rig. In a Panotools file an
 * image line with a value off neutral sets values; in a PTGui file, known by its .pts extension,
 * comment lines with nonzero parameters are gathered into unread. A file that cannot be opened
 * yields no lines and so the empty result.
 */
#include "inputs/project_photometry.h"

#include "support/text.h"

#include <cstdlib>
#include <cstring>
#include <fstream>

namespace orvalis::app {
namespace {

// The number after " NAME" on the line, or fallback.
double named(const std::string &line, const char *name, double fallback)
{
    const std::string pattern = std::string(" ") + name;
    const size_t at = line.find(pattern);
    if (at == std::string::npos)
        return fallback;
    // Steps past the space and the name to the first character of the value.
    const char *text = line.c_str() + at + pattern.size();
    if (*text == '=')
        return fallback;  // a link: the linked image decides
    char *end = nullptr;
    const double value = std::strtod(text, &end);
    // strtod leaves end at text when no number is there, which tells that from a real 0.
    return end == text ? fallback : value;
}

bool anyNonZero(const std::string &values)
{
    // Words that are not numbers parse as 0 and so do not count.
    for (const auto &piece : split(values, ' '))
        if (!piece.empty() && std::strtod(piece.c_str(), nullptr) != 0)
            return true;
    return false;
}

}  // namespace

ProjectPhotometry readProjectPhotometry(const std::string &path)
{
    ProjectPhotometry found;
    std::ifstream in(path);
    const bool pts = extensionOf(path) == ".pts";
    bool exposure = false, vignetting = false, curve = false;
    std::string line;
    // The line limit bounds the work on a huge file.
    for (int count = 0; count < 100000 && std::getline(in, line); ++count) {
        if (!pts && !line.empty() && line[0] == 'i') {
            // Each fallback is the neutral value, so an absent or linked key never counts as
            // given.
            if (named(line, "Eev", 0) != 0 || named(line, "Er", 1) != 1 || named(line, "Eb", 1) != 1 ||
                named(line, "Va", 1) != 1 || named(line, "Vb", 0) != 0 || named(line, "Vc", 0) != 0 ||
                named(line, "Vd", 0) != 0)
                found.values = true;
        } else if (pts) {
            // The substr offsets are the prefix lengths, trailing space included; change both
            // together.
            if (line.rfind("#-exposureparams ", 0) == 0 && anyNonZero(line.substr(17)))
                exposure = true;
            else if (line.rfind("#-vignettingparams ", 0) == 0 && anyNonZero(line.substr(19)))
                vignetting = true;
            else if (line.rfind("#-cameracurve ", 0) == 0 && anyNonZero(line.substr(14)))
                curve = true;
        }
    }
    std::string unread;
    auto add = [&unread](const char *what) { unread += (unread.empty() ? "" : ", ") + std::string(what); };
    if (exposure)
        add("exposure (#-exposureparams)");
    if (vignetting)
        add("vignetting (#-vignettingparams)");
    if (curve)
        add("camera curve (#-cameracurve)");
    found.unread = unread;
    return found;
}

}  // namespace orvalis::app
