/*
 * Turns samples into a media file through one writer object that passes through four states. Each
 * added stream gets a slot with its own output type; setInputType puts a WriterStream into the
 * slot, beginWriting adds these streams to the shared muxer, writeSample feeds them, and finalize
 * drains them before it finishes the muxer. Apart from flush, these calls check the state and
 * answer MF_E_INVALIDREQUEST when it is not their turn. With a callback the last step runs on a
 * thread of the writer, which the destructor joins.
 */
#include "video/media/sink_writer.h"

#include "video/media/startup.h"
#include "video/media/utf.h"
#include "video/media/writer_stream.h"
#include "video/media/writer_types.h"

#include <atomic>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace orvalis::media {
namespace {

// Raised in the constructor and lowered in the destructor, so a writer whose open fails counts
// only until openSinkWriter drops it.
std::atomic<int> liveWriters{0};

constexpr uint32_t allStreams = 0xFFFFFFFE;

// Configuring (addStream, setInputType) -> Writing (writeSample) -> Finalizing -> Finalized.
enum class WriterState { Configuring, Writing, Finalizing, Finalized };

class FileWriter final : public SinkWriter {
public:
    FileWriter() { liveWriters.fetch_add(1); }

    HRESULT open(const std::string &path, const AVOutputFormat *format, FinalizeCallback *callback)
    {
        callback_ = callback;
        return muxer_.create(path, format);
    }

    HRESULT addStream(MediaType *targetType, uint32_t *streamIndex) override
    {
        if (!targetType || !streamIndex)
            return E_POINTER;
        if (state_ != WriterState::Configuring)
            return MF_E_INVALIDREQUEST;
        if (HRESULT status = checkTargetType(targetType, muxer_); FAILED(status))
            return status;
        Slot slot;
        if (HRESULT status = MFCreateMediaType(slot.target.ReleaseAndGetAddressOf()); FAILED(status))
            return status;
        if (HRESULT status = targetType->CopyAllItems(slot.target.Get()); FAILED(status))
            return status;
        // The slot joins the list only when it is complete, so a refused type uses up no index:
        // after one success and one failure the next stream added is still 1.
        slots_.push_back(std::move(slot));
        *streamIndex = static_cast<uint32_t>(slots_.size() - 1);
        return S_OK;
    }

    HRESULT setInputType(uint32_t streamIndex, MediaType *inputType, Attributes *encodingParameters) override
    {
        if (!inputType)
            return E_POINTER;
        if (streamIndex >= slots_.size())
            return MF_E_INVALIDSTREAMNUMBER;
        if (state_ != WriterState::Configuring)
            return MF_E_INVALIDREQUEST;
        std::unique_ptr<WriterStream> stream;
        HRESULT status = makeWriterStream(slots_[streamIndex].target.Get(), inputType, encodingParameters, muxer_, &stream);
        // Replaced only on success: when a later call is refused, the stream accepted earlier
        // stays in the slot.
        if (SUCCEEDED(status))
            slots_[streamIndex].stream = std::move(stream);
        return status;
    }

    HRESULT beginWriting() override
    {
        if (state_ != WriterState::Configuring)
            return MF_E_INVALIDREQUEST;
        if (slots_.empty())
            return MF_E_INVALIDREQUEST;
        // All slots are checked before the first addTo, so a missing input type is reported with
        // the muxer still untouched.
        for (const Slot &slot : slots_)
            if (!slot.stream)
                return MF_E_INVALIDMEDIATYPE;  // a stream whose input type was never accepted
        for (Slot &slot : slots_)
            if (HRESULT status = slot.stream->addTo(muxer_); FAILED(status))
                return status;
        if (HRESULT status = muxer_.writeHeader(); FAILED(status))
            return status;
        state_ = WriterState::Writing;
        return S_OK;
    }

    HRESULT writeSample(uint32_t streamIndex, Sample *sample) override
    {
        if (!sample)
            return E_POINTER;
        if (streamIndex >= slots_.size())
            return MF_E_INVALIDSTREAMNUMBER;
        if (state_ != WriterState::Writing)
            return MF_E_INVALIDREQUEST;
        if (muxer_.failed())
            return MF_E_WRITE_FAILED;
        HRESULT status = slots_[streamIndex].stream->write(sample, muxer_);
        // Remembered for finish, which then reports the failure even if draining and finishing
        // succeed. Other failures go back to the caller alone and do not change what finalize
        // reports.
        if (status == MF_E_WRITE_FAILED)
            encodingFailed_ = true;
        return status;
    }

