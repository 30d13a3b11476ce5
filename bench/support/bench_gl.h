#pragma once
// One headless GL context for a whole benchmark binary, made on first use and kept until the
// process ends, like a host's.

namespace orvalis::bench {

// True when a context is current (made here or by the caller); prints why not otherwise.
bool ensureGlContext();

}  // namespace orvalis::bench
