#pragma once
// The decode loop of one stream, as FFmpeg's examples have it: send packets until the decoder
// gives a frame, "try again" and the end of the data being the normal states they are.

#include "video/media/ffmpeg_ptr.h"
#include "video/media/media_error.h"
#include "video/media/media_file.h"

namespace orvalis::media {

class StreamDecoder {
public:
    // threads > 1: FFmpeg's frame threading with that many threads; else one thread.
    static Result<StreamDecoder> open(const AVStream *stream, int threads);
    // The next frame into frame: true, or false at the end of the stream. A damaged stream
    // costs frames, not the stream, until too many errors in a row.
    Result<bool> next(MediaFile &file, int streamIndex, AVFrame *frame);
    // Forgets everything buffered (after a seek).
    void flush();

private:
    explicit StreamDecoder(CodecContextPtr codec) : codec_(std::move(codec)) {}
    CodecContextPtr codec_;
    bool inputEnded_ = false;
};

}  // namespace orvalis::media
