// The PTGui-kind project reader. An image is announced by a line containing "-imgfile" (its
// size) and described by the next line that begins with "o"; a "-dummyimage" line announces
// the default lens in the same way, whose values images take through keys written "=".

#include "geometry/pts_reader.h"

#include "geometry/image_mapping.h"
#include "geometry/line_reader.h"
#include "geometry/load_error.h"
#include "geometry/project_readers.h"
#include "geometry/project_values.h"
#include "geometry/read_checks.h"
#include "geometry/reader_results.h"
#include "geometry/value_ranges.h"

#include <cstring>
#include <new>
#include <string>

namespace orvalis {

namespace {

constexpr int kCircularFisheye = 2;
constexpr int kFullFrameFisheye = 3;

// Lens value field of an image: a plain number, or the default lens's value when written "=".
bool readLensValue(Camera &camera, const char *line, char key, const Camera *defaultLens, double Camera::*field)
{
    const char *text = findKeyValue(line, key);
    if (text && *text == '=') {
        if (!defaultLens)
            return false;
        camera.*field = defaultLens->*field;
        return true;
    }
    return readKeyNumber(line, key, &(camera.*field));
}

// The four comma-separated bounds right after the line's first 'C', or the whole image.
bool readCrop(const char *line, const Camera &camera, CropBounds *crop)
{
    const char *text = std::strchr(line, 'C');
    if (!text) {
        *crop = {0.0, camera.width, 0.0, camera.height};
        return true;
    }
    double bounds[4];
    if (!scanCropBounds(text + 1, bounds))
        return false;
    *crop = {bounds[0], bounds[1], bounds[2], bounds[3]};
    // A crop without area would put the lens centre at a point and divide by zero later.
    return crop->right > crop->left && crop->bottom > crop->top && cropInRange(*crop, camera.width, camera.height);
}

// Reads lines up to the next one that begins with 'o' (the unterminated last line included).
bool findLensLine(ProjectFile &file)
{
    for (;;) {
        const bool more = file.next();
        if (file.line()[0] == 'o')
            return true;
        if (!more)
            return false;
    }
}

// The next space-separated piece at *cursor, or empty at the end of the line.
std::string nextPiece(const char **cursor)
{
    const char *p = *cursor;
    while (*p == ' ')
        ++p;
    const char *start = p;
    while (*p != '\0' && *p != ' ')
        ++p;
    *cursor = p;
    return std::string(start, p);
}

}  // namespace

int32_t parsePtsDefaultLensLine(Camera &defaultLens, const char *line)
{
    const bool numbersFit = readKeyNumber(line, 'a', &defaultLens.distA) &&
                            readKeyNumber(line, 'b', &defaultLens.distB) &&
                            readKeyNumber(line, 'c', &defaultLens.distC) &&
                            readKeyNumber(line, 'd', &defaultLens.shiftX) &&
                            readKeyNumber(line, 'e', &defaultLens.shiftY);
    if (!numbersFit || !readFieldOfView(findKeyValue(line, 'v'), &defaultLens.angleToRadius))
        return kReadMalformed;
    return kReadOk;
}

int32_t parsePtsImageLine(Camera &camera, const Camera *defaultLens, const char *line)
{
    clearRefusedValue();
    if (int32_t result = readOrientation(camera, line); result != kReadOk)
        return result;

    if (!readLensValue(camera, line, 'a', defaultLens, &Camera::distA) ||
        !readLensValue(camera, line, 'b', defaultLens, &Camera::distB) ||
        !readLensValue(camera, line, 'c', defaultLens, &Camera::distC))
        return kReadMalformed;
    buildRadiusTable(camera);
    if (!readLensValue(camera, line, 'd', defaultLens, &Camera::shiftX) ||
        !readLensValue(camera, line, 'e', defaultLens, &Camera::shiftY) || !lensValuesInRange(camera))
        return kReadMalformed;

    const char *fieldOfView = findKeyValue(line, 'v');
    if (fieldOfView && *fieldOfView == '=') {
        if (!defaultLens)
            return kReadMalformed;
        camera.angleToRadius = defaultLens->angleToRadius;
    } else if (!readFieldOfView(fieldOfView, &camera.angleToRadius)) {
        return kReadMalformed;
    }

    int32_t lensType = 0;
    if (!readKeyInteger(line, 'f', &lensType))
        return kReadMalformed;
    if (lensType == kCircularFisheye) {
        CropBounds crop;
        if (!readCrop(line, camera, &crop))
            return kReadMalformed;
        applyCircularMapping(camera, crop);
        // A crop given on the line is also the lens's visible disc (without one the unit circle
        // already is).
        if (std::strchr(line, 'C'))
            camera.crop = {CropShape::Circle, crop.left, crop.right, crop.top, crop.bottom};
        return kReadOk;
    }
    if (lensType == kFullFrameFisheye) {
        applyFullFrameMapping(camera);
        // A full-frame lens's crop bounds only what it sees (a rectangle), not its mapping; one
        // that cannot be read is left out as before.
        // A bound that is no plain number is refused all the same.
        CropBounds crop;
        if (std::strchr(line, 'C') && readCrop(line, camera, &crop))
            camera.crop = {CropShape::Rectangle, crop.left, crop.right, crop.top, crop.bottom};
        return *refusedValue() == '\0' ? kReadOk : kReadMalformed;
    }
    return kReadBadLens;
}

bool parsePtsImageSize(Camera &camera, const char *line)
{
    const char *cursor = line;
    nextPiece(&cursor);  // the "-imgfile" tag itself
    const std::string width = nextPiece(&cursor);
    const std::string height = nextPiece(&cursor);
    double w = 0.0, h = 0.0;
    if (scanDecimal(width.c_str(), &w) != NumberScan::Read || scanDecimal(height.c_str(), &h) != NumberScan::Read)
        return false;
    if (!imageSideInRange(w) || !imageSideInRange(h))
        return false;
    camera.width = w;
    camera.height = h;
    return true;
}

int32_t readPtsProject(const char *path, int32_t expectedCount)
{
    // The reason of this read only (orvalis info calls the readers without eng_load).
    clearLoadError();
    ProjectFile file(path);
    int64_t imageLines = 0;
    while (file.next())
        if (std::strstr(file.line(), "-imgfile"))
            ++imageLines;
    if (const int32_t checked = checkCountedProject(file, imageLines, expectedCount); checked != kReadOk)
        return checked;

    RigOwner rig(allocateRig(expectedCount));
    if (expectedCount > 0 && !rig)
        return kReadNoMemory;
    std::unique_ptr<Camera> defaultLens(new (std::nothrow) Camera);
    if (!defaultLens)
        return kReadNoMemory;
    bool haveDefaultLens = false;
    int32_t filled = 0;
    ImageDescriptions described;

    file.rewind();
    while (file.next()) {
        clearRefusedValue();
        if (std::strstr(file.line(), "-dummyimage")) {
            if (!findLensLine(file))
                return kReadMalformed;
            if (parsePtsDefaultLensLine(*defaultLens, file.line()) != kReadOk)
                return lineResult(file, kReadMalformed);
            haveDefaultLens = true;
        }
        // The default lens's "o" line is still the current line here, as the format has it.
        if (std::strstr(file.line(), "-imgfile")) {
            if (filled >= expectedCount)
                return kReadMalformed;
            Camera &camera = rig[filled++];
            std::string description = file.line();
            if (!parsePtsImageSize(camera, file.line()))
                return lineResult(file, kReadMalformed);
            if (!findLensLine(file))
                return kReadMalformed;
            if (!described.add(file, description + '\n' + file.line()))
                return kReadMalformed;
            const int32_t result = parsePtsImageLine(camera, haveDefaultLens ? defaultLens.get() : nullptr, file.line());
            if (result != kReadOk)
                return finishRead(std::move(rig), expectedCount, lineResult(file, result));
        }
    }
    // An image line skipped while looking for another one's "o" line leaves a camera unread.
    if (filled != expectedCount)
        return kReadMalformed;
    return finishRead(std::move(rig), expectedCount, kReadOk);
}

}  // namespace orvalis
