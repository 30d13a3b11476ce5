/*
 * Reads one video and one audio stream of a file through a shared demuxer, either directly on the
 * caller's thread or as jobs on a worker. With a callback, readSample only checks the request and
 * posts it; the worker then delivers the result and reads one more sample into a slot kept for
 * that stream. Calls that change position, type or selection first let the worker go idle, then
 * take the state_ mutex, and drop kept samples that no longer fit. The mutex covers the demuxer,
 * the streams and both slots, and is released before a callback is called.
 */
#include "video/media/source_reader.h"

#include "video/media/reader_audio.h"
#include "video/media/reader_demuxer.h"
#include "video/media/reader_video.h"
#include "video/media/reader_worker.h"
#include "video/media/startup.h"
#include "video/media/utf.h"

#include <memory>
#include <mutex>
#include <new>
#include <string>

namespace orvalis::media {
namespace {

class FileReader final : public SourceReader {
public:
    ~FileReader() override
    {
        // The worker may be inside a read: it finishes before the streams go. (It may still post
        // its read-ahead meanwhile, so the worker object stays until then.)
        if (worker_)
            worker_->stop();
        worker_.reset();
    }

    HRESULT open(const std::string &path, const ReaderOptions &options)
    {
        const uint32_t track = options.videoTrack;
        callback_ = options.callback;
        if (HRESULT status = demuxer_.open(path); FAILED(status))
            return status;
        // A number above INT32_MAX is passed as -1 instead of being wrapped by the cast into some
        // other value.
        int index = demuxer_.nthStream(AVMEDIA_TYPE_VIDEO, track > INT32_MAX ? -1 : static_cast<int>(track));
        // A track asked for by number that the file lacks is no file to read.
        if (index < 0 && track > 0)
            return MF_E_INVALIDSTREAMNUMBER;
        // With track 0 a missing video stream is no error: video_ stays null, and the file can
        // still be opened for its audio. A missing audio stream likewise leaves audio_ null.
        if (index >= 0)
            video_ = makeVideoStream(demuxer_, index, options.frameThreads, options.upright);
        if (int index = demuxer_.firstStream(AVMEDIA_TYPE_AUDIO); index >= 0)
            audio_ = makeAudioStream(demuxer_, index);
        // The other methods take the presence of worker_ as the sign of asynchronous mode.
        if (callback_)
            worker_ = std::make_unique<ReadWorker>();
        return S_OK;
    }

    HRESULT streamSelected(uint32_t stream, bool *selected) override
    {
        if (!selected)
            return E_POINTER;
        std::lock_guard<std::mutex> lock(state_);
        ReaderStream *found = resolve(stream);
        if (!found)
            return MF_E_INVALIDSTREAMNUMBER;
        *selected = found->selected();
        return S_OK;
    }

    HRESULT selectStream(uint32_t stream, bool selected) override
    {
        settle();
        std::lock_guard<std::mutex> lock(state_);
        // Covers whichever of the two streams exist, so a file without audio or without video is
        // no failure here.
        if (stream == MF_SOURCE_READER_ALL_STREAMS) {
            for (ReaderStream *each : {video_.get(), audio_.get()})
                if (each)
                    select(each, selected);
            return S_OK;
        }
        ReaderStream *found = resolve(stream);
        if (!found)
            return MF_E_INVALIDSTREAMNUMBER;
        select(found, selected);
        return S_OK;
    }

    HRESULT nativeType(uint32_t stream, MediaType **type) override
    {
        if (!type)
            return E_POINTER;
        *type = nullptr;
        std::lock_guard<std::mutex> lock(state_);
        ReaderStream *found = resolve(stream);
        if (!found)
            return MF_E_INVALIDSTREAMNUMBER;
        return found->nativeType(type);
    }

    HRESULT currentType(uint32_t stream, MediaType **type) override
    {
        if (!type)
            return E_POINTER;
        *type = nullptr;
        std::lock_guard<std::mutex> lock(state_);
        ReaderStream *found = resolve(stream);
        if (!found)
            return MF_E_INVALIDSTREAMNUMBER;
        return found->currentType(type);
    }

    HRESULT setCurrentType(uint32_t stream, MediaType *type) override
    {
        if (!type)
            return E_POINTER;
        settle();
        std::lock_guard<std::mutex> lock(state_);
        ReaderStream *found = resolve(stream);
        if (!found)
            return MF_E_INVALIDSTREAMNUMBER;
        // When the type is refused, the sample read ahead is kept, since the stream has not been
        // switched.
        HRESULT status = found->setCurrentType(type);
        // A sample decoded ahead in the old type is not what the caller asked for any more.
        if (SUCCEEDED(status))
            ahead(found) = {};
        return status;
    }

