// Start and stop of the media platform for the whole library.

#include "OrvalisEngine.h"
#include "video/media/startup.h"

using namespace orvalis::media;

ORVALIS_API int32_t startDecoder(void) { return startMediaPlatform(); }

ORVALIS_API void closeDecoder(void) { stopMediaPlatform(); }
