/*
 * Maps a kernel name to the engine's constant by exact, case-sensitive comparison; a name that
 * matches none, the empty one included, throws a UsageError.
 */
#include "stitch/interpolation_name.h"

#include "support/command_line.h"

#include "OrvalisEngine.h"

namespace orvalis::app {

int interpolationFromName(const std::string &name)
{
    if (name == "bilinear")
        return INTERPOLATION_BILINEAR;
    if (name == "bicubic")
        return INTERPOLATION_BICUBIC;
    if (name == "lanczos3")
        return INTERPOLATION_LANCZOS3;
    throw UsageError("--interp wants bilinear, bicubic or lanczos3; got '" + name + "'");
}

}  // namespace orvalis::app
