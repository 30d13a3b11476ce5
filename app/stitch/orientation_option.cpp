/*
 * Turns the --orient text into three angles, judges how far they tilt the rig and passes them to
 * the engine. An angle that is not a number fails the range comparison, and the first bad piece
 * ends the loop.
 */
#include "stitch/orientation_option.h"

#include "OrvalisEngine.h"
#include "support/command_line.h"
#include "support/text.h"

#include <cmath>
#include <vector>

namespace orvalis::app {

OutputOrientation parseOrientation(const std::string &text)
{
    const std::vector<std::string> pieces = split(text, ',');
    double angles[3] = {0, 0, 0};
    bool good = pieces.size() == 3;
    for (size_t k = 0; good && k < 3; ++k)
        good = parseDouble(pieces[k], &angles[k]) && std::fabs(angles[k]) <= 360.0;
    if (!good)
        throw UsageError("--orient wants YAW,PITCH,ROLL in degrees, each from -360 to 360, e.g. 0,-4.5,2; got '" +
                         text + "'");
    return {angles[0], angles[1], angles[2]};
}

bool tiltsFarOffLevel(const OutputOrientation &orientation)
{
    // Whole turns are taken out first, so 355 degrees counts as 5 off level, while 180 stays 180.
    // Yaw is left out because it keeps the horizon level.
    auto offLevel = [](double degrees) { return std::fabs(std::remainder(degrees, 360.0)); };
    return offLevel(orientation.pitch) > 10.0 || offLevel(orientation.roll) > 10.0;
}

void applyOrientation(const OutputOrientation &orientation)
{
    eng_setOrientation(orientation.yaw, orientation.pitch, orientation.roll);
}

}  // namespace orvalis::app
