#pragma once
// Checks both project readers make between their counting pass and reading the images: the
// file's own faults, the image count, the size of rig the engine takes; and, while reading, that
// no image is described twice.

#include "geometry/line_reader.h"

#include <cstdint>
#include <string>
#include <unordered_set>

namespace orvalis {

// Each camera costs a 16 MiB remap table and its coverage search at load: a rig beyond this
// is refused as one whose memory cannot be obtained.
constexpr int32_t kMaxRigCameras = 256;

// After the counting pass: kReadOk to go on, else the reader's result (the reason kept for
// eng_loadErrorText).
int32_t checkCountedProject(const ProjectFile &file, int64_t imageLines, int32_t expectedCount);

// Sets the reason for a reader's result on the line in hand (malformed, bad pitch, bad lens),
// and returns result.
int32_t lineResult(const ProjectFile &file, int32_t result);

// The images read so far, by the text that describes each. Two images of one description are
// the same image twice (a line pasted twice): stitched, each would add its full weight where
// one belongs, a picture twice as bright.
class ImageDescriptions {
public:
    // False (and the reason kept) when description was given by an earlier image.
    bool add(const ProjectFile &file, std::string description);

private:
    std::unordered_set<std::string> seen_;
};

}  // namespace orvalis
