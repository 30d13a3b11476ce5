/*
 * Sets up what the media writer tests start from: settings for 32-bit RGB input at 30 frames a
 * second, and an opened writer whose result is split into a pointer and a status.
 */
#include "writer_support.h"

#include "media_files.h"

namespace orvalis::test {

using namespace media;

VideoSettings videoSettings(VideoCodec codec, int width, int height, int64_t bitRate)
{
    VideoSettings settings;
    settings.codec = codec;
    settings.input = PixelLayout::Rgb32;
    settings.width = width;
    settings.height = height;
    settings.frameRate = AVRational{30, 1};
    settings.bitRate = bitRate;
    if (codec == VideoCodec::H264)
        settings.profile = FF_PROFILE_H264_MAIN;
    settings.realTime = true;
    return settings;
}

// status must not be null, as it is set either way: cleared when a writer is returned, or filled
// with the error when the result is null.
std::unique_ptr<MediaWriter> makeWriter(const std::string &path, Container container, Status *status)
{
    Result<std::unique_ptr<MediaWriter>> writer = MediaWriter::open(widePath(path).c_str(), container);
    *status = writer ? std::nullopt : Status(writer.error());
    return writer ? std::move(*writer) : nullptr;
}

}  // namespace orvalis::test
