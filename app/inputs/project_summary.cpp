/*
 * Reads a project on its own, beside the engine, so that a refused load can be explained by image,
 * line and value. summarizeProject picks the PTGui or Panotools reader by the file name and fills
 * a ProjectSummary with images, panorama line and mask faults; the readers share the key lookup
 * and range checks. loadResultText then joins that summary with the engine's result code, and the
 * last functions judge the requested panorama and derive output sizes. The summary must come from
 * the same project as the result it explains.
 */
#include "inputs/project_summary.h"

#include "support/file_kind.h"
#include "support/text.h"

#include "OrvalisEngine.h"
#include "geometry/camera_response.h"
#include "geometry/line_reader.h"
#include "geometry/masks.h"
#include "geometry/pto_photometry.h"
#include "geometry/value_ranges.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sys/stat.h>
#include <utility>

namespace orvalis::app {
namespace {

// The value after the first " K" of the line; false when the key is absent or refers to another image.
bool keyValue(const std::string &line, const std::string &key, double *value)
{
    // The space in front keeps a key from matching inside another word. On false, value is
    // untouched, and callers rely on that to keep their defaults. A key without a number after it
    // yields 0 and true.
    size_t at = line.find(" " + key);
    if (at == std::string::npos)
        return false;
    const char *text = line.c_str() + at + 1 + key.size();
    if (*text == '=')
        return false;  // a reference to another image
    *value = std::strtod(text, nullptr);
    return true;
}

// A number as the user would write it: 1e+300 stays short, 45.5 stays 45.5.
std::string shortNumber(double value)
{
    char text[32];
    // Six significant digits with an exponent fit easily: "-1.23457e+300" takes 13 of the 32
    // characters.
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

// The engine's value ranges, checked again here only to name the value at fault.
// The same for a Panotools image line's photometric values (exposure, white balance, vignetting,
// the EMoR response); values linked to another image ("=N") are not named here.
std::string photometryRangeWords(const std::string &line, const ProjectImage &image)
{
    double value = 0;
    if (keyValue(line, "Eev", &value) && !exposureInRange(value))
        return "an exposure Eev of " + shortNumber(value) + "; accepted: above -64 and below 64";
    for (const char *key : {"Er", "Eb"})
        if (keyValue(line, key, &value) && !whiteBalanceInRange(value))
            return "a white balance " + std::string(key) + " of " + shortNumber(value) + "; accepted: above 0 and below 64";
    // Starts as the neutral polynomial, constant 1, so absent or linked coefficients leave their
    // term neutral.
    double v[4] = {1, 0, 0, 0};
    const char *vignetteKeys[4] = {"Va", "Vb", "Vc", "Vd"};
    for (int k = 0; k < 4; ++k)
        keyValue(line, vignetteKeys[k], &v[k]);
    // The polynomial runs over the radius, so it is Va at the centre and the sum of all four at
    // radius 1. Va1 Vb-0.995 gives 1 and 0.005, and the second lies below the stated 0.01.
    if (!falloffInRange(v[0]) || !falloffInRange(v[0] + v[1] + v[2] + v[3]))
        return "a vignetting polynomial of " + shortNumber(v[0]) + " at the centre and " +
               shortNumber(v[0] + v[1] + v[2] + v[3]) + " at the edge; accepted: above 0.01 and below 64 at both";
    // The second letter of the key picks the side that limits the shift.
    for (const char *key : {"Vx", "Vy"})
        if (keyValue(line, key, &value) && !shiftInRange(value, key[1] == 'x' ? image.width : image.height))
            return "a vignetting centre " + std::string(key) + " of " + shortNumber(value) +
                   "; accepted: at most the image " + (key[1] == 'x' ? "width" : "height") + " either way";
    // Ra to Re are judged as an EMoR curve only while Rt is 0, which is also what an absent or
    // linked Rt counts as.
    double rt = 0;
    keyValue(line, "Rt", &rt);
    double coefficients[5] = {0, 0, 0, 0, 0};
    const char *responseKeys[5] = {"Ra", "Rb", "Rc", "Rd", "Re"};
    for (int k = 0; k < 5; ++k)
        keyValue(line, responseKeys[k], &coefficients[k]);
    const double descent = emorDescent(coefficients);
    // Written as a negated comparison so that a NaN descent is reported too; a plain > would let
    // it through.
    if (rt == 0 && !(descent <= kEmorMostDescent))
        return "an EMoR response (Ra..Re) whose curve falls by " + shortNumber(descent) +
               " of the range; accepted: at most " + shortNumber(kEmorMostDescent);
    return "";
}

// Returns words for the first value out of range, or "" when none is found. The image must already
// hold its size, since the shift limits depend on it.
std::string rangeWords(const std::string &line, const ProjectImage &image)
{
    // One row per key. The lambdas capture nothing, so they convert to plain function pointers and
    // the table can be static. The order of the rows decides which fault is named when a line has
    // several.
    struct Check {
        const char *key, *what, *range;
        bool (*inRange)(double value, const ProjectImage &image);
    };
    static const Check checks[] = {
        {"y", "yaw", "-720 to 720 degrees", [](double v, const ProjectImage &) { return turnInRange(v); }},
        {"r", "roll", "-720 to 720 degrees", [](double v, const ProjectImage &) { return turnInRange(v); }},
        {"v", "field of view", "1 to 720 degrees", [](double v, const ProjectImage &) { return fieldOfViewInRange(v); }},
        {"a", "distortion a", "-10 to 10", [](double v, const ProjectImage &) { return distortionInRange(v); }},
        {"b", "distortion b", "-10 to 10", [](double v, const ProjectImage &) { return distortionInRange(v); }},
        {"c", "distortion c", "-10 to 10", [](double v, const ProjectImage &) { return distortionInRange(v); }},
        {"d", "horizontal shift", "at most the image width either way",
         [](double v, const ProjectImage &i) { return i.width <= 0 || shiftInRange(v, i.width); }},
        {"e", "vertical shift", "at most the image height either way",
         [](double v, const ProjectImage &i) { return i.height <= 0 || shiftInRange(v, i.height); }},
    };
    // A side of 0 means the size is not known and is no fault here; for the same reason the shift
    // rows accept any value when their side is not positive.
    if ((image.width != 0 && !imageSideInRange(image.width)) || (image.height != 0 && !imageSideInRange(image.height)))
        return "a size of " + shortNumber(image.width) + " x " + shortNumber(image.height) +
               " pixels; each side must be 1 to 65536 pixels";
    for (const Check &check : checks) {
        double value = 0;
        // For "y900" this gives "a yaw of 900; accepted: -720 to 720 degrees".
        if (keyValue(line, check.key, &value) && !check.inRange(value, image))
            return "a " + std::string(check.what) + " of " + shortNumber(value) + "; accepted: " + check.range;
    }
    return photometryRangeWords(line, image);
}

// The image comes in by value with what is known so far, and keys missing from the line leave it
// alone. That is how a PTGui image keeps the size from its -imgfile line while the lens line adds
// the rest.
ProjectImage readImageKeys(const std::string &line, ProjectImage image)
{
    double value = 0;
    if (keyValue(line, "w", &value))
        image.width = value;
    if (keyValue(line, "h", &value))
        image.height = value;
    if (keyValue(line, "v", &value))
        image.fieldOfView = value;
    if (keyValue(line, "p", &value))
        image.pitch = value;
    // Converting a double that does not fit a long is undefined, so huge values are dropped first;
    // NaN fails the comparison as well.
    if (keyValue(line, "f", &value) && std::fabs(value) < 1e9)
        image.lensType = static_cast<long>(value);
    // Must come after the size is set, as the range checks read width and height.
    image.outOfRange = rangeWords(line, image);
    return image;
}

// The text between the quote after at and the next quote, or "" when at is npos.
std::string quotedName(const std::string &line, size_t at)
{
    if (at == std::string::npos)
        return "";
    size_t open = line.find('"', at);
    // A missing opening quote carries npos on to close, so an unterminated or absent name gives
    // "".
    size_t close = open == std::string::npos ? open : line.find('"', open + 1);
    return close == std::string::npos ? "" : line.substr(open + 1, close - open - 1);
}

bool endsWith(const std::string &text, const std::string &tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The panorama line of either kind: "p f2 w3840 h1920 v360 ..." (PTGui writes the same keys).
void readPanorama(const std::string &line, ProjectPanorama &panorama)
{
    // Set even when no key below is usable, so a later p line is not read in its place.
    panorama.given = true;
    double value = 0;
    // Sizes that are not positive or reach a million are ignored, leaving the default.
    if (keyValue(line, "w", &value) && value > 0 && value < 1e6)
        panorama.width = value;
    if (keyValue(line, "h", &value) && value > 0 && value < 1e6)
        panorama.height = value;
    if (keyValue(line, "f", &value) && std::fabs(value) < 1e9) {
        panorama.projection = static_cast<long>(value);
        panorama.projectionGiven = true;
    }
}

bool isPanoramaLine(const std::string &line) { return line.size() > 1 && line[0] == 'p' && line[1] == ' '; }

// A k line the engine cannot use, in words; "" when it can (its image is checked at the end).
std::string maskProblem(const std::string &line, long number, MaskLine *mask)
{
    std::string why;
    if (parseMaskLine(line.c_str(), mask, &why))
        return "";
    // Long lines are cut to 57 characters plus three dots, 60 in all, to keep the message
    // readable.
    const std::string shown = line.size() > 60 ? line.substr(0, 57) + "..." : line;
    return "line " + std::to_string(number) + " (" + shown + "): " + why;
}

// Collects images from the i lines in file order, so an image's index in the summary is the number
// that messages and masks use.
void readPto(std::istream &in, ProjectSummary &summary)
{
    std::string line;
    long number = 0;
    // Mask targets are kept until the file is read, because the number of images is known only
    // then.
    std::vector<std::pair<long, int32_t>> maskImages;  // line, image
    while (std::getline(in, line)) {
        ++number;
        // getline keeps the '\r' of a CRLF line end, which would otherwise end up in the parsed
        // and quoted text.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && line[0] == 'k') {
            MaskLine mask;
            const std::string problem = maskProblem(line, number, &mask);
            if (!problem.empty())
                summary.unreadMasks.push_back(problem);
            else
                maskImages.push_back({number, mask.image});
        }
        if (isPanoramaLine(line) && !summary.panorama.given)
            readPanorama(line, summary.panorama);
        if (!line.empty() && line[0] == 'i') {
            summary.images.push_back(readImageKeys(line, {}));
            summary.images.back().name = quotedName(line, line.find(" n\""));
        }
    }
    const auto images = static_cast<int32_t>(summary.images.size());
    // Images count from 0, so with four images a mask of image 4 is already out of reach.
    for (const auto &[at, image] : maskImages)
        if (image >= images)
            summary.unreadMasks.push_back("line " + std::to_string(at) + ": a mask of image " + std::to_string(image) +
                                          ", but the project has " + std::to_string(images) +
                                          (images == 1 ? " image" : " images"));
}

// PTGui kind: "-imgfile W H ..." lines, each followed by its "o" lens line.
void readPts(std::istream &in, ProjectSummary &summary)
{
    std::string line;
    // True between an -imgfile line and its lens line. It is set only after an image was pushed,
    // so images.back() is valid whenever it holds.
    bool awaitingLens = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (isPanoramaLine(line) && !summary.panorama.given)
            readPanorama(line, summary.panorama);
        // A dummy image is no camera: clearing the flag keeps a lens line that follows from being
        // attached to the image before it.
        if (line.find("-dummyimage") != std::string::npos) {
            awaitingLens = false;
            continue;
        }
        if (line.find("-imgfile") != std::string::npos) {
            ProjectImage image;
            auto pieces = split(line, ' ');
            // Repeated spaces leave empty pieces; without them W and H are at indexes 1 and 2.
            pieces.erase(std::remove(pieces.begin(), pieces.end(), ""), pieces.end());
            if (pieces.size() >= 3) {
                image.width = std::strtod(pieces[1].c_str(), nullptr);
                image.height = std::strtod(pieces[2].c_str(), nullptr);
            }
            image.name = quotedName(line, line.find(" \""));
            summary.images.push_back(image);
            awaitingLens = true;
            continue;
        }
        // Only the first o line after an -imgfile line is taken.
        if (awaitingLens && !line.empty() && line[0] == 'o') {
            summary.images.back() = readImageKeys(line, summary.images.back());
            awaitingLens = false;
        }
    }
}

}  // namespace

// Failure is returned as readable false with the reason in error. Readable true with no images
// means the file opened but described no camera, a difference loadResultText depends on.
ProjectSummary summarizeProject(const std::string &path)
{
    ProjectSummary summary;
    if (const std::string why = notAFileReason(path); !why.empty()) {
        summary.error = why;
        return summary;
    }
    // The engine refuses it unread as well: a sparse file of gigabytes would be read to its end.
    struct stat status {};
    // When stat itself fails, the open below gets to report the reason.
    if (stat(path.c_str(), &status) == 0 && status.st_size > kProjectMaxBytes) {
        summary.error = "it holds " + std::to_string(status.st_size) + " bytes, more than a project's limit of " +
                        std::to_string(kProjectMaxBytes) + " bytes (4 MiB)";
        return summary;
    }
    // Cleared so that an error left by an earlier call is not given as the reason for this one.
    errno = 0;
    std::ifstream in(path);
    if (!in) {
        summary.error = errno ? std::strerror(errno) : "cannot open it";
        return summary;
    }
    summary.readable = true;
    // Goes by the last three letters, case included; any other name is read as Panotools.
    if (endsWith(path, "pts"))
        readPts(in, summary);
    else
        readPto(in, summary);
    return summary;
}

// Returns "" for a clean load. The wide overlap text is a notice about a load that succeeded, so a
// nonempty result alone does not mean failure.
std::string loadResultText(int result, const std::string &projectPath, const ProjectSummary &summary, int videoCount,
                           const char *engineReason)
{
    // A reason passed by the caller wins, even an empty one; with null the engine is asked now, so
    // it must still hold the text of that load.
    const std::string reason = engineReason ? engineReason : eng_loadErrorText();
    int images = static_cast<int>(summary.images.size());
    switch (result) {
    case ENG_LOAD_OK:
        return "";
    case ENG_LOAD_WIDE_OVERLAP:
        return "the cameras' longitude spans add up to more than 756 degrees (wide overlaps); stitching anyway";
    // This code stands for several faults, so the causes are tried in turn: unreadable file, no
    // images, wrong count, a value out of range, the engine's own words, and last a general text.
    // The later steps make sense only once the earlier ones are ruled out.
    case ENG_LOAD_COUNT_MISMATCH:
        if (!summary.readable)
            return projectPath + ": cannot read the project file: " + summary.error;
        if (images == 0)
            return noCameraText(projectPath);
        // Four images and three videos read "describes 4 images but 3 videos were given".
        if (images != videoCount)
            return projectPath + ": the project describes " + std::to_string(images) + " image" +
                   (images == 1 ? "" : "s") + " but " + std::to_string(videoCount) + " video" +
                   (videoCount == 1 ? " was" : "s were") + " given";
        for (int i = 0; i < images; ++i)
            if (!summary.images[i].outOfRange.empty())
                return projectPath + ": image " + std::to_string(i) + " has " + summary.images[i].outOfRange;
        // The engine's own reason names the line and the value it refused.
        if (!reason.empty())
            return projectPath + ": " + reason;
        return projectPath + ": the project is malformed (an image line lacks a value it needs, gives a value "
                             "outside its accepted range, or refers to an image that does not exist)";
    case ENG_LOAD_BAD_PITCH:
        // Names the first image past the limit; the general text below serves when the summary
        // shows none.
        for (int i = 0; i < images; ++i)
            if (std::fabs(summary.images[i].pitch) > 20.0)
                return projectPath + ": image " + std::to_string(i) + " has a pitch of " +
                       fixed(summary.images[i].pitch, 2) + " degrees; at most 20 degrees up or down is supported";
        return projectPath + ": an image has a pitch beyond 20 degrees up or down, which is not supported";
    case ENG_LOAD_BAD_LENS:
        for (int i = 0; i < images; ++i)
            if (summary.images[i].lensType != 2 && summary.images[i].lensType != 3)
                return projectPath + ": image " + std::to_string(i) + " has lens type f" +
                       std::to_string(summary.images[i].lensType) +
                       "; only f2 (circular fisheye) and f3 (full-frame fisheye) are supported";
        return projectPath + ": an image has an unsupported lens type; only f2 (circular fisheye) and f3 "
                             "(full-frame fisheye) are supported";
    case ENG_LOAD_BAD_KIND:
        return projectPath + ": not a stitching project; the name must end in .pts (PTGui) or .pto (Panotools)";
    case ENG_LOAD_NO_MEMORY:
        // A reason that speaks of cameras is more exact than the general memory text, so it is
        // shown instead.
        if (reason.find("cameras") != std::string::npos)
            return projectPath + ": " + reason;
        return projectPath + ": out of memory while loading the rig (each camera needs a 16 MiB remap table)";
    default:
        return projectPath + ": the engine returned the unknown load result " + std::to_string(result);
    }
}

std::string noCameraText(const std::string &projectPath)
{
    return projectPath + ": the project describes no camera image, so it is no rig (is it a stitching project?)";
}

namespace {

// Panotools' panorama projections (the p line's f), by number.
const char *projectionName(long f)
{
    static const char *const names[] = {"rectilinear", "cylindrical", "equirectangular", "full-frame fisheye",
                                        "stereographic", "Mercator", "transverse Mercator", "sinusoidal",
                                        "Lambert cylindrical equal-area", "Lambert azimuthal equal-area",
                                        "azimuthal equidistant", "Albers equal-area conic", "Miller cylindrical",
                                        "Panini", "architectural", "orthographic", "equisolid", "equirectangular Panini",
                                        "biplane", "triplane", "general Panini", "thoby", "Hammer"};
    // A number below 0 or past the end of the table gives null, which the caller has to handle.
    return f >= 0 && f < static_cast<long>(sizeof names / sizeof names[0]) ? names[f] : nullptr;
}

}  // namespace

std::string panoramaProblem(const std::string &projectPath, const ProjectSummary &summary)
{
    const ProjectPanorama &p = summary.panorama;
    // A project without a p line asks for nothing, so it has no problem either.
    if (!p.given || p.projection == 2)
        return "";
    const char *name = projectionName(p.projection);
    return projectPath + ": the project asks for a" + (name && std::strchr("aeiouAEIOU", name[0]) ? "n " : " ") +
           (name ? std::string(name) : "unknown") + " panorama (p f" + std::to_string(p.projection) +
           "); orvalis makes equirectangular 360 x 180 degree panoramas only (p f2): set the project's "
           "projection to equirectangular";
}

// Gives the size the project asks for when it is an equirectangular panorama of about 2:1, capped
// at the widest fillable output.
bool projectPanoramaSize(const ProjectSummary &summary, int *width, int *height)
{
    const ProjectPanorama &p = summary.panorama;
    // One pixel off 2:1 is tolerated: 3841 x 1920 passes and becomes 3840 x 1920, while 3842 x
    // 1920 is refused.
    if (!p.given || p.projection != 2 || p.width < 2 || p.height < 1 || std::fabs(p.width - 2 * p.height) > 1)
        return false;
    const double w = std::min(p.width, static_cast<double>(kWidestFillableOutput));
    *width = static_cast<int>(w) / 4 * 4;  // a 2:1 height that is even, as NV12 needs
    *height = *width / 2;
    // A width of 2 or 3 rounds down to 0 and is refused here, after both outputs have been
    // written, so callers must not use them on false.
    return *width >= 4;
}

// The width at which the sharpest camera keeps about its own pixels per degree over the full 360,
// or 0 when no image tells enough.
int fillableOutputWidth(const ProjectSummary &summary)
{
    double widest = 0;
    // Requires a positive field of view before dividing by it, and leaves out images already found
    // out of range so that they cannot set the size.
    for (const auto &image : summary.images)
        if (image.fieldOfView > 0 && image.width > 0 && image.outOfRange.empty())
            widest = std::max(widest, 360.0 * image.width / image.fieldOfView);
    if (widest <= 0)
        return 0;
    // Rounds to the nearest multiple of 32: 2880 pixels over 190 degrees give 5456.8, which is
    // 170.5 steps, so 171 and a width of 5472 before the clamp.
    int width = static_cast<int>(std::lround(widest / 32.0)) * 32;
    return std::clamp(width, 256, kWidestFillableOutput);
}

}  // namespace orvalis::app
