// The encoder's audio from a source video: the offset, pass-through and re-encoding.

#include "encoder_fixture.h"

#include "video/media/audio_reader.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace orvalis::test {
namespace {

class EncoderAudio : public EncoderTest {};

// Where the click of the sources (3.0 s) lands in the output, in seconds.
double clickSecond(const std::string &path)
{
    auto samples = decodeAudio(path, 48000);
    EXPECT_GT(samples.size(), 0u);
    // -1 lies outside the tolerance of the callers' checks, so a file without sound fails there
    // too, where index 0 would read as a click at 0 s.
    return samples.empty() ? -1.0 : loudestSample(samples) / 48000.0;
}

TEST_F(EncoderAudio, AnOffsetOfTwoSecondsMovesTheClickFromThreeToOne)
{
    const std::string path = dir.file("offset.mp4");
    const auto source = widePath(encoderMedia().camera30);
    ASSERT_EQ(initEncoder(widePath(path).c_str(), 320, 240, 1, 0, source.c_str(), 2.0f, false), 0);
    // The click sits at 3.0 s in the source, so skipping 2.0 s puts it at 1.0 s, in the middle of
    // the output.
    renderAndEncode(320, 240, 60);  // 2 s of video
    ASSERT_EQ(finalizeEncode(), 0u);
    auto audio = probeStream(path, "a:0");
    EXPECT_EQ(audio["codec_name"], "aac");
    EXPECT_EQ(audio["sample_rate"], "48000");
    EXPECT_EQ(audio["channels"], "2");
    const double bitRate = std::stod(audio["bit_rate"]);
    EXPECT_NEAR(bitRate, 128'000, 30'000);
    EXPECT_NEAR(clickSecond(path), 1.0, 1024.0 / 48000.0) << "within one AAC frame";
    // Audio is written up to the last frame's time, not beyond it.
    EXPECT_NEAR(std::stod(probeStream(path, "a:0")["duration"]), 2.0, 0.1);
}

// The sound of the last frame's stretch is written when the file is finalised: a one-frame file
// still has its frame of sound.
TEST_F(EncoderAudio, TheLastFramesSoundIsWrittenAtFinalize)
{
    const std::string path = dir.file("one_frame.mp4");
    const auto source = widePath(encoderMedia().camera30);
    ASSERT_EQ(initEncoder(widePath(path).c_str(), 320, 240, 1, 0, source.c_str(), 0.0f, false), 0);
    renderAndEncode(320, 240, 1);
    ASSERT_EQ(finalizeEncode(), 0u);
    auto audio = probeStream(path, "a:0");
    // Has to stop the test here: without an audio stream the duration is an empty string and
    // std::stod would throw.
    ASSERT_EQ(audio["codec_name"], "aac") << "no audio stream";
    // The limit is 32.3 ms, so a single AAC packet of 1024 samples (21.3 ms) is not enough to
    // cover the frame.
    EXPECT_GE(std::stod(audio["duration"]), 1.0 / 30 - 1e-3);
    EXPECT_NE(finalizeEncode(), 0u) << "a second finalize changes nothing";
}

TEST_F(EncoderAudio, PassThroughCopiesTheSourcesAacPacketsByteForByte)
{
    const std::string path = dir.file("copy.mp4");
    const auto source = widePath(encoderMedia().camera30);
    ASSERT_EQ(initEncoder(widePath(path).c_str(), 320, 240, 1, 0, source.c_str(), 2.0f, true), 0);
    // 45 frames are 1.5 s, or 72000 samples: about 70 packets, of which the check below asks for
    // 60.
    renderAndEncode(320, 240, 45);
    ASSERT_EQ(finalizeEncode(), 0u);

    auto copied = packetHashes(path, "a:0");
    auto original = packetHashes(encoderMedia().camera30, "a:0");
    ASSERT_GE(copied.size(), 60u) << "1.5 s of 1024-sample packets";
    // Looks for the whole output as one unbroken run, so a dropped, repeated or re-encoded packet
    // makes it fail. An empty list would match at once, which the size check above rules out.
    auto at = std::search(original.begin(), original.end(), copied.begin(), copied.end());
    EXPECT_NE(at, original.end()) << "the output's packets are a run of the source's";
    // The run starts at the packet at or just before 2.0 s (1024-sample packets at 48 kHz).
    EXPECT_NEAR(double(at - original.begin()), 2.0 * 48000 / 1024, 2.0);
    auto sourceAudio = probeStream(encoderMedia().camera30, "a:0");
    // Copied AAC packets need the source's decoder configuration beside them; only its size is
    // compared here.
    EXPECT_EQ(probeStream(path, "a:0")["extradata_size"], sourceAudio["extradata_size"]);
    EXPECT_NEAR(clickSecond(path), 1.0, 1024.0 / 48000.0);
}

TEST_F(EncoderAudio, WithoutPassThroughAacIsEncodedAgain)
{
    const std::string path = dir.file("again.mp4");
    const auto source = widePath(encoderMedia().camera30);
    ASSERT_EQ(initEncoder(widePath(path).c_str(), 320, 240, 1, 0, source.c_str(), 0.0f, false), 0);
    renderAndEncode(320, 240, 30);
    ASSERT_EQ(finalizeEncode(), 0u);
    auto copied = packetHashes(path, "a:0");
    auto original = packetHashes(encoderMedia().camera30, "a:0");
    // Also guards the iterators below, which reach 12 packets into the list. One second of sound
    // is about 47 packets.
    ASSERT_GE(copied.size(), 20u);
    // Searches for ten packets in a row, so a single packet that happens to be equal does not fail
    // the test.
    EXPECT_EQ(std::search(original.begin(), original.end(), copied.begin() + 2, copied.begin() + 12), original.end());
}

TEST_F(EncoderAudio, PassThroughOfANonAacSourceEncodesAac)
{
    const std::string path = dir.file("fromMp3.mp4");
    const auto source = widePath(encoderMedia().mp3Audio);
    // Pass-through is asked for, but the source holds MP3, so the sound has to be decoded and
    // encoded as AAC.
    ASSERT_EQ(initEncoder(widePath(path).c_str(), 320, 240, 1, 0, source.c_str(), 2.0f, true), 0);
    renderAndEncode(320, 240, 60);
    ASSERT_EQ(finalizeEncode(), 0u);
    EXPECT_EQ(probeStream(path, "a:0")["codec_name"], "aac");
    // The tolerance is 48 ms; an MP3 frame of 1152 samples and an AAC frame of 1024 together last
    // 45.3 ms.
    EXPECT_NEAR(clickSecond(path), 1.0, 2 * 1152.0 / 48000.0) << "within an MP3 and an AAC frame";
}

TEST_F(EncoderAudio, ASourceAtAnotherRateKeepsItsTimingWhetherOrNotTheReaderResamples)
{
    const auto source = widePath(encoderMedia().mono44k);
    for (bool refused : {false, true}) {
        // Set before initEncoder and set back after finalizeEncode, so one whole encode runs under
        // the same setting. The first round lets the reader resample, the second refuses it.
        media::testing::setAudioResamplingRefused(refused);
        const std::string path = dir.file(refused ? "native.avi" : "resampled.avi");
        ASSERT_EQ(initEncoder(widePath(path).c_str(), 320, 240, 1, 2, source.c_str(), 2.0f, false), 0);
        renderAndEncode(320, 240, 60);
        ASSERT_EQ(finalizeEncode(), 0u);
        media::testing::setAudioResamplingRefused(false);
        auto audio = probeStream(path, "a:0");
        // Expected in both rounds: when the reader refuses to resample, the change from 44.1 to 48
        // kHz has to happen after it.
        EXPECT_EQ(audio["sample_rate"], "48000") << "the PCM type's rate";
        EXPECT_EQ(audio["channels"], "1");
        // A 44.1 kHz track played as 48 kHz would put the click at 0.92 s and end early.
        auto samples = decodeAudio(path, 48000);
        // The wrong rate would move the click by 81 ms, well past the 21.3 ms allowed.
        EXPECT_NEAR(loudestSample(samples) / 48000.0, 1.0, 1024.0 / 48000) << (refused ? "refused" : "resampled");
        // At the wrong rate 2 s of sound would last only 1.84 s, outside the 0.1 s allowed.
        EXPECT_NEAR(samples.size() / 48000.0, 2.0, 0.1);
    }
}

// One output type and what ffprobe should report for it. name becomes part of the test's name, so
// it must be unique and hold only letters, digits and underscores.
struct OtherAudioCase {
    const char *name;
    int32_t type;
    const char *extension;
    const char *codecName;
    const char *sampleRate;
    double frame;  // seconds per encoder frame
};

// WithParamInterface adds just the parameter; TestWithParam would bring in a second
// ::testing::Test base beside the one EncoderTest already has.
class EncoderOtherAudio : public EncoderTest, public ::testing::WithParamInterface<OtherAudioCase> {};

TEST_P(EncoderOtherAudio, WritesTheTypesAudioWithTheOffset)
{
    const OtherAudioCase &c = GetParam();
    const std::string path = dir.file(std::string("out.") + c.extension);
    const auto source = widePath(encoderMedia().camera30);
    // Pass-through is on and the source's sound is AAC, yet these types must still get their own
    // codec.
    ASSERT_EQ(initEncoder(widePath(path).c_str(), 320, 240, 1, c.type, source.c_str(), 2.0f, true), 0);
    renderAndEncode(320, 240, 60);
    ASSERT_EQ(finalizeEncode(), 0u);
    auto audio = probeStream(path, "a:0");
    EXPECT_EQ(audio["codec_name"], c.codecName);
    EXPECT_EQ(audio["sample_rate"], c.sampleRate);
    EXPECT_EQ(audio["channels"], "2");
    // The allowance is one frame of the case: 46.4 ms for Wma8, 21.3 ms for Pcm.
    EXPECT_NEAR(clickSecond(path), 1.0, c.frame);
}

// The last argument names the instances, so a failure reads .../Wma8 or .../Pcm instead of an
// index.
INSTANTIATE_TEST_SUITE_P(Types, EncoderOtherAudio,
                         ::testing::Values(OtherAudioCase{"Wma8", 1, "wmv", "wmav2", "44100", 2048.0 / 44100},
                                           OtherAudioCase{"Pcm", 2, "avi", "pcm_s16le", "48000", 1024.0 / 48000}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(EncoderAudio, ASourceThatWillNotOpenGivesAVideoOnlyFileAndOneLine)
{
    const std::string path = dir.file("noaudio.mp4");
    // The accented letter checks that the path comes back unharmed in the message after its
    // conversion to a wide string.
    const std::string missing = dir.file("missing-é.mp4");
    ::testing::internal::CaptureStderr();
    const int32_t result = initEncoder(widePath(path).c_str(), 320, 240, 1, 0, widePath(missing).c_str(), 1.0f, false);
    // Fetched before the first assertion, so a failure there cannot leave stderr captured.
    const std::string printed = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(result, 0);
    // rfind with position 0 matches only at the very start, so nothing may be printed ahead of the
    // message.
    EXPECT_EQ(printed.rfind("Error opening video for audio: " + missing + " ", 0), 0u) << printed;
    EXPECT_EQ(printed.back(), '\n');
    // Taken after the last space, because the path itself may contain spaces.
    const std::string code = printed.substr(printed.rfind(' ') + 1);
    EXPECT_EQ(code.find_first_not_of("0123456789abcdef\n"), std::string::npos) << "hexadecimal: " << code;
    renderAndEncode(320, 240, 5);
    ASSERT_EQ(finalizeEncode(), 0u);
    EXPECT_EQ(probeStream(path, "v:0")["nb_read_frames"], "5");
    // "a" selects every audio stream, not just the first, so a missing codec_name means there is
    // none at all.
    EXPECT_EQ(probeStream(path, "a").count("codec_name"), 0u);
}

TEST_F(EncoderAudio, ASourceWithoutAudioOrNotAVideoGivesAVideoOnlyFile)
{
    // The first source opens but has no sound; the second does not open as a video. Both must give
    // a playable picture without audio.
    for (const std::string &source : {encoderMedia().camera2997, encoderMedia().notVideo}) {
        const std::string path = dir.file("silent.mp4");
        ::testing::internal::CaptureStderr();
        ASSERT_EQ(initEncoder(widePath(path).c_str(), 320, 240, 1, 0, widePath(source).c_str(), 0.0f, true), 0);
        renderAndEncode(320, 240, 3);
        ASSERT_EQ(finalizeEncode(), 0u);
        // Deleted while stderr is still captured, so whatever is printed on the way out is part of
        // the checked text.
        deleteEncoder();
        const std::string printed = ::testing::internal::GetCapturedStderr();
        const bool opens = source == encoderMedia().camera2997;
        // The message must appear exactly when the source does not open; a source that is merely
        // silent gets none.
        EXPECT_EQ(printed.find("Error opening video for audio: ") != std::string::npos, !opens) << source;
        EXPECT_EQ(probeStream(path, "v:0")["nb_read_frames"], "3");
        EXPECT_EQ(probeStream(path, "a").count("codec_name"), 0u);
    }
}

}  // namespace
}  // namespace orvalis::test
