// The media layer's building blocks: start-up, UTF-16 paths and error words.

#include "video/media/media_error.h"
#include "video/media/startup.h"
#include "video/media/utf.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/error.h>
}

namespace orvalis::media {
namespace {

TEST(MediaStartup, CountsStartsAndStops)
{
    // Compares with the state found on entry, so the test also holds when something else keeps the
    // platform started.
    const bool before = mediaPlatformStarted();
    EXPECT_EQ(startMediaPlatform(), 0);
    EXPECT_EQ(startMediaPlatform(), 0);
    stopMediaPlatform();
    EXPECT_TRUE(mediaPlatformStarted()) << "one start-up still stands";
    stopMediaPlatform();
    EXPECT_EQ(mediaPlatformStarted(), before);
}

TEST(MediaUtf, PathsConvertAndUnpairedSurrogatesFail)
{
    std::string out;
    EXPECT_TRUE(utf16ToUtf8(u"/tmp/caf\u00e9/\U0001F3A5.mp4", &out));
    EXPECT_EQ(out, "/tmp/caf\xc3\xa9/\xf0\x9f\x8e\xa5.mp4");
    // A high surrogate with no low one after it: the strict conversion fails and leaves out alone,
    // the lossy one puts U+FFFD in its place.
    const char16_t lone[] = {u'a', char16_t(0xD800), u'b', 0};
    out = "unchanged";
    EXPECT_FALSE(utf16ToUtf8(lone, &out));
    EXPECT_EQ(out, "unchanged");
    // The literal is split because b is a hex digit and would otherwise be read as part of the
    // escape before it.
    EXPECT_EQ(utf16ToUtf8Lossy(lone), "a\xef\xbf\xbd" "b");
    EXPECT_FALSE(utf16ToUtf8(nullptr, &out));
}

TEST(MediaError, CarriesFfmpegsWords)
{
    // The text is the given action, a colon and the system's words for the code.
    const MediaError error = ffmpegError(Errc::WriteFailed, "write a packet", AVERROR(ENOSPC));
    EXPECT_EQ(error.kind, Errc::WriteFailed);
    EXPECT_EQ(error.text, "write a packet: No space left on device");
}

}  // namespace
}  // namespace orvalis::media
