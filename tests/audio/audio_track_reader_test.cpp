/*
 * Checks how readAudioFile turns one media file into a track of mono samples. Each test wraps a
 * path in a syncer of one file, reads it under a time limit, and looks at three things: the
 * outcome, the samples with their rate, and the native type that the call writes back into the
 * syncer. The cases cover resampling to 8000 Hz, reading at the native rate, the time limit, a
 * refused resampler, and files that are skipped with or without a message.
 */
#include "audio/audio_track_reader.h"

#include "media_files.h"
#include "sync_media.h"
#include "video/media/audio_reader.h"
#include "video/result_codes.h"
#include "video/media/startup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <string>

namespace orvalis {
namespace {

using test::syncMedia;

// A syncer of one file, as zrvAudioSync makes it.
class OneFileSyncer {
public:
    // The syncer points into path_ and paths_ of this same object, so an instance must not be
    // copied or moved: the copy's syncer would still point at the old one.
    explicit OneFileSyncer(const std::string &path) : path_(test::widePath(path))
    {
        paths_[0] = path_.data();
        // Filled in the body because syncer is declared before path_, whose characters do not
        // exist yet when syncer is initialised.
        syncer = AudioSyncer{paths_, nullptr, 1, 0, 0, 8000, 1, 1};
    }
    AudioSyncer syncer;

private:
    std::u16string path_;
    char16_t *paths_[1];
};

class AudioTrackReader : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_EQ(media::startMediaPlatform(), 0);
        syncMedia();
    }
    void TearDown() override { media::testing::setAudioResamplingRefused(false); }

    // Reads the file and returns what it printed.
    static std::string read(OneFileSyncer &file, float limit, AudioTrack &track, FileOutcome expected)
    {
        ::testing::internal::CaptureStderr();
        FileOutcome outcome = readAudioFile(file.syncer, 0, limit, track);
        std::fflush(stdout);
        std::string printed = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(outcome, expected);
        return printed;
    }
};

// Guards against a track that has the right length but holds only silence.
bool hasSignal(const AudioTrack &track)
{
    return std::any_of(track.samples.begin(), track.samples.end(), [](int16_t s) { return s != 0; });
}

TEST_F(AudioTrackReader, ResamplesTheFirstAudioStreamToMono8000)
{
    OneFileSyncer file(syncMedia().rig[0].path);  // AAC, 48 kHz stereo
    AudioTrack track;
    EXPECT_EQ(read(file, 30.0f, track, FileOutcome::Read), "");
    EXPECT_EQ(track.rate, 8000u);
    // The native values describe the file itself, so they stay at 48000 and 2 although the track
    // comes out as 8000 Hz mono.
    EXPECT_EQ(file.syncer.nativeRate, 48000u);
    EXPECT_EQ(file.syncer.nativeChannels, 2u);
    const double length = syncMedia().clipLength;
    // The tolerance of 0.03 s is 240 samples at 8000 Hz.
    EXPECT_NEAR(track.samples.size() / 8000.0, length, 0.03);
    EXPECT_TRUE(hasSignal(track));
}

// Each pair of bounds is a half-open range: the lower one is allowed, the upper one is not.
struct LimitCase {
    const char *name;
    float limit;
    float lastAtLeast, lastBelow;        // seconds
    double lengthAtLeast, lengthBelow;   // seconds of samples kept
};

void PrintTo(const LimitCase &c, std::ostream *out) { *out << c.name; }

class TimeLimit : public AudioTrackReader, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(TimeLimit, StopsAfterTheFirstSampleThatReachesIt)
{
    const LimitCase &c = GetParam();
    OneFileSyncer file(syncMedia().rig[1].path);  // FLAC, 44.1 kHz, 2.6 s
    AudioTrack track;
    read(file, c.limit, track, FileOutcome::Read);
    // For a limit of 1.5 s the last sample may start as late as 1.5 + 0.104 = 1.604 s, under the
    // bound of 1.61, and end at 1.708 s, under the 1.72 allowed for the length.
    EXPECT_GE(track.lastSampleTime, c.lastAtLeast);
    EXPECT_LT(track.lastSampleTime, c.lastBelow);
    // A single sample would already be 0.000125 s, so the upper bound of 1e-9 in the zero and
    // negative cases means that no sample at all was kept.
    const double kept = track.samples.size() / 8000.0;
    EXPECT_GE(kept, c.lengthAtLeast);
    EXPECT_LT(kept, c.lengthBelow);
}

