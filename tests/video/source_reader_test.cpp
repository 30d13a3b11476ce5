// The source reader on real files: types, decoded NV12 / RGB32 / PCM samples, compressed samples,
// times, seeking, bad files and the asynchronous mode.

#include "reader_media.h"

#include "video/media/event.h"
#include "video/media/source_reader.h"
#include "video/media/startup.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/mathematics.h>
}

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace orvalis::media {
namespace {

using test::readerMedia;

// Starts the platform for each test and stops it afterwards. The helpers open a file, choose an
// output type and read one sample synchronously, so a test body deals with plain Frame values.
class SourceReaderTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(startMediaPlatform(), S_OK); }
    void TearDown() override
    {
        // The refusal is set by a free function and not on a reader, so it outlives the test's
        // reader. Clearing it here keeps a test that stops half-way from affecting the next ones.
        testing::setAudioResamplingRefused(false);
        stopMediaPlatform();
    }

    // A failed open is recorded but does not stop the caller, which gets an empty pointer and has
    // to check it before use.
    static SourceReaderPtr open(const std::string &path, const ReaderOptions &options = {})
    {
        SourceReaderPtr reader;
        std::u16string wide = test::widePath(path);
        EXPECT_EQ(openSourceReader(wide.c_str(), options, &reader), S_OK) << path;
        return reader;
    }

    // Names just the major type and the subtype. Size and frame rate are left out, so the reader
    // has to take them from the stream.
    static HRESULT setVideoType(SourceReader *reader, Format subtype)
    {
        ComPtr<MediaType> type;
        MFCreateMediaType(type.ReleaseAndGetAddressOf());
        type->SetFormat(Key::MajorType, Format::Video);
        type->SetFormat(Key::Subtype, subtype);
        return reader->setCurrentType(MF_SOURCE_READER_FIRST_VIDEO_STREAM, type.Get());
    }

    // Gives rate and channels but no sample size. The audio test checks that the reader completes
    // the type with 16 bits, a block alignment and a byte rate.
    static HRESULT setPcm(SourceReader *reader, uint32_t rate, uint32_t channels)
    {
        ComPtr<MediaType> type;
        MFCreateMediaType(type.ReleaseAndGetAddressOf());
        type->SetFormat(Key::MajorType, Format::Audio);
        type->SetFormat(Key::Subtype, Format::Pcm);
        type->SetUINT32(Key::AudioSampleRate, rate);
        type->SetUINT32(Key::AudioChannels, channels);
        return reader->setCurrentType(MF_SOURCE_READER_FIRST_AUDIO_STREAM, type.Get());
    }

    // A copy of one sample that stays valid after the sample is released. A time or duration of -1
    // means that none was delivered.
    struct Frame {
        int64_t time = -1;
        int64_t duration = -1;
        std::vector<uint8_t> bytes;
        uint32_t flags = 0;
        bool cleanPoint = false;
    };

    // One synchronous read; an empty bytes vector with the end flag at the end of the stream.
    static Frame read(SourceReader *reader, uint32_t stream = MF_SOURCE_READER_FIRST_VIDEO_STREAM)
    {
        Frame frame;
        ComPtr<Sample> sample;
        int64_t stamp = 0;
        // The end of the stream is a success status with a flag and no sample, so S_OK is expected
        // here even on the last read.
        EXPECT_EQ(reader->readSample(stream, nullptr, &frame.flags, &stamp, sample.ReleaseAndGetAddressOf()), S_OK);
        if (!sample)
            return frame;
        EXPECT_EQ(sample->GetSampleTime(&frame.time), S_OK);
        EXPECT_EQ(stamp, frame.time);
        // A missing duration is accepted and shown as -1; a missing time is a failure.
        if (FAILED(sample->GetSampleDuration(&frame.duration)))
            frame.duration = -1;
        frame.cleanPoint = sample->keyFrame();
        ComPtr<MediaBuffer> buffer;
        EXPECT_EQ(bufferOf(sample.Get(), &buffer), S_OK);
        uint8_t *data = nullptr;
        uint32_t length = 0;
        EXPECT_EQ(buffer->Lock(&data, nullptr, &length), S_OK);
        // The bytes are copied while the buffer is locked, because the pointer is not to be used
        // after Unlock.
        frame.bytes.assign(data, data + length);
        buffer->Unlock();
        return frame;
    }

    static int64_t frameTime(int64_t n, int64_t numerator, int64_t denominator)
    {
        // Counts from frame 0 and rounds to the nearest 100-ns unit, so errors do not add up. At
        // 30 fps frame 1 is at 333333 and frame 2 at 666667, where adding 333333 twice would give
        // 666666. At 30000/1001 fps frame 1 is at 333667.
        return av_rescale(n, 10000000 * denominator, numerator);
    }
};

