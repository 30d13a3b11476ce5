// Start and stop of the media platform for the whole library.

#include "OrvalisEngine.h"
#include "video/media/media_ids.h"
#include "video/media/startup.h"

using namespace orvalis::media;

ORVALIS_API int32_t startDecoder(void)
{
    HRESULT status = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    if (FAILED(status))
        return status;
    return MFStartup(MF_VERSION, MFSTARTUP_FULL);
}

ORVALIS_API void closeDecoder(void)
{
    MFShutdown();
    CoUninitialize();
}
