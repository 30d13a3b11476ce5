/*
 * Turns a farm plan into JSON text and back, and checks that its inputs are still the files it was
 * made from. Reading runs one way: readPlan loads the text, planFromJson fills a FarmPlan group by
 * group, then checkShape and checkValues refuse a plan whose parts disagree or lie out of range,
 * so a caller gets a checked plan or a CommandError. planToJson does no checking of its own.
 * describeInput records a file's state and changedInputs compares against it later, so both must
 * derive size, time and digest in the same way. splitFrames and segmentPath fix which frames a
 * segment holds and what its file is called.
 */
#include "farm/plan_file.h"

#include "support/command_line.h"
#include "support/digest.h"
#include "support/text.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace orvalis::app {
namespace {

using Json = nlohmann::json;

// Only an exact match is accepted. Keys added under the same number are looked up with contains()
// in the readers and fall back to a default, so older plans of this version still load; a new key
// read with at() would refuse them.
constexpr int kPlanVersion = 2;

// The keys here must stay the same as those inputFromJson asks for, since it takes each one with
// at() and a missing one makes the whole plan malformed.
Json inputToJson(const PlanInput &input)
{
    return Json{{"path", input.path}, {"size", input.size}, {"mtime_ns", input.mtimeNs}, {"digest", input.digest}};
}

// A missing key or a value of the wrong type throws Json::exception, which planFromJson turns into
// a CommandError.
PlanInput inputFromJson(const Json &value)
{
    PlanInput input;
    input.path = value.at("path").get<std::string>();
    input.size = value.at("size").get<int64_t>();
    input.mtimeNs = value.at("mtime_ns").get<int64_t>();
    input.digest = value.at("digest").get<std::string>();
    return input;
}

// An empty path counts as not absolute. A relative one would resolve against the working directory
// of whichever process reads the plan.
bool absolute(const std::string &path) { return !path.empty() && path[0] == '/'; }

// The values a plan holds, held to the rules the command line's options are held to: a plan
// edited by hand is refused rather than stitched into black frames or a file of another shape.
void checkValues(const FarmPlan &plan)
{
    // Throws at the first broken rule, so the message names one problem even when the plan has
    // several.
    auto refuse = [](const std::string &what) { throw CommandError("malformed farm plan: " + what); };
    if (!absolute(plan.project) || !absolute(plan.output) || !absolute(plan.segmentDir))
        refuse("project, output and segment_dir must be absolute paths");
    for (const auto &video : plan.imageVideos)
        if (!absolute(video))
            refuse("image_videos must be absolute paths");
    if (plan.files.empty())
        refuse("no input files");
    for (const auto &file : plan.files)
        if (!absolute(file.path) || file.size < 0 || file.digest.size() != 64)
            refuse("files need an absolute path, a size and a digest");
    // The isfinite test is needed beside the range: NaN compares false with both bounds and would
    // slip through them.
    for (double offset : plan.offsets)
        if (!std::isfinite(offset) || offset < 0 || offset > 1e6)
            refuse("offsets are seconds, 0 or more");
    if (plan.width < 64 || plan.height < 32 || plan.width > 16384 || plan.height > 16384 || plan.width % 2 ||
        plan.height % 2)
        refuse("width and height must be even, from 64x32 to 16384x16384");
    if (plan.layout < 0 || plan.layout > 4)
        refuse("layout " + std::to_string(plan.layout) + " is none of mono, side-by-side, top-bottom, left, right");
    if (plan.codec != "h264" && plan.codec != "hevc" && plan.codec != "hevc10" && plan.codec != "wmv" &&
        plan.codec != "nv12")
        refuse("codec '" + plan.codec + "' is none of h264, hevc, hevc10, wmv, nv12");
    if (plan.render != "auto" && plan.render != "gpu" && plan.render != "cpu")
        refuse("render '" + plan.render + "' is none of auto, gpu, cpu");
    // Unlike codec and render, exposure may be empty, which leaves the choice to the stitch's
    // default.
    if (!plan.exposure.empty() && plan.exposure != "auto" && plan.exposure != "project" && plan.exposure != "none")
        refuse("exposure '" + plan.exposure + "' is none of auto, project, none");
    if (!std::isfinite(plan.start) || plan.start < 0)
        refuse("start is seconds, 0 or more");
    // A rate of 0/0 skips this test, and framesFromJson has already refused a zero denominator
    // beside a positive numerator. The division is done in double because integers would round
    // down: 481/2 is 240.5 and refused, where integer division would give 240 and pass.
    if (plan.rateNumerator > 0 && (plan.rateNumerator / static_cast<double>(plan.rateDenominator) < 1 ||
                                   plan.rateNumerator / static_cast<double>(plan.rateDenominator) > 240))
        refuse("rate must be from 1 to 240 fps");
    if (plan.halfRate && plan.rateNumerator > 0)
        refuse("half_rate and a rate together");
    if (!std::isfinite(plan.frameRate) || plan.frameRate <= 0)
        refuse("frame_rate must be more than 0");
    // segmentPath pads its numbers to four digits, so this limit keeps every segment name of a
    // plan the same width.
    if (plan.segments.size() > 9999)
        refuse("more than 9999 segments");
}

}  // namespace