TEST_F(SourceReaderTest, NativeVideoTypeCarriesSubtypeSizeAndRate)
{
    // The second rate is not a whole number: the reader must keep the fraction 30000/1001 as it
    // is, not a rounded 30/1 or 2997/100.
    struct Case {
        std::string path;
        uint32_t numerator, denominator;
    } cases[] = {{readerMedia().h264At30, 30, 1}, {readerMedia().h264At2997, 30000, 1001}};
    for (const Case &c : cases) {
        auto reader = open(c.path);
        ASSERT_TRUE(reader);
        ComPtr<MediaType> type;
        ASSERT_EQ(reader->currentType(MF_SOURCE_READER_FIRST_VIDEO_STREAM, type.ReleaseAndGetAddressOf()), S_OK);
        Format subtype{};
        EXPECT_EQ(type->GetFormat(Key::Subtype, &subtype), S_OK);
        // No type has been set yet, so the current type is the compressed one of the file.
        EXPECT_EQ(subtype, Format::H264);
        uint32_t width = 0, height = 0, numerator = 0, denominator = 0;
        EXPECT_EQ(MFGetAttributeSize(type.Get(), Key::FrameSize, &width, &height), S_OK);
        EXPECT_EQ(width, 320u);
        EXPECT_EQ(height, 240u);
        EXPECT_EQ(MFGetAttributeRatio(type.Get(), Key::FrameRate, &numerator, &denominator), S_OK);
        EXPECT_EQ(numerator, c.numerator) << c.path;
        EXPECT_EQ(denominator, c.denominator) << c.path;
    }
}

TEST_F(SourceReaderTest, Nv12FramesComeInOrderWithExactTimes)
{
    struct Case {
        std::string path;
        int frames;
        int64_t numerator, denominator;
    } cases[] = {{readerMedia().h264At30, 60, 30, 1}, {readerMedia().h264At2997, 45, 30000, 1001}};
    for (const Case &c : cases) {
        auto reader = open(c.path);
        ASSERT_TRUE(reader);
        ASSERT_EQ(setVideoType(reader.get(), Format::Nv12), S_OK);
        for (int n = 0; n < c.frames; ++n) {
            Frame frame = read(reader.get());
            ASSERT_EQ(frame.bytes.size(), 320u * 240u * 3 / 2) << "frame " << n;
            // The number painted in the picture is compared with the read count. With B-frames in
            // the file, frames passed on in decoding order would fail here.
            EXPECT_EQ(test::frameNumberFromLuma(frame.bytes.data(), 320, 240, 320), n);
            EXPECT_EQ(frame.time, frameTime(n, c.numerator, c.denominator)) << "frame " << n;
            // One unit of tolerance, because a frame lasts 333333.3 units at 30 fps and the
            // duration is a whole number.
            EXPECT_NEAR(frame.duration, 1e7 * c.denominator / c.numerator, 1.0) << "frame " << n;
        }
        Frame end = read(reader.get());
        EXPECT_TRUE(end.bytes.empty());
        EXPECT_EQ(end.flags & MF_SOURCE_READERF_ENDOFSTREAM, MF_SOURCE_READERF_ENDOFSTREAM);
        // Reading past the end must repeat the end flag instead of failing or starting over.
        Frame again = read(reader.get());
        EXPECT_EQ(again.flags & MF_SOURCE_READERF_ENDOFSTREAM, MF_SOURCE_READERF_ENDOFSTREAM) << "end stays";
    }
}

