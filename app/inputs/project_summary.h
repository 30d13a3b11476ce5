#pragma once
// A light reading of a stitching project's text, for the command's own needs: how many images
// it lists and their size, field of view, pitch and lens type. The engine reads the project
// for real (eng_load); this only turns its result codes into sentences that name the image
// at fault, and picks a default output size.

#include <string>
#include <vector>

namespace orvalis::app {

struct ProjectImage {
    double width = 0, height = 0;
    double fieldOfView = 0;  // degrees; 0 when not given or given by reference
    double pitch = 0;        // degrees
    long lensType = 0;
    std::string name;        // the image's file as the project names it ("" when it names none)
    std::string outOfRange;  // the first value outside the accepted range, in words; "" when none
};

// The project's panorama line ("p"): the output it was made for.
struct ProjectPanorama {
    bool given = false;       // the project has a p line
    double width = 0, height = 0;  // pixels; 0 when the line gives none
    long projection = 2;      // f: 2 equirectangular (also when the line gives none)
    bool projectionGiven = false;
};

struct ProjectSummary {
    bool readable = false;
    std::string error;  // why it is not readable
    std::vector<ProjectImage> images;
    ProjectPanorama panorama;
    // The k lines (masks) that cannot be used, each in words naming its line: the engine leaves
    // them out, and stitch and info say so.
    std::vector<std::string> unreadMasks;
};

// Reads path as a .pts or .pto project by its name; an unreadable file gives readable = false.
ProjectSummary summarizeProject(const std::string &path);

// eng_load's result in words, naming the image or extension at fault; "" for 0. summary is
// summarizeProject's reading of projectPath. engineReason is the engine's reason for the result
// (eng_loadErrorText, the default when null), naming the line and the value it refused.
std::string loadResultText(int result, const std::string &projectPath, const ProjectSummary &summary, int videoCount,
                           const char *engineReason = nullptr);

// Why a project that lists no image cannot be stitched.
std::string noCameraText(const std::string &projectPath);

// Why orvalis cannot make the panorama the project asks for (a projection other than
// equirectangular), in words naming what it makes; "" when it can.
std::string panoramaProblem(const std::string &projectPath, const ProjectSummary &summary);

// The project's own 2:1 equirectangular size, even and at most kWidestFillableOutput wide
// (keeping 2:1); false when the p line gives none or another shape.
bool projectPanoramaSize(const ProjectSummary &summary, int *width, int *height);

// The widest default output: 8K, the most that players and headsets decode.
constexpr int kWidestFillableOutput = 8192;

// Output width that the cameras can fill: 360 degrees at the cameras' own pixel density, rounded
// to a multiple of 32 (so a 2:1 height is a multiple of 16) and at most 8192 (0 when the project
// does not tell).
int fillableOutputWidth(const ProjectSummary &summary);

}  // namespace orvalis::app