// Follows symbolic links, as stat does, so the size and time are those of the file the path leads
// to.
PlanInput describeInput(const std::string &path)
{
    // Size and time are taken before the content is read. A write that lands during the
    // fingerprint then moves the file's time past the recorded one, and changedInputs can notice
    // it.
    struct stat status {};
    if (stat(path.c_str(), &status) != 0)
        throw CommandError(path + ": " + std::strerror(errno));
    PlanInput input;
    input.path = path;
    input.size = static_cast<int64_t>(status.st_size);
    // Seconds are widened to 64 bits before the multiplication so that it cannot overflow a
    // narrower type: 1700000000 s and 5 ns become 1700000000000000005. changedInputs compares for
    // equality, so it must use the same formula.
    input.mtimeNs = static_cast<int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec;
    input.digest = fileFingerprint(path);
    return input;
}

// Goes through all the files instead of stopping at the first change, and returns one text with
// the entries parted by "; ". A file that cannot be examined becomes an entry as well.
std::string changedInputs(const FarmPlan &plan)
{
    std::string changes;
    for (size_t i = 0; i < plan.files.size(); ++i) {
        const PlanInput &planned = plan.files[i];
        struct stat status {};
        // Stays empty as long as the file matches; any text in it counts as a change.
        std::string what;
        if (stat(planned.path.c_str(), &status) != 0) {
            what = std::strerror(errno);
        } else {
            int64_t mtime = static_cast<int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec;
            if (static_cast<int64_t>(status.st_size) != planned.size)
                what = "its size is " + std::to_string(status.st_size) + " bytes, planned with " +
                       std::to_string(planned.size);
            else if (mtime != planned.mtimeNs)
                what = "it was modified after the plan was made";
            else {
                // The content is read only when size and time both agree, since reading costs far
                // more than stat. This step catches an edit that kept the length and had its old
                // time put back. A failed read is reported as this file's change, so the remaining
                // files are still checked.
                try {
                    if (fileFingerprint(planned.path) != planned.digest)
                        what = "its content changed after the plan was made";
                } catch (const CommandError &error) {
                    what = error.what();
                }
            }
        }
        if (!what.empty())
            changes += (changes.empty() ? "" : "; ") + planned.path + ": " + what;
    }
    return changes;
}

// A total or count of 0 or less gives an empty list. With more segments than frames the last ones
// hold 0 frames, which checkShape refuses when the plan is read back.
std::vector<PlanSegment> splitFrames(long total, int count)
{
    std::vector<PlanSegment> segments;
    if (total <= 0 || count <= 0)
        return segments;
    // The remainder is handed out one frame each to the first segments. For 10 frames in 3
    // segments, base is 3 and longer is 1, giving {0, 4}, {4, 3}, {7, 3}: each starts where the
    // one before ends, and the lengths add up to 10.
    long base = total / count, longer = total % count, first = 0;
    for (int k = 0; k < count; ++k) {
        long frames = base + (k < longer ? 1 : 0);
        segments.push_back({first, frames});
        first += frames;
    }
    return segments;
}

