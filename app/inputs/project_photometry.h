#pragma once
// What a project says of exposure, white balance and vignetting, as far as the command needs to
// know: whether a Panotools project gives values (then they are applied by default), and which
// PTGui values are present but not read.

#include <string>

namespace orvalis::app {

struct ProjectPhotometry {
    bool values = false;    // a .pto image gives Eev, Er, Eb or Va..Vd other than the neutral ones
    std::string unread;     // what is in a .pts and not applied, "" for nothing
};

ProjectPhotometry readProjectPhotometry(const std::string &path);

}  // namespace orvalis::app
