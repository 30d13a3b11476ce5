/*
 * Takes one output file from creation to trailer, with a state that moves from Configuring to
 * Writing to Finished and decides which calls are accepted. Streams are checked against the
 * container as they are added, begin ties them to the one muxer and writes the header, and frames
 * and sound then go to their streams until finish drains them. An empty Status means success.
 */
#include "video/media/media_writer.h"

#include "video/media/encoder_catalogue.h"
#include "video/media/startup.h"

#include <atomic>

namespace orvalis::media {
namespace {

std::atomic<int> live{0};

const MediaError notConfiguring{Errc::Failed, "streams are added before writing begins"};

}  // namespace

Result<std::unique_ptr<MediaWriter>> MediaWriter::open(const char16_t *path, Container container)
{
    Result<std::string> checked = pathToOpen(path);
    if (!checked)
        return checked.error();
    const std::string &utf8 = *checked;
    // Picked before create touches the disk, so a name with an unknown extension leaves no empty
    // file behind.
    const AVOutputFormat *format = containerFor(utf8, container);
    if (!format)
        return MediaError{Errc::NotMedia, utf8 + ": no container for the name"};
    std::unique_ptr<MediaWriter> made(new MediaWriter());
    if (Status failed = made->muxer_.create(utf8, format))
        return *failed;
    return made;
}

MediaWriter::MediaWriter() { live.fetch_add(1); }

MediaWriter::~MediaWriter()
{
    video_.reset();  // joins the encode thread, which writes into the muxer
    // Lowered only after the join, so a writer stays counted for as long as its encode thread may
    // run.
    live.fetch_sub(1);
}

Status MediaWriter::checkCodec(AVCodecID codec) const
{
    if (state_ != State::Configuring)
        return notConfiguring;
    if (!muxer_.canHold(codec))
        return MediaError{Errc::BadFormat, std::string("the container cannot hold ") + avcodec_get_name(codec)};
    return std::nullopt;
}

Status MediaWriter::addVideo(const VideoSettings &settings)
{
    const AVCodecID codecId = codecIdOf(settings.codec);
    if (Status refused = checkCodec(codecId))
        return refused;
    if (video_)
        return MediaError{Errc::BadFormat, "one video stream only"};
    const AVCodec *codec =
        settings.codec == VideoCodec::Nv12 ? avcodec_find_encoder(codecId) : chosenEncoder(codecId);
    if (!codec)
        return MediaError{Errc::NoCodec, std::string("no encoder for ") + avcodec_get_name(codecId)};
    return VideoEncodeStream::make(codec, settings, muxer_.wantsGlobalHeader()).moveInto(video_);
}

Status MediaWriter::addAudio(const AudioSettings &settings)
{
    if (Status refused = checkCodec(codecIdOf(settings.codec)))
        return refused;
    return AudioStream::encoding(settings, muxer_.wantsGlobalHeader()).moveInto(audio_);
}

Status MediaWriter::addAudioCopy(const AVCodecParameters *source)
{
    if (!source)
        return MediaError{Errc::BadFormat, "no audio to copy"};
    if (Status refused = checkCodec(source->codec_id))
        return refused;
    return AudioStream::copying(source).moveInto(audio_);
}

Status MediaWriter::begin()
{
    if (state_ != State::Configuring)
        return notConfiguring;
    if (!video_)
        return MediaError{Errc::BadFormat, "no video stream"};
    // Streams have to exist before the header, as Muxer::addStream gives null once it is written.
    // An error in any step leaves the state at Configuring, so writes and finish stay refused.
    if (Status failed = video_->addTo(muxer_))
        return failed;
    if (audio_)
        if (Status failed = audio_->addTo(muxer_))
            return failed;
    if (Status failed = muxer_.writeHeader())
        return failed;
    state_ = State::Writing;
    return std::nullopt;
}

Status MediaWriter::writing() const
{
    if (state_ != State::Writing)
        return MediaError{Errc::Failed, "the file is not being written"};
    if (muxer_.failed())
        return MediaError{Errc::WriteFailed, "an earlier write failed"};
    return std::nullopt;
}

Status MediaWriter::writeVideo(const uint8_t *frame, size_t length, int64_t time)
{
    if (Status refused = writing())
        return refused;
    Status status = video_->write(frame, length, time);
    // encodeAndWrite returns WriteFailed for an encoder error without marking the muxer failed, so
    // writing() would not notice it; this flag keeps it for finish. Other error kinds do not count
    // against the file.
    broken_ = broken_ || (status && status->kind == Errc::WriteFailed);
    return status;
}

Status MediaWriter::writeAudio(const uint8_t *bytes, size_t length, int64_t time, int64_t duration)
{
    if (Status refused = writing())
        return refused;
    if (!audio_)
        return MediaError{Errc::NoStream, "no audio stream"};
    Status status = audio_->write(bytes, length, time, duration);
    broken_ = broken_ || (status && status->kind == Errc::WriteFailed);
    return status;
}

Status MediaWriter::finish()
{
    if (state_ != State::Writing)
        return MediaError{Errc::Failed, "the file is not being written"};
    // Set before any work, so a second call is refused even when this one fails.
    state_ = State::Finished;
    Status status = broken_ ? Status(MediaError{Errc::WriteFailed, "an earlier write failed"}) : std::nullopt;
    // Both drains run while the list is built, before the loop looks at either, so a video failure
    // does not keep the audio from being drained. The first error wins: an earlier write, then
    // video, then audio, then the muxer, which is finished in every case.
    for (Status drained : {video_->drain(), audio_ ? audio_->drain() : std::nullopt})
        if (drained && !status)
            status = drained;
    Status finished = muxer_.finish();
    return status ? status : finished;
}

namespace testing {
int liveWriters() { return live.load(); }
}  // namespace testing

}  // namespace orvalis::media
