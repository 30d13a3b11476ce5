/*
 * Builds the shared set of test media in a temporary directory on the first call and hands the
 * same set to later callers. Encoded files come from ffmpeg runs, while the cut, copied and
 * plain-text ones are written directly. Order matters: a file must exist before the one cut or
 * copied from it. The set is stored once complete, so an exception on the way leaves the next call
 * to start again.
 */
#include "reader_media.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

namespace orvalis::test {
namespace {

std::unique_ptr<TempDir> mediaDir;
std::unique_ptr<ReaderMedia> media;

// Records a failure without stopping, so the remaining files are still attempted.
bool make(const std::string &path, const std::string &args)
{
    bool made = makeVideo(path, args);
    EXPECT_TRUE(made) << "ffmpeg could not make " << path;
    return made;
}

}  // namespace

const ReaderMedia &readerMedia()
{
    if (media)
        return *media;
    mediaDir = std::make_unique<TempDir>();
    auto made = std::make_unique<ReaderMedia>();
    const TempDir &dir = *mediaDir;
    // A key frame every 10 frames gives the seek tests known landing points; B-frames make
    // decoding order differ from presentation order.
    const std::string x264 = " -c:v libx264 -preset veryfast -pix_fmt yuv420p -g 10 -bf 2";
    made->h264At30 = dir.file("h264_30.mp4");
    make(made->h264At30, numberedVideoInput(320, 240, "30", 60) + " " + toneInput(2.0, 48000) + x264 +
                             " -c:a aac -ac 2 -b:a 96k -shortest");
    made->h264At2997 = dir.file("h264_2997.mp4");
    make(made->h264At2997, numberedVideoInput(320, 240, "30000/1001", 45) + x264);
    made->oddSize = dir.file("odd.mp4");
    // Full-resolution chroma, because 4:2:0 encoding with x264 needs even sides.
    make(made->oddSize, numberedVideoInput(321, 241, "30", 20) + " -c:v libx264 -preset veryfast -pix_fmt yuv444p");
    made->rawStream = dir.file("raw.h264");
    make(made->rawStream, numberedVideoInput(320, 240, "25", 30) + x264 + " -f h264");
    made->lateStart = dir.file("late.mp4");
    make(made->lateStart, numberedVideoInput(320, 240, "30", 30) + x264 + " -output_ts_offset 0.5");
    made->transportStream = dir.file("camera.ts");
    // The -itsoffset applies to the input that follows it, so the video moves and the tone does
    // not.
    make(made->transportStream, "-itsoffset 0.5 " + numberedVideoInput(320, 240, "30", 30) + " " + toneInput(1.5, 48000) +
                                    " -map 0:v -map 1:a" + x264 + " -c:a aac -output_ts_offset 10");
    made->audioOnly = dir.file("audio.m4a");
    make(made->audioOnly, toneInput(1.0, 44100) + " -c:a aac");
    std::string whole = dir.file("whole.mp4");
    // The index goes to the front, so the half kept below still opens.
    make(whole, numberedVideoInput(320, 240, "30", 60) + x264 + " -movflags +faststart");
    made->truncated = dir.file("truncated.mp4");
    EXPECT_TRUE(truncateCopy(whole, made->truncated, 0.5));
    made->truncatedPlain = dir.file("truncated_plain.mp4");
    EXPECT_TRUE(truncateCopy(made->h264At30, made->truncatedPlain, 0.5));
    made->notVideo = dir.file("text.mp4");
    // The temporary stream closes at the end of the statement, so the text is on disk before a
    // test opens it.
    std::ofstream(made->notVideo) << "This is a text file, not a video.\n";
    made->textFile = dir.file("notes.txt");
    std::ofstream(made->textFile) << "Camera notes: the left lens was cleaned before the take.\n";
    made->emptyFile = dir.file("empty.mp4");
    std::ofstream(made->emptyFile).flush();
    made->nonAscii = dir.file("caméra_東京_\xF0\x9F\x8E\xA5.mp4");
    std::filesystem::copy_file(made->h264At30, made->nonAscii);
    made->directory = dir.file("folder.mp4");
    std::filesystem::create_directory(made->directory);
    media = std::move(made);
    return *media;
}

}  // namespace orvalis::test
