/*
 * Converts the rig options between text and values and hands them to the engine. The text
 * functions give back words the parsers accept, so a choice written out can be read in again.
 * Parsing touches no engine state; only applyRigGeometry does.
 */
#include "stitch/rig_geometry_option.h"

#include "OrvalisEngine.h"
#include "support/command_line.h"
#include "support/text.h"

#include <cmath>

namespace orvalis::app {

double parseRigRadius(const std::string &text)
{
    double metres = 0;
    // Written as !(metres >= 0) so that a NaN, for which each comparison is false, is refused too.
    if (!parseDouble(text, &metres) || !(metres >= 0) || metres > 10)
        throw UsageError("--rig-radius wants metres from 0 to 10, e.g. 0.05; got '" + text + "'");
    return metres;
}

void parseDistance(const std::string &text, RigGeometryOptions *options)
{
    // Both words store distance 0, and follow alone tells them apart: set for 'auto', cleared for
    // 'far' and for metres. A typed 0 is below the 0.1 minimum and is refused.
    if (text == "auto") {
        options->follow = true;
        options->distance = 0;
        return;
    }
    options->follow = false;
    if (text == "far") {
        options->distance = 0;
        return;
    }
    double metres = 0;
    if (!parseDouble(text, &metres) || !(metres >= 0.1) || metres > 10000)
        throw UsageError("--distance wants metres from 0.1 to 10000, 'far' or 'auto'; got '" + text + "'");
    options->distance = metres;
}

SeamsChoice parseSeams(const std::string &text)
{
    // Compares with seamsText's own words, so the spelling lives in one place; a new choice must
    // join this list to be accepted.
    for (SeamsChoice choice : {SeamsChoice::Auto, SeamsChoice::Flow, SeamsChoice::Blend})
        if (text == seamsText(choice))
            return choice;
    throw UsageError("--seams wants auto, flow or blend; got '" + text + "'");
}

std::string seamsText(SeamsChoice seams)
{
    switch (seams) {
    case SeamsChoice::Flow:
        return "flow";
    case SeamsChoice::Blend:
        return "blend";
    case SeamsChoice::Auto:
        break;
    }
    return "auto";
}

std::string distanceText(const RigGeometryOptions &options)
{
    if (options.follow)
        return "auto";
    return options.distance > 0 ? fixed(options.distance, 3) : "far";
}

void applyRigGeometry(const RigGeometryOptions &options)
{
    eng_setRigRadius(options.rigRadius);
    eng_setStitchDistance(options.follow ? 0.0 : options.distance);
    eng_setSeams(options.seams == SeamsChoice::Flow    ? SEAMS_FLOW
                 : options.seams == SeamsChoice::Blend ? SEAMS_BLEND
                                                       : SEAMS_AUTO);
}

}  // namespace orvalis::app
