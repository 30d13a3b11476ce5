#pragma once
// A media file written with libavformat: one video stream encoded with libavcodec on its encode
// thread (see video_encode_stream.h) and at most one audio stream, encoded from PCM or copied from
// another file (see audio_stream.h). Streams are added, then writing begins, then frames and
// sound are written, then the file is finished; a file never finished is left as it is.

#include "video/media/audio_stream.h"
#include "video/media/muxer.h"
#include "video/media/video_encode_stream.h"

#include <memory>

namespace orvalis::media {

class MediaWriter {
public:
    // Creates the file at a UTF-16 path. NotStarted before the start-up, InvalidPath, NotMedia
    // for a container that cannot be had, NotFound or AccessDenied from the file system.
    static Result<std::unique_ptr<MediaWriter>> open(const char16_t *path, Container container);
    ~MediaWriter();
    MediaWriter(const MediaWriter &) = delete;
    MediaWriter &operator=(const MediaWriter &) = delete;

    // Before begin. BadFormat for a codec the container cannot hold or settings the encoder
    // refuses, NoCodec when no encoder opens here.
    Status addVideo(const VideoSettings &settings);
    Status addAudio(const AudioSettings &settings);
    Status addAudioCopy(const AVCodecParameters *source);
    // Writes the header; needs the video stream.
    Status begin();
    // A frame in the video settings' layout at time (100 ns).
    Status writeVideo(const uint8_t *frame, size_t length, int64_t time);
    Status writeAudio(const uint8_t *bytes, size_t length, int64_t time, int64_t duration);
    // Drains the encoders and writes the trailer. Fails also when an earlier write broke the file;
    // once only.
    Status finish();

private:
    MediaWriter();
    Status checkCodec(AVCodecID codec) const;
    Status writing() const;

    enum class State { Configuring, Writing, Finished };
    Muxer muxer_;
    std::unique_ptr<VideoEncodeStream> video_;
    std::unique_ptr<AudioStream> audio_;
    State state_ = State::Configuring;
    bool broken_ = false;  // an encoder or the file failed: finish reports it
};

namespace testing {
// Writers alive in the process, for leak checks.
int liveWriters();
}  // namespace testing

}  // namespace orvalis::media
