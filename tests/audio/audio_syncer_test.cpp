/*
 * Runs the exported audio sync calls from registration to result on real media files: zrvAudioSync
 * takes the paths, processAudios reads and compares the tracks, and getAudioShiftAt gives each
 * file's shift in seconds. The calls share one global syncer, so their order matters and every
 * test has to end with that syncer deleted. Measured shifts are checked against those
 * expectedShift works out from the clips. Other cases cover files that cannot be used, reading
 * limits, the fallback to native rates when resampling is refused, and the syncer's lifetime.
 */
#include "OrvalisEngine.h"
#include "audio/audio_syncer.h"
#include "audio/audio_track_reader.h"

#include "media_files.h"
#include "sync_media.h"
#include "video/media/audio_reader.h"
#include "video/media/startup.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace orvalis {
namespace {

using test::SyncClip;
using test::syncMedia;

// getAudioShiftAt has to give every file's true offset within a millisecond.
constexpr double kTolerance = 0.001;

class AudioSyncExports : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_EQ(media::startMediaPlatform(), 0);
        syncMedia();
    }
    void TearDown() override
    {
        // A second registration is ignored while a syncer exists, so one left behind would make
        // the next test measure this test's files.
        deleteSyncer();
        // Reset here and not at the end of a test, so that a failed ASSERT cannot leave resampling
        // refused for later tests.
        media::testing::setAudioResamplingRefused(false);
    }

    // Registers the files; the wide copies live only for the call, as the syncer keeps its own.
    static void registerFiles(const std::vector<std::string> &files)
    {
        std::vector<std::u16string> wide;
        for (const std::string &file : files)
            wide.push_back(test::widePath(file));
        // The pointers are taken only once wide is complete. Growing the vector moves its strings,
        // and a short string keeps its characters inside the object, so an earlier pointer could
        // dangle.
        std::vector<const char16_t *> pointers;
        for (const std::u16string &path : wide)
            pointers.push_back(path.c_str());
        zrvAudioSync(pointers.data(), static_cast<uint32_t>(pointers.size()));
    }

    static std::vector<std::string> pathsOf(const std::vector<SyncClip> &clips)
    {
        std::vector<std::string> paths;
        for (const SyncClip &clip : clips)
            paths.push_back(clip.path);
        return paths;
    }

    // Returns the code of processAudios and leaves what it wrote to stderr in printed, replacing
    // the text of the run before.
    static int32_t processQuietly(float seconds)
    {
        ::testing::internal::CaptureStderr();
        int32_t code = processAudios(seconds);
        std::fflush(stdout);
        printed = ::testing::internal::GetCapturedStderr();
        return code;
    }

    // Clip i is looked up at index firstIndex + i, for lists with other files in front. The
    // expected shifts depend on the whole of clips, so pass just the files that can be compared
    // with each other.
    static void expectShifts(const std::vector<SyncClip> &clips, size_t firstIndex = 0)
    {
        for (size_t i = 0; i < clips.size(); ++i)
            EXPECT_NEAR(getAudioShiftAt(static_cast<int32_t>(firstIndex + i)), test::expectedShift(clips, clips[i]),
                        kTolerance)
                << clips[i].path;
    }

    static std::string printed;
};

std::string AudioSyncExports::printed;

TEST_F(AudioSyncExports, FindsEveryCamerasOffset)
{
    const std::vector<SyncClip> &rig = syncMedia().rig;
    registerFiles(pathsOf(rig));
    EXPECT_EQ(processQuietly(30.0f), 0);
    expectShifts(rig);
    EXPECT_EQ(printed, "");
}

TEST_F(AudioSyncExports, FilesWithoutAudioComeOutSilent)
{
    const std::vector<SyncClip> &rig = syncMedia().rig;
    // The unusable files stand between good ones, at 1 and 3, so a result stored by order of
    // success instead of by file index would show up in the checks below.
    registerFiles({rig[0].path, syncMedia().videoOnly, rig[1].path, syncMedia().missing, rig[2].path});
    // One skipped file is enough for -1, yet the shifts of the others are still measured and can
    // be read.
    EXPECT_EQ(processQuietly(30.0f), -1);
    const std::vector<SyncClip> sounding = {rig[0], rig[1], rig[2]};
    EXPECT_NEAR(getAudioShiftAt(0), test::expectedShift(sounding, rig[0]), kTolerance);
    EXPECT_EQ(getAudioShiftAt(1), 0.0f);
    EXPECT_NEAR(getAudioShiftAt(2), test::expectedShift(sounding, rig[1]), kTolerance);
    EXPECT_EQ(getAudioShiftAt(3), 0.0f);
    EXPECT_NEAR(getAudioShiftAt(4), test::expectedShift(sounding, rig[2]), kTolerance);
    // rfind with position 0 only tests the start of the text. The file without audio comes before
    // the missing one, so this also shows that it printed nothing.
    EXPECT_EQ(printed.rfind("Error opening input file: " + syncMedia().missing + " ", 0), 0u) << printed;
    // Skipping a file does not give up resampling for the others.
    ASSERT_NE(currentSyncer, nullptr);
    EXPECT_EQ(currentSyncer->resampleEnabled, 1u);
}

