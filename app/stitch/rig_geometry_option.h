#pragma once
// --rig-radius METRES, --distance METRES|auto and --seams auto|flow|blend: where the lenses sit, how far
// away the scene is joined and how the seams are made (eng_setRigRadius, eng_setStitchDistance,
// eng_followSeamDistances, eng_setSeams), shared by stitch, farm plan and info.

#include <string>

namespace orvalis::app {

// How the CPU stitch makes the seams (--seams): flow where the lenses sit off the rig centre (the
// default), always, or never.
enum class SeamsChoice { Auto, Flow, Blend };

struct RigGeometryOptions {
    double rigRadius = 0;   // metres out along each optical axis; 0: the project's positions or the centre
    double distance = 0;    // metres; 0: far away
    bool follow = true;     // --distance auto (the default): followed per seam from the pictures
    SeamsChoice seams = SeamsChoice::Auto;
};

constexpr const char *kRigRadiusValue = "METRES";
constexpr const char *kRigRadiusHelp =
    "each lens sits this far out from the rig centre along its optical axis, where the project gives no TrX, TrY, "
    "TrZ (default 0: at the centre)";
constexpr const char *kDistanceValue = "METRES|auto";
constexpr const char *kDistanceHelp =
    "join the cameras for a scene this far from the rig centre (0.1 to 10000; 'far' for a distant scene), or "
    "'auto' (the default): per seam, the distance at which the two cameras agree best, followed over time; only "
    "lenses off the centre see a difference";
constexpr const char *kSeamsValue = "auto|flow|blend";
constexpr const char *kSeamsHelp =
    "flow draws a near thing the two cameras of a seam see in different places once, where the rig centre sees "
    "it, from the displacement measured between them (CPU stitch only; 1.2 to 1.4 times its time around a few "
    "near things, about twice where they fill the seams); blend feathers the cameras into each other; auto (the "
    "default) is flow where the lenses sit off the rig centre (--rig-radius, or the project's TrX, TrY, TrZ), else "
    "blend";

// Each throws UsageError naming its option and the text when it is not one of the values.
double parseRigRadius(const std::string &text);
void parseDistance(const std::string &text, RigGeometryOptions *options);
SeamsChoice parseSeams(const std::string &text);

// The options' texts as given back (in plans and reports): "auto", "far" or metres; "auto",
// "flow" or "blend".
std::string distanceText(const RigGeometryOptions &options);
std::string seamsText(SeamsChoice seams);

// Hands them to the engine for the next eng_load and renders.
void applyRigGeometry(const RigGeometryOptions &options);

}  // namespace orvalis::app
