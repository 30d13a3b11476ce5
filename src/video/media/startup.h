#pragma once
// Start-up and shut-down of the media layer. The component initialisation counts per thread
// (first call on a thread 0, later ones 1); the platform start-up counts per process, and every
// reader, writer and enumeration fails with MF_E_NOT_STARTED while it is not started.

#include "video/media/status.h"

#include <cstdint>

namespace orvalis::media {

HRESULT CoInitializeEx(void *reserved, uint32_t coInit);
void CoUninitialize();
HRESULT MFStartup(uint32_t version, uint32_t flags);
HRESULT MFShutdown();
bool mediaPlatformStarted();

}  // namespace orvalis::media
