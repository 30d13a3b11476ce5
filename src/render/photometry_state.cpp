#include "render/photometry_state.h"

#include "OrvalisEngine.h"
#include "geometry/pto_photometry.h"

#include <cmath>

namespace orvalis {

PhotometryState &photometryState()
{
    static PhotometryState state;
    return state;
}

Photometry appliedPhotometry(const Camera &camera, int index)
{
    const PhotometryState &state = photometryState();
    Photometry none{{1, 1, 1}, {1, 0, 0, 0}, {0, 0}, 1};
    switch (state.mode) {
    case ExposureMode::Project:
        return camera.photometry;
    case ExposureMode::Gains:
        if (index >= 0 && index < static_cast<int>(state.gains.size())) {
            for (int c = 0; c < 3; ++c)
                none.gain[c] = state.gains[index][c];
            // Gains are factors of linear light; video values are decoded the way the EMoR mean
            // curve is approximated.
            none.gamma = kEmorGamma;
        }
        return none;
    default:
        return none;
    }
}

}  // namespace orvalis

using namespace orvalis;

ORVALIS_API void eng_setExposureMode(int32_t mode)
{
    photometryState().mode =
        mode == 1 ? ExposureMode::Project : mode == 2 ? ExposureMode::Gains : ExposureMode::None;
}

ORVALIS_API void eng_setCameraGains(int32_t camera, float red, float green, float blue)
{
    if (camera < 0 || camera >= 64)
        return;
    const float values[3] = {red, green, blue};
    for (float v : values)
        if (!std::isfinite(v) || v <= 0 || v > 64)
            return;
    PhotometryState &state = photometryState();
    if (static_cast<int>(state.gains.size()) <= camera)
        state.gains.resize(camera + 1, {1, 1, 1});
    state.gains[camera] = {red, green, blue};
}
