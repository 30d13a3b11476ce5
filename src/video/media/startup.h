#pragma once
// Start-up and shut-down of the media layer. The start-up counts per process; every reader,
// writer and encoder list fails with Errc::NotStarted while it is not started.

#include <cstdint>

namespace orvalis::media {

// Also quiets FFmpeg's own log: its words reach the host through result codes and our messages.
// 0, as the platform start-up answers.
int32_t startMediaPlatform();
// Undoes one start-up; more stops than starts are ignored.
void stopMediaPlatform();
bool mediaPlatformStarted();

}  // namespace orvalis::media