    HRESULT seek(int64_t time) override
    {
        // Reads already asked for complete before the position moves.
        settle();
        std::lock_guard<std::mutex> lock(state_);
        ReaderStream *lead = nullptr;
        // Both streams share one demuxer, so a single stream leads the seek: video if it is
        // selected, else audio if that is.
        for (ReaderStream *each : {video_.get(), audio_.get()})
            if (each && each->selected() && !lead)
                lead = each;
        if (!lead)
            lead = video_ ? video_.get() : audio_.get();
        HRESULT status = demuxer_.seek(lead->index(), time);
        // Done whatever the seek returned, so frames held in the decoders and samples read ahead
        // from the old position are dropped after a failed seek too.
        flushAll();
        return status;
    }

    HRESULT readSample(uint32_t stream, uint32_t *actualStreamIndex, uint32_t *streamFlags, int64_t *timestamp,
                       Sample **sample) override
    {
        if (worker_) {
            // The result goes to onReadSample, long after these pointers may have gone out of
            // scope, so passing one is refused.
            if (actualStreamIndex || streamFlags || timestamp || sample)
                return E_INVALIDARG;
            // Checked on the caller's thread before anything is posted, which is why a refused
            // request gets no callback.
            std::lock_guard<std::mutex> lock(state_);
            ReaderStream *found = resolve(stream);
            if (!found)
                return MF_E_INVALIDSTREAMNUMBER;
            if (!found->selected())
                return MF_E_INVALIDREQUEST;
            // The bare stream pointer stays valid in the job: the streams are set only in open,
            // and the destructor stops the worker before they are destroyed.
            worker_->post([this, found] { readAndDeliver(found); });
            return S_OK;
        }
        // The read fills locals because each out-parameter may be null. After a refused request
        // the caller's variables are untouched; after a failed read they are still written.
        uint32_t index = 0, flags = 0;
        int64_t time = 0;
        ComPtr<Sample> got;
        HRESULT status;
        {
            std::lock_guard<std::mutex> lock(state_);
            ReaderStream *found = resolve(stream);
            if (!found)
                return MF_E_INVALIDSTREAMNUMBER;
            if (!found->selected())
                return MF_E_INVALIDREQUEST;
            index = static_cast<uint32_t>(found->index());
            status = found->read(&flags, &time, got.ReleaseAndGetAddressOf());
        }
        if (actualStreamIndex)
            *actualStreamIndex = index;
        if (streamFlags)
            *streamFlags = flags;
        if (timestamp)
            *timestamp = time;
        // Detach hands the reference to the caller. If no sample was asked for, got releases it on
        // return.
        if (sample)
            *sample = got.Detach();
        return status;
    }

    HRESULT flush(uint32_t stream) override
    {
        // Done before state_ is locked, because the jobs lock it themselves and waiting for them
        // with it held would never end.
        if (worker_) {
            worker_->dropPending();
            worker_->waitIdle();
        }
        {
            std::lock_guard<std::mutex> lock(state_);
            if (stream == MF_SOURCE_READER_ALL_STREAMS) {
                flushAll();
            } else if (ReaderStream *found = resolve(stream)) {
                flushStream(found);
            } else {
                return MF_E_INVALIDSTREAMNUMBER;
            }
        }
        if (worker_) {
            // Posted to the worker so that onFlush arrives on the same thread as onReadSample. It
            // carries the number the caller passed, so MF_SOURCE_READER_ALL_STREAMS comes back as
            // such and not as an index.
            ReadCallback *callback = callback_;
            worker_->post([callback, stream] { callback->onFlush(stream); });
        }
        return S_OK;
    }

    std::optional<int64_t> duration() override
    {
        std::lock_guard<std::mutex> lock(state_);
        const int64_t length = demuxer_.duration();
        return length < 0 ? std::nullopt : std::optional<int64_t>(length);
    }

    uint32_t characteristics() override
    {
        std::lock_guard<std::mutex> lock(state_);
        // A seekable file of known length gives 0x4 | 0x2 = 0x6; one that cannot seek and has no
        // length gives 0x4 | 0x8 = 0xC.
        uint32_t bits = MFMEDIASOURCE_CAN_PAUSE;
        if (demuxer_.seekable())
            bits |= MFMEDIASOURCE_CAN_SEEK;
        if (demuxer_.duration() < 0)
            bits |= MFMEDIASOURCE_HAS_SLOW_SEEK;
        return bits;
    }

private:
    // Takes no lock: callers hold state_. Only the two opened streams are found, so if the file
    // has video at 0 and audio at 1 and 2, and 1 was opened, asking for 2 gives null.
    ReaderStream *resolve(uint32_t stream) const
    {
        if (stream == MF_SOURCE_READER_FIRST_VIDEO_STREAM)
            return video_.get();
        if (stream == MF_SOURCE_READER_FIRST_AUDIO_STREAM)
            return audio_.get();
        for (ReaderStream *each : {video_.get(), audio_.get()})
            if (each && static_cast<uint32_t>(each->index()) == stream)
                return each;
        return nullptr;
    }

