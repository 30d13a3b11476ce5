#pragma once
// Building sink writers, media types and samples for the writer tests.

#include "video/media/sink_writer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace orvalis::test {

media::ComPtr<media::MediaType> videoType(media::Format subtype, int width, int height, uint32_t bitRate);
// 16-bit PCM, or the compressed subtype at a rate and channel count.
media::ComPtr<media::MediaType> audioType(media::Format subtype, int sampleRate, int channels,
                                             uint32_t bytesPerSecond = 0);
media::ComPtr<media::Attributes> realTimeParameters();
// A sample holding a copy of bytes.
media::ComPtr<media::Sample> frameSample(const std::vector<uint8_t> &bytes, int64_t time, int64_t duration);
// A writer for path; container and callback may be null.
media::SinkWriterPtr makeWriter(const std::string &path, const media::Format *container,
                                media::FinalizeCallback *callback, media::HRESULT *status);
// Adds one RGB32 video stream of the subtype; returns the first failing status.
media::HRESULT addVideo(media::SinkWriter *writer, media::Format subtype, int width, int height,
                        uint32_t bitRate);

}  // namespace orvalis::test
