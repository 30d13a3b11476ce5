#pragma once
// Start-up and shut-down of the media layer. The start-up counts per process; every reader,
// writer and encoder list fails with Errc::NotStarted while it is not started.

#include "video/media/media_error.h"

#include <cstdint>
#include <string>

namespace orvalis::media {

// Also quiets FFmpeg's own log: its words reach the host through result codes and our messages.
// 0, as the platform start-up answers.
int32_t startMediaPlatform();
// Undoes one start-up; more stops than starts are ignored.
void stopMediaPlatform();
bool mediaPlatformStarted();
// The UTF-8 path of a file a reader or writer opens: NotStarted before the start-up, InvalidPath
// for a null, empty or invalid UTF-16 path.
Result<std::string> pathToOpen(const char16_t *path);

}  // namespace orvalis::media
