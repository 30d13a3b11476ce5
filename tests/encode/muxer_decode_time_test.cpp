// A packet whose decode time cannot be right (after its presentation, or absurdly before it, as
// x265 leaves the lone packet of a one-frame stream now and then) is still written: the muxer
// would refuse it with EINVAL and lose the whole output.

#include "encode_support.h"
#include "media_files.h"

#include "video/media/muxer.h"

#include <gtest/gtest.h>

namespace orvalis::test {
namespace {

using namespace media;

struct DecodeTimeCase {
    const char *name;
    int64_t pts, dts;
};

class MuxerDecodeTimes : public ::testing::TestWithParam<DecodeTimeCase> {
protected:
    MediaPlatform platform;
    TempDir dir;
};

TEST_P(MuxerDecodeTimes, AnImpossibleDecodeTimeIsMendedNotRefused)
{
    const DecodeTimeCase &c = GetParam();
    const std::string path = dir.file("one.avi");
    Muxer muxer;
    ASSERT_FALSE(muxer.create(path, containerFor(path, Container::FromName)));
    AVStream *stream = muxer.addStream();
    ASSERT_NE(stream, nullptr);
    stream->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    stream->codecpar->codec_id = AV_CODEC_ID_MJPEG;
    stream->codecpar->width = 16;
    stream->codecpar->height = 16;
    stream->time_base = AVRational{1, 30};
    ASSERT_FALSE(muxer.writeHeader());

    PacketPtr packet(av_packet_alloc());
    ASSERT_EQ(av_new_packet(packet.get(), 64), 0);
    packet->pts = c.pts;
    packet->dts = c.dts;
    packet->flags |= AV_PKT_FLAG_KEY;
    EXPECT_FALSE(muxer.write(packet.get(), AVRational{1, 30}, 0));
    EXPECT_FALSE(muxer.finish());
    EXPECT_FALSE(muxer.failed());
}

INSTANTIATE_TEST_SUITE_P(Encode, MuxerDecodeTimes,
                         ::testing::Values(DecodeTimeCase{"Right", 0, 0},
                                           DecodeTimeCase{"FarAfter", 0, int64_t{1653562408960}},
                                           DecodeTimeCase{"OneAfter", 3, 4},
                                           DecodeTimeCase{"FarBefore", 0, -(int64_t{1} << 41)}),
                         [](const ::testing::TestParamInfo<DecodeTimeCase> &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvalis::test