TEST_F(SourceReaderTest, OddSizeNv12KeepsRoundedDownChromaInAnUnpaddedBuffer)
{
    auto reader = open(readerMedia().oddSize);
    ASSERT_TRUE(reader);
    ASSERT_EQ(setVideoType(reader.get(), Format::Nv12), S_OK);
    Frame frame = read(reader.get());
    // 321 x 241 x 1.5 = 116041.5: the buffer is that, rounded up.
    ASSERT_EQ(frame.bytes.size(), 116042u);
    EXPECT_EQ(test::frameNumberFromLuma(frame.bytes.data(), 321, 241, 321), 0);
    // Chroma rows of 160 pairs follow the luma plane: the band's colour changes along row 0 as the
    // pattern does, and the tail beyond 120 rows is zero.
    const uint8_t *chroma = frame.bytes.data() + 321 * 241;
    // Byte 40 is the U value of pair 20, which covers picture columns 40 and 41.
    EXPECT_NE(chroma[0], chroma[2 * 20]);
    // Luma takes 321 * 241 = 77361 bytes and chroma 160 * 2 * 120 = 38400. That leaves 281 bytes
    // of the 116042, which must be zero and not left-over memory.
    for (size_t i = 321 * 241 + 160 * 2 * 120; i < frame.bytes.size(); ++i)
        EXPECT_EQ(frame.bytes[i], 0) << i;
}

TEST_F(SourceReaderTest, Rgb32IsBottomUpBgra)
{
    auto reader = open(readerMedia().h264At30);
    ASSERT_TRUE(reader);
    ASSERT_EQ(setVideoType(reader.get(), Format::Rgb32), S_OK);
    ComPtr<MediaType> type;
    ASSERT_EQ(reader->currentType(MF_SOURCE_READER_FIRST_VIDEO_STREAM, type.ReleaseAndGetAddressOf()), S_OK);
    Format subtype{};
    type->GetFormat(Key::Subtype, &subtype);
    EXPECT_EQ(subtype, Format::Rgb32);
    // Frame 0 is read and dropped; its number has no bright bit to look for.
    read(reader.get());
    Frame frame = read(reader.get());  // frame 1: only the last bit block is bright
    ASSERT_EQ(frame.bytes.size(), 320u * 240u * 4);
    auto brightness = [&](int pictureRow, int column) {
        // Turns a picture row into a buffer row: picture row 30 is buffer row 239 - 30 = 209.
        const uint8_t *pixel = frame.bytes.data() + (static_cast<size_t>(239 - pictureRow) * 320 + column) * 4;
        return pixel[0] + pixel[1] + pixel[2];
    };
    // The sum of three channels reaches 765 at most. Limits of 500 and 150 tell bright from dark
    // and leave room for coding loss.
    EXPECT_GT(brightness(30, 300), 500) << "bit 0 block, near the picture's top: at the buffer's end";
    EXPECT_LT(brightness(30, 20), 150) << "bit 7 block is dark";
    EXPECT_EQ(frame.bytes[3], 255) << "alpha";
}

