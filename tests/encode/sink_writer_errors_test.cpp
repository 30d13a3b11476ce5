// The sink writer's refusals and failures: bad paths, types it cannot write, samples it refuses,
// writes that fail, and finalising on its worker thread.

#include "encode_support.h"
#include "media_files.h"
#include "writer_support.h"

#include "video/media/event.h"
#include "video/media/startup.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

namespace orvalis::test {
namespace {

using namespace media;

// Shared by the plain tests and, through SinkWriterPaths, by the parameterised ones.
class SinkWriterErrors : public ::testing::Test {
protected:
    MediaPlatform platform;
    TempDir dir;
};

struct PathCase {
    const char *name;
    // A function and not a string, because the folder exists only once the test object has been
    // built, long after the table of cases.
    std::string (*path)(const TempDir &);
    HRESULT expected;
};

// WithParamInterface adds the parameter alone. TestWithParam would bring in a second
// ::testing::Test base beside the one from SinkWriterErrors.
class SinkWriterPaths : public SinkWriterErrors, public ::testing::WithParamInterface<PathCase> {};

TEST_P(SinkWriterPaths, RefusesAPathItCannotWrite)
{
    const std::string path = GetParam().path(dir);
    HRESULT status = S_OK;
    auto writer = makeWriter(path, nullptr, nullptr, &status);
    EXPECT_EQ(status, GetParam().expected);
    EXPECT_FALSE(writer);
    // A refused open must not leave a half-built writer alive.
    EXPECT_EQ(testing::liveSinkWriters(), 0);
}

// A name that looks like a URL is taken as a plain path whose folder does not exist, so it gives
// the same error as the missing folder.
INSTANTIATE_TEST_SUITE_P(
    Paths, SinkWriterPaths,
    ::testing::Values(
        PathCase{"UnknownExtension", [](const TempDir &d) { return d.file("out.xyz"); },
                 MF_E_UNSUPPORTED_BYTESTREAM_TYPE},
        PathCase{"NoExtension", [](const TempDir &d) { return d.file("out"); }, MF_E_UNSUPPORTED_BYTESTREAM_TYPE},
        PathCase{"MissingFolder", [](const TempDir &d) { return d.file("missing/out.mp4"); }, E_FILE_NOT_FOUND},
        PathCase{"FolderAsFile",
                 [](const TempDir &d) {
                     // The folder has to be there before the open, otherwise the name would be
                     // free for a new file.
                     std::filesystem::create_directory(d.file("folder.mp4"));
                     return d.file("folder.mp4");
                 },
                 E_ACCESS_DENIED},
        PathCase{"UrlLookingName", [](const TempDir &) { return std::string("http://127.0.0.1:9/out.mp4"); },
                 E_FILE_NOT_FOUND}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(SinkWriterErrors, RefusesInvalidUtf16AndUseBeforeStartUp)
{
    SinkWriterPtr writer;
    // 0xD800 is the first half of a surrogate pair, and the '.' after it is not a second half, so
    // the text is not valid UTF-16. The final 0 ends the string.
    const char16_t unpaired[] = {u'a', 0xD800, u'.', u'm', u'p', u'4', 0};
    EXPECT_EQ(openSinkWriter(unpaired, {}, &writer), E_INVALID_PATH);
    EXPECT_EQ(writer, nullptr);
    EXPECT_EQ(openSinkWriter(nullptr, {}, &writer), E_POINTER);
    stopMediaPlatform();
    // The path is a good one this time, so the stopped platform is the only reason to refuse.
    EXPECT_EQ(openSinkWriter(widePath(dir.file("a.mp4")).c_str(), {}, &writer), MF_E_NOT_STARTED);
    // Puts the platform back as the fixture had it, before the fixture is torn down.
    startMediaPlatform();
}

TEST_F(SinkWriterErrors, RefusesStreamsItCannotWrite)
{
    HRESULT status = S_OK;
    auto writer = makeWriter(dir.file("out.mp4"), nullptr, nullptr, &status);
    ASSERT_EQ(status, S_OK);
    uint32_t index = 0;
    EXPECT_EQ(writer->addStream(videoType(Format::Wmv1, 320, 240, 0).Get(), &index), MF_E_INVALIDMEDIATYPE)
        << "WMV1 does not go into MP4";
    // RGB32 is accepted as input, as other tests here show, but not as what goes into the file.
    EXPECT_EQ(writer->addStream(videoType(Format::Rgb32, 320, 240, 0).Get(), &index), MF_E_INVALIDMEDIATYPE);
    EXPECT_EQ(writer->beginWriting(), MF_E_INVALIDREQUEST) << "no stream";

    // The first stream to be accepted; the two refused ones must not have taken index 0, which
    // writeSample uses below.
    ASSERT_EQ(writer->addStream(videoType(Format::H264, 320, 240, 1'000'000).Get(), &index), S_OK);
    EXPECT_EQ(writer->setInputType(index, videoType(Format::Rgb32, 322, 240, 0).Get(), nullptr),
              MF_E_INVALIDMEDIATYPE)
        << "no scaling";
    EXPECT_EQ(writer->setInputType(index, audioType(Format::Pcm, 48000, 2).Get(), nullptr),
              MF_E_INVALIDMEDIATYPE);
    EXPECT_EQ(writer->setInputType(5, videoType(Format::Rgb32, 320, 240, 0).Get(), nullptr),
              MF_E_INVALIDSTREAMNUMBER);
    // A different code from the one above: there is a stream now, but each input type offered for
    // it was refused.
    EXPECT_EQ(writer->beginWriting(), MF_E_INVALIDMEDIATYPE) << "the stream has no accepted input";
    // The sample has the full 320 * 240 * 4 = 307,200 bytes, so its size cannot be the cause of
    // the refusal.
    auto sample = frameSample(std::vector<uint8_t>(320 * 240 * 4), 0, 333'333);
    EXPECT_EQ(writer->writeSample(0, sample.Get()), MF_E_INVALIDREQUEST) << "before BeginWriting";
    EXPECT_EQ(writer->finalize(), MF_E_INVALIDREQUEST);
}

TEST_F(SinkWriterErrors, RefusesOddFrameSizes)
{
    // One side is odd in each pair, so width and height are tested apart.
    for (auto [width, height] : {std::pair{321, 240}, std::pair{320, 241}}) {
        // Both store one colour sample for each 2 x 2 block of pixels, and an odd side would leave
        // half a block.
        for (Format subtype : {Format::H264, Format::Nv12}) {
            HRESULT status = S_OK;
            auto writer = makeWriter(dir.file("odd.avi"), nullptr, nullptr, &status);
            ASSERT_EQ(status, S_OK);
            EXPECT_EQ(addVideo(writer.get(), subtype, width, height, 1'000'000), MF_E_INVALIDMEDIATYPE)
                << width << " x " << height;
        }
    }
}

TEST_F(SinkWriterErrors, RefusesABadSampleAndGoesOn)
{
    const std::string path = dir.file("out.mp4");
    HRESULT status = S_OK;
    auto writer = makeWriter(path, nullptr, nullptr, &status);
    ASSERT_EQ(addVideo(writer.get(), Format::H264, 320, 240, 1'000'000), S_OK);
    ASSERT_EQ(writer->beginWriting(), S_OK);
    auto frame = bottomUp(patternPicture(320, 240, 0), 320, 240);
    EXPECT_EQ(writer->writeSample(0, frameSample(frame, 0, 333'333).Get()), S_OK);
    // One pixel too short: 307,196 bytes where 307,200 are needed.
    auto shortFrame = frameSample(std::vector<uint8_t>(frame.begin(), frame.end() - 4), 333'333, 333'333);
    EXPECT_EQ(writer->writeSample(0, shortFrame.Get()), MF_E_BUFFERTOOSMALL);
    // An empty sample with no time set. It has no buffer either, so the expected code also means
    // that the missing time is what gets reported.
    ComPtr<Sample> untimed;
    MFCreateSample(untimed.ReleaseAndGetAddressOf());
    EXPECT_EQ(writer->writeSample(0, untimed.Get()), MF_E_NO_SAMPLE_TIMESTAMP);
    EXPECT_EQ(writer->writeSample(1, frameSample(frame, 333'333, 333'333).Get()), MF_E_INVALIDSTREAMNUMBER);
    // Leaves out the time 333,333 that the refused samples used; a gap in the time line is
    // accepted.
    EXPECT_EQ(writer->writeSample(0, frameSample(frame, 666'666, 333'333).Get()), S_OK);
    ASSERT_EQ(writer->finalize(), S_OK) << "refused samples do not break the file";
    EXPECT_EQ(probeStream(path, "v:0")["nb_read_frames"], "2");

    // Size and time of change are noted after the first finalize, so that the refused calls below
    // can be shown to leave the finished file alone.
    const auto size = std::filesystem::file_size(path);
    const auto written = std::filesystem::last_write_time(path);
    EXPECT_EQ(writer->finalize(), MF_E_INVALIDREQUEST);
    EXPECT_EQ(writer->writeSample(0, frameSample(frame, 999'999, 333'333).Get()), MF_E_INVALIDREQUEST);
    EXPECT_EQ(std::filesystem::file_size(path), size);
    EXPECT_EQ(std::filesystem::last_write_time(path), written);
}

TEST_F(SinkWriterErrors, AFailingDiskIsNeverReportedAsSuccess)
{
    // /dev/full opens but every write fails with "no space".
    const Format mp4 = Format::Mp4;
    HRESULT status = S_OK;
    // The container has to be named, as this path has no extension to choose one by.
    auto writer = makeWriter("/dev/full", &mp4, nullptr, &status);
    ASSERT_EQ(status, S_OK);
    ASSERT_EQ(addVideo(writer.get(), Format::H264, 320, 240, 4'000'000), S_OK);
    // Output may be buffered, so the failure can show up here, in a later writeSample or not
    // before finalize. The test accepts each of these, but not silence.
    HRESULT last = writer->beginWriting();
    bool someFailed = FAILED(last);
    // Stops at the first failure; with none, it writes 60 frames, 2 s of video.
    for (int i = 0; i < 60 && SUCCEEDED(last); ++i) {
        auto frame = bottomUp(patternPicture(320, 240, i), 320, 240);
        last = writer->writeSample(0, frameSample(frame, i * 333'333LL, 333'333).Get());
        someFailed = someFailed || FAILED(last);
    }
    // Called even after a failed write, to check that finalize does not then report success.
    HRESULT finalized = writer->finalize();
    EXPECT_TRUE(someFailed || FAILED(finalized)) << "the host must hear of the failure";
    if (someFailed) {
        EXPECT_TRUE(FAILED(finalized)) << "a file whose writing failed is not finalised as complete";
    }
}

// Records what the writer reports and on which thread, and wakes the waiting test.
class FinalizeWatcher final : public FinalizeCallback {
public:
    void onFinalize(HRESULT status) override
    {
        status_ = status;
        thread_ = std::this_thread::get_id();
        // Comes last: thread_ is a plain member, and the test reads it only after this event has
        // been set.
        done.set();
    }
    AutoResetEvent done;
    // Starts at 1, which is neither S_OK nor a failure code, so a callback that never ran can be
    // told from one that reported success.
    std::atomic<HRESULT> status_{1};
    std::thread::id thread_;
};

TEST_F(SinkWriterErrors, FinalizeWithACallbackCompletesOnTheWorker)
{
    const std::string path = dir.file("async.mkv");
    // Declared before the writer and so destroyed after it, as the writer is given its address.
    FinalizeWatcher watcher;
    HRESULT status = S_OK;
    auto writer = makeWriter(path, nullptr, &watcher, &status);
    ASSERT_EQ(status, S_OK);
    ASSERT_EQ(addVideo(writer.get(), Format::H264, 320, 240, 1'000'000), S_OK);
    ASSERT_EQ(writer->beginWriting(), S_OK);
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(writer->writeSample(0, frameSample(bottomUp(patternPicture(320, 240, i), 320, 240), i * 333'333LL,
                                                     333'333)
                                             .Get()),
                  S_OK);
    // S_OK here does not give the outcome; that arrives through the callback, so the file must not
    // be probed before the wait below.
    ASSERT_EQ(writer->finalize(), S_OK);
    // The time limit turns a callback that never comes into a failed test instead of a hang.
    ASSERT_EQ(watcher.done.waitFor(std::chrono::seconds(30)), WAIT_OBJECT_0);
    EXPECT_EQ(watcher.status_.load(), S_OK);
    EXPECT_NE(watcher.thread_, std::this_thread::get_id());
    // The writer is released first, as the count below includes it while it lives.
    writer.reset();
    EXPECT_EQ(testing::liveSinkWriters(), 0);
    EXPECT_EQ(probeStream(path, "v:0")["nb_read_frames"], "5");
}

TEST_F(SinkWriterErrors, AWriterDroppedUnfinishedLeavesNothingBehindButTheFile)
{
    const std::string path = dir.file("dropped.mp4");
    FinalizeWatcher watcher;
    {
        HRESULT status = S_OK;
        auto writer = makeWriter(path, nullptr, &watcher, &status);
        ASSERT_EQ(addVideo(writer.get(), Format::H264, 320, 240, 1'000'000), S_OK);
        ASSERT_EQ(writer->beginWriting(), S_OK);
        ASSERT_EQ(writer->writeSample(0, frameSample(bottomUp(patternPicture(320, 240, 0), 320, 240), 0, 333'333).Get()),
                  S_OK);
        // Flushing a stream is not finalising: the file must still be unfinished when the scope
        // ends.
        EXPECT_EQ(writer->flush(0), S_OK);
    }
    // The writer went out of scope above without finalize, and its destruction must not run the
    // callback.
    EXPECT_EQ(testing::liveSinkWriters(), 0);
    EXPECT_EQ(watcher.status_.load(), 1) << "no finalisation happened";
    EXPECT_TRUE(std::filesystem::exists(path));
    int exitStatus = 0;
    // The exit status is what counts; the error text ffprobe is expected to print is thrown away.
    runCommand("ffprobe -v error '" + path + "' 2>/dev/null", &exitStatus);
    EXPECT_NE(exitStatus, 0) << "an MP4 without its index is unfinished";
}

}  // namespace
}  // namespace orvalis::test
