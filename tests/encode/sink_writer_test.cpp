// The sink writer on its own: frames made in memory, files read back with ffprobe and ffmpeg.

#include "encode_support.h"
#include "media_files.h"
#include "writer_support.h"

#include "video/media/sink_writer.h"

#include <gtest/gtest.h>

namespace orvalis::test {
namespace {

using namespace media;

// One row of the table: what to write, what ffprobe should then report, and how close the decoded
// pictures must be.
struct VideoCase {
    const char *name;
    Format subtype;
    const char *extension;
    bool containerByKind;  // the container named in the options rather than by the file name
    // Used only when containerByKind is true; the other rows leave it as {}.
    Format container;
    const char *codecName;
    const char *formatName;
    double minimumPsnr;  // lossy codecs lose detail; NV12 only loses chroma resolution at edges
};

class SinkWriterVideo : public ::testing::TestWithParam<VideoCase> {
protected:
    MediaPlatform platform;
    TempDir dir;
};

TEST_P(SinkWriterVideo, WritesFramesThatFfmpegReadsBackUpright)
{
    const VideoCase &c = GetParam();
    const int width = 320, height = 240, frames = 12;
    const std::string path = dir.file(std::string("out.") + c.extension);
    HRESULT status = S_OK;
    // The pointer refers to the test's parameter, which lives as long as the test; null lets the
    // file name decide.
    auto writer = makeWriter(path, c.containerByKind ? &c.container : nullptr, nullptr, &status);
    ASSERT_EQ(status, S_OK);
    // Stream 0, at a quarter of a bit per pixel: 30 * 320 * 240 / 4 = 576,000 bits a second.
    ASSERT_EQ(addVideo(writer.get(), c.subtype, width, height, 30 * width * height / 4), S_OK);
    ASSERT_EQ(writer->beginWriting(), S_OK);
    std::vector<std::vector<uint8_t>> pictures;
    for (int i = 0; i < frames; ++i) {
        pictures.push_back(patternPicture(width, height, i));
        // The sample's rows run bottom-up, while pictures keeps the upright original for the PSNR
        // below. Time and duration are in 100 ns units, 333,333 being one frame at 30 a second.
        auto sample = frameSample(bottomUp(pictures.back(), width, height), i * 333'333LL, 333'333);
        ASSERT_EQ(writer->writeSample(0, sample.Get()), S_OK) << "frame " << i;
    }
    // The file is complete only after this call, so reading it back has to wait until here.
    ASSERT_EQ(writer->finalize(), S_OK);

    auto stream = probeStream(path, "v:0");
    EXPECT_EQ(stream["codec_name"], c.codecName);
    // A search and not a comparison, because ffprobe can list several names for one format.
    EXPECT_NE(stream["format_name"].find(c.formatName), std::string::npos) << stream["format_name"];
    EXPECT_EQ(stream["width"], "320");
    EXPECT_EQ(stream["height"], "240");
    EXPECT_EQ(stream["r_frame_rate"], "30/1");
    EXPECT_EQ(stream["nb_read_frames"], std::to_string(frames));
    // A profile is checked for H.264 alone; the other rows have no expectation for it.
    if (c.subtype == Format::H264) {
        EXPECT_EQ(stream["profile"], "Main");
    }
    auto times = packetTimes(path, "v:0");
    // Stops here on a wrong count, as the loop would read past the end of times. Its tolerance of
    // 1.5 ms leaves room for containers that round: 1/30 s kept in whole milliseconds is 33 ms,
    // off by 0.33 ms.
    ASSERT_EQ(times.size(), size_t(frames));
    for (int i = 0; i < frames; ++i)
        EXPECT_NEAR(times[i], i / 30.0, 0.0015) << "packet " << i;

    auto decoded = decodeFrames(path, width, height);
    ASSERT_EQ(decoded.size(), size_t(frames));
    for (int i = 0; i < frames; ++i) {
        // Checks order and orientation apart from quality, so a failure tells whether a frame is
        // misplaced, upside down or just poorly encoded.
        EXPECT_EQ(patternFrameNumber(decoded[i].data(), width, height), i) << "frame " << i;
        EXPECT_TRUE(redBlockAtTopLeft(decoded[i].data(), width, height)) << "frame " << i;
        EXPECT_GT(psnr(decoded[i].data(), pictures[i].data(), pictures[i].size()), c.minimumPsnr) << "frame " << i;
    }
}

// The WMV and AVI rows name their container; the H.264 rows rely on the extension.
INSTANTIATE_TEST_SUITE_P(
    Types, SinkWriterVideo,
    ::testing::Values(VideoCase{"H264Mp4", Format::H264, "mp4", false, {}, "h264", "mp4", 35.0},
                      VideoCase{"H264Mov", Format::H264, "mov", false, {}, "h264", "mov", 35.0},
                      VideoCase{"H264Mkv", Format::H264, "mkv", false, {}, "h264", "matroska", 35.0},
                      VideoCase{"Wmv1Asf", Format::Wmv1, "wmv", true, Format::Asf, "wmv1",
                                "asf", 30.0},
                      VideoCase{"Nv12Avi", Format::Nv12, "avi", true, Format::Avi, "rawvideo",
                                "avi", 38.0}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvalis::test
