#pragma once
// Start-up and shut-down of the media layer. The start-up counts per process; every reader,
// writer and encoder list fails with MF_E_NOT_STARTED while it is not started.

#include "video/media/status.h"

namespace orvalis::media {

// Also quiets FFmpeg's own log: its words reach the host through result codes and our messages.
HRESULT startMediaPlatform();
// Undoes one start-up; more stops than starts are ignored.
void stopMediaPlatform();
bool mediaPlatformStarted();

}  // namespace orvalis::media