TEST_F(AudioSyncExports, NothingReadWithoutATimeLimit)
{
    registerFiles(pathsOf(syncMedia().rig));
    // Both limits go through the same syncer, so a run that read nothing can be followed by
    // another.
    for (float seconds : {0.0f, -2.0f}) {
        EXPECT_EQ(processQuietly(seconds), -1) << seconds;
        for (int32_t i = 0; i < 4; ++i)
            EXPECT_EQ(getAudioShiftAt(i), 0.0f) << seconds;
    }
}

TEST_F(AudioSyncExports, LimitShorterThanTheFilesStillFindsTheOffsets)
{
    // 1.5 s of reading leaves a one-second window, whose lag range (0.5 s) still holds every offset.
    const std::vector<SyncClip> &rig = syncMedia().rig;
    registerFiles(pathsOf(rig));
    EXPECT_EQ(processQuietly(1.5f), 0);
    expectShifts(rig);
}

TEST_F(AudioSyncExports, ShortestFileSetsTheWindow)
{
    // The 1.6 s file makes a one-second window; its offset against the others is still found.
    const std::vector<SyncClip> clips = {syncMedia().rig[0], syncMedia().shortClip, syncMedia().rig[3]};
    // The expected shifts are relative to these three clips alone, not to the full rig.
    registerFiles(pathsOf(clips));
    EXPECT_EQ(processQuietly(30.0f), 0);
    expectShifts(clips);
}

TEST_F(AudioSyncExports, RefusedResamplingFallsBackToNativeRates)
{
    media::testing::setAudioResamplingRefused(true);
    const std::vector<SyncClip> &rig = syncMedia().rig44100;
    registerFiles(pathsOf(rig));
    EXPECT_EQ(processQuietly(30.0f), 0);
    ASSERT_NE(currentSyncer, nullptr);
    EXPECT_EQ(currentSyncer->resampleEnabled, 0u);
    // The tracks were compared at 44.1 kHz, so the shifts below also check that samples are turned
    // into seconds at the native rate and not at 8000.
    EXPECT_EQ(currentSyncer->nativeRate, 44100u);
    expectShifts(rig);

    // The fallback holds for later runs of the same syncer, with or without a resampler.
    media::testing::setAudioResamplingRefused(false);
    EXPECT_EQ(processQuietly(30.0f), 0);
    EXPECT_EQ(currentSyncer->resampleEnabled, 0u);
    expectShifts(rig);
}

TEST_F(AudioSyncExports, FallbackRestartsFromTheFirstFile)
{
    // The 8 kHz mono file needs no resampler and is read; the next one fails and the run starts over
    // at native rates. The 8 kHz track then cannot be compared with the 44.1 kHz ones.
    media::testing::setAudioResamplingRefused(true);
    const std::vector<SyncClip> &rig = syncMedia().rig44100;
    std::vector<std::string> files = {syncMedia().narrowband.path};
    for (const std::string &path : pathsOf(rig))
        files.push_back(path);
    registerFiles(files);
    // The narrowband file cannot be compared, which gives -1 and a shift of zero at index 0; the
    // rig's files follow from index 1.
    EXPECT_EQ(processQuietly(30.0f), -1);
    ASSERT_NE(currentSyncer, nullptr);
    EXPECT_EQ(currentSyncer->resampleEnabled, 0u);
    EXPECT_EQ(getAudioShiftAt(0), 0.0f);
    expectShifts(rig, 1);
}

