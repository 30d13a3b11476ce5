/*
 * Finds which FFmpeg encoders really open on this machine and remembers one choice per codec. The
 * first request for a codec tries each of its encoders and caches the list; later requests read
 * the cache. A choice is stored in a second map, which is consulted before the probed list. Both
 * maps share one mutex that is not recursive, so no function here may call another that locks
 * while it holds the lock.
 */
#include "video/media/encoder_catalogue.h"

#include "video/media/startup.h"

#include <algorithm>

#include <map>
#include <mutex>

namespace orvalis::media {
namespace {

std::mutex catalogueMutex;
std::map<AVCodecID, std::vector<const AVCodec *>> probed;  // guarded by catalogueMutex
std::map<AVCodecID, const AVCodec *> registered;           // guarded by catalogueMutex

// Hardware encoders are listed by FFmpeg whether or not their device exists; only an open on a
// small picture with the settings the writer uses tells whether one works here.
bool opensHere(const AVCodec *encoder)
{
    VideoSettings settings;
    settings.width = 256;
    settings.height = 144;
    settings.frameRate = AVRational{30, 1};
    settings.bitRate = 1'000'000;
    settings.realTime = true;
    if (encoder->id == AV_CODEC_ID_H264)
        settings.profile = FF_PROFILE_H264_MAIN;
    return static_cast<bool>(openVideoEncoder(encoder, settings));
}

std::vector<const AVCodec *> probe(AVCodecID codec)
{
    std::vector<const AVCodec *> found;
    // FFmpeg keeps its place in this opaque cursor, which must start null for the walk to begin at
    // the first codec.
    void *position = nullptr;
    while (const AVCodec *candidate = av_codec_iterate(&position))
        if (av_codec_is_encoder(candidate) && candidate->id == codec && opensHere(candidate))
            found.push_back(candidate);
    return found;
}

}  // namespace

const std::vector<const AVCodec *> &workingEncoders(AVCodecID codec)
{
    std::lock_guard<std::mutex> lock(catalogueMutex);
    auto entry = probed.find(codec);
    // An empty result is cached too, so a codec without a working encoder is not probed again. The
    // probe runs under the lock, so concurrent callers wait rather than probe twice.
    if (entry == probed.end())
        entry = probed.emplace(codec, probe(codec)).first;
    // The reference outlives the lock: map nodes do not move, and entries are neither changed nor
    // erased once added.
    return entry->second;
}

void registerEncoderLocally(const AVCodec *encoder)
{
    if (!encoder)
        return;
    std::lock_guard<std::mutex> lock(catalogueMutex);
    registered[encoder->id] = encoder;
}

const AVCodec *chosenEncoder(AVCodecID codec)
{
    {
        // The inner scope releases the mutex before workingEncoders takes it again; holding it
        // across that call would deadlock.
        std::lock_guard<std::mutex> lock(catalogueMutex);
        auto entry = registered.find(codec);
        if (entry != registered.end())
            return entry->second;
    }
    const auto &working = workingEncoders(codec);
    return working.empty() ? nullptr : working.front();
}

Result<std::vector<const AVCodec *>> listVideoEncoders(VideoCodec codec)
{
    // Tested before workingEncoders, which does not check the start-up itself and would cache what
    // it found.
    if (!mediaPlatformStarted())
        return MediaError{Errc::NotStarted, "the media layer is not started"};
    if (codec == VideoCodec::Nv12)
        return std::vector<const AVCodec *>{};
    return workingEncoders(codecIdOf(codec));
}

Status chooseEncoder(const AVCodec *encoder)
{
    if (!mediaPlatformStarted())
        return MediaError{Errc::NotStarted, "the media layer is not started"};
    if (!encoder)
        return MediaError{Errc::NoCodec, "no encoder"};
    const auto &working = workingEncoders(encoder->id);
    // Compares addresses, so the caller must pass FFmpeg's own descriptor, not a copy of it.
    if (std::find(working.begin(), working.end(), encoder) == working.end())
        return MediaError{Errc::NoCodec, std::string(encoder->name) + " does not open here"};
    registerEncoderLocally(encoder);
    return std::nullopt;
}

}  // namespace orvalis::media
