#pragma once
// Paths as the farm's nodes see them: absolute, links resolved.

#include <string>

namespace orvalis::app {

// The absolute, resolved path of an existing file; a CommandError naming it when there is none.
std::string absolutePath(const std::string &path);

}  // namespace orvalis::app