TEST_F(SourceReaderTest, AudioConvertsToPcmAtTheRequestedRateAndChannels)
{
    auto reader = open(readerMedia().h264At30);
    ASSERT_TRUE(reader);
    ComPtr<MediaType> native;
    ASSERT_EQ(reader->nativeType(MF_SOURCE_READER_FIRST_AUDIO_STREAM, native.ReleaseAndGetAddressOf()), S_OK);
    Format subtype{};
    uint32_t channels = 0, rate = 0, blobSize = 0;
    EXPECT_EQ(native->GetFormat(Key::Subtype, &subtype), S_OK);
    EXPECT_EQ(subtype, Format::Aac);
    EXPECT_EQ(native->GetUINT32(Key::AudioChannels, &channels), S_OK);
    EXPECT_EQ(channels, 2u);
    EXPECT_EQ(native->GetUINT32(Key::AudioSampleRate, &rate), S_OK);
    EXPECT_EQ(rate, 48000u);
    EXPECT_EQ(native->GetBlobSize(Key::CodecConfig, &blobSize), S_OK);
    EXPECT_GE(blobSize, 2u) << "AudioSpecificConfig";

    // All streams go off first and audio on second; the other order would switch audio off again.
    ASSERT_EQ(reader->selectStream(MF_SOURCE_READER_ALL_STREAMS, false), S_OK);
    ASSERT_EQ(reader->selectStream(MF_SOURCE_READER_FIRST_AUDIO_STREAM, true), S_OK);
    ASSERT_EQ(setPcm(reader.get(), 8000, 1), S_OK);
    ComPtr<MediaType> current;
    ASSERT_EQ(reader->currentType(MF_SOURCE_READER_FIRST_AUDIO_STREAM, current.ReleaseAndGetAddressOf()), S_OK);
    uint32_t bits = 0, align = 0, bytesPerSecond = 0;
    EXPECT_EQ(current->GetFormat(Key::Subtype, &subtype), S_OK);
    EXPECT_EQ(subtype, Format::Pcm);
    EXPECT_EQ(current->GetUINT32(Key::AudioBitsPerSample, &bits), S_OK);
    EXPECT_EQ(current->GetUINT32(Key::AudioBlockAlignment, &align), S_OK);
    EXPECT_EQ(current->GetUINT32(Key::AudioBytesPerSecond, &bytesPerSecond), S_OK);
    EXPECT_EQ(current->GetUINT32(Key::AudioChannels, &channels), S_OK);
    EXPECT_EQ(current->GetUINT32(Key::AudioSampleRate, &rate), S_OK);
    EXPECT_EQ(bits, 16u);
    EXPECT_EQ(align, 2u);
    // One channel of 16 bits makes a block of 2 bytes, and 8000 blocks a second make 16000 bytes.
    EXPECT_EQ(bytesPerSecond, 16000u);
    EXPECT_EQ(channels, 1u);
    EXPECT_EQ(rate, 8000u);

    size_t bytes = 0;
    // Negative until a first chunk has been read, since that one has no predecessor to join on to.
    int64_t expectedTime = -1;
    int16_t peak = 0;
    // The guard bounds the loop, so a reader that delivers chunks without end cannot hang the
    // test.
    for (int guard = 0; guard < 10000; ++guard) {
        Frame chunk = read(reader.get(), MF_SOURCE_READER_FIRST_AUDIO_STREAM);
        if (chunk.bytes.empty()) {
            EXPECT_EQ(chunk.flags & MF_SOURCE_READERF_ENDOFSTREAM, MF_SOURCE_READERF_ENDOFSTREAM);
            break;
        }
        if (expectedTime >= 0) {
            // Exact equality is possible because one sample at 8000 Hz lasts 1250 units of 100 ns,
            // so durations carry no rounding.
            EXPECT_EQ(chunk.time, expectedTime) << "samples abut";
        }
        expectedTime = chunk.time + chunk.duration;
        for (size_t i = 0; i + 1 < chunk.bytes.size(); i += 2) {
            int16_t value = 0;
            // Copied byte by byte into an int16_t, which avoids reading the byte vector through a
            // pointer of another type.
            std::memcpy(&value, &chunk.bytes[i], 2);
            peak = std::max<int16_t>(peak, value);
        }
        bytes += chunk.bytes.size();
    }
    // Two seconds at 8000 Hz mono, give or take the encoder's priming and padding.
    EXPECT_NEAR(static_cast<double>(bytes) / 2, 16000.0, 400.0);
    // Duration alone would also pass with silence; the peak shows that real sound came through the
    // conversion.
    EXPECT_GT(peak, 2000) << "the tone is there";
}

// Refusal must hit a change of rate or of channel count, but not the file's own 48000 Hz stereo,
// which needs neither. The last call shows that earlier failures leave the reader able to accept a
// type.
TEST_F(SourceReaderTest, RefusedResamplingFailsOnlyForAnotherRateOrChannelCount)
{
    auto reader = open(readerMedia().h264At30);
    ASSERT_TRUE(reader);
    testing::setAudioResamplingRefused(true);
    EXPECT_EQ(setPcm(reader.get(), 8000, 1), MF_E_INVALIDMEDIATYPE);
    EXPECT_EQ(setPcm(reader.get(), 48000, 1), MF_E_INVALIDMEDIATYPE);
    EXPECT_EQ(setPcm(reader.get(), 48000, 2), S_OK);
    testing::setAudioResamplingRefused(false);
    EXPECT_EQ(setPcm(reader.get(), 8000, 1), S_OK);
}

