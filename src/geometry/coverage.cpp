// Coverage measurement: which latitudes a camera reaches and the narrowest longitude width it
// sees over the middle rows, all found by testing directions on a degree grid (coverage_scan.h
// tests a whole row of them at once).

#include "geometry/coverage_scan.h"
#include "geometry/lens.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace orvalis {

namespace {

constexpr double kNoLatitude = -91.0;  // no test can produce it
constexpr double kLowestBound = 30.0;  // the bounds are searched from the poles to +-30 degrees
constexpr double kFineStep = 0.1;
constexpr int kWholeDegrees = 360;     // -180 to 179

// The longitudes the search tests, with their trigonometry computed once per camera: the whole
// degrees, and each fine scan (one per start longitude, as the steps accumulate from it).
class Scans {
public:
    explicit Scans(const Camera &camera) : camera_(camera)
    {
        for (int longitude = -180; longitude < 180; ++longitude)
            whole_.degrees.push_back(longitude);
        prepareScan(camera, &whole_);
        visible_.resize(kWholeDegrees);
    }

    // Visibility of the whole degrees -180 .. 179 at the latitude.
    const uint8_t *wholeDegrees(double latitude)
    {
        visibleAlong(camera_, whole_, latitude, visible_.data());
        return visible_.data();
    }

    // Visibility of start, start + 0.1, ... while below start + 360 at the latitude.
    const std::vector<uint8_t> &fine(int start, double latitude)
    {
        LongitudeScan &scan = fine_[start + 180];
        if (scan.degrees.empty()) {
            for (double longitude = start; longitude < start + 360.0; longitude += kFineStep)
                scan.degrees.push_back(longitude);
            // Rows start at many whole degrees: their trigonometry comes from one table of the
            // whole circle twice over in 0.1-degree steps. The accumulated steps differ from the
            // table's by far less than the vector tests' margin, and a borderline direction is
            // decided by projectToImage on the scan's own longitude.
            if (fineSin_.empty())
                fillFineTable();
            const size_t first = static_cast<size_t>(start + 180) * 10, count = scan.degrees.size();
            scan.sinLambda.assign((count + 3) / 4 * 4, 0.0);
            scan.cosLambda.assign((count + 3) / 4 * 4, 1.0);
            for (size_t k = 0; k < count && first + k < fineSin_.size(); ++k) {
                scan.sinLambda[k] = fineSin_[first + k];
                scan.cosLambda[k] = fineCos_[first + k];
            }
        }
        fineVisible_.resize(scan.degrees.size());
        visibleAlong(camera_, scan, latitude, fineVisible_.data());
        return fineVisible_;
    }

private:
    void fillFineTable()
    {
        constexpr int kEntries = 2 * 3600 + 2;  // -180 degrees onwards, past 539.9
        fineSin_.resize(kEntries);
        fineCos_.resize(kEntries);
        for (int k = 0; k < kEntries; ++k) {
            const double lambda = (-180.0 + k * kFineStep) * pi / 180.0 - camera_.yaw;
            fineSin_[k] = std::sin(lambda);
            fineCos_[k] = std::cos(lambda);
        }
    }

    const Camera &camera_;
    std::vector<double> fineSin_, fineCos_;
    LongitudeScan whole_;
    std::vector<uint8_t> visible_;
    LongitudeScan fine_[kWholeDegrees];
    std::vector<uint8_t> fineVisible_;
};

// Whether any whole-degree longitude from -180 to 179 is visible at the latitude.
bool anyVisibleAt(Scans &scans, double latitude)
{
    const uint8_t *visible = scans.wholeDegrees(latitude);
    return std::any_of(visible, visible + kWholeDegrees, [](uint8_t v) { return v != 0; });
}

// The first latitude from pole towards +-30 degrees (step -1 or +1) at which anything is visible.
double searchBound(Scans &scans, int pole, int step)
{
    for (int latitude = pole; latitude * step <= -kLowestBound; latitude += step)
        if (anyVisibleAt(scans, latitude))
            return latitude;
    return kNoLatitude;
}

// The longest run of visible longitudes in one row, in degrees; 360 when the whole circle is
// visible at every whole degree.
double rowWidth(Scans &scans, double latitude)
{
    const uint8_t *whole = scans.wholeDegrees(latitude);
    int start = -180;
    if (whole[0]) {
        int k = 1;
        while (k < kWholeDegrees && whole[k])
            ++k;
        if (k == kWholeDegrees)
            return 360.0;
        start = k - 180;
    }
    // The scan starts where nothing is visible, so only the last run can still be open at its
    // end; that run counts one sample less.
    int longest = 0, run = 0;
    for (uint8_t visible : scans.fine(start, latitude)) {
        if (visible) {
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
    auto scans = std::make_unique<Scans>(camera);
    const double latMin = searchBound(*scans, -90, 1);
    const double latMax = searchBound(*scans, 90, -1);
    double width = 0.0;
    if (latMin != kNoLatitude) {
        width = 360.0;
        for (double latitude = latMin / 2; latitude < -latMin / 2; latitude += 1.0)
            width = std::min(width, rowWidth(*scans, latitude));
    }
    camera.lonSpan = width * pi / 180.0;
    camera.latMin = latMin * pi / 180.0;
    camera.latMax = latMax * pi / 180.0;
}

}  // namespace orvalis
