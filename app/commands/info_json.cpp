/*
 * Builds the JSON text that describes a camera rig and its measured coverage. infoJson walks the
 * cameras once, hands the nested parts to cropJson and viewJson, and collects the results in one
 * document that it dumps as indented text. Most measured values go through number, which rounds
 * them, and angles held in radians go through degrees first. The ordered JSON type keeps the keys
 * in the order written here. The helpers share no state, so each can be read alone.
 */
#include "commands/info_json.h"

#include "support/text.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace orvalis::app {
namespace {

using Json = nlohmann::ordered_json;

// Rounded to the decimals the tables show; JSON has no NaN or infinity.
Json number(double value, int decimals = 3)
{
    // The key stays in the document with a null value, so a script finds the field but no figure.
    if (!std::isfinite(value))
        return nullptr;
    const double scale = std::pow(10.0, decimals);
    // With 3 decimals, 12.34567 becomes 12345.67, rounds to 12346 and comes out as 12.346.
    return std::round(value * scale) / scale;
}

double degrees(double radians) { return radians * 180.0 / pi; }

// An own-frame longitude of the camera as an absolute one in (-180, 180].
double absolute(const Camera &camera, double ownFrame)
{
    // The sum is wrapped after adding the yaw: a yaw of 170 degrees and an own-frame 30 make 200,
    // which comes out as -160.
    double value = std::remainder(degrees(camera.yaw + ownFrame), 360.0);
    // The remainder can be exactly -180, the same direction as 180; moving it keeps the range open
    // at its lower end.
    return value <= -180 ? value + 360 : value;
}

Json cropJson(const Crop &crop)
{
    if (crop.shape == CropShape::None)
        return nullptr;
    // Any shape other than None and Circle is written as a rectangle.
    return {{"shape", crop.shape == CropShape::Circle ? "circle" : "rectangle"},
            {"left", number(crop.left, 1)},
            {"right", number(crop.right, 1)},
            {"top", number(crop.top, 1)},
            {"bottom", number(crop.bottom, 1)}};
}

// The view indexes the camera's per-view arrays; infoJson passes 0 for mono, 1 for left and 2 for
// right.
Json viewJson(const Camera &c, int view)
{
    // Each longitude is wrapped on its own, so a stretch across the 180-degree line can have
    // soloFrom 170 and soloTo -170.
    return {{"prevSolo", number(absolute(c, c.prevSoloEnd[view]))}, {"prevSeam", number(absolute(c, c.prevSeam[view]))},
            {"soloFrom", number(absolute(c, c.soloStart[view]))},   {"soloTo", number(absolute(c, c.soloEnd[view]))},
            {"nextSeam", number(absolute(c, c.nextSeam[view]))},    {"nextSolo", number(absolute(c, c.nextSoloStart[view]))}};
}

Json gainsJson(const FirstFrameGains &gains)
{
    // Starting from an explicit array makes the result [] instead of null when no camera is added.
    Json cameras = Json::array();
    // Without overlaps the gains are left out. The loop takes whole red, green, blue triples only:
    // 7 values give two cameras and the seventh is ignored.
    if (gains.overlaps > 0)
        for (size_t i = 0; 3 * i + 2 < gains.rgb.size(); ++i)
            cameras.push_back({{"index", i},
                               {"red", number(gains.rgb[3 * i])},
                               {"green", number(gains.rgb[3 * i + 1])},
                               {"blue", number(gains.rgb[3 * i + 2])}});
    return {{"overlaps", gains.overlaps}, {"cameras", cameras}};
}

}  // namespace

// The rig and the order must each hold at least n entries, as both are indexed without a check.
// The images and the lead fractions may be shorter than n.
std::string infoJson(const std::string &project, int loadResult, const Camera *rig, int n,
                     const std::vector<int32_t> &order, const ProjectSummary &summary, const CoverageField &field,
                     const FirstFrameGains *gains)
{
    Json yawOrder = Json::array();
    for (int p = 0; p < n; ++p)
        yawOrder.push_back(order[p]);
    Json cameras = Json::array();
    for (int i = 0; i < n; ++i) {
        const Camera &c = rig[i];
        // A camera beyond the summary's images gets a default ProjectImage, so its record is still
        // written.
        const ProjectImage image = i < static_cast<int>(summary.images.size()) ? summary.images[i] : ProjectImage{};
        const double factor = c.width > c.height ? c.width / c.height : 1.0;
        // The factor is the aspect ratio of a landscape frame, else 1. At 3840x1920 it is 2, and
        // an angleToRadius of 4/pi then gives 360 * 2 / 4 = 180 degrees. A value of 0 or less
        // gives 0 and avoids the division.
        const double fov = c.angleToRadius > 0 ? 360.0 * factor / (c.angleToRadius * pi) : 0;
        Json lens = {{"type", image.lensType},
                     {"fieldOfView", number(fov)},
                     {"a", number(c.distA, 6)},
                     {"b", number(c.distB, 6)},
                     {"c", number(c.distC, 6)},
                     // The layout keeps the shifts in normalised units; these are the project's pixels.
                     {"d", number(c.shiftX * c.scaleX * c.width, 2)},
                     {"e", number(c.shiftY * c.height * c.scaleY, 2)}};
        Json region = {{"lonSpan", number(degrees(c.lonSpan))},
                       {"latMin", number(degrees(c.latMin))},
                       {"latMax", number(degrees(c.latMax))},
                       {"leadFraction", number(i < static_cast<int>(field.leadFraction.size()) ? field.leadFraction[i] : 0, 4)},
                       {"mono", viewJson(c, 0)},
                       {"left", viewJson(c, 1)},
                       {"right", viewJson(c, 2)}};
        cameras.push_back({{"index", i},
                           {"colour", cameraColourText(i)},
                           {"width", std::lround(c.width)},
                           {"height", std::lround(c.height)},
                           {"yaw", number(degrees(c.yaw))},
                           {"pitch", number(degrees(c.pitch))},
                           {"roll", number(degrees(c.roll))},
                           {"lens", lens},
                           {"crop", cropJson(c.crop)},
                           {"region", region}});
    }
    Json document = {{"project", project},
                     {"loadResult", loadResult},
                     {"cameraCount", n},
                     {"yawOrder", yawOrder},
                     {"angles", "degrees; longitudes absolute, in (-180, 180]"},
                     {"cameras", cameras},
                     {"measuredAt", {{"width", field.width}, {"height", field.height}}},
                     {"uncoveredFraction", number(field.uncoveredFraction, 4)}};
    // Without gains the key is absent, not null, so scripts should test for its presence.
    if (gains)
        document["firstFrameGains"] = gainsJson(*gains);
    // A project path that is not UTF-8 is shown with its odd bytes replaced rather than refused.
    return document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace orvalis::app
