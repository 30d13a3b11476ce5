#pragma once
// The writer's container: picks the libavformat muxer, opens the file, writes the header, the
// interleaved packets and the trailer. A failed write is remembered, so the file is never
// reported complete after it.

#include "video/media/ffmpeg_ptr.h"
#include "video/media/media_error.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace orvalis::media {

enum class Container { FromName, Avi, Asf, Mp4 };

// The muxer for a container kind, or for FromName the file name's extension (.mp4 .m4v .mov .mkv
// .avi .asf .wmv). Null when the name gives none.
const AVOutputFormat *containerFor(const std::string &utf8Path, Container container);

class Muxer {
public:
    // Makes the muxer and creates (truncates) the file. NotFound when the folder does not exist,
    // AccessDenied when the file cannot be written.
    Status create(const std::string &utf8Path, const AVOutputFormat *format);

    const AVOutputFormat *format() const { return context_ ? context_->oformat : nullptr; }
    // Encoders must put their configuration in the container header (extradata).
    bool wantsGlobalHeader() const;
    bool canHold(AVCodecID codec) const;
    // Whether the container is MP4 or QuickTime (ISO base media): written fast-start, HEVC tagged hvc1.
    bool isIsoMedia() const;

    // A new container stream, before the header; null on failure.
    AVStream *addStream();
    Status writeHeader();
    // Writes and takes the packet (its times in timeBase) to stream streamIndex. A packet that
    // starts before time 0 is dropped in containers that cannot store negative times. Streams may
    // write from different threads.
    Status write(AVPacket *packet, AVRational timeBase, int streamIndex);
    // Writes the trailer and closes the file; fails also when an earlier write failed.
    Status finish();
    bool failed() const { return failed_.load(); }

private:
    // Mends a packet's decode time that cannot be right (see the definition); under writing_.
    void repairDecodeTime(AVPacket *packet, int streamIndex);

    OutputFormatPtr context_;
    std::vector<int64_t> lastDecodeTimes_;  // per stream, in the packets' own time base
    bool headerWritten_ = false;
    std::atomic<bool> failed_{false};
    std::mutex writing_;
};

// The system's reason for the first failed write of an output file since the last clear ("No
// space left on device"), kept process-wide so that the encoder can tell its host why a frame or
// the finish was refused; "" when none failed. Written on whatever thread writes.
std::string lastWriteError();
void clearWriteError();

// Sends frame (null: end of stream) to the encoder and writes every packet it gives back.
Status encodeAndWrite(AVCodecContext *encoder, const AVFrame *frame, AVPacket *scratch, Muxer &muxer,
                       int streamIndex);

}  // namespace orvalis::media
