#include "OrvalisEngine.h"

// Compiled into the library, so a host can tell the header it was built with from the library it loaded.
ORVALIS_API int32_t getEngineVersion(void) { return ORVALIS_ENGINE_VERSION; }
