// The record walk keeps, per stream (STRM), the last scale seen: the format puts SCAL before the
// data it scales, one value for every component or one for all.

#include "motion/gpmf_payload.h"

#include <cmath>
#include <cstring>

namespace orvalis {
namespace {

constexpr int kMaxDepth = 8;

uint32_t fourcc(const char *k) { return static_cast<uint32_t>(k[0]) << 24 | k[1] << 16 | k[2] << 8 | k[3]; }

uint32_t be32(const uint8_t *p) { return static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }
uint16_t be16(const uint8_t *p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

// The numeric value of element i of a record of the given type; false for a type that holds no number.
bool numberAt(char type, const uint8_t *p, size_t i, double *value)
{
    switch (type) {
    case 'b': *value = static_cast<int8_t>(p[i]); return true;
    case 'B': *value = p[i]; return true;
    case 's': *value = static_cast<int16_t>(be16(p + 2 * i)); return true;
    case 'S': *value = be16(p + 2 * i); return true;
    case 'l': *value = static_cast<int32_t>(be32(p + 4 * i)); return true;
    case 'L': *value = be32(p + 4 * i); return true;
    case 'f': {
        const uint32_t bits = be32(p + 4 * i);
        float f;
        std::memcpy(&f, &bits, sizeof f);
        *value = f;
        return true;
    }
    default: return false;
    }
}

int elementBytes(char type)
{
    switch (type) {
    case 'b': case 'B': return 1;
    case 's': case 'S': return 2;
    case 'l': case 'L': case 'f': return 4;
    default: return 0;
    }
}

struct Walker {
    GpmfSamples *out;
    std::string *why;
    std::vector<double> scale;  // of the stream being read

    bool fail(const std::string &reason)
    {
        if (why)
            *why = reason;
        return false;
    }

    bool samples(const char *name, char type, size_t structSize, size_t repeat, const uint8_t *p, int components,
                 std::vector<double> &into)
    {
        const int bytes = elementBytes(type);
        if (bytes == 0 || structSize != static_cast<size_t>(bytes * components))
            return fail(std::string(name) + " holds " + std::to_string(structSize) + "-byte records of type '" +
                        std::string(1, type ? type : '0') + "', not " + std::to_string(components) + " numbers");
        for (size_t n = 0; n < repeat; ++n)
            for (int c = 0; c < components; ++c) {
                double v = 0;
                numberAt(type, p, n * components + c, &v);
                const double s = scale.empty() ? 1.0 : scale.size() == 1 ? scale[0]
                                                   : scale[static_cast<size_t>(c) % scale.size()];
                if (!(s != 0) || !std::isfinite(s))
                    return fail(std::string(name) + " has a scale of " + std::to_string(s));
                into.push_back(v / s);
            }
        return true;
    }

    bool walk(const uint8_t *data, size_t size, int depth)
    {
        if (depth > kMaxDepth)
            return fail("records nested deeper than " + std::to_string(kMaxDepth));
        size_t at = 0;
        while (at < size) {
            if (size - at < 8)
                return fail("a record header cut short at byte " + std::to_string(at));
            const uint8_t *h = data + at;
            const uint32_t key = be32(h);
            const char type = static_cast<char>(h[4]);
            const size_t structSize = h[5], repeat = be16(h + 6);
            const size_t length = structSize * repeat, padded = (length + 3) & ~static_cast<size_t>(3);
            if (padded > size - at - 8)
                return fail("a record of " + std::to_string(length) + " bytes where " +
                            std::to_string(size - at - 8) + " remain");
            const uint8_t *body = h + 8;
            if (key == 0 && type == 0 && length == 0) {
                at += 8;  // padding records
                continue;
            }
            if (type == 0) {
                if (key == fourcc("STRM"))
                    scale.clear();
                if (!walk(body, length, depth + 1))
                    return false;
            } else if (key == fourcc("SCAL")) {
                scale.clear();
                const int bytes = elementBytes(type);
                if (bytes == 0 || structSize % bytes)
                    return fail("SCAL of type '" + std::string(1, type) + "'");
                const size_t count = length / bytes;
                for (size_t i = 0; i < count; ++i) {
                    double v = 0;
                    numberAt(type, body, i, &v);
                    scale.push_back(v);
                }
            } else if (key == fourcc("CORI")) {
                if (!samples("CORI", type, structSize, repeat, body, 4, out->orientations))
                    return false;
            } else if (key == fourcc("GRAV")) {
                if (!samples("GRAV", type, structSize, repeat, body, 3, out->gravity))
                    return false;
            }
            at += 8 + padded;
        }
        return true;
    }
};

}  // namespace

bool parseGpmfPayload(const uint8_t *data, size_t size, GpmfSamples *out, std::string *why)
{
    if (!out || (!data && size > 0))
        return false;
    GpmfSamples added;
    Walker walker{&added, why, {}};
    if (!walker.walk(data, size, 0))
        return false;
    out->orientations.insert(out->orientations.end(), added.orientations.begin(), added.orientations.end());
    out->gravity.insert(out->gravity.end(), added.gravity.begin(), added.gravity.end());
    return true;
}

}  // namespace orvalis