std::string planToJson(const FarmPlan &plan)
{
    // Made an array outright, so that an empty list is written as [] and not as null.
    Json files = Json::array();
    for (const auto &file : plan.files)
        files.push_back(inputToJson(file));
    Json videos = Json::array();
    for (const auto &video : plan.videos)
        videos.push_back(Json{{"path", video.path}, {"track", video.track}, {"upright", video.upright}});
    Json segments = Json::array();
    for (const auto &segment : plan.segments)
        segments.push_back(Json{{"first_frame", segment.firstFrame}, {"frames", segment.frames}});
    // The library reads a braced list as an object when each item is a pair that starts with a
    // string, and otherwise as an array. So "encoder" becomes an object, while "orient" and "rate"
    // become plain arrays such as [30000, 1001], the forms the readers expect.
    Json root{{"orvalis_farm_plan", kPlanVersion},
              {"project", plan.project},
              {"image_videos", plan.imageVideos},
              {"videos", videos},
              {"files", files},
              {"offsets", plan.offsets},
              {"output", plan.output},
              {"segment_dir", plan.segmentDir},
              {"codec", plan.codec},
              {"render", plan.render},
              {"interp", plan.interpolation},
              {"orient", {plan.orientation.yaw, plan.orientation.pitch, plan.orientation.roll}},
              {"rig_radius", plan.geometry.rigRadius},
              {"distance", distanceText(plan.geometry)},
              {"seams", seamsText(plan.geometry.seams)},
              {"exposure", plan.exposure},
              {"turns", plan.turns},
              {"encoder", {{"name", plan.encoding.encoder},
                           {"crf", plan.encoding.crf},
                           {"bit_rate", plan.encoding.bitRate},
                           {"preset", plan.encoding.preset},
                           {"gop", plan.encoding.gop},
                           {"b_frames", plan.encoding.bFrames}}},
              {"colour", plan.colour},
              {"width", plan.width},
              {"height", plan.height},
              {"layout", plan.layout},
              {"audio_camera", plan.audioCamera},
              {"start", plan.start},
              {"half_rate", plan.halfRate},
              {"rate", {plan.rateNumerator, plan.rateDenominator}},
              {"frame_rate", plan.frameRate},
              {"total_frames", plan.totalFrames},
              {"segments", segments}};
    // Doubles are written so that they read back to the same bits: every task must use the
    // very offsets that were measured.
    return root.dump(2) + "\n";
}

namespace {

// The plan's encoder settings; plans written before them encode as the stitch did then.
void encodingFromJson(const Json &root, FarmPlan &plan)
{
    // Once the group is present every key in it is required; a partly filled one is refused, not
    // completed with defaults.
    if (root.contains("encoder")) {
        const Json &encoder = root.at("encoder");
        plan.encoding.encoder = encoder.at("name").get<std::string>();
        plan.encoding.crf = encoder.at("crf").get<int>();
        plan.encoding.bitRate = encoder.at("bit_rate").get<int64_t>();
        plan.encoding.preset = encoder.at("preset").get<std::string>();
        plan.encoding.gop = encoder.at("gop").get<int>();
        plan.encoding.bFrames = encoder.at("b_frames").get<bool>();
        if (plan.encoding.crf < -1 || plan.encoding.crf > 51 || plan.encoding.bitRate < 0 || plan.encoding.gop < 0)
            throw CommandError("malformed farm plan: encoder settings out of range");
    } else {
        // Set outright so that an older plan does not depend on the struct's default for B-frames.
        // The other settings keep their defaults.
        plan.encoding.bFrames = false;
    }
}

// A plan whose parts do not fit together: offsets per video, frames, the sound's camera, and
// segments that tile the output exactly, or the join would skip or repeat frames.
void checkShape(const FarmPlan &plan)
{
    if (plan.videos.empty() || plan.imageVideos.empty() || plan.offsets.size() != plan.videos.size())
        throw CommandError("malformed farm plan: it needs one offset per video");
    if (plan.width <= 0 || plan.height <= 0 || plan.totalFrames <= 0 || plan.segments.empty())
        throw CommandError("malformed farm plan: no frame size or no frames");
    // -1 stands for no sound. The size is cast to int because comparing -1 with an unsigned size
    // would turn it into a huge number and refuse it.
    if (plan.audioCamera < -1 || plan.audioCamera >= static_cast<int>(plan.videos.size()))
        throw CommandError("malformed farm plan: audio_camera names no camera");
    // Empty means no frame is turned; otherwise there are three angles per frame, so 10 frames
    // need 30 values. The check above has made totalFrames positive, which the cast to size_t
    // relies on.
    if (!plan.turns.empty() && plan.turns.size() != 3 * static_cast<size_t>(plan.totalFrames))
        throw CommandError("malformed farm plan: turns holds " + std::to_string(plan.turns.size() / 3) +
                           " frames, not " + std::to_string(plan.totalFrames));
    // next is the frame the coming segment must start at. For {0, 4}, {4, 3}, {7, 3} it runs 0, 4,
    // 7, 10; a second segment starting at 5 would leave a gap and one at 3 an overlap, and both
    // are refused.
    long next = 0;
    for (size_t k = 0; k < plan.segments.size(); ++k) {
        if (plan.segments[k].firstFrame != next || plan.segments[k].frames <= 0)
            throw CommandError("malformed farm plan: segment " + std::to_string(k) +
                               " does not follow the one before it");
        next += plan.segments[k].frames;
    }
    // The loop compares neighbours only, so a plan that stops short of the last frame or runs past
    // it shows up here.
    if (next != plan.totalFrames)
        throw CommandError("malformed farm plan: the segments hold " + std::to_string(next) + " frames, not " +
                           std::to_string(plan.totalFrames));
}

}  // namespace

