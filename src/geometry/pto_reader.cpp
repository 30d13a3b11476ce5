// The Panotools-kind project reader: every line that begins with "i" describes the next camera.
// Lens values may be written "=N", a copy of image N's value; the image mapping is applied to
// all cameras once every line is read.

#include "geometry/pto_reader.h"

#include "geometry/image_mapping.h"
#include "geometry/line_reader.h"
#include "geometry/load_error.h"
#include "geometry/masks.h"
#include "geometry/project_readers.h"
#include "geometry/project_values.h"
#include "geometry/pto_photometry.h"
#include "geometry/pto_position.h"
#include "geometry/read_checks.h"
#include "geometry/reader_results.h"
#include "geometry/value_ranges.h"

#include <cstring>
#include <string>
#include <vector>

namespace orvalis {

namespace {

// An image side, which must be given and in range.
bool readImageSide(const char *line, char key, double *value)
{
    const char *text = findKeyValue(line, key);
    return text && scanDecimal(text, value) == NumberScan::Read && imageSideInRange(*value);
}

// Index of the camera named by a link "=N", or -1 when N is not a camera already read.
int32_t linkedCamera(const char *text, int32_t earlierCount)
{
    int32_t index = 0;
    if (scanInteger(text + 1, &index) != NumberScan::Read || index < 0 || index >= earlierCount)
        return -1;
    return index;
}

// Lens value field: a plain number, or a copy of an earlier camera's field when written "=N".
bool readLensValue(Camera &camera, const char *line, char key, const Camera *earlier, int32_t earlierCount,
                   double Camera::*field)
{
    const char *text = findKeyValue(line, key);
    if (text && *text == '=') {
        const int32_t index = linkedCamera(text, earlierCount);
        if (index < 0)
            return false;
        camera.*field = earlier[index].*field;
        return true;
    }
    return readKeyNumber(line, key, &(camera.*field));
}

// The visible part of the image: an "S" crop (or a "C" crop when there is no "S"), a circle for
// the circular fisheye and a rectangle otherwise. Both keep the image's own size as the frame of
// the lens values. False for a crop with fewer than four bounds.
bool readCrop(Camera &camera, const char *line, int32_t lensType)
{
    const char *text = findKeyValue(line, 'S');
    if (!text)
        text = findKeyValue(line, 'C');
    if (!text)
        return true;
    double bounds[4];
    if (!scanCropBounds(text, bounds))
        return false;
    // A crop without area, or wholly beside its image, would leave the camera nothing to show.
    const CropBounds reach{bounds[0], bounds[1], bounds[2], bounds[3]};
    if (!(reach.right > reach.left) || !(reach.bottom > reach.top) || !cropInRange(reach, camera.width, camera.height))
        return false;
    const CropShape shape = lensType == 2 ? CropShape::Circle : CropShape::Rectangle;
    camera.crop = {shape, bounds[0], bounds[1], bounds[2], bounds[3]};
    return true;
}

// The group the image joins through its key's link ("j=N" for the stack, "v=N" for the lens):
// that of the earlier image it links to, else its own. A plain number is no link: Hugin writes
// j0 for images that share nothing.
int32_t groupOfLine(const char *line, char key, int32_t index, const std::vector<int32_t> &earlier)
{
    const char *text = findKeyValue(line, key);
    if (text && *text == '=') {
        const int32_t linked = linkedCamera(text, index);
        if (linked >= 0)
            return earlier[linked];
    }
    return index;
}

// The image's file as the line names it (n"..."), "" when it names none.
std::string fileOfLine(const char *line)
{
    const char *text = findKeyValue(line, 'n');
    if (!text || *text != '"')
        return "";
    const char *end = std::strchr(text + 1, '"');
    return end ? std::string(text + 1, end) : "";
}

// Images that name the same file are lenses of one frame (a dual-fisheye camera's): each learns
// the others' crops, so that a pixel inside two crops belongs to one lens only.
void shareFrames(const std::vector<std::string> &files, Camera *rig, int32_t count)
{
    for (int32_t i = 0; i < count && i < static_cast<int32_t>(files.size()); ++i)
        for (int32_t j = 0; j < count && j < static_cast<int32_t>(files.size()); ++j)
            if (i != j && !files[i].empty() && files[i] == files[j] && rig[i].width == rig[j].width &&
                rig[i].height == rig[j].height && rig[i].crop.shape != CropShape::None &&
                rig[j].crop.shape != CropShape::None)
                rig[i].sharedFrameCrops.push_back(rig[j].crop);
}

}  // namespace

int32_t parsePtoImageLine(Camera &camera, const Camera *earlier, int32_t earlierCount, const char *line,
                          double panoramaExposure)
{
    if (!readImageSide(line, 'w', &camera.width) || !readImageSide(line, 'h', &camera.height))
        return kReadMalformed;
    if (int32_t result = readOrientation(camera, line); result != kReadOk)
        return result;

    if (!readLensValue(camera, line, 'a', earlier, earlierCount, &Camera::distA) ||
        !readLensValue(camera, line, 'b', earlier, earlierCount, &Camera::distB) ||
        !readLensValue(camera, line, 'c', earlier, earlierCount, &Camera::distC))
        return kReadMalformed;
    buildRadiusTable(camera);
    if (!readLensValue(camera, line, 'd', earlier, earlierCount, &Camera::shiftX) ||
        !readLensValue(camera, line, 'e', earlier, earlierCount, &Camera::shiftY) || !lensValuesInRange(camera))
        return kReadMalformed;

    const char *fieldOfView = findKeyValue(line, 'v');
    if (fieldOfView && *fieldOfView == '=') {
        // The linked camera's value from before the image mapping, which comes after all lines.
        const int32_t index = linkedCamera(fieldOfView, earlierCount);
        if (index < 0)
            return kReadMalformed;
        camera.angleToRadius = earlier[index].angleToRadius;
    } else if (!readFieldOfView(fieldOfView, &camera.angleToRadius)) {
        return kReadMalformed;
    }

    int32_t lensType = 0;
    if (!readKeyInteger(line, 'f', &lensType))
        return kReadMalformed;
    if (lensType != 2 && lensType != 3)
        return kReadBadLens;
    if (!readCrop(camera, line, lensType) || !readPtoPosition(camera, line, earlier, earlierCount))
        return kReadMalformed;
    return readPtoPhotometry(camera, line, earlier, earlierCount, panoramaExposure) ? kReadOk : kReadMalformed;
}

int32_t readPtoProject(const char *path, int32_t expectedCount)
{
    // The reason of this read only (orvalis info calls the readers without eng_load).
    clearLoadError();
    ProjectFile file(path);
    int64_t imageLines = 0;
    while (file.next())
        if (file.line()[0] == 'i')
            ++imageLines;
    if (const int32_t checked = checkCountedProject(file, imageLines, expectedCount); checked != kReadOk)
        return checked;

    RigOwner rig(allocateRig(expectedCount));
    if (expectedCount > 0 && !rig)
        return kReadNoMemory;

    file.rewind();
    int32_t read = 0;
    double panoramaExposure = 0;
    std::vector<MaskLine> masks;
    std::vector<int32_t> stackOf, lensOf;
    std::vector<std::string> files;
    ImageDescriptions described;
    while (file.next()) {
        clearRefusedValue();
        if (file.line()[0] == 'p' && !readPanoramaExposure(file.line(), &panoramaExposure))
            return lineResult(file, kReadMalformed);
        if (file.line()[0] == 'k') {
            // A mask that cannot be read is left out here; orvalis names it (project_summary).
            MaskLine mask;
            std::string why;
            if (parseMaskLine(file.line(), &mask, &why))
                masks.push_back(std::move(mask));
            continue;
        }
        if (file.line()[0] != 'i')
            continue;
        if (read >= expectedCount)
            return kReadMalformed;
        if (!described.add(file, file.line()))
            return kReadMalformed;
        stackOf.push_back(groupOfLine(file.line(), 'j', read, stackOf));
        lensOf.push_back(groupOfLine(file.line(), 'v', read, lensOf));
        files.push_back(fileOfLine(file.line()));
        const int32_t result = parsePtoImageLine(rig[read], rig.get(), read, file.line(), panoramaExposure);
        ++read;
        if (result != kReadOk)
            return finishRead(std::move(rig), expectedCount, lineResult(file, result));
    }
    if (read != expectedCount)
        return kReadMalformed;
    // Every camera gets the full-frame mapping, circular ones included: no crop is read here.
    for (int32_t i = 0; i < expectedCount; ++i)
        applyFullFrameMapping(rig[i]);
    assignMasks(masks, stackOf, lensOf, rig.get(), expectedCount);
    shareFrames(files, rig.get(), expectedCount);
    return finishRead(std::move(rig), expectedCount, kReadOk);
}

}  // namespace orvalis
