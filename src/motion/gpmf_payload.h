#pragma once
// GPMF, the camera's metadata format: nested key-length-value records, every header 8 bytes (a
// four-character key, a type character, the size of one structure, a big-endian count of them),
// the data padded to 4 bytes; type 0 holds further records. This reads the camera orientation
// (CORI, quaternions w, x, y, z) and gravity (GRAV, x, y, z) streams with their scale (SCAL).
// It is outside input: every length is checked against the bytes there are, nesting is bounded,
// and anything malformed is refused with the reason.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace orvalis {

struct GpmfSamples {
    std::vector<double> orientations;  // 4 per sample: w, x, y, z, scaled to units
    std::vector<double> gravity;       // 3 per sample, scaled to units
};

// Appends the CORI and GRAV samples of one payload (one sample of the metadata track) to out.
// False, with why, for a malformed payload; out keeps only what earlier payloads gave then.
bool parseGpmfPayload(const uint8_t *data, size_t size, GpmfSamples *out, std::string *why);

}  // namespace orvalis