    // Nothing is queued between writeSample and the encoder, so there is nothing to drop.
    HRESULT flush(uint32_t streamIndex) override
    {
        // With two streams, 0, 1 and allStreams give S_OK and 2 gives MF_E_INVALIDSTREAMNUMBER.
        // The state plays no part.
        return streamIndex < slots_.size() || streamIndex == allStreams ? S_OK : MF_E_INVALIDSTREAMNUMBER;
    }

    HRESULT finalize() override
    {
        if (state_ != WriterState::Writing)
            return MF_E_INVALIDREQUEST;
        // Set before the thread starts, so a second finalize or a late writeSample is refused
        // while the worker uses the streams and the muxer.
        state_ = WriterState::Finalizing;
        if (!callback_) {
            HRESULT status = finish();
            state_ = WriterState::Finalized;
            return status;
        }
        // The host thread goes on at once; the callback hears of the result from the worker.
        try {
            finalizer_ = std::thread([this] {
                HRESULT status = finish();
                state_ = WriterState::Finalized;
                callback_->onFinalize(status);
            });
        } catch (const std::system_error &) {
            // No thread was started and nothing has been drained, so going back to Writing lets
            // the caller write on or finalize again.
            state_ = WriterState::Writing;
            return E_OUTOFMEMORY;
        }
        return S_OK;
    }

    ~FileWriter() override
    {
        // The worker uses the slots, the muxer and the callback, so it must end before the members
        // go. As onFinalize runs on that same thread, it must not destroy the writer.
        if (finalizer_.joinable())
            finalizer_.join();
        liveWriters.fetch_sub(1);
    }

private:
    struct Slot {
        ComPtr<MediaType> target;
        std::unique_ptr<WriterStream> stream;
    };

    HRESULT finish()
    {
        // The first failure wins, but each stream is still drained and the muxer still finished
        // after it. If streams 0 and 1 both fail to drain, the code from stream 0 is returned; the
        // muxer's own result counts only when nothing failed before it.
        HRESULT status = encodingFailed_ ? MF_E_WRITE_FAILED : S_OK;
        for (Slot &slot : slots_)
            if (HRESULT drained = slot.stream->drain(muxer_); FAILED(drained) && SUCCEEDED(status))
                status = drained;
        HRESULT finished = muxer_.finish();
        return FAILED(status) ? status : finished;
    }

    Muxer muxer_;
    std::vector<Slot> slots_;
    FinalizeCallback *callback_ = nullptr;  // the opener's, outliving the writer
    // Atomic because the finalizing thread stores Finalized while the host's calls may be reading
    // it.
    std::atomic<WriterState> state_{WriterState::Configuring};
    bool encodingFailed_ = false;
    std::thread finalizer_;
};

}  // namespace

HRESULT openSinkWriter(const char16_t *url, const WriterOptions &options, SinkWriterPtr *writer)
{
    // Cleared first, so each failure below leaves *writer empty. A writer it still held is
    // destroyed here, which waits for its finalizing thread.
    writer->reset();
    if (!url)
        return E_POINTER;
    if (!mediaPlatformStarted())
        return MF_E_NOT_STARTED;
    std::string path;
    if (!utf16ToUtf8(url, &path) || path.empty())
        return E_INVALID_PATH;
    const AVOutputFormat *format = containerFor(path, options.container ? &*options.container : nullptr);
    if (!format)
        return MF_E_UNSUPPORTED_BYTESTREAM_TYPE;
    auto made = std::unique_ptr<FileWriter>(new (std::nothrow) FileWriter());
    if (!made)
        return E_OUTOFMEMORY;
    if (HRESULT status = made->open(path, format, options.callback); FAILED(status))
        return status;
    *writer = std::move(made);
    return S_OK;
}

namespace testing {
int liveSinkWriters() { return liveWriters.load(); }
}  // namespace testing

}  // namespace orvalis::media