TEST_F(AudioSyncExports, SetUpFailureAfterTheFallbackSkipsTheFile)
{
    // Precondition: the reader does not deliver 24 channels natively.
    {
        std::u16string path = test::widePath(syncMedia().manyChannels);
        char16_t *paths[] = {path.data()};
        // The closing 0 turns resampling off, so the probe reads as the syncer does after its
        // fallback. The paths are only pointed to, so path and paths must outlive it.
        AudioSyncer probe{paths, nullptr, 1, 0, 0, 8000, 1, 0};
        AudioTrack track;
        if (readAudioFile(probe, 0, 1.0f, track) != FileOutcome::SetUpFailed)
            GTEST_SKIP() << "the reader converts 24 channels natively";
    }
    media::testing::setAudioResamplingRefused(true);
    const std::vector<SyncClip> &rig = syncMedia().rig44100;
    // The first file already triggers the fallback, so the file with many channels fails when no
    // further fallback is left. It must then be skipped without losing the files around it.
    registerFiles({rig[0].path, syncMedia().manyChannels, rig[1].path});
    EXPECT_EQ(processQuietly(30.0f), -1);
    EXPECT_NEAR(getAudioShiftAt(0), test::expectedShift({rig[0], rig[1]}, rig[0]), kTolerance);
    EXPECT_EQ(getAudioShiftAt(1), 0.0f);
    EXPECT_NEAR(getAudioShiftAt(2), test::expectedShift({rig[0], rig[1]}, rig[1]), kTolerance);
}

TEST_F(AudioSyncExports, NoFiles)
{
    zrvAudioSync(nullptr, 0);
    ASSERT_NE(currentSyncer, nullptr);
    // A syncer without files gives the same 103 as no syncer at all, so the code alone does not
    // tell the two apart.
    EXPECT_EQ(processAudios(30.0f), 103);
    EXPECT_NE(currentSyncer->fileShifts, nullptr);
    EXPECT_EQ(getAudioShiftAt(0), 0.0f);
}

TEST_F(AudioSyncExports, NoSyncer)
{
    EXPECT_EQ(processAudios(30.0f), 103);
    EXPECT_EQ(getAudioShiftAt(0), 0.0f);
    // The first call already finds nothing to delete, and the second shows that repeating it does
    // no harm.
    deleteSyncer();
    deleteSyncer();
    EXPECT_EQ(currentSyncer, nullptr);
    EXPECT_EQ(syncPaths, nullptr);
    EXPECT_EQ(syncPathCount, 0u);
}

TEST_F(AudioSyncExports, ShiftsAreZeroOutsideAMeasuredList)
{
    const std::vector<SyncClip> &rig = syncMedia().rig;
    registerFiles(pathsOf(rig));
    EXPECT_EQ(getAudioShiftAt(0), 0.0f);  // before the first run
    ASSERT_EQ(processQuietly(30.0f), 0);
    EXPECT_EQ(getAudioShiftAt(-1), 0.0f);
    // The rig has four files, so 4 is the first index past the end.
    EXPECT_EQ(getAudioShiftAt(4), 0.0f);
}

TEST_F(AudioSyncExports, SecondRegistrationIsIgnored)
{
    const std::vector<SyncClip> &rig = syncMedia().rig;
    registerFiles(pathsOf(rig));
    ASSERT_EQ(processQuietly(30.0f), 0);
    // The old shifts can only survive if the syncer itself does, so its address is compared as
    // well as its count, which stays 4 instead of becoming 1.
    AudioSyncer *first = currentSyncer;
    registerFiles({syncMedia().missing});
    EXPECT_EQ(currentSyncer, first);
    EXPECT_EQ(currentSyncer->fileCount, 4u);
    expectShifts(rig);
}

TEST_F(AudioSyncExports, DeleteThenRegisterGivesAFreshSyncer)
{
    // The first syncer is driven into the fallback so that its cleared resampleEnabled would be
    // noticed if it carried over to the next one.
    media::testing::setAudioResamplingRefused(true);
    registerFiles(pathsOf(syncMedia().rig44100));
    ASSERT_EQ(processQuietly(30.0f), 0);
    ASSERT_EQ(currentSyncer->resampleEnabled, 0u);
    deleteSyncer();
    media::testing::setAudioResamplingRefused(false);

    const std::vector<SyncClip> &rig = syncMedia().rig;
    registerFiles(pathsOf(rig));
    ASSERT_NE(currentSyncer, nullptr);
    EXPECT_EQ(currentSyncer->resampleEnabled, 1u);
    // No shift array exists until the first run.
    EXPECT_EQ(currentSyncer->fileShifts, nullptr);
    EXPECT_EQ(syncPathCount, 4u);
    // registerFiles has already freed its wide strings, so this reads the syncer's own copy of the
    // path.
    EXPECT_EQ(std::u16string(syncPaths[2]), test::widePath(rig[2].path));
    EXPECT_EQ(processQuietly(30.0f), 0);
    expectShifts(rig);
}

}  // namespace
}  // namespace orvalis
