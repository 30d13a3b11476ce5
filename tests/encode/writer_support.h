#pragma once
// Building media writers and their settings for the writer tests.

#include "video/media/media_writer.h"

#include <cstdint>
#include <memory>
#include <string>

namespace orvalis::test {

// RGB32 frames of width x height at 30 frames a second, written in real time; H.264 Main.
media::VideoSettings videoSettings(media::VideoCodec codec, int width, int height, int64_t bitRate);
// A writer for path; *status says why there is none.
std::unique_ptr<media::MediaWriter> makeWriter(const std::string &path, media::Container container,
                                               media::Status *status);
// The frame as the writer takes it at a 100-ns time.
inline media::Status writeFrame(media::MediaWriter &writer, const std::vector<uint8_t> &frame, int64_t time)
{
    return writer.writeVideo(frame.data(), frame.size(), time);
}

}  // namespace orvalis::test
