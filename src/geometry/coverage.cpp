// Coverage measurement: which latitudes a camera reaches and the narrowest longitude width it
// sees over the middle rows, all found by testing directions on a degree grid.

#include "geometry/lens.h"

#include <algorithm>

namespace orvalis {

namespace {

constexpr double kNoLatitude = -91.0;  // no test can produce it
constexpr double kLowestBound = 30.0;  // the bounds are searched from the poles to +-30 degrees
constexpr double kFineStep = 0.1;

bool visibleAt(const Camera &camera, double longitudeDegrees, double latitudeDegrees)
{
    double x = 0.0, y = 0.0;
    return projectToImage(camera, longitudeDegrees * pi / 180.0, latitudeDegrees * pi / 180.0, &x, &y);
}

// Whether any whole-degree longitude from -180 to 179 is visible at the latitude.
bool anyVisibleAt(const Camera &camera, double latitude)
{
    for (int longitude = -180; longitude < 180; ++longitude)
        if (visibleAt(camera, longitude, latitude))
            return true;
    return false;
}

// The first latitude from pole towards +-30 degrees (step -1 or +1) at which anything is visible.
double searchBound(const Camera &camera, int pole, int step)
{
    for (int latitude = pole; latitude * step <= -kLowestBound; latitude += step)
        if (anyVisibleAt(camera, latitude))
            return latitude;
    return kNoLatitude;
}

// The longest run of visible longitudes in one row, in degrees; 360 when the whole circle is
// visible at every whole degree.
double rowWidth(const Camera &camera, double latitude)
{
    double start = -180.0;
    if (visibleAt(camera, start, latitude)) {
        int longitude = -179;
        while (longitude < 180 && visibleAt(camera, longitude, latitude))
            ++longitude;
        if (longitude == 180)
            return 360.0;
        start = longitude;
    }
    // The scan starts where nothing is visible, so only the last run can still be open at its
    // end; that run counts one sample less.
    int longest = 0, run = 0;
    for (double longitude = start; longitude < start + 360.0; longitude += kFineStep) {
        if (visibleAt(camera, longitude, latitude)) {
            ++run;
        } else {
            longest = std::max(longest, run);
            run = 0;
        }
    }
    if (run > 0)
        longest = std::max(longest, run - 1);
    return longest * kFineStep;
}

}  // namespace

void measureCoverage(Camera &camera)
{
    const double latMin = searchBound(camera, -90, 1);
    const double latMax = searchBound(camera, 90, -1);
    double width = 0.0;
    if (latMin != kNoLatitude) {
        width = 360.0;
        for (double latitude = latMin / 2; latitude < -latMin / 2; latitude += 1.0)
            width = std::min(width, rowWidth(camera, latitude));
    }
    camera.lonSpan = width * pi / 180.0;
    camera.latMin = latMin * pi / 180.0;
    camera.latMax = latMax * pi / 180.0;
}

}  // namespace orvalis