TEST_F(SourceReaderTest, NativeStreamsDeliverCompressedPacketsWithCleanPoints)
{
    auto reader = open(readerMedia().h264At30);
    ASSERT_TRUE(reader);
    Frame first = read(reader.get());
    ASSERT_FALSE(first.bytes.empty());
    EXPECT_TRUE(first.cleanPoint) << "the first video packet is a key frame";
    // The first packet was read before the loop, so both counters begin with it.
    int keys = first.cleanPoint ? 1 : 0, packets = 1;
    for (Frame packet = read(reader.get()); !packet.bytes.empty(); packet = read(reader.get())) {
        keys += packet.cleanPoint ? 1 : 0;
        ++packets;
    }
    // Without an output type the reader passes on compressed packets, one for each of the 60
    // frames.
    EXPECT_EQ(packets, 60);
    EXPECT_EQ(keys, 6) << "a key frame every 10";

    int64_t last = INT64_MIN;  // AAC priming puts the first packet before 0
    int audioPackets = 0;
    for (Frame packet = read(reader.get(), MF_SOURCE_READER_FIRST_AUDIO_STREAM); !packet.bytes.empty();
         packet = read(reader.get(), MF_SOURCE_READER_FIRST_AUDIO_STREAM)) {
        EXPECT_GT(packet.time, last);
        EXPECT_GT(packet.duration, 0);
        last = packet.time;
        ++audioPackets;
    }
    // Two seconds hold 96000 samples, and at 1024 a packet that is 93.75; the tolerance covers
    // priming and padding. Video was read to its end first, so the audio packets met on the way
    // had to be kept.
    EXPECT_NEAR(audioPackets, 2.0 * 48000 / 1024, 3) << "audio packets were kept while video read on";
}

TEST_F(SourceReaderTest, DurationComesFromTheContainerOnly)
{
    struct Case {
        std::string path;
        bool known;
        double seconds;
    } cases[] = {{readerMedia().h264At30, true, 2.0}, {readerMedia().h264At2997, true, 45 * 1001 / 30000.0},
                 {readerMedia().rawStream, false, 0}};
    for (const Case &c : cases) {
        auto reader = open(c.path);
        ASSERT_TRUE(reader);
        const std::optional<int64_t> duration = reader->duration();
        // A raw stream has no container to state a length. The reader then returns an empty
        // optional instead of an estimate and reports slow seeking.
        if (!c.known) {
            EXPECT_FALSE(duration) << c.path;
            EXPECT_TRUE(reader->characteristics() & MFMEDIASOURCE_HAS_SLOW_SEEK) << c.path;
            continue;
        }
        ASSERT_TRUE(duration) << c.path;
        // The tolerance stays below one frame, about 0.033 s. The second file lasts 45 * 1001 /
        // 30000 = 1.5015 s.
        EXPECT_NEAR(*duration / 1e7, c.seconds, 0.03) << c.path;
        EXPECT_TRUE(reader->characteristics() & MFMEDIASOURCE_CAN_SEEK);
    }
}

TEST_F(SourceReaderTest, SeekLandsOnTheKeyFrameAtOrBeforeTheTarget)
{
    auto reader = open(readerMedia().h264At30);
    ASSERT_TRUE(reader);
    ASSERT_EQ(setVideoType(reader.get(), Format::Nv12), S_OK);
    // Key frames are 10 frames apart: 1.3 s is frame 39 and lands on 30, 1.999 s is just short of
    // frame 60 and lands on 50, and 0.34 s is just past frame 10. The list goes forwards and
    // backwards on one reader.
    struct Case {
        double seconds;
        int frame;
    } cases[] = {{1.0, 30}, {1.3, 30}, {0.0, 0}, {1.999, 50}, {0.34, 10}};
    for (const Case &c : cases) {
        ASSERT_EQ(reader->seek(static_cast<int64_t>(c.seconds * 1e7)), S_OK);
        Frame frame = read(reader.get());
        ASSERT_FALSE(frame.bytes.empty()) << c.seconds;
        EXPECT_EQ(test::frameNumberFromLuma(frame.bytes.data(), 320, 240, 320), c.frame) << c.seconds;
        // The time belongs to the frame found and not to the target: a seek to 1.3 s gives a frame
        // stamped 1.0 s.
        EXPECT_EQ(frame.time, frameTime(c.frame, 30, 1)) << c.seconds;
    }
    // After the end a seek clears the end of stream.
    while (!read(reader.get()).bytes.empty()) {
    }
    // The loop above has used up the stream, so a frame after this seek shows that the end state
    // was cleared.
    ASSERT_EQ(reader->seek(0), S_OK);
    EXPECT_EQ(test::frameNumberFromLuma(read(reader.get()).bytes.data(), 320, 240, 320), 0);
}

