#include "info_json.h"

#include "text.h"

#include <cmath>
#include <cstdio>

namespace orvalis::app {
namespace {

// JSON has no NaN or infinity.
std::string number(double value, int decimals = 3) { return std::isfinite(value) ? fixed(value, decimals) : "null"; }

double degrees(double radians) { return radians * 180.0 / pi; }

// An own-frame longitude of the camera as an absolute one in (-180, 180].
double absolute(const Camera &camera, double ownFrame)
{
    double value = std::remainder(degrees(camera.yaw + ownFrame), 360.0);
    return value <= -180 ? value + 360 : value;
}

std::string cropJson(const Crop &crop)
{
    if (crop.shape == CropShape::None)
        return "null";
    return std::string("{\"shape\": ") + (crop.shape == CropShape::Circle ? "\"circle\"" : "\"rectangle\"") +
           ", \"left\": " + number(crop.left, 1) + ", \"right\": " + number(crop.right, 1) + ", \"top\": " +
           number(crop.top, 1) + ", \"bottom\": " + number(crop.bottom, 1) + "}";
}

std::string viewJson(const Camera &c, int view)
{
    return "{\"prevSolo\": " + number(absolute(c, c.prevSoloEnd[view])) + ", \"prevSeam\": " +
           number(absolute(c, c.prevSeam[view])) + ", \"soloFrom\": " + number(absolute(c, c.soloStart[view])) +
           ", \"soloTo\": " + number(absolute(c, c.soloEnd[view])) + ", \"nextSeam\": " +
           number(absolute(c, c.nextSeam[view])) + ", \"nextSolo\": " + number(absolute(c, c.nextSoloStart[view])) + "}";
}

}  // namespace

std::string infoJson(const std::string &project, int loadResult, const Camera *rig, int n,
                     const std::vector<int32_t> &order, const ProjectSummary &summary, const CoverageField &field)
{
    std::string text = "{\n  \"project\": " + jsonString(project) + ",\n  \"loadResult\": " + std::to_string(loadResult) +
                       ",\n  \"cameraCount\": " + std::to_string(n) + ",\n  \"yawOrder\": [";
    for (int p = 0; p < n; ++p)
        text += (p ? ", " : "") + std::to_string(order[p]);
    text += "],\n  \"angles\": \"degrees; longitudes absolute, in (-180, 180]\",\n  \"cameras\": [\n";
    for (int i = 0; i < n; ++i) {
        const Camera &c = rig[i];
        const ProjectImage image = i < static_cast<int>(summary.images.size()) ? summary.images[i] : ProjectImage{};
        const double factor = c.width > c.height ? c.width / c.height : 1.0;
        const double fov = c.angleToRadius > 0 ? 360.0 * factor / (c.angleToRadius * pi) : 0;
        text += "    {\"index\": " + std::to_string(i) + ", \"colour\": " + jsonString(cameraColourText(i)) +
                ", \"width\": " + number(c.width, 0) + ", \"height\": " + number(c.height, 0) +
                ",\n     \"yaw\": " + number(degrees(c.yaw)) + ", \"pitch\": " + number(degrees(c.pitch)) +
                ", \"roll\": " + number(degrees(c.roll)) + ",\n     \"lens\": {\"type\": " +
                std::to_string(image.lensType) + ", \"fieldOfView\": " + number(fov) + ", \"a\": " +
                number(c.distA, 6) + ", \"b\": " + number(c.distB, 6) + ", \"c\": " + number(c.distC, 6) +
                // The layout keeps the shifts in normalised units; these are the project's pixels.
                ", \"d\": " + number(c.shiftX * c.scaleX * c.width, 2) + ", \"e\": " +
                number(c.shiftY * c.height * c.scaleY, 2) + "},\n" +
                "     \"crop\": " + cropJson(c.crop) + ",\n     \"region\": {\"lonSpan\": " +
                number(degrees(c.lonSpan)) + ", \"latMin\": " + number(degrees(c.latMin)) + ", \"latMax\": " +
                number(degrees(c.latMax)) + ", \"leadFraction\": " +
                number(i < static_cast<int>(field.leadFraction.size()) ? field.leadFraction[i] : 0, 4) +
                ",\n       \"mono\": " + viewJson(c, 0) + ",\n       \"left\": " + viewJson(c, 1) +
                ",\n       \"right\": " + viewJson(c, 2) + "}}" + (i + 1 < n ? "," : "") + "\n";
    }
    text += "  ],\n  \"measuredAt\": {\"width\": " + std::to_string(field.width) + ", \"height\": " +
            std::to_string(field.height) + "},\n  \"uncoveredFraction\": " + number(field.uncoveredFraction, 4) + "\n}\n";
    return text;
}

}  // namespace orvalis::app
