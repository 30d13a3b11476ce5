#pragma once
// What the command learns about a video on its own (libavformat) before handing it to the
// engine, so that a file that cannot be opened is reported by its path and FFmpeg's reason.

#include <string>

namespace orvalis::app {

struct MediaInfo {
    bool opened = false;
    std::string error;     // why not, when !opened
    bool hasVideo = false;
    bool hasAudio = false;
    int width = 0, height = 0;
    double duration = 0;   // seconds, 0 when unknown
    double videoDuration = 0;  // of the video track alone, seconds; else the file's; 0 when unknown
    double frameRate = 0;  // frames per second, 0 when unknown
    bool variableRate = false;  // frames of unequal durations (phones)
    bool still = false;         // a picture (PNG, JPEG, cover art), not footage
    int videoTracks = 0;        // video streams in the file (cover pictures left out)
    int rotation = 0;           // clockwise degrees the display matrix turns frames: 0, 90, 180, 270
    std::string videoCodec, audioCodec;
};

// Of the file's video track `track` (0 = the first); hasVideo is false when it has no such track.
MediaInfo probeMedia(const std::string &path, int track = 0);

// Opens path and throws CommandError "PATH: cannot open video: WHY" unless it has that video track.
MediaInfo requireVideo(const std::string &path, int track = 0);

}  // namespace orvalis::app