TEST_F(SourceReaderTest, RawStreamRewindsToItsStart)
{
    auto reader = open(readerMedia().rawStream);
    ASSERT_TRUE(reader);
    ASSERT_EQ(setVideoType(reader.get(), Format::Nv12), S_OK);
    int frames = 0;
    for (Frame frame = read(reader.get()); !frame.bytes.empty(); frame = read(reader.get()))
        EXPECT_EQ(test::frameNumberFromLuma(frame.bytes.data(), 320, 240, 320), frames++);
    EXPECT_EQ(frames, 30);
    // With no index or duration to seek by, going back to the start must still work, here after
    // the end was reached.
    ASSERT_EQ(reader->seek(0), S_OK);
    Frame first = read(reader.get());
    ASSERT_FALSE(first.bytes.empty());
    EXPECT_EQ(test::frameNumberFromLuma(first.bytes.data(), 320, 240, 320), 0);
}

TEST_F(SourceReaderTest, LateStreamKeepsItsRealFirstTime)
{
    auto reader = open(readerMedia().lateStart);
    ASSERT_TRUE(reader);
    ASSERT_EQ(setVideoType(reader.get(), Format::Nv12), S_OK);
    Frame first = read(reader.get());
    ASSERT_FALSE(first.bytes.empty());
    EXPECT_EQ(test::frameNumberFromLuma(first.bytes.data(), 320, 240, 320), 0);
    // 5000000 units are 0.5 s: the reader must not move the first frame to zero.
    EXPECT_EQ(first.time, 5000000);
}

// A transport stream's clock starts anywhere: its times count from its first stamp, so the
// video that starts 0.5 s after the sound is at 0.5 s, and a seek to 0.5 s finds frame 0.
TEST_F(SourceReaderTest, TransportStreamTimesCountFromTheFileStart)
{
    auto reader = open(readerMedia().transportStream);
    ASSERT_TRUE(reader);
    ASSERT_EQ(setVideoType(reader.get(), Format::Nv12), S_OK);
    Frame first = read(reader.get());
    ASSERT_FALSE(first.bytes.empty());
    EXPECT_EQ(test::frameNumberFromLuma(first.bytes.data(), 320, 240, 320), 0);
    // The tolerance of 250000 units is 25 ms, a little more than one AAC packet of 1024 samples at
    // 48000 Hz, about 21.3 ms.
    EXPECT_NEAR(first.time, 5000000, 250000) << "the audio leads by 0.5 s (AAC priming moves it a little)";
    // Reads on to frame 20, past the key frames at 10 and 20, so the seek has to go back to find
    // frame 0.
    for (int i = 0; i < 20; ++i)
        read(reader.get());
    // Feeds a delivered time straight back as a target, which works when seeking and stamping use
    // the same origin.
    ASSERT_EQ(reader->seek(first.time), S_OK);
    Frame again = read(reader.get());
    ASSERT_FALSE(again.bytes.empty());
    EXPECT_EQ(test::frameNumberFromLuma(again.bytes.data(), 320, 240, 320), 0);
    EXPECT_EQ(again.time, first.time);
}

