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

std::atomic<int> liveWriters{0};

constexpr uint32_t allStreams = 0xFFFFFFFE;

// Configuring (AddStream, SetInputMediaType) -> Writing (WriteSample) -> Finalizing -> Finalized.
enum class WriterState { Configuring, Writing, Finalizing, Finalized };

class SinkWriter final : public RefCounted<IMFSinkWriter> {
public:
    SinkWriter() { liveWriters.fetch_add(1); }

    HRESULT open(const std::string &path, const AVOutputFormat *format, ComPtr<IMFSinkWriterCallback> callback)
    {
        callback_ = std::move(callback);
        return muxer_.create(path, format);
    }

    HRESULT AddStream(IMFMediaType *targetType, uint32_t *streamIndex) override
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
        slots_.push_back(std::move(slot));
        *streamIndex = static_cast<uint32_t>(slots_.size() - 1);
        return S_OK;
    }

    HRESULT SetInputMediaType(uint32_t streamIndex, IMFMediaType *inputType, IMFAttributes *encodingParameters) override
    {
        if (!inputType)
            return E_POINTER;
        if (streamIndex >= slots_.size())
            return MF_E_INVALIDSTREAMNUMBER;
        if (state_ != WriterState::Configuring)
            return MF_E_INVALIDREQUEST;
        std::unique_ptr<WriterStream> stream;
        HRESULT status = makeWriterStream(slots_[streamIndex].target.Get(), inputType, encodingParameters, muxer_, &stream);
        if (SUCCEEDED(status))
            slots_[streamIndex].stream = std::move(stream);
        return status;
    }

    HRESULT BeginWriting() override
    {
        if (state_ != WriterState::Configuring)
            return MF_E_INVALIDREQUEST;
        if (slots_.empty())
            return MF_E_INVALIDREQUEST;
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

    HRESULT WriteSample(uint32_t streamIndex, Sample *sample) override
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
        if (status == MF_E_WRITE_FAILED)
            encodingFailed_ = true;
        return status;
    }

    // Nothing is queued between WriteSample and the encoder, so there is nothing to drop.
    HRESULT Flush(uint32_t streamIndex) override
    {
        return streamIndex < slots_.size() || streamIndex == allStreams ? S_OK : MF_E_INVALIDSTREAMNUMBER;
    }

    HRESULT Finalize() override
    {
        if (state_ != WriterState::Writing)
            return MF_E_INVALIDREQUEST;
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
                callback_->OnFinalize(status);
            });
        } catch (const std::system_error &) {
            state_ = WriterState::Writing;
            return E_OUTOFMEMORY;
        }
        return S_OK;
    }

protected:
    ~SinkWriter() override
    {
        if (finalizer_.joinable()) {
            // The worker may hold the last reference through its callback.
            if (finalizer_.get_id() == std::this_thread::get_id())
                finalizer_.detach();
            else
                finalizer_.join();
        }
        liveWriters.fetch_sub(1);
    }

private:
    struct Slot {
        ComPtr<IMFMediaType> target;
        std::unique_ptr<WriterStream> stream;
    };

    HRESULT finish()
    {
        HRESULT status = encodingFailed_ ? MF_E_WRITE_FAILED : S_OK;
        for (Slot &slot : slots_)
            if (HRESULT drained = slot.stream->drain(muxer_); FAILED(drained) && SUCCEEDED(status))
                status = drained;
        HRESULT finished = muxer_.finish();
        return FAILED(status) ? status : finished;
    }

    Muxer muxer_;
    std::vector<Slot> slots_;
    ComPtr<IMFSinkWriterCallback> callback_;
    std::atomic<WriterState> state_{WriterState::Configuring};
    bool encodingFailed_ = false;
    std::thread finalizer_;
};

}  // namespace

HRESULT MFCreateSinkWriterFromURL(const char16_t *url, void *byteStream, IMFAttributes *attributes,
                                  IMFSinkWriter **writer)
{
    if (!url || !writer)
        return E_POINTER;
    *writer = nullptr;
    if (!mediaPlatformStarted())
        return MF_E_NOT_STARTED;
    if (byteStream)
        return E_INVALIDARG;  // files only
    std::string path;
    if (!utf16ToUtf8(url, &path) || path.empty())
        return E_INVALID_PATH;

    GUID containerType{};
    const bool hasContainerType = attributes && SUCCEEDED(attributes->GetGUID(MF_TRANSCODE_CONTAINERTYPE, &containerType));
    const AVOutputFormat *format = containerFor(path, hasContainerType ? &containerType : nullptr);
    if (!format)
        return MF_E_UNSUPPORTED_BYTESTREAM_TYPE;
    ComPtr<IMFSinkWriterCallback> callback;
    if (attributes) {
        HRESULT status = attributes->GetUnknown(MF_SINK_WRITER_ASYNC_CALLBACK, IID_IMFSinkWriterCallback,
                                                reinterpret_cast<void **>(callback.ReleaseAndGetAddressOf()));
        if (FAILED(status) && status != MF_E_ATTRIBUTENOTFOUND)
            return status;
    }

    auto *made = new (std::nothrow) SinkWriter();
    if (!made)
        return E_OUTOFMEMORY;
    ComPtr<SinkWriter> owner = ComPtr<SinkWriter>::Attach(made);
    if (HRESULT status = made->open(path, format, std::move(callback)); FAILED(status))
        return status;
    *writer = owner.Detach();
    return S_OK;
}

namespace testing {
int liveSinkWriters() { return liveWriters.load(); }
}  // namespace testing

}  // namespace orvalis::media
