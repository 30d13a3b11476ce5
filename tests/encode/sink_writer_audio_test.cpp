// The sink writer's audio: PCM encoded to AAC, Windows Media Audio 8 or PCM, resampled and remixed,
// with the time line kept (a click lands where its time stamp says).

#include "encode_support.h"
#include "media_files.h"
#include "writer_support.h"

#include <gtest/gtest.h>

#include <cmath>

namespace orvalis::test {
namespace {

using namespace media;

// Interleaved 16-bit PCM: a quiet tone with one loud click at clickSecond.
std::vector<uint8_t> pcmWithClick(int sampleRate, int channels, double seconds, double clickSecond)
{
    // Counts sample frames, not single values: 2.0 s at 44100 Hz gives 88,200 frames, or 176,400
    // bytes in mono.
    const int frames = static_cast<int>(seconds * sampleRate);
    const int click = static_cast<int>(clickSecond * sampleRate);
    std::vector<uint8_t> bytes(static_cast<size_t>(frames) * channels * 2);
    for (int i = 0; i < frames; ++i) {
        int value = static_cast<int>(800 * std::sin(2 * M_PI * 440.0 * i / sampleRate));
        // The click lasts 48 frames, 1 ms at 48000 Hz, and swings between +30000 and -30000. The
        // tone peaks at 800, so the loudest sample of the decoded file marks the click.
        if (i >= click && i < click + 48)
            value = (i - click) % 2 ? -30000 : 30000;
        for (int c = 0; c < channels; ++c) {
            // Low byte first: -30000 is 0x8AD0 in 16 bits and is stored as D0, then 8A. Each
            // channel gets the same value.
            bytes[(static_cast<size_t>(i) * channels + c) * 2] = static_cast<uint8_t>(value & 0xFF);
            bytes[(static_cast<size_t>(i) * channels + c) * 2 + 1] = static_cast<uint8_t>((value >> 8) & 0xFF);
        }
    }
    return bytes;
}

// One row of the table: the file's container, its video and audio output types, and the PCM that
// is fed in. Where the input and output rates or channel counts differ, the writer has to resample
// or remix.
struct AudioCase {
    const char *name;
    Format videoSubtype;
    const char *extension;
    Format container;
    Format audioSubtype;
    int outputRate, outputChannels;
    uint32_t outputBytesPerSecond;
    int inputRate, inputChannels;
    double startSecond;  // time stamp of the first PCM sample
    const char *codecName;
};

class SinkWriterAudio : public ::testing::TestWithParam<AudioCase> {
protected:
    MediaPlatform platform;
    TempDir dir;
};

TEST_P(SinkWriterAudio, EncodesPcmAndKeepsItsTimeLine)
{
    const AudioCase &c = GetParam();
    const std::string path = dir.file(std::string("out.") + c.extension);
    // A null pointer leaves the choice of container to the file name; Format::None is this table's
    // way to ask for that.
    const Format *container = c.container == Format::None ? nullptr : &c.container;
    HRESULT status = S_OK;
    auto writer = makeWriter(path, container, nullptr, &status);
    ASSERT_EQ(status, S_OK);
    // The video stream is added first and so takes index 0, which the frame loop below writes to;
    // the audio stream then has to get index 1.
    ASSERT_EQ(addVideo(writer.get(), c.videoSubtype, 160, 120, 500'000), S_OK);
    uint32_t audio = 0;
    ASSERT_EQ(writer->addStream(audioType(c.audioSubtype, c.outputRate, c.outputChannels, c.outputBytesPerSecond).Get(),
                                &audio),
              S_OK);
    EXPECT_EQ(audio, 1u);
    // The output type was given with addStream; this is the type of the samples the test will
    // write, and it must be accepted before writing begins.
    ASSERT_EQ(writer->setInputType(audio, audioType(Format::Pcm, c.inputRate, c.inputChannels).Get(), nullptr),
              S_OK);
    ASSERT_EQ(writer->beginWriting(), S_OK);

    // 2 s of audio whose click sits 1.0 s into the data, in samples of 0.1 s, beside 2 s of video.
    const auto pcm = pcmWithClick(c.inputRate, c.inputChannels, 2.0, 1.0);
    // Bytes in a tenth of a second: 4800 * 2 * 2 = 19,200 for 48000 Hz stereo, and 4410 * 1 * 2 =
    // 8,820 for 44100 Hz mono. Twenty such parts use up the 2 s exactly.
    const size_t chunk = static_cast<size_t>(c.inputRate / 10) * c.inputChannels * 2;
    for (int k = 0; k < 20; ++k) {
        // Seconds become 100 ns units. With a start of -0.45 s the first stamp is -4,500,000, and
        // the fifth part, from -500,000 to 500,000, lies across zero, so a part has to be cut
        // inside and not just kept or dropped whole.
        const int64_t time = static_cast<int64_t>(c.startSecond * 1e7) + k * 1'000'000LL;
        std::vector<uint8_t> part(pcm.begin() + k * chunk, pcm.begin() + (k + 1) * chunk);
        ASSERT_EQ(writer->writeSample(audio, frameSample(part, time, 1'000'000).Get()), S_OK) << "audio " << k;
        // Three frames at 30 a second fill the same 0.1 s as one audio part, so both streams
        // advance together and 60 frames are written in all.
        for (int f = 0; f < 3; ++f) {
            const int frame = k * 3 + f;
            auto picture = bottomUp(patternPicture(160, 120, frame), 160, 120);
            ASSERT_EQ(writer->writeSample(0, frameSample(picture, frame * 333'333LL, 333'333).Get()), S_OK);
        }
    }
    ASSERT_EQ(writer->finalize(), S_OK);

    auto stream = probeStream(path, "a:0");
    EXPECT_EQ(stream["codec_name"], c.codecName);
    EXPECT_EQ(stream["sample_rate"], std::to_string(c.outputRate));
    EXPECT_EQ(stream["channels"], std::to_string(c.outputChannels));
    // Audio that starts late or before zero must not move the video.
    EXPECT_NEAR(std::stod(probeStream(path, "v:0")["start_time"]), 0.0, 1e-6) << "video starts at 0";
    auto samples = decodeAudio(path, 48000);
    // More than one second must be left for the click search to mean anything; the case that is
    // cut at zero should still hold about 1.55 s.
    ASSERT_GT(samples.size(), 48000u);
    const double click = loudestSample(samples) / 48000.0;
    // Within one encoder frame of where the time stamps put it.
    const double frame = c.audioSubtype == Format::WmAudioV8 ? 2048.0 / 44100.0 : 1024.0 / 48000.0;
    // The click is 1.0 s into the data, so it is expected at 1.3 s for a start of 0.3 s and at
    // 0.55 s for a start of -0.45 s. The tolerance is about 21 ms for a frame of 1024 samples and
    // 46 ms for one of 2048.
    EXPECT_NEAR(click, c.startSecond + 1.0, frame);
}

// Beside the plain cases, the rows cover a change of rate and channels (44100 Hz mono to 48000 Hz
// stereo), a late start, a start before zero, and PCM that stays PCM.
INSTANTIATE_TEST_SUITE_P(
    Types, SinkWriterAudio,
    ::testing::Values(
        AudioCase{"AacStereo", Format::H264, "mp4", Format::None, Format::Aac, 48000, 2, 16000, 48000, 2, 0.0,
                  "aac"},
        AudioCase{"AacFromMono44k", Format::H264, "mp4", Format::None, Format::Aac, 48000, 2, 16000, 44100, 1,
                  0.0, "aac"},
        AudioCase{"AacStartingLate", Format::H264, "mov", Format::None, Format::Aac, 48000, 2, 16000, 48000,
                  2, 0.3, "aac"},
        AudioCase{"AacInMatroska", Format::H264, "mkv", Format::None, Format::Aac, 48000, 2, 16000, 48000, 2,
                  0.0, "aac"},
        AudioCase{"AacCutBeforeZero", Format::H264, "mp4", Format::None, Format::Aac, 48000, 2, 16000, 48000,
                  2, -0.45, "aac"},
        AudioCase{"WindowsMediaAudio8", Format::Wmv1, "wmv", Format::Asf,
                  Format::WmAudioV8, 44100, 2, 6003, 48000, 2, 0.0, "wmav2"},
        AudioCase{"PcmInAvi", Format::Nv12, "avi", Format::Avi, Format::Pcm, 48000, 1,
                  96000, 48000, 1, 0.0, "pcm_s16le"}),
    [](const auto &info) { return std::string(info.param.name); });

// The two audio samples carry their clicks at different places, 0.1 s and 0.6 s, so the click
// found in the file tells which of them was kept.
TEST(SinkWriterAudioTimes, ASampleAtTheEarliestTimeIsDroppedAndTheNextSetsTheTimeLine)
{
    MediaPlatform platform;
    TempDir dir;
    const std::string path = dir.file("earliest.avi");
    const Format avi = Format::Avi;
    HRESULT status = S_OK;
    auto writer = makeWriter(path, &avi, nullptr, &status);
    ASSERT_EQ(status, S_OK);
    ASSERT_EQ(addVideo(writer.get(), Format::Nv12, 160, 120, 0), S_OK);
    uint32_t audio = 0;
    ASSERT_EQ(writer->addStream(audioType(Format::Pcm, 48000, 1).Get(), &audio), S_OK);
    ASSERT_EQ(writer->setInputType(audio, audioType(Format::Pcm, 48000, 1).Get(), nullptr), S_OK);
    ASSERT_EQ(writer->beginWriting(), S_OK);
    // The time a reader gives for a stamp it could not convert; it is far before 0.
    EXPECT_EQ(writer->writeSample(audio, frameSample(pcmWithClick(48000, 1, 0.5, 0.1), INT64_MIN, 5'000'000).Get()),
              S_OK);
    // Stamped 0 and 1 s long. If the dropped sample still counted for the time line, this one
    // would not land at the start.
    EXPECT_EQ(writer->writeSample(audio, frameSample(pcmWithClick(48000, 1, 1.0, 0.6), 0, 10'000'000).Get()), S_OK);
    // One blank picture of 160 * 120 * 4 bytes, so that the video stream is not empty.
    EXPECT_EQ(writer->writeSample(0, frameSample(std::vector<uint8_t>(160 * 120 * 4), 0, 333'333).Get()), S_OK);
    ASSERT_EQ(writer->finalize(), S_OK);
    auto samples = decodeAudio(path, 48000);
    // Keeping both samples would give at least 1.5 s.
    EXPECT_NEAR(samples.size() / 48000.0, 1.0, 0.03) << "only the second sample is kept";
    EXPECT_NEAR(loudestSample(samples) / 48000.0, 0.6, 0.001);
}

// Input that is already compressed is copied and not encoded again, so its type has to agree with
// the output type. The refusals come first and the matching type last, which also shows that a
// refused type leaves the stream open to another try.
TEST(SinkWriterAudioTypes, RefusesCompressedInputThatDiffersFromTheOutput)
{
    MediaPlatform platform;
    TempDir dir;
    HRESULT status = S_OK;
    auto writer = makeWriter(dir.file("out.mp4"), nullptr, nullptr, &status);
    ASSERT_EQ(status, S_OK);
    uint32_t audio = 0;
    ASSERT_EQ(writer->addStream(audioType(Format::Aac, 48000, 2, 16000).Get(), &audio), S_OK);
    EXPECT_EQ(writer->setInputType(audio, audioType(Format::Aac, 44100, 2, 16000).Get(), nullptr),
              MF_E_INVALIDMEDIATYPE)
        << "copying cannot change the rate";
    // The rate and channels match here; the codec alone is different.
    EXPECT_EQ(writer->setInputType(audio, audioType(Format::WmAudioV8, 48000, 2).Get(), nullptr),
              MF_E_INVALIDMEDIATYPE);
    EXPECT_EQ(writer->setInputType(audio, audioType(Format::Pcm, 48000, 0).Get(), nullptr),
              MF_E_INVALIDMEDIATYPE)
        << "PCM without channels";
    EXPECT_EQ(writer->setInputType(audio, audioType(Format::Aac, 48000, 2, 16000).Get(), nullptr), S_OK);
}

}  // namespace
}  // namespace orvalis::test
