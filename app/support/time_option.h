#pragma once
// Times on the command line as FFmpeg takes them: seconds (90, 1.5) or [[hh:]mm:]ss[.frac]
// (1:30, 0:01:02.5), read by libavutil's own parser.

#include <string>

namespace orvalis::app {

// The seconds that text gives, 0 or more; UsageError naming the option ("--start") otherwise.
double parseTimeOption(const std::string &option, const std::string &text);

}  // namespace orvalis::app
