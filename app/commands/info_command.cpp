// `orvalis info`: the rig as the engine lays it out. No export reveals the layout, so this one
// command runs the engine's own geometry code (a private copy of its static library, linked so
// that it shadows none of the library's exports) on the project: the readers, then the layout
// steps of the project load except the remap tables, which need no showing.

#include "OrvalisEngine.h"
#include "inputs/camera_videos.h"
#include "support/command_line.h"
#include "inputs/project_photometry.h"
#include "commands/commands.h"
#include "support/console.h"
#include "inputs/engine_session.h"
#include "inputs/first_frame_gains.h"
#include "commands/info_json.h"
#include "support/png_writer.h"
#include "stitch/orientation_option.h"
#include "stitch/rig_geometry_option.h"
#include "rigmap/rig_map.h"
#include "inputs/project_summary.h"
#include "support/text.h"

#include "geometry/camera.h"
#include "geometry/layout.h"
#include "geometry/load_error.h"
#include "geometry/orientation.h"
#include "geometry/rig_geometry.h"
#include "geometry/project_values.h"
#include "geometry/project_load.h"
#include "geometry/project_readers.h"

#include <cmath>
#include <optional>
#include <vector>

namespace orvalis::app {
namespace {

const CommandDescription &infoDescription()
{
    static const CommandDescription command{
        "info", "PROJECT [VIDEO...] [options]",
        "Shows the rig of a .pts or .pto project as the engine lays it out: the cameras in yaw order\n"
        "with their orientation, field of view and coverage, the seams between neighbours, and the\n"
        "load result in words. Needs no video; with the cameras' videos (given as stitch takes them)\n"
        "it also gives the exposure gains that stitch --exposure auto measures from the first frames.",
        "Angles are degrees. Per view (mono, then the stereo left and right eyes, whose seams move by\n"
        "the blend margin) each camera blends in from the previous camera's solo end to the seam,\n"
        "then up to its own solo stretch, which it covers alone, and out again to the next camera's.\n"
        "All as absolute longitudes.\n"
        "--map draws the sphere as the engine stitches it (measured from the engine's own render):\n"
        "each camera's region in its colour, blend bands hatched, seams in white, directions no\n"
        "camera fills in magenta (their share of the sphere printed), a 30-degree grid and each\n"
        "camera's number at its centre. With one VIDEO per camera it draws over their stitched\n"
        "first frame. --json prints the cameras, lenses, crops, regions and the uncovered share, and\n"
        "with videos the first frames' gains (firstFrameGains).\n"
        "--orient turns the rig as stitch --orient does: the tables and the map show it turned.\n"
        "Lenses off the rig centre (the project's TrX, TrY, TrZ, or --rig-radius) are listed with their\n"
        "positions in millimetres (right, up, forward of the panorama) and the distance stitch joins at;\n"
        "--distance METRES shows the map's stitch joined there.\n",
        {
            {"cameras", 0, ValueKind::Required, "N", "expect N cameras (default: as many as the project lists)"},
            {"map", 0, ValueKind::Required, "FILE.png", "draw the rig map into FILE.png"},
            {"size", 's', ValueKind::Required, "WxH", "size of the map (default 2048x1024)"},
            {"json", 0, ValueKind::None, "", "print JSON instead of the tables"},
            {"orient", 0, ValueKind::Required, kOrientValue, kOrientHelp},
            {"rig-radius", 0, ValueKind::Required, kRigRadiusValue, kRigRadiusHelp},
            {"distance", 0, ValueKind::Required, kDistanceValue, kDistanceHelp},
        },
        {{'n', "cameras"}}};
    return command;
}

double degrees(double radians) { return radians * 180.0 / orvalis::pi; }

// An own-frame longitude as an absolute one in (-180, 180].
double absoluteLongitude(const Camera &camera, double ownFrame)
{
    // One reduction, not stepping: the count of steps would grow with the number read.
    double value = std::remainder(degrees(camera.yaw + ownFrame), 360.0);
    return value <= -180 ? value + 360 : value;
}

double fieldOfView(const Camera &camera)
{
    double factor = camera.width > camera.height ? camera.width / camera.height : 1.0;
    return camera.angleToRadius > 0 ? 360.0 * factor / (camera.angleToRadius * orvalis::pi) : 0;
}

std::string cell(double value, int width = 8, int decimals = 1)
{
    std::string text = fixed(value, decimals);
    return std::string(text.size() < static_cast<size_t>(width) ? width - text.size() : 0, ' ') + text;
}

std::string loadWords(int result)
{
    switch (result) {
    case ENG_LOAD_OK:
        return "0: loaded";
    case ENG_LOAD_WIDE_OVERLAP:
        return "1: loaded; the longitude spans add up to more than 756 degrees";
    default:
        return std::to_string(result);
    }
}

// The lenses' positions, when any sits off the centre, and the distance they are joined at.
std::string positionsText(const Camera *rig, int n, const RigGeometryOptions &geometry)
{
    bool any = false;
    for (int i = 0; i < n; ++i)
        any = any || rig[i].position[0] != 0 || rig[i].position[1] != 0 || rig[i].position[2] != 0;
    if (!any)
        return "";
    std::string text = "Lens positions (mm: right, up, forward), joined at " +
                       (geometry.follow ? std::string("the distance followed per seam (--distance auto)")
                                        : geometry.distance > 0 ? fixed(geometry.distance, 3) + " m"
                                                                : std::string("a far scene")) +
                       ":\n";
    for (int i = 0; i < n; ++i)
        text += "  camera " + std::to_string(i) + ": " + cell(rig[i].position[0] * 1000, 7) +
                cell(rig[i].position[1] * 1000, 7) + cell(rig[i].position[2] * 1000, 7) + "\n";
    return text;
}

// The masks each camera got from the project, and the ones left out.
std::string masksText(const Camera *rig, int n, const ProjectSummary &summary)
{
    std::string text;
    for (int i = 0; i < n; ++i) {
        if (rig[i].masks.empty())
            continue;
        int excludes = 0, includes = 0;
        size_t points = 0;
        for (const MaskPolygon &mask : rig[i].masks) {
            (mask.kind == MaskKind::Include ? includes : excludes) += 1;
            points += mask.x.size();
        }
        text += "  camera " + std::to_string(i) + ": ";
        const auto polygons = [](int count, const char *kind) {
            return std::to_string(count) + " " + kind + (count == 1 ? " polygon" : " polygons");
        };
        if (excludes > 0)
            text += polygons(excludes, "exclude");
        if (includes > 0)
            text += std::string(excludes > 0 ? ", " : "") + polygons(includes, "include");
        text += " (" + std::to_string(points) + " points); the other cameras fill what they see of it\n";
    }
    if (!text.empty())
        text = "Masks:\n" + text;
    for (const std::string &mask : summary.unreadMasks)
        text += "Mask left out: " + mask + "\n";
    return text;
}

std::string rigTable(const Camera *rig, int n, const std::vector<int32_t> &order)
{
    std::string text = "Cameras in yaw order:\n"
                       "  cam      yaw   pitch    roll     fov lonSpan  latMin  latMax   size\n";
    for (int p = 0; p < n; ++p) {
        const Camera &c = rig[order[p]];
        text += "  " + std::string(order[p] < 10 ? "  " : " ") + std::to_string(order[p]) + " " + cell(degrees(c.yaw)) +
                cell(degrees(c.pitch)) + cell(degrees(c.roll)) + cell(fieldOfView(c)) + cell(degrees(c.lonSpan)) +
                cell(degrees(c.latMin)) + cell(degrees(c.latMax)) + "   " + std::to_string(static_cast<int>(c.width)) +
                "x" + std::to_string(static_cast<int>(c.height)) + "\n";
    }
    static const char *views[] = {"mono", "stereo left eye", "stereo right eye"};
    for (int view = 0; view < kViewCount; ++view) {
        text += std::string("Seams, ") + views[view] + " (absolute longitudes):\n"
                "  cam  prev solo   seam  solo from     to   seam  next solo\n";
        for (int p = 0; p < n; ++p) {
            const Camera &c = rig[order[p]];
            text += "  " + std::string(order[p] < 10 ? "  " : " ") + std::to_string(order[p]) +
                    cell(absoluteLongitude(c, c.prevSoloEnd[view]), 11) + cell(absoluteLongitude(c, c.prevSeam[view]), 7) +
                    cell(absoluteLongitude(c, c.soloStart[view]), 11) + cell(absoluteLongitude(c, c.soloEnd[view]), 7) +
                    cell(absoluteLongitude(c, c.nextSeam[view]), 7) + cell(absoluteLongitude(c, c.nextSoloStart[view]), 11) +
                    "\n";
        }
    }
    return text;
}

struct MapRequest {
    bool wanted = false, json = false;
    std::string path;  // "" for no picture
    long width = 2048, height = 1024;
};

// A camera's response as the project gives it, in the project's own words.
std::string responseWords(const Photometry &p)
{
    if (!p.emor)
        return p.gamma == 1 ? "linear" : "power law " + fixed(p.gamma, 2);
    std::string words = "EMoR";
    bool mean = true;
    for (int k = 0; k < 5; ++k)
        if (p.emorCoefficients[k] != 0) {
            words += std::string(" R") + "abcde"[k] + " " + fixed(p.emorCoefficients[k], 3);
            mean = false;
        }
    return mean ? words + " mean curve" : words;
}

// One line for the rig's cameras' responses: one entry when they share it.
std::string responseLine(const Camera *rig, int n)
{
    std::vector<std::string> words;
    bool shared = true;
    for (int i = 0; i < n; ++i) {
        words.push_back(responseWords(rig[i].photometry));
        shared = shared && words[i] == words[0];
    }
    if (shared)
        return "Camera response: " + words[0] + (n > 1 ? " (every camera)" : "") + "\n";
    std::string line = "Camera response:";
    for (int i = 0; i < n; ++i)
        line += (i ? "; " : " ") + std::to_string(i) + ": " + words[i];
    return line + "\n";
}

MapRequest mapRequest(const ParsedArgs &args)
{
    MapRequest map;
    map.json = args.has("json");
    if (args.has("map"))
        map.path = args.value("map");
    map.wanted = map.json || !map.path.empty();
    if (args.has("size")) {
        const auto parts = split(args.value("size"), 'x');
        if (parts.size() != 2 || !parseInt(parts[0], &map.width) || !parseInt(parts[1], &map.height) ||
            map.width < 64 || map.height < 32 || map.width > 8192 || map.height > 4096 || map.width % 2 ||
            map.height % 2)
            throw UsageError("--size wants WxH, both even, from 64x32 to 8192x4096; got '" + args.value("size") + "'");
    } else if (map.path.empty()) {
        map.width = 1024;  // --json alone: the uncovered share needs no full-size picture
        map.height = 512;
    }
    return map;
}

// Measures the project with the engine, writes the map and gives the text to print.
std::string runMap(const MapRequest &map, const std::string &project, int result, int n,
                   const std::vector<int32_t> &order, const ProjectSummary &summary,
                   const CameraVideos &videos, const FirstFrameGains *gains, const std::string &tables)
{
    std::vector<std::pair<int, int>> sizes;
    std::vector<MapCamera> centres;
    for (int i = 0; i < n; ++i) {
        sizes.emplace_back(static_cast<int>(cameras[i].width), static_cast<int>(cameras[i].height));
        centres.push_back({i, degrees(cameras[i].yaw), degrees(cameras[i].pitch)});
    }
    std::vector<uint8_t> backdrop;
    // The videos' first frame is only wanted under a picture.
    const CoverageField field = measureProject(project, n, sizes, static_cast<int>(map.width),
                                               static_cast<int>(map.height), map.path.empty() ? CameraVideos{} : videos,
                                               &backdrop);
    if (!map.path.empty()) {
        std::string failed = writePng(map.path, field.width, field.height, drawRigMap(field, centres, backdrop));
        if (!failed.empty())
            throw CommandError(map.path + ": " + failed);
    }
    if (map.json)
        return infoJson(project, result, cameras, n, order, summary, field, gains);
    std::string text = tables + "Uncovered: " + fixed(field.uncoveredFraction * 100, 1) +
                       "% of the sphere (no camera fills it: magenta on the map)\n";
    for (int i = 0; i < n; ++i)
        text += "  camera " + std::to_string(i) + " " + cameraColourText(i) + " leads " +
                fixed(field.leadFraction[i] * 100, 1) + "% of the sphere\n";
    if (!map.path.empty())
        text += "Map: " + map.path + " (" + std::to_string(field.width) + "x" + std::to_string(field.height) +
                (videos.opens.empty() ? "" : ", over the stitched first frame") + ")\n";
    return text;
}

// The project's camera records read as the engine reads them (a GL context current); throws
// CommandError with the load result in words when they cannot be.
int readRigRecords(const std::string &project, int n, const ProjectSummary &summary, long expected)
{
    int result = ENG_LOAD_BAD_KIND;
    switch (projectKindOf(project.c_str())) {
    case ProjectKind::Pts:
        result = readPtsProject(project.c_str(), n);
        break;
    case ProjectKind::Pto:
        result = readPtoProject(project.c_str(), n);
        break;
    case ProjectKind::Unknown:
        break;
    }
    if (result != 0) {
        releaseRig();
        // The readers ran here, in the command's own copy of the geometry: its reason, not the library's.
        std::string words = loadResultText(result, project, summary, n, loadErrorText());
        // No videos here: the count to match is the one --cameras gave.
        if (result == ENG_LOAD_COUNT_MISMATCH && expected != static_cast<long>(summary.images.size()))
            words = project + ": the project describes " + std::to_string(summary.images.size()) +
                    (summary.images.size() == 1 ? " image" : " images") + " but --cameras asks for " + std::to_string(n);
        throw CommandError("load result " + std::to_string(result) + ": " + words);
    }
    return result;
}

// The rig read, laid out as eng_load lays it out (turned, placed, seams between neighbours in
// yaw order); the load result that layout gives.
int layOutRig(int n, const OutputOrientation &orientation, const RigGeometryOptions &geometry,
              std::vector<int32_t> &order)
{
    orientRig(cameras, n, {degreesToRadians(orientation.yaw), degreesToRadians(orientation.pitch),
                           degreesToRadians(orientation.roll)});
    // The rig read here is placed as the engine's loads place theirs.
    RigGeometry placement;
    placement.radius = geometry.rigRadius;
    placement.distance = geometry.follow ? 0.0 : geometry.distance;
    placeRig(cameras, n, placement, degreesToRadians(orientation.yaw), degreesToRadians(orientation.pitch),
             degreesToRadians(orientation.roll));
    for (int i = 0; i < n; ++i)
        prepareCamera(cameras[i], n);
    sortByYaw(cameras, n, order.data());
    linkNeighbours(cameras, n, order.data());
    placeSeams(cameras, n);
    const int result = spansExceedLimit(cameras, n) ? ENG_LOAD_WIDE_OVERLAP : ENG_LOAD_OK;
    widenGridsToCover(cameras, n);  // lonSpan as the remap grids get it
    return result;
}

}  // namespace

int infoCommand(int argc, char **argv)
{
    ParsedArgs args = parseArguments(infoDescription(), argc, argv);
    if (args.has("help")) {
        printResult(helpText(infoDescription()));
        return 0;
    }
    showEngineOutput(args.has("verbose"));
    if (args.positionals().empty())
        throw UsageError("info needs a project");
    const std::string project = args.positionals()[0];
    const std::vector<std::string> videos(args.positionals().begin() + 1, args.positionals().end());
    const MapRequest map = mapRequest(args);
    OutputOrientation orientation;
    if (args.has("orient"))
        orientation = parseOrientation(args.value("orient"));
    RigGeometryOptions geometry;
    if (args.has("rig-radius"))
        geometry.rigRadius = parseRigRadius(args.value("rig-radius"));
    if (args.has("distance"))
        parseDistance(args.value("distance"), &geometry);
    // The engine's own loads (the map, the first frames' gains) and the rig read here turn alike.
    applyOrientation(orientation);
    applyRigGeometry(geometry);
    ProjectSummary summary = summarizeProject(project);
    // The engine reads a missing file as an empty project, which would pass as a rig of none.
    if (!summary.readable)
        throw CommandError(project + ": cannot read the project file: " + summary.error);
    long expected = static_cast<long>(summary.images.size());
    if (args.has("cameras") && (!parseInt(args.value("cameras"), &expected) || expected < 0 || expected > 1000))
        throw UsageError("--cameras wants a count; got '" + args.value("cameras") + "'");
    const int n = static_cast<int>(expected);

    // Every camera record owns a GL texture name, so the readers need a context.
    HeadlessGl gl;
    createGlContext(gl, true);
    int result = readRigRecords(project, n, summary, expected);
    // A file of any bytes reads as a project of no image; that is not a rig to show.
    if (n == 0)
        throw CommandError(noCameraText(project));
    std::vector<int32_t> order(n > 0 ? n : 1);
    result = layOutRig(n, orientation, geometry, order);

    std::string text = "Project " + project + ": " + std::to_string(n) + " camera" + (n == 1 ? "" : "s") +
                       "; load result " + loadWords(result) + "\n";
    if (n > 0)
        text += rigTable(cameras, n, order);
    text += positionsText(cameras, n, geometry);
    text += masksText(cameras, n, summary);
    const ProjectPhotometry photometry = readProjectPhotometry(project);
    if (photometry.values)
        text += "Exposure, white balance and vignetting: the project's values (stitch applies them by default)\n" +
                responseLine(cameras, n);
    if (!photometry.unread.empty())
        text += "Not read from the project: PTGui " + photometry.unread + "; stitch estimates gains from the overlaps\n";
    // Videos as stitch takes them (tracks, chapters, one file for several images).
    ChapterLists lists;
    const CameraVideos cameraVideos =
        videos.empty() ? CameraVideos{}
                       : cameraVideosOf(videos, summary, project, n, !map.path.empty() ? "info --map" : "info", lists);
    std::optional<FirstFrameGains> gains;
    if (!videos.empty()) {
        gains = measureFirstFrameGains(project, n, cameraVideos);
        text += firstFrameGainsText(*gains);
    }
    if (map.wanted)
        text = runMap(map, project, result, n, order, summary, cameraVideos, gains ? &*gains : nullptr, text);
    releaseRig();
    printResult(text);
    return 0;
}

}  // namespace orvalis::app
