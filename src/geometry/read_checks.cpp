/*
 * Turns what the readers find into a result code and a reason stored through setLoadError. Nothing
 * here advances the file, so the counting pass must be over before checkCountedProject runs, and
 * the line concerned must still be current when lineResult or add takes its number.
 */
#include "geometry/read_checks.h"

#include "geometry/load_error.h"
#include "geometry/project_values.h"
#include "geometry/reader_results.h"

namespace orvalis {

int32_t checkCountedProject(const ProjectFile &file, int64_t imageLines, int32_t expectedCount)
{
    if (file.refused()) {
        setLoadError(file.faultText());
        return kReadMalformed;
    }
    // A fault recorded in the file takes precedence over the bare numbers as the reason for a
    // wrong count.
    if (imageLines != expectedCount) {
        if (file.fault() != ProjectFault::None)
            setLoadError(file.faultText());
        else
            setLoadError("the project describes " + std::to_string(imageLines) + " images, not the " +
                         std::to_string(expectedCount) + " expected");
        return kReadMalformed;
    }
    // The product is widened to 64 bits so that a huge count cannot overflow: 300 cameras give
    // 4800 MiB.
    if (expectedCount > kMaxRigCameras) {
        setLoadError("a rig of " + std::to_string(expectedCount) + " cameras needs " +
                     std::to_string(static_cast<int64_t>(expectedCount) * 16) +
                     " MiB of remap tables; the engine takes at most " + std::to_string(kMaxRigCameras) +
                     " cameras");
        return kReadNoMemory;
    }
    return kReadOk;
}

int32_t lineResult(const ProjectFile &file, int32_t result)
{
    const std::string line = "line " + std::to_string(file.lineNumber());
    if (result == kReadMalformed)
        setLoadError(malformedLineText(file.lineNumber()));
    else if (result == kReadBadPitch)
        setLoadError(line + ": the pitch is beyond 20 degrees");
    else if (result == kReadBadLens)
        setLoadError(line + ": the lens type is neither 2 (circular) nor 3 (full frame)");
    // Any other result, kReadOk included, passes through without touching the stored reason.
    return result;
}

bool ImageDescriptions::add(const ProjectFile &file, std::string description)
{
    // The insert reports false in second when an equal string is already held; a single differing
    // character makes another image.
    if (seen_.insert(std::move(description)).second)
        return true;
    setLoadError("line " + std::to_string(file.lineNumber()) +
                 " describes an image already described, word for word (the same image twice)");
    return false;
}

}  // namespace orvalis
