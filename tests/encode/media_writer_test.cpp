// The media writer on its own: frames made in memory, files read back with ffprobe and ffmpeg.

#include "encode_support.h"
#include "media_files.h"
#include "writer_support.h"


#include <gtest/gtest.h>

namespace orvalis::test {
namespace {

using namespace media;

struct VideoCase {
    const char *name;
    VideoCodec codec;
    const char *extension;
    Container container;  // FromName: by the file name
    const char *codecName;
    const char *formatName;
    double minimumPsnr;  // lossy codecs lose detail; NV12 only loses chroma resolution at edges
};

class MediaWriterVideo : public ::testing::TestWithParam<VideoCase> {
protected:
    // Starts the platform before the test body runs, and the folder below gives each case its own
    // place for the output.
    MediaPlatform platform;
    TempDir dir;
};

TEST_P(MediaWriterVideo, WritesFramesThatFfmpegReadsBackUpright)
{
    const VideoCase &c = GetParam();
    const int width = 320, height = 240, frames = 12;
    const std::string path = dir.file(std::string("out.") + c.extension);
    // Stays empty on success and holds the error on failure; the message below is built only when
    // the assertion fails, so status->text is read only when there is an error.
    Status status;
    auto writer = makeWriter(path, c.container, &status);
    ASSERT_TRUE(writer) << status->text;
    // The bit rate is a quarter of a bit per pixel: 30 * 320 * 240 / 4 = 576,000 bits a second. A
    // call that returns an empty status has succeeded, hence ASSERT_FALSE.
    ASSERT_FALSE(writer->addVideo(videoSettings(c.codec, width, height, 30 * width * height / 4)));
    ASSERT_FALSE(writer->begin());
    std::vector<std::vector<uint8_t>> pictures;
    for (int i = 0; i < frames; ++i) {
        // The upright picture is kept for the comparison at the end; the writer gets a copy with
        // its rows in bottom-up order.
        pictures.push_back(patternPicture(width, height, i));
        // Times count 100 ns units, so frame 3 is stamped 999,999, just under 0.1 s.
        ASSERT_FALSE(writeFrame(*writer, bottomUp(pictures.back(), width, height), i * 333'333LL)) << "frame " << i;
    }
    ASSERT_FALSE(writer->finish());

    auto stream = probeStream(path, "v:0");
    EXPECT_EQ(stream["codec_name"], c.codecName);
    // ffprobe may give several names for one format, such as "matroska,webm", so the expected name
    // is searched for within the text.
    EXPECT_NE(stream["format_name"].find(c.formatName), std::string::npos) << stream["format_name"];
    EXPECT_EQ(stream["width"], "320");
    EXPECT_EQ(stream["height"], "240");
    EXPECT_EQ(stream["r_frame_rate"], "30/1");
    EXPECT_EQ(stream["nb_read_frames"], std::to_string(frames));
    if (c.codec == VideoCodec::H264) {
        EXPECT_EQ(stream["profile"], "Main");
    }
    auto times = packetTimes(path, "v:0");
    // Must stop the test on a mismatch, because the loop indexes times up to frames.
    ASSERT_EQ(times.size(), size_t(frames));
    for (int i = 0; i < frames; ++i)
        EXPECT_NEAR(times[i], i / 30.0, 0.0015) << "packet " << i;

    auto decoded = decodeFrames(path, width, height);
    ASSERT_EQ(decoded.size(), size_t(frames));
    for (int i = 0; i < frames; ++i) {
        // The number drawn in the picture shows a lost, repeated or reordered frame, which a count
        // alone would miss; the red block shows a flipped one.
        EXPECT_EQ(patternFrameNumber(decoded[i].data(), width, height), i) << "frame " << i;
        EXPECT_TRUE(redBlockAtTopLeft(decoded[i].data(), width, height)) << "frame " << i;
        EXPECT_GT(psnr(decoded[i].data(), pictures[i].data(), pictures[i].size()), c.minimumPsnr) << "frame " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Types, MediaWriterVideo,
    ::testing::Values(VideoCase{"H264Mp4", VideoCodec::H264, "mp4", Container::FromName, "h264", "mp4", 35.0},
                      VideoCase{"H264Mov", VideoCodec::H264, "mov", Container::FromName, "h264", "mov", 35.0},
                      VideoCase{"H264Mkv", VideoCodec::H264, "mkv", Container::FromName, "h264", "matroska", 35.0},
                      VideoCase{"Wmv1Asf", VideoCodec::Wmv1, "wmv", Container::Asf, "wmv1", "asf", 30.0},
                      VideoCase{"Nv12Avi", VideoCodec::Nv12, "avi", Container::Avi, "rawvideo", "avi", 38.0}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvalis::test
