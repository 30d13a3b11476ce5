// The GPMF reader: payloads written here record by record, malformed ones refused with a reason,
// and a metadata track muxed into real MP4 files read back as the attitudes it holds.
#include "motion/gpmf_payload.h"
#include "motion/gpmf_reader.h"

#include "OrvalisEngine.h"
#include "video/media/ffmpeg_ptr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace orvalis {
namespace {

// Radians in one degree; angles in this test are given in degrees and multiplied by this before a
// rotation is built.
constexpr double kDeg = M_PI / 180;

// One KLV record: key, type, structure size, count, then the data padded to 4 bytes.
std::vector<uint8_t> record(const char *key, char type, int structSize, int repeat, const std::vector<uint8_t> &data)
{
    // Nothing here checks that structSize times repeat matches the data, which lets the malformed
    // cases below claim more bytes than they carry.
    std::vector<uint8_t> r(key, key + 4);
    r.push_back(static_cast<uint8_t>(type));
    r.push_back(static_cast<uint8_t>(structSize));
    // The count is 16 bits, high byte first, so 1000 is stored as 3, 232.
    r.push_back(static_cast<uint8_t>(repeat >> 8));
    r.push_back(static_cast<uint8_t>(repeat & 0xFF));
    r.insert(r.end(), data.begin(), data.end());
    // The header is 8 bytes, so padding the whole record also pads the data: 6 bytes of gravity
    // get two zeros and the record is 16 bytes long. The header still describes the 6 unpadded
    // bytes.
    while (r.size() % 4)
        r.push_back(0);
    return r;
}

// Writes each value as two bytes of two's complement, high byte first: -10000 becomes 0xD8, 0xF0.
// Values outside the 16-bit range would lose their upper bits.
std::vector<uint8_t> int16s(const std::vector<int> &values)
{
    std::vector<uint8_t> out;
    for (int v : values) {
        out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
        out.push_back(static_cast<uint8_t>(v & 0xFF));
    }
    return out;
}

// Lays the parts end to end with nothing between them, so each must already be padded to 4 bytes.
std::vector<uint8_t> join(const std::vector<std::vector<uint8_t>> &parts)
{
    std::vector<uint8_t> out;
    for (const auto &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::vector<uint8_t> container(const char *key, const std::vector<uint8_t> &body)
{
    // A container's size field counts 4-byte units; body is padded already.
    std::vector<uint8_t> r(key, key + 4);
    // The division drops a remainder, so a body that is not a multiple of 4 would be declared too
    // short. A 16-byte record gives 4 units, and the 16-bit count limits a body to 65535 units.
    const size_t units = body.size() / 4;
    // Type 0 marks nested records; the structure size of 4 makes the count a number of 4-byte
    // units.
    for (const uint8_t b : {uint8_t{0}, uint8_t{4}, static_cast<uint8_t>(units >> 8), static_cast<uint8_t>(units & 0xFF)})
        r.push_back(b);
    r.insert(r.end(), body.begin(), body.end());
    return r;
}

// The quaternion (w, x, y, z) of an orientation turned by yaw degrees about the up axis.
std::vector<int> yawQuaternion(double yawDeg, double scale)
{
    double q[4];
    // The transpose inverts the rotation built from the angles, and the quaternion is taken from
    // that inverse. Rounding then moves each component by at most half a step of 1 / scale.
    quaternionOf(transposed(rotationFromAngles(yawDeg * kDeg, 0, 0)), q);
    return {static_cast<int>(std::lround(q[0] * scale)), static_cast<int>(std::lround(q[1] * scale)),
            static_cast<int>(std::lround(q[2] * scale)), static_cast<int>(std::lround(q[3] * scale))};
}

// One second's payload: a DEVC with a CORI stream of samples yawing by step degrees each, from
// firstYaw, and a GRAV stream straight down.
std::vector<uint8_t> secondPayload(double firstYaw, double step, int samples)
{
    std::vector<int> values;
    for (int i = 0; i < samples; ++i) {
        // A unit quaternion's components lie within -1 and 1, so scaling by 32767 keeps them
        // inside a signed 16-bit value.
        const std::vector<int> q = yawQuaternion(firstYaw + step * i, 32767);
        values.insert(values.end(), q.begin(), q.end());
    }
    // The scale record comes ahead of the data it divides. Each orientation is 8 bytes, four
    // 16-bit numbers, and the count is the number of samples.
    const auto cori = container("STRM", join({record("STNM", 'c', 1, 4, {'C', 'O', 'R', 'I'}),
                                              record("SCAL", 's', 2, 1, int16s({32767})),
                                              record("CORI", 's', 8, samples, int16s(values))}));
    // The raw -10000 over the scale of 10000 reads back as -1. This stream comes last in the
    // payload, so cutting 8 bytes off the end removes exactly its padded data.
    const auto grav = container("STRM", join({record("SCAL", 's', 2, 1, int16s({10000})),
                                              record("GRAV", 's', 6, 1, int16s({0, -10000, 0}))}));
    return container("DEVC", join({record("DVID", 'L', 4, 1, {0, 0, 0, 1}), cori, grav}));
}

TEST(GpmfPayload, ReadsScaledOrientationAndGravity)
{
    GpmfSamples s;
    std::string why;
    // The pointer and the size come from two separate but identical payloads; both temporaries
    // live until the call has returned.
    ASSERT_TRUE(parseGpmfPayload(secondPayload(10, 1, 3).data(), secondPayload(10, 1, 3).size(), &s, &why)) << why;
    // Three samples of four components each give 12 numbers in one flat list.
    ASSERT_EQ(s.orientations.size(), 12u);
    ASSERT_EQ(s.gravity.size(), 3u);
    EXPECT_NEAR(s.gravity[1], -1.0, 1e-12);
    // Yaw 11 is the second sample, 10 + 1 * 1 degrees, whose components start at index 4.
    const std::vector<int> q = yawQuaternion(11, 32767);
    for (int c = 0; c < 4; ++c)
        EXPECT_NEAR(s.orientations[4 + c], q[c] / 32767.0, 1e-12);
}

struct Malformed {
    const char *name;
    std::vector<uint8_t> bytes;
    const char *reason;  // a part of the message
};

class GpmfMalformed : public ::testing::TestWithParam<Malformed> {};

TEST_P(GpmfMalformed, IsRefusedWithItsReason)
{
    GpmfSamples s;
    // A value put in beforehand shows whether a refused payload altered or cleared what the caller
    // already held.
    s.gravity = {5};
    std::string why;
    EXPECT_FALSE(parseGpmfPayload(GetParam().bytes.data(), GetParam().bytes.size(), &s, &why));
    EXPECT_NE(why.find(GetParam().reason), std::string::npos) << why;
    EXPECT_EQ(s.gravity, std::vector<double>{5}) << "a refused payload adds nothing";
}

// Wraps one well-formed orientation record in depth containers, so the nesting is the only thing
// to refuse. Each layer adds an 8-byte header: depth 12 turns the 16-byte record into 112 bytes.
std::vector<uint8_t> nested(int depth)
{
    std::vector<uint8_t> body = record("CORI", 's', 8, 1, int16s({1, 0, 0, 0}));
    for (int i = 0; i < depth; ++i)
        body = container("STRM", body);
    return body;
}

// Shortens a copy from the end and leaves the headers claiming the full length. drop must not
// exceed the size, or the unsigned subtraction wraps round.
std::vector<uint8_t> cut(std::vector<uint8_t> bytes, size_t drop)
{
    bytes.resize(bytes.size() - drop);
    return bytes;
}

// Each case pairs bytes with a fragment of the expected message. The count of 1000 claims 8000
// bytes where 8 follow, while the text orientation has a consistent length and fails on its type.
// The names become test name suffixes, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Payloads, GpmfMalformed,
    ::testing::Values(
        Malformed{"header_cut_short", {'D', 'E', 'V', 'C', 0, 4}, "header cut short"},
        Malformed{"length_past_the_end", cut(secondPayload(0, 1, 4), 8), "remain"},
        Malformed{"count_past_the_end", record("CORI", 's', 8, 1000, int16s({1, 0, 0, 0})), "remain"},
        Malformed{"orientation_of_three_numbers", record("CORI", 's', 6, 1, int16s({1, 0, 0})), "not 4 numbers"},
        Malformed{"orientation_of_text", record("CORI", 'c', 4, 2, {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}),
                  "not 4 numbers"},
        Malformed{"zero_scale", join({record("SCAL", 's', 2, 1, int16s({0})), record("GRAV", 's', 6, 1, int16s({0, 1, 0}))}),
                  "scale of 0"},
        Malformed{"nested_too_deep", nested(12), "nested deeper"}),
    [](const ::testing::TestParamInfo<Malformed> &info) { return std::string(info.param.name); });

// An MP4 (or, where the muxer will not take a data track in MP4, a MOV) of one 'gpmd' track.
std::string writeMetadataFile(const std::vector<std::vector<uint8_t>> &payloads, const char *tag)
{
    // The tag separates files within one process and the process id separates concurrent runs. The
    // name ends in .mp4 even for the MOV attempt, since the format is passed explicitly.
    std::string path = std::string("/tmp/orvalis-gpmf-") + tag + "-" + std::to_string(getpid()) + ".mp4";
    for (const char *format : {"mp4", "mov"}) {
        AVFormatContext *raw = nullptr;
        if (avformat_alloc_output_context2(&raw, nullptr, format, path.c_str()) < 0)
            continue;
        media::OutputFormatPtr out(raw);
        AVStream *stream = avformat_new_stream(out.get(), nullptr);
        stream->codecpar->codec_type = AVMEDIA_TYPE_DATA;
        stream->codecpar->codec_id = AV_CODEC_ID_NONE;
        // With no codec id set, this four-character tag is what identifies the track as metadata.
        stream->codecpar->codec_tag = MKTAG('g', 'p', 'm', 'd');
        stream->time_base = {1, 1000};
        if (avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE) < 0)
            return {};
        // A muxer that refuses the track does so here, and the loop moves on to the next format.
        if (avformat_write_header(out.get(), nullptr) < 0)
            continue;
        media::PacketPtr packet(av_packet_alloc());
        bool written = true;
        for (size_t i = 0; i < payloads.size() && written; ++i) {
            written = av_new_packet(packet.get(), static_cast<int>(payloads[i].size())) == 0;
            if (!written)
                break;
            std::copy(payloads[i].begin(), payloads[i].end(), packet->data);
            packet->stream_index = stream->index;
            // Writing the header may change the stream's time base, so times are rescaled from
            // milliseconds to whatever it is now. Payload 1 starts at 1000 ms: 1000 ticks at
            // 1/1000, 16000 at 1/16000.
            packet->pts = packet->dts = av_rescale_q(static_cast<int64_t>(i) * 1000, {1, 1000}, stream->time_base);
            packet->duration = av_rescale_q(1000, {1, 1000}, stream->time_base);
            written = av_write_frame(out.get(), packet.get()) >= 0;
            // av_write_frame leaves the packet's data with the caller, so it is released before
            // the next payload allocates its own.
            av_packet_unref(packet.get());
        }
        // The trailer completes the file's index, so the path is returned only once that has been
        // written.
        if (written && av_write_trailer(out.get()) >= 0)
            return path;
    }
    return {};
}

TEST(GpmfFile, ReadsTheRecordedAttitudePerFrame)
{
    // Two seconds of 10 samples each, yawing a degree a sample.
    const std::string path = writeMetadataFile({secondPayload(0, 1, 10), secondPayload(10, 1, 10)}, "good");
    ASSERT_FALSE(path.empty()) << "the muxer takes no gpmd track";
    std::vector<double> attitudes(3 * 50);
    // Two seconds at 25 frames a second make 50 frames, three angles each.
    ASSERT_EQ(eng_readCameraOrientation(path.c_str(), 25.0, 50, attitudes.data()), 50);
    // Frame i at i / 25 s lies 2.5 i samples in: yaw 0.4 i degrees, until the last sample (19) holds.
    for (int i = 0; i < 50; ++i) {
        // Frame 25 lands on the second payload's first sample, 10 degrees; frame 47 expects 18.8,
        // and frame 48 would reach 19.2 but holds at 19.
        const double expected = std::min(0.4 * i, 19.0);
        EXPECT_NEAR(attitudes[3 * i], expected, 0.02) << "frame " << i;
        EXPECT_NEAR(attitudes[3 * i + 1], 0.0, 0.02);
        EXPECT_NEAR(attitudes[3 * i + 2], 0.0, 0.02);
    }
    std::remove(path.c_str());
}

TEST(GpmfFile, TellsMissingMalformedAndAbsentRecordsApart)
{
    // The 7s must survive every failing call below; the loop at the end checks them.
    std::vector<double> attitudes(3, 7.0);
    EXPECT_EQ(eng_readCameraOrientation("/nonexistent/clip.mp4", 25, 1, attitudes.data()), ORIENTATION_NO_FILE);
    EXPECT_EQ(eng_readCameraOrientation(nullptr, 25, 1, attitudes.data()), ORIENTATION_BAD_ARGUMENT);
    // A frame rate of 0 must be reported as a bad argument whether or not this file exists.
    EXPECT_EQ(eng_readCameraOrientation("/tmp/x.mp4", 0, 1, attitudes.data()), ORIENTATION_BAD_ARGUMENT);

    // Only the second payload is damaged. The single frame asked for lies in the first, yet the
    // whole read must still be refused.
    const std::string bad = writeMetadataFile({secondPayload(0, 1, 10), cut(secondPayload(10, 1, 10), 8)}, "bad");
    ASSERT_FALSE(bad.empty());
    EXPECT_EQ(eng_readCameraOrientation(bad.c_str(), 25, 1, attitudes.data()), ORIENTATION_BAD_DATA);
    CameraMotion motion;
    std::string why;
    // The export returns only a code, so the message is checked through the reader itself. Samples
    // count from 0, which makes the damaged one sample 1.
    EXPECT_EQ(readCameraMotion(bad.c_str(), &motion, &why), MotionRead::BadData);
    EXPECT_NE(why.find("metadata sample 1"), std::string::npos) << why;
    std::remove(bad.c_str());

    // A well-formed payload with gravity but no orientation must read as having no record, not as
    // bad data.
    const std::string gravityOnly = writeMetadataFile(
        {container("DEVC", container("STRM", record("GRAV", 's', 6, 1, int16s({0, -1, 0}))))}, "nocori");
    ASSERT_FALSE(gravityOnly.empty());
    EXPECT_EQ(eng_readCameraOrientation(gravityOnly.c_str(), 25, 1, attitudes.data()), ORIENTATION_NONE);
    std::remove(gravityOnly.c_str());
    for (double v : attitudes)
        EXPECT_EQ(v, 7.0);
}

}  // namespace
}  // namespace orvalis
