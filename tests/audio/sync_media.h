#pragma once
// Test media for the audio synchroniser, made once per test binary with the ffmpeg program: one
// shared sound, and small video files whose audio is that sound from a known moment on.

#include <string>
#include <vector>

namespace orvalis::test {

struct SyncClip {
    std::string path;
    double start;  // seconds into the shared sound at which the file's audio begins
};

// How many seconds later the shared sound occurs in clip than in the earliest of clips: the clip
// that starts latest into the sound hears every part of it first.
double expectedShift(const std::vector<SyncClip> &clips, const SyncClip &clip);

struct SyncMedia {
    std::vector<SyncClip> rig;          // AAC 48 kHz stereo MP4, FLAC 44.1 kHz MKV, PCM 22.05 kHz stereo AVI, Opus MKV
    std::vector<SyncClip> rig44100;     // all at 44.1 kHz natively: AAC stereo MP4, FLAC mono MKV, PCM MOV
    SyncClip narrowband;                // PCM 8 kHz mono MKV: needs no resampling
    SyncClip shortClip;                 // like the rig, but 1.6 s long
    std::string manyChannels;           // 24 channels of noise at 44.1 kHz, more than the reader converts natively
    std::string videoOnly;              // no audio stream
    std::string missing;                // no file at all
    double clipLength;                  // seconds of every rig clip
};

// Made on first use and removed when the test binary exits. Fails the calling test when ffmpeg cannot
// make a file (the returned paths then name missing files).
const SyncMedia &syncMedia();

}  // namespace orvalis::test