TEST_F(SourceReaderTest, TruncatedFileEndsEarlyWithoutHanging)
{
    auto reader = open(readerMedia().truncated);
    ASSERT_TRUE(reader);
    ASSERT_EQ(setVideoType(reader.get(), Format::Nv12), S_OK);
    int frames = 0;
    uint32_t flags = 0;
    // A whole file has 60 frames, so 100 reads are more than enough and a reader that does not end
    // stops here.
    for (int guard = 0; guard < 100; ++guard) {
        ComPtr<Sample> sample;
        // Called directly, because the read helper expects success while the cut may end in a
        // failure status.
        HRESULT status = reader->readSample(MF_SOURCE_READER_FIRST_VIDEO_STREAM, nullptr, &flags, nullptr,
                                            sample.ReleaseAndGetAddressOf());
        if (FAILED(status) || (flags & MF_SOURCE_READERF_ENDOFSTREAM))
            break;
        frames += sample ? 1 : 0;
    }
    EXPECT_GT(frames, 0);
    EXPECT_LT(frames, 60);
    // The flags of the last read are checked, so a failure that comes without the end flag does
    // not pass.
    EXPECT_EQ(flags & MF_SOURCE_READERF_ENDOFSTREAM, MF_SOURCE_READERF_ENDOFSTREAM);
}

TEST_F(SourceReaderTest, BadInputFailsWithItsOwnStatus)
{
    const auto &m = readerMedia();
    // Separates the causes: a path that does not exist, a path that cannot name a file (a folder,
    // an unpaired surrogate, an empty string), and a file that exists but holds no supported
    // media, whatever its extension.
    struct Case {
        std::u16string path;
        HRESULT status;
    } cases[] = {
        {test::widePath(m.directory + "/missing.mp4"), E_FILE_NOT_FOUND},
        {test::widePath(m.directory), E_INVALID_PATH},
        {test::widePath(m.emptyFile), MF_E_UNSUPPORTED_BYTESTREAM_TYPE},
        {test::widePath(m.notVideo), MF_E_UNSUPPORTED_BYTESTREAM_TYPE},
        {test::widePath(m.textFile), MF_E_UNSUPPORTED_BYTESTREAM_TYPE},
        {test::widePath(m.directory) + u"/\xD800x.mp4", E_INVALID_PATH},
        {u"", E_INVALID_PATH},
    };
    for (const Case &c : cases) {
        SourceReaderPtr reader;
        EXPECT_EQ(openSourceReader(c.path.c_str(), {}, &reader), c.status);
        EXPECT_FALSE(reader);
    }
    SourceReaderPtr reader;
    // A null path is a caller's error with its own status, different from that of an empty path.
    EXPECT_EQ(openSourceReader(nullptr, {}, &reader), E_POINTER);
}

// The name mixes accented and Japanese letters with an emoji, which takes two UTF-16 units, so the
// conversion has to join surrogate pairs to find the file.
TEST_F(SourceReaderTest, NonAsciiPathOpens)
{
    auto reader = open(readerMedia().nonAscii);
    ASSERT_TRUE(reader);
    EXPECT_EQ(setVideoType(reader.get(), Format::Nv12), S_OK);
    EXPECT_FALSE(read(reader.get()).bytes.empty());
}

TEST_F(SourceReaderTest, AudioOnlyFileHasNoVideoStream)
{
    auto reader = open(readerMedia().audioOnly);
    ASSERT_TRUE(reader);
    ComPtr<MediaType> type;
    // Asking for the absent stream fails, but the reader stays usable and its audio type can still
    // be fetched below.
    EXPECT_EQ(reader->currentType(MF_SOURCE_READER_FIRST_VIDEO_STREAM, type.ReleaseAndGetAddressOf()),
              MF_E_INVALIDSTREAMNUMBER);
    EXPECT_EQ(reader->selectStream(MF_SOURCE_READER_FIRST_VIDEO_STREAM, true), MF_E_INVALIDSTREAMNUMBER);
    EXPECT_EQ(reader->currentType(MF_SOURCE_READER_FIRST_AUDIO_STREAM, type.ReleaseAndGetAddressOf()), S_OK);
}

TEST_F(SourceReaderTest, NotStartedFails)
{
    // Gives back the fixture's start, so the open below finds the platform stopped.
    stopMediaPlatform();
    SourceReaderPtr reader;
    std::u16string path = test::widePath(readerMedia().h264At30);
    EXPECT_EQ(openSourceReader(path.c_str(), {}, &reader), MF_E_NOT_STARTED);
    // Restores the count, so that the stop in TearDown has a start to match.
    startMediaPlatform();
}