// A FLAC frame of 4608 samples at 44.1 kHz lasts 0.104 s, so the sample that crosses the limit may
// start up to that much after it and brings that much more.
INSTANTIATE_TEST_SUITE_P(Cases, TimeLimit,
                         ::testing::Values(LimitCase{"ShorterThanTheFile", 1.5f, 1.5f, 1.61f, 1.5, 1.72},
                                           LimitCase{"LongerThanTheFile", 30.0f, 2.45f, 2.6f, 2.55, 2.65},
                                           LimitCase{"Zero", 0.0f, 0.0f, 1e-9f, 0.0, 1e-9},
                                           LimitCase{"Negative", -1.0f, 0.0f, 1e-9f, 0.0, 1e-9}),
                         [](const ::testing::TestParamInfo<LimitCase> &info) { return info.param.name; });

TEST_F(AudioTrackReader, NativeReadingMixesChannelsDown)
{
    OneFileSyncer file(syncMedia().rig[0].path);  // AAC, 48 kHz stereo
    // This is the state the syncer is in after its fallback; the file is then read at its own
    // rate.
    file.syncer.resampleEnabled = 0;
    AudioTrack track;
    read(file, 30.0f, track, FileOutcome::Read);
    EXPECT_EQ(track.rate, 48000u);
    // One sample per frame, not one per channel.
    EXPECT_NEAR(track.samples.size() / 48000.0, syncMedia().clipLength, 0.03);
    EXPECT_TRUE(hasSignal(track));
}

TEST_F(AudioTrackReader, RefusedResamplingIsASetUpFailure)
{
    media::testing::setAudioResamplingRefused(true);
    OneFileSyncer file(syncMedia().rig[0].path);
    AudioTrack track;
    // The outcome differs from Skipped: the syncer answers SetUpFailed by starting over at native
    // rates, while a skipped file leaves resampling on.
    read(file, 30.0f, track, FileOutcome::SetUpFailed);
    // The native type was read before the request was refused.
    EXPECT_EQ(file.syncer.nativeRate, 48000u);
    EXPECT_EQ(file.syncer.nativeChannels, 2u);

    // A file already at 8000 Hz mono needs no resampler.
    OneFileSyncer narrowband(syncMedia().narrowband.path);
    read(narrowband, 30.0f, track, FileOutcome::Read);
    EXPECT_EQ(track.rate, 8000u);
    EXPECT_TRUE(hasSignal(track));
}

TEST_F(AudioTrackReader, MissingFileIsSkippedWithItsStatus)
{
    OneFileSyncer file(syncMedia().missing);
    AudioTrack track;
    char expected[512];
    // %x prints the status in hex without a 0x in front and takes an unsigned value, hence the
    // cast. The whole output has to match, so any further message would fail the test.
    std::snprintf(expected, sizeof expected, "Error opening input file: %s %x\n", syncMedia().missing.c_str(),
                  static_cast<unsigned>(kResultNotFound));
    EXPECT_EQ(read(file, 30.0f, track, FileOutcome::Skipped), expected);
    EXPECT_TRUE(track.samples.empty());
}

TEST_F(AudioTrackReader, VideoWithoutAudioIsSkippedQuietly)
{
    OneFileSyncer file(syncMedia().videoOnly);
    AudioTrack track;
    EXPECT_EQ(read(file, 30.0f, track, FileOutcome::Skipped), "");
    EXPECT_TRUE(track.samples.empty());
    // Still the 0 set by the constructor: with no audio stream there is no native type to record,
    // unlike a refused resampler, where the type is already known.
    EXPECT_EQ(file.syncer.nativeRate, 0u);
}

}  // namespace
}  // namespace orvalis