namespace {

// What the stitch reads: the project, its videos and their offsets, where the output goes.
void inputsFromJson(const Json &root, FarmPlan &plan)
{
    plan.project = root.at("project").get<std::string>();
    plan.imageVideos = root.at("image_videos").get<std::vector<std::string>>();
    for (const auto &video : root.at("videos"))
        plan.videos.push_back({video.at("path").get<std::string>(), video.at("track").get<int>(),
                               video.at("upright").get<bool>()});
    for (const auto &file : root.at("files"))
        plan.files.push_back(inputFromJson(file));
    plan.offsets = root.at("offsets").get<std::vector<double>>();
    plan.output = root.at("output").get<std::string>();
    plan.segmentDir = root.at("segment_dir").get<std::string>();
    plan.codec = root.at("codec").get<std::string>();
    plan.render = root.at("render").get<std::string>();
    // Plans written before --interp resample as the stitch does by default.
    if (root.contains("interp"))
        plan.interpolation = root.at("interp").get<std::string>();
}

// How the panorama is laid and turned: orientation, the lenses' geometry, exposure, the turns.
void viewFromJson(const Json &root, FarmPlan &plan)
{
    // Plans written before --orient stitch the panorama as the project lays it.
    if (root.contains("orient")) {
        const auto angles = root.at("orient").get<std::vector<double>>();
        // Written as a negated "within 360" so that NaN, which fails every comparison, is refused
        // too.
        if (angles.size() != 3 || !(std::fabs(angles[0]) <= 360 && std::fabs(angles[1]) <= 360 &&
                                    std::fabs(angles[2]) <= 360))
            throw CommandError("malformed farm plan: orient wants [yaw, pitch, roll], degrees from -360 to 360");
        plan.orientation = {angles[0], angles[1], angles[2]};
    }
    // Plans written before lens positions keep the lenses at the centre; their stitch is the same.
    try {
        // Goes through the command line option's own parser, so the plan is held to the same
        // limits as the option. The parser takes text, hence the number is formatted first.
        if (root.contains("rig_radius"))
            plan.geometry.rigRadius = parseRigRadius(fixed(root.at("rig_radius").get<double>(), 6));
        if (root.contains("distance"))
            parseDistance(root.at("distance").get<std::string>(), &plan.geometry);
        if (root.contains("seams"))
            plan.geometry.seams = parseSeams(root.at("seams").get<std::string>());
    } catch (const UsageError &error) {
        // The option parsers report a UsageError; callers of planFromJson are promised a
        // CommandError.
        throw CommandError(std::string("malformed farm plan: ") + error.what());
    }
    plan.exposure = root.at("exposure").get<std::string>();
    // Plans written before --stabilise turn no frame.
    if (root.contains("turns")) {
        plan.turns = root.at("turns").get<std::vector<double>>();
        // Only whole triples and the angles' range can be checked at this point. The comparison
        // with the number of frames waits for checkShape, because total_frames is read later, in
        // framesFromJson.
        const bool angles = std::all_of(plan.turns.begin(), plan.turns.end(),
                                        [](double v) { return std::isfinite(v) && std::fabs(v) <= 360; });
        if (plan.turns.size() % 3 || !angles)
            throw CommandError("malformed farm plan: turns wants yaw, pitch, roll per frame, degrees from -360 to 360");
    }
}

// The output's picture and time: size, layout, sound, rate, the frames and their segments.
void framesFromJson(const Json &root, FarmPlan &plan)
{
    plan.width = root.at("width").get<int>();
    plan.height = root.at("height").get<int>();
    plan.layout = root.at("layout").get<int>();
    plan.audioCamera = root.at("audio_camera").get<int>();
    plan.start = root.at("start").get<double>();
    plan.halfRate = root.at("half_rate").get<bool>();
    // Plans written before --rate run at camera 0's rate.
    if (root.contains("rate")) {
        const auto rate = root.at("rate").get<std::vector<int>>();
        // Both numbers are positive or both are 0, the latter meaning camera 0's rate. [30000,
        // 1001] passes and [30, 0] does not, which keeps the division in checkValues free of a
        // zero denominator.
        if (rate.size() != 2 || rate[0] < 0 || rate[1] < 0 || (rate[0] == 0) != (rate[1] == 0))
            throw CommandError("malformed farm plan: rate wants [numerator, denominator]");
        plan.rateNumerator = rate[0];
        plan.rateDenominator = rate[1];
    }
    plan.frameRate = root.at("frame_rate").get<double>();
    plan.totalFrames = root.at("total_frames").get<long>();
    for (const auto &segment : root.at("segments"))
        plan.segments.push_back({segment.at("first_frame").get<long>(), segment.at("frames").get<long>()});
}

}  // namespace

