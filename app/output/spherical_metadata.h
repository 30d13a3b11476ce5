#pragma once
// 360 metadata for players and video sites: equirectangular projection, and the stereo
// arrangement for the stereo layouts. The engine's encoder does not write it, so it is added
// by a stream copy once the file is complete. MP4 and MOV carry it as the spherical-video
// boxes, which FFmpeg's muxer writes only at the "unofficial" strictness; Matroska as its
// projection element and stereo mode.

#include <string>

struct AVStream;

namespace orvalis::app {

enum class StereoArrangement { Mono, TopBottom, SideBySide };

// Whether the container of this extension can carry the metadata (".mp4", ".mov", ".mkv").
bool canCarrySphericalMetadata(const std::string &extension);
// Whether the file's first video stream already carries a spherical mapping.
bool hasSphericalMetadata(const std::string &path);
// Marks a stream of a muxer not yet started as equirectangular 360 ("" or what failed); the muxer
// must run at FF_COMPLIANCE_UNOFFICIAL for MP4/MOV to write it.
std::string attachSphericalSideData(AVStream *stream, StereoArrangement stereo);
// Copies every stream of source into destination (same container) and marks the video as
// equirectangular 360. Returns "" on success, else what failed.
std::string remuxWithSphericalMetadata(const std::string &source, const std::string &destination,
                                       StereoArrangement stereo);

}  // namespace orvalis::app
