/*
 * Writes one noisy sound to a WAV file and cuts the clips' audio out of it, each from its own
 * start, so the true offset between two clips is the difference of their starts. syncMedia() runs
 * build() on its first call, and build() has to write the sound before the clips that read it.
 * expectedShift() works on the recorded starts alone and never looks at the files.
 */
#include "sync_media.h"

#include "media_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>

namespace orvalis::test {
namespace {

// Has to reach past the latest start plus the clip length, 0.4 + 2.6 = 3.0 s, or a clip would run
// out of sound before its picture ends.
constexpr double kSoundLength = 4.0;
constexpr double kClipLength = 2.6;

std::string videoInput(double length)
{
    std::ostringstream input;
    input << "-f lavfi -i \"testsrc=s=64x48:r=10:d=" << length << "\"";
    return input.str();
}

// Background noise with loud clicks at irregular intervals, mono 48 kHz: its correlation has one
// clear peak, at the true offset. random(0) and random(1) are two independent generators; the click
// condition has a rising frequency, so no two clicks are the same distance apart.
bool makeSharedSound(const std::string &path)
{
    std::ostringstream args;
    // Peaks stay within 0.1 + 0.8 = 0.9, so nothing clips. The click phase grows by (2.6t + 1) /
    // 0.23 periods a second: about 4 clicks a second at the start, almost 50 at 4 s.
    args << "-f lavfi -i \"aevalsrc=exprs='0.1*(2*random(0)-1)+0.8*(2*random(1)-1)*lt(mod(t*t*1.3+t\\,0.23)\\,0.006)'"
         << ":s=48000:d=" << kSoundLength << "\" -c:a pcm_s16le";
    return makeVideo(path, args.str());
}

bool makeClip(const std::string &path, const std::string &sound, double start, double length,
              const std::string &audioArgs)
{
    std::ostringstream args;
    // asetpts moves the trimmed audio back to time zero; without it the sound would keep its old
    // times and the clips would not be shifted against each other.
    args << videoInput(length) << " -i '" << sound << "' -filter:a \"atrim=start=" << start
         << ",asetpts=PTS-STARTPTS\" -map 0:v -map 1:a -t " << length << " -c:v mpeg4 -q:v 10 " << audioArgs;
    return makeVideo(path, args.str());
}

bool makeManyChannels(const std::string &path)
{
    std::ostringstream exprs;
    for (int channel = 0; channel < 24; ++channel)
        exprs << (channel ? "|" : "") << "0.2*(2*random(" << channel << ")-1)";
    return makeVideo(path, videoInput(kClipLength) + " -f lavfi -i \"aevalsrc=exprs='" + exprs.str() +
                               "':s=44100:d=2\" -c:v mpeg4 -c:a pcm_s16le");
}

struct MediaHolder {
    TempDir dir;
    SyncMedia media;
};

// EXPECT rather than ASSERT, which needs a function returning void: after a failure the remaining
// files are still tried and the holder is returned.
std::unique_ptr<MediaHolder> build()
{
    auto holder = std::make_unique<MediaHolder>();
    const TempDir &dir = holder->dir;
    SyncMedia &media = holder->media;
    const std::string sound = dir.file("sound.wav");
    EXPECT_TRUE(makeSharedSound(sound));
    auto clip = [&](const std::string &name, double start, const std::string &audioArgs, double length = kClipLength) {
        SyncClip made{dir.file(name), start};
        EXPECT_TRUE(makeClip(made.path, sound, start, length, audioArgs)) << name;
        return made;
    };
    media.clipLength = kClipLength;
    media.rig = {clip("aac48k_stereo.mp4", 0.375, "-c:a aac -ar 48000 -ac 2"),
                 clip("flac44k.mkv", 0.0, "-c:a flac -ar 44100"),
                 clip("pcm22k_stereo.avi", 0.25, "-c:a pcm_s16le -ar 22050 -ac 2"),
                 clip("opus48k.mkv", 0.125, "-c:a libopus -ar 48000")};
    media.rig44100 = {clip("aac44k_stereo.mp4", 0.1, "-c:a aac -ar 44100 -ac 2"),
                      clip("flac44k_mono.mkv", 0.4, "-c:a flac -ar 44100"),
                      clip("pcm44k.mov", 0.0, "-c:a pcm_s16le -ar 44100")};
    media.narrowband = clip("pcm8k.mkv", 0.2, "-c:a pcm_s16le -ar 8000");
    media.shortClip = clip("short.mp4", 0.3, "-c:a aac -ar 48000", 1.6);
    media.manyChannels = dir.file("24channels.mkv");
    EXPECT_TRUE(makeManyChannels(media.manyChannels));
    media.videoOnly = dir.file("video_only.mp4");
    EXPECT_TRUE(makeVideo(media.videoOnly, videoInput(kClipLength) + " -c:v mpeg4"));
    media.missing = dir.file("no_such_file.mp4");
    return holder;
}

}  // namespace

// In the rig the latest start is 0.375, so the clip starting at 0.25 gets 0.125 and the one
// starting at 0.375 gets 0.
double expectedShift(const std::vector<SyncClip> &clips, const SyncClip &clip)
{
    double latestStart = 0.0;
    for (const SyncClip &other : clips)
        latestStart = std::max(latestStart, other.start);
    return latestStart - clip.start;
}

const SyncMedia &syncMedia()
{
    // Built once, so a file that cannot be made is reported in the first calling test only.
    static std::unique_ptr<MediaHolder> holder = build();
    return holder->media;
}

}  // namespace orvalis::test