FarmPlan planFromJson(const std::string &text)
{
    // The last argument turns exceptions off: bad syntax yields a discarded value, tested next, so
    // any text that is no JSON object gets one plain message.
    Json root = Json::parse(text, nullptr, false);
    if (root.is_discarded() || !root.is_object())
        throw CommandError("not a farm plan (not a JSON object)");
    if (!root.contains("orvalis_farm_plan"))
        throw CommandError("not a farm plan (no \"orvalis_farm_plan\" version)");
    FarmPlan plan;
    try {
        // Compared before the other fields are read, so a plan of another version is reported as
        // that and not as one with some missing key.
        if (root.at("orvalis_farm_plan").get<int>() != kPlanVersion)
            throw CommandError("a farm plan of version " + root.at("orvalis_farm_plan").dump() +
                               "; this orvalis reads version " + std::to_string(kPlanVersion));
        inputsFromJson(root, plan);
        viewFromJson(root, plan);
        encodingFromJson(root, plan);
        // Without the key the struct's "auto" stands.
        if (root.contains("colour"))
            plan.colour = root.at("colour").get<std::string>();
        framesFromJson(root, plan);
    } catch (const Json::exception &error) {
        // Missing keys and wrong types from any of the readers above end here; the CommandErrors
        // they throw themselves pass through unchanged.
        throw CommandError(std::string("malformed farm plan: ") + error.what());
    }
    // Both checks need the plan filled completely, as they compare fields that different readers
    // set.
    checkShape(plan);
    checkValues(plan);
    return plan;
}

// The only place that sets the plan's fingerprint; a plan straight from planFromJson has an empty
// one.
FarmPlan readPlan(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw CommandError("cannot read the plan " + path + ": " + std::strerror(errno));
    std::ostringstream text;
    text << in.rdbuf();
    try {
        FarmPlan plan = planFromJson(text.str());
        // Hashes the very text that was parsed, without reading the file again, so the fingerprint
        // belongs to this plan even if the file is replaced meanwhile. It covers the bytes and not
        // the meaning: changing only white space gives another fingerprint.
        Sha256 digest;
        digest.add(text.str());
        plan.fingerprint = digest.hex();
        return plan;
    } catch (const CommandError &error) {
        // planFromJson knows no file name, so the path is put before its message here.
        throw CommandError(path + ": " + error.what());
    }
}

std::string segmentPath(const FarmPlan &plan, int index)
{
    char name[64];
    // With 12 segments and an .mp4 output, index 3 gives segment-0003-of-0012.mp4. The count in
    // the name keeps segments of a plan cut differently apart in the same directory. SegmentJoiner
    // finds its inputs through this function, so whatever writes the segments must use the same
    // names.
    std::snprintf(name, sizeof name, "segment-%04d-of-%04d", index, static_cast<int>(plan.segments.size()));
    return plan.segmentDir + "/" + name + extensionOf(plan.output);
}

}  // namespace orvalis::app