// Collects the completions of an asynchronous reader.
class Collector final : public ReadCallback {
public:
    // Stores the results before setting the event, so a test that has waited reads finished
    // values. The plain fields rely on one request at a time: a second completion could overwrite
    // them while the test reads.
    void onReadSample(HRESULT status, uint32_t, uint32_t flags, int64_t timestamp, Sample *sample) override
    {
        lastStatus = status;
        lastFlags = flags;
        lastTime = timestamp;
        lastHadSample = sample != nullptr;
        ++completions;
        done.set();
    }
    void onFlush(uint32_t) override { ++flushes; }

    AutoResetEvent done;
    // Atomic because the test reads the counters while the worker may still be running.
    std::atomic<int> completions{0};
    std::atomic<int> flushes{0};
    HRESULT lastStatus = S_OK;
    uint32_t lastFlags = 0;
    int64_t lastTime = 0;
    bool lastHadSample = false;
};

TEST_F(SourceReaderTest, AsyncReaderCallsBackOnItsWorker)
{
    // Declared before the reader and so destroyed after it. If an assertion leaves the test early,
    // the worker still has a live object to call.
    Collector collector;
    ReaderOptions options;
    options.callback = &collector;
    options.frameThreads = true;
    auto reader = open(readerMedia().h264At30, options);
    ASSERT_TRUE(reader);
    ASSERT_EQ(setVideoType(reader.get(), Format::Nv12), S_OK);

    int64_t out = 0;
    // The mistake is returned at once and makes no completion; the count of 3 further down would
    // show one.
    EXPECT_EQ(reader->readSample(MF_SOURCE_READER_FIRST_VIDEO_STREAM, nullptr, nullptr, &out, nullptr), E_INVALIDARG)
        << "out-parameters are refused in asynchronous mode";
    // Each request is answered by one completion, and the next is sent after it has arrived.
    for (int n = 0; n < 3; ++n) {
        ASSERT_EQ(reader->readSample(MF_SOURCE_READER_FIRST_VIDEO_STREAM, nullptr, nullptr, nullptr, nullptr), S_OK);
        ASSERT_EQ(collector.done.waitFor(std::chrono::seconds(10)), WAIT_OBJECT_0);
        EXPECT_EQ(collector.lastStatus, S_OK);
        EXPECT_TRUE(collector.lastHadSample);
        EXPECT_EQ(collector.lastTime, frameTime(n, 30, 1));
    }
    // A refused request: a failure and no completion.
    ASSERT_EQ(reader->selectStream(MF_SOURCE_READER_FIRST_AUDIO_STREAM, false), S_OK);
    EXPECT_LT(reader->readSample(MF_SOURCE_READER_FIRST_AUDIO_STREAM, nullptr, nullptr, nullptr, nullptr), 0);
    // A completion that should not come can only be waited for, so the test allows it 200 ms.
    EXPECT_EQ(collector.done.waitFor(std::chrono::milliseconds(200)), WAIT_TIMEOUT);
    EXPECT_EQ(collector.completions.load(), 3);

    // A flush is reported on the worker too.
    ASSERT_EQ(reader->flush(MF_SOURCE_READER_FIRST_VIDEO_STREAM), S_OK);
    // A read left in flight completes, or is dropped, before the reader's destruction returns:
    // nothing reaches the callback after it.
    ASSERT_EQ(reader->readSample(MF_SOURCE_READER_FIRST_VIDEO_STREAM, nullptr, nullptr, nullptr, nullptr), S_OK);
    // Destroys the reader with a read and a flush possibly still under way, the moment at which a
    // late callback would do harm.
    reader.reset();
    const int completions = collector.completions.load(), flushes = collector.flushes.load();
    // Three completions came from the loop and the read left in flight may add one. Upper limits
    // are used because dropping it is allowed.
    EXPECT_LE(completions, 4);
    EXPECT_LE(flushes, 1);
    // Gives a late callback time to show itself; the counters must stay where they were when
    // destruction returned.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(collector.completions.load(), completions);
    EXPECT_EQ(collector.flushes.load(), flushes);
}

}  // namespace
}  // namespace orvalis::media
