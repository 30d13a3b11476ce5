// eng_load: read the project, lay out the rig, build the remap textures.

#include "OrvalisEngine.h"
#include "geometry/camera.h"
#include "geometry/layout.h"
#include "geometry/load_error.h"
#include "geometry/lens.h"
#include "geometry/load_threads.h"
#include "geometry/orientation.h"
#include "geometry/project_load.h"
#include "geometry/project_readers.h"
#include "geometry/rig_geometry.h"
#include "geometry/rig_state.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace orvalis {

ProjectKind projectKindOf(const char *path)
{
    if (!path)
        return ProjectKind::Unknown;
    const size_t length = std::strlen(path);
    if (length < 3)
        return ProjectKind::Unknown;
    const char *ending = path + length - 3;
    if (std::strcmp(ending, "pts") == 0)
        return ProjectKind::Pts;
    if (std::strcmp(ending, "pto") == 0)
        return ProjectKind::Pto;
    return ProjectKind::Unknown;
}

namespace {

int32_t readProject(const char *path, int32_t expectedCount)
{
    switch (projectKindOf(path)) {
    case ProjectKind::Pts:
        return readPtsProject(path, expectedCount);
    case ProjectKind::Pto:
        return readPtoProject(path, expectedCount);
    case ProjectKind::Unknown:
        break;
    }
    return ENG_LOAD_BAD_KIND;
}

// Lays out the rig just read and builds its remap textures; fills sorted with the yaw order.
int32_t layOutLoadedRig(int32_t *sorted)
{
    const int32_t n = cameraCount;
    Camera *rig = cameras;
    const Orientation orientation = currentOrientation();
    orientRig(rig, n, orientation);
    placeRig(rig, n, currentRigGeometry(), orientation.yaw, orientation.pitch, orientation.roll);
    // Each camera's coverage depends on that camera alone.
    runLoadRange(n, [&](int64_t begin, int64_t end) {
        for (int64_t i = begin; i < end; ++i)
            prepareCamera(rig[i], n);
    });
    sortByYaw(rig, n, sorted);
    linkNeighbours(rig, n, sorted);
    placeSeams(rig, n);
    // The result speaks of the spans the seams were placed by, before any widening.
    const bool wide = spansExceedLimit(rig, n);
    widenGridsToCover(rig, n);
    if (!buildRemapTextures(rig, n))
        return ENG_LOAD_NO_MEMORY;
    return wide ? ENG_LOAD_WIDE_OVERLAP : ENG_LOAD_OK;
}

}  // namespace

}  // namespace orvalis

namespace orvalis {
namespace {

int32_t loadProject(const char *path, int32_t expectedCount, int32_t *order)
{
    const int32_t readResult = readProject(path, expectedCount);
    if (readResult != 0)
        return readResult;

    // The order reaches the caller only on success, so it is built aside first.
    const int32_t n = cameraCount;
    std::unique_ptr<int32_t[]> sorted(new (std::nothrow) int32_t[n > 0 ? n : 1]);
    if (!sorted)
        return ENG_LOAD_NO_MEMORY;
    const int32_t result = layOutLoadedRig(sorted.get());
    if (result != ENG_LOAD_OK && result != ENG_LOAD_WIDE_OVERLAP)
        return result;
    if (order)
        std::copy(sorted.get(), sorted.get() + std::min(n, expectedCount), order);
    setRigLaidOut(true);
    return result;
}

// Words for a result no step explained.
const char *resultText(int32_t result)
{
    switch (result) {
    case ENG_LOAD_COUNT_MISMATCH:
        return "the project is malformed";
    case ENG_LOAD_BAD_KIND:
        return "the path ends neither in \"pts\" nor in \"pto\"";
    case ENG_LOAD_NO_MEMORY:
        return "out of memory";
    default:
        return "";
    }
}

}  // namespace
}  // namespace orvalis

ORVALIS_API int32_t eng_load(const char *path, int32_t expectedCount, int32_t *order)
{
    using namespace orvalis;
    clearLoadError();
    int32_t result = ENG_LOAD_NO_MEMORY;
    try {
        result = loadProject(path, expectedCount, order);
    } catch (const std::bad_alloc &) {
        // The readers' strings and lists, the masks: whatever was built is released on the way out.
        result = ENG_LOAD_NO_MEMORY;
    }
    if (result == ENG_LOAD_OK || result == ENG_LOAD_WIDE_OVERLAP)
        clearLoadError();
    else
        setLoadError(resultText(result));  // only when no step gave a reason
    return result;
}