    // One read's result, kept when it was read ahead.
    struct ReadResult {
        // Tells an empty slot from a kept result. The sample cannot do that, as it is null at the
        // end of the stream.
        bool ready = false;
        HRESULT status = S_OK;
        uint32_t flags = 0;
        int64_t time = 0;
        ComPtr<Sample> sample;
    };

    ReadResult &ahead(ReaderStream *stream) { return stream == video_.get() ? videoAhead_ : audioAhead_; }

    // Lets queued and read-ahead work finish before the host changes what the streams deliver.
    void settle()
    {
        // Call this before locking state_, which the jobs need in order to finish.
        if (worker_)
            worker_->waitIdle();
    }

    void select(ReaderStream *stream, bool selected)
    {
        stream->setSelected(selected);
        // Otherwise a stream selected again later would first deliver a sample from before it was
        // switched off.
        if (!selected)
            ahead(stream) = {};
    }

    void flushStream(ReaderStream *stream)
    {
        stream->flush();
        ahead(stream) = {};
    }

    void flushAll()
    {
        for (ReaderStream *each : {video_.get(), audio_.get()})
            if (each)
                flushStream(each);
    }

    ReadResult readNow(ReaderStream *stream)
    {
        ReadResult result;
        result.status = stream->read(&result.flags, &result.time, result.sample.ReleaseAndGetAddressOf());
        // Set for failures and the end of the stream as well, so an outcome met while reading
        // ahead is kept and delivered by the next read.
        result.ready = true;
        return result;
    }

    // Runs on the worker. The next sample of the stream is decoded ahead while the host works on
    // this one, so decoding overlaps the host's upload.
    void readAndDeliver(ReaderStream *stream)
    {
        ReadResult result;
        uint32_t index;
        {
            // Held only while the result is fetched. The mutex is not recursive, so the callback
            // below must run without it for the host to be able to call readSample from there.
            std::lock_guard<std::mutex> lock(state_);
            index = static_cast<uint32_t>(stream->index());
            ReadResult &kept = ahead(stream);
            result = kept.ready ? std::move(kept) : readNow(stream);
            // Moving copies the ready flag and leaves it set, so without this reset the next read
            // would deliver an emptied result.
            kept = {};
            // After a failure or the end of the stream nothing is read ahead; the host has to ask
            // again.
            if (result.sample && SUCCEEDED(result.status))
                worker_->post([this, stream] { readAhead(stream); });
        }
        // The sample is lent for the length of the call: result releases its reference on return,
        // so a host that keeps the sample needs its own.
        callback_->onReadSample(result.status, index, result.flags, result.time, result.sample.Get());
    }

    void readAhead(ReaderStream *stream)
    {
        std::lock_guard<std::mutex> lock(state_);
        ReadResult &kept = ahead(stream);
        // Guards a filled slot. With two reads queued, the first delivers sample 1 and the second
        // sample 2, each posting a read-ahead; the first of these keeps sample 3, and the second
        // must not overwrite it with sample 4. The stream may also have been deselected since the
        // job was posted.
        if (!kept.ready && stream->selected())
            kept = readNow(stream);
    }

    // The worker holds this while it decodes, so even a plain query such as currentType can wait
    // for one sample.
    std::mutex state_;
    Demuxer demuxer_;
    std::unique_ptr<ReaderStream> video_;
    std::unique_ptr<ReaderStream> audio_;
    ReadResult videoAhead_;
    ReadResult audioAhead_;
    ReadCallback *callback_ = nullptr;  // the opener's, outliving the reader
    std::unique_ptr<ReadWorker> worker_;
};

}  // namespace

HRESULT openSourceReader(const char16_t *url, const ReaderOptions &options, SourceReaderPtr *reader)
{
    // Cleared first, so each failure below leaves *reader empty. A reader it still held is
    // destroyed here, worker included.
    reader->reset();
    if (!url)
        return E_POINTER;
    if (!mediaPlatformStarted())
        return MF_E_NOT_STARTED;
    std::string path;
    if (!utf16ToUtf8(url, &path) || path.empty())
        return E_INVALID_PATH;
    auto made = std::unique_ptr<FileReader>(new (std::nothrow) FileReader());
    if (!made)
        return E_OUTOFMEMORY;
    if (HRESULT status = made->open(path, options); FAILED(status))
        return status;
    *reader = std::move(made);
    return S_OK;
}

}  // namespace orvalis::media
