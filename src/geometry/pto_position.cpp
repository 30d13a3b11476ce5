#include "geometry/pto_position.h"

#include "geometry/project_values.h"

#include <cmath>
#include <cstring>

namespace orvalis {

bool readPtoPosition(Camera &camera, const char *line, const Camera *earlier, int32_t earlierCount)
{
    static const char *const names[3] = {" TrX", " TrY", " TrZ"};
    for (int k = 0; k < 3; ++k) {
        const char *found = std::strstr(line, names[k]);
        if (!found)
            continue;
        const char *text = found + std::strlen(names[k]);
        double value = 0.0;
        if (*text == '=') {
            int32_t index = 0;
            if (scanInteger(text + 1, &index) != NumberScan::Read || index < 0 || index >= earlierCount)
                return false;
            value = earlier[index].position[k];
        } else if (scanDecimal(text, &value) != NumberScan::Read) {
            return false;
        }
        if (!std::isfinite(value) || std::fabs(value) > 10.0)
            return false;
        camera.position[k] = value;
        camera.positionRead = true;
    }
    return true;
}

}  // namespace orvalis
