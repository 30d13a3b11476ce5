// `orvalis info`: the rig as the engine lays it out. No export reveals the layout, so this one
// command runs the engine's own geometry code (a private copy of its static library, linked so
// that it shadows none of the library's exports) on the project: the readers, then the layout
// steps of the project load except the remap tables, which need no showing.

#include "OrvalisEngine.h"
#include "command_line.h"
#include "commands.h"
#include "console.h"
#include "engine_session.h"
#include "project_summary.h"
#include "text.h"

#include "geometry/camera.h"
#include "geometry/layout.h"
#include "geometry/project_load.h"
#include "geometry/project_readers.h"

#include <cmath>
#include <vector>

namespace orvalis::app {
namespace {

const CommandSpec &infoSpec()
{
    static const CommandSpec command{
        "info", "PROJECT [options]",
        "Shows the rig of a .pts or .pto project as the engine lays it out: the cameras in yaw order\n"
        "with their orientation, field of view and coverage, the seams between neighbours, and the\n"
        "load result in words. Needs no video.",
        "Angles are degrees. Per view (mono, then the stereo left and right eyes, whose seams move by\n"
        "the blend margin) each camera blends in from the previous camera's solo end to the seam,\n"
        "then up to its own solo stretch, which it covers alone, and out again to the next camera's.\n"
        "All as absolute longitudes.\n",
        {{"cameras", 'n', ValueKind::Required, "N", "expect N cameras (default: as many as the project lists)"}}};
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

}  // namespace

int infoCommand(int argc, char **argv)
{
    ParsedArgs args = parseArguments(infoSpec(), argc, argv);
    if (args.has("help")) {
        printResult(helpText(infoSpec()));
        return 0;
    }
    if (args.positionals().size() != 1)
        throw UsageError("info needs exactly one project");
    const std::string project = args.positionals()[0];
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
        std::string words = loadResultText(result, project, summary, n);
        // No videos here: the count to match is the one --cameras gave.
        if (result == ENG_LOAD_COUNT_MISMATCH && expected != static_cast<long>(summary.images.size()))
            words = project + ": the project describes " + std::to_string(summary.images.size()) +
                    (summary.images.size() == 1 ? " image" : " images") + " but --cameras asks for " + std::to_string(n);
        throw CommandError("load result " + std::to_string(result) + ": " + words);
    }
    // A file of any bytes reads as a project of no image; that is not a rig to show.
    if (n == 0)
        throw CommandError(noCameraText(project));
    std::vector<int32_t> order(n > 0 ? n : 1);
    for (int i = 0; i < n; ++i)
        prepareCamera(cameras[i], n);
    sortByYaw(cameras, n, order.data());
    linkNeighbours(cameras, n, order.data());
    placeSeams(cameras, n);
    result = spansExceedLimit(cameras, n) ? ENG_LOAD_WIDE_OVERLAP : ENG_LOAD_OK;

    std::string text = "Project " + project + ": " + std::to_string(n) + " camera" + (n == 1 ? "" : "s") +
                       "; load result " + loadWords(result) + "\n";
    if (n > 0)
        text += rigTable(cameras, n, order);
    releaseRig();
    printResult(text);
    return 0;
}

}  // namespace orvalis::app
