// The video exports used out of order or at the edges: a grab without GL entry points, the
// current time at the end of a file, and the decoder's teardown line.

#include "decoder_fixture.h"
#include "gl_test.h"
#include "reader_media.h"

#include "OrvalisEngine.h"

#include <EGL/egl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace orvalis {
namespace {

using test::readerMedia;

class InterfaceMisuseTest : public test::StartedDecoderTest {};

// Releases the current context for the scope, and with nullEntryPoints also forgets the entry
// point the grab needs first, as in a process that never loaded them.
class NoGlScope {
public:
    explicit NoGlScope(bool nullEntryPoints)
        : display_(eglGetCurrentDisplay()), context_(eglGetCurrentContext()),
          draw_(eglGetCurrentSurface(EGL_DRAW)), read_(eglGetCurrentSurface(EGL_READ)), saved_(glActiveTexture)
    {
        eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (nullEntryPoints)
            glActiveTexture = nullptr;
    }
    ~NoGlScope()
    {
        glActiveTexture = saved_;
        eglMakeCurrent(display_, draw_, read_, context_);
    }

private:
    EGLDisplay display_;
    EGLContext context_;
    EGLSurface draw_, read_;
    PFNGLACTIVETEXTUREPROC saved_;
};

TEST_F(InterfaceMisuseTest, GrabWithoutGlGivesItsFailureValue)
{
    const std::u16string path = test::widePath(readerMedia().h264At30);
    for (bool nullEntryPoints : {false, true}) {
        int32_t width = -7;
        uint32_t texture = 1;
        {
            NoGlScope noGl(nullEntryPoints);
            texture = getRawImageFromVideoAtTime(path.c_str(), 0.0f, &width);
        }
        EXPECT_EQ(texture, 0u) << nullEntryPoints;
        EXPECT_EQ(width, -7) << "width out unwritten on failure";
    }
    int32_t width = 0;
    const uint32_t texture = getRawImageFromVideoAtTime(path.c_str(), 0.0f, &width);
    EXPECT_NE(texture, 0u) << "with the context back the grab works";
    glDeleteTextures(1, &texture);
}

// Whenever getFrameAt returns a frame, getCurrTime gives a time for it, up to the last frame.
TEST_F(InterfaceMisuseTest, CurrentTimeNamesTheFrameGetFrameAtReturned)
{
    initDecoders(1);
    const std::u16string path = test::widePath(readerMedia().h264At30);
    initDecoder(path.c_str(), 0);
    const float duration = getVideoDuration(0);
    for (float t : {0.0f, 1.0f, duration - 0.1f, duration - 0.04f, duration - 0.001f}) {
        uint32_t chroma = 0;
        if (getFrameAt(0, t, &chroma) == 0)
            continue;
        // At most a key-frame interval (10 frames) before t: the frame the textures hold.
        EXPECT_GE(getCurrTime(0), t - 11 / 30.0f) << t;
        EXPECT_LE(getCurrTime(0), t + 1 / 30.0f) << t;
    }
    // The step past the end by getNextFrame still says "no more" with -1.
    seekToTime(0, 1.0f);
    uint32_t chroma = 0;
    while (getNextFrame(0, &chroma, true) != 0 && getCurrTime(0) >= 0.0f) {
    }
    EXPECT_EQ(getCurrTime(0), -1.0f);
}

TEST_F(InterfaceMisuseTest, DecoderTeardownLineIsAWholeLineOnStandardError)
{
    initDecoders(1);
    const std::u16string path = test::widePath(readerMedia().h264At30);
    initDecoder(path.c_str(), 0);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    deleteDecoders();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "deallocated decoder\n");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

int threadsOfThisProcess()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Threads:", 0) == 0)
            return std::atoi(line.c_str() + 8);
    return -1;
}

// Decoders share one budget of frame threads: in a table of many cameras each gets few, so the
// process's threads grow by a small number per camera instead of a core's worth.
TEST_F(InterfaceMisuseTest, ManyCamerasShareOneThreadBudget)
{
    const std::u16string path = test::widePath(readerMedia().h264At30);
    initDecoders(1);
    const int before = threadsOfThisProcess();
    initDecoder(path.c_str(), 0);
    const int alone = threadsOfThisProcess() - before;
    ::testing::internal::CaptureStderr();
    initDecoders(200);
    ::testing::internal::GetCapturedStderr();
    const int start = threadsOfThisProcess();
    constexpr int kOpened = 6;
    for (int i = 0; i < kOpened; ++i)
        initDecoder(path.c_str(), i);
    const int shared = threadsOfThisProcess() - start;
    ASSERT_GT(alone, 0);
    // A reader's worker and one decoding thread (with FFmpeg's own helper) per camera.
    EXPECT_LE(shared, kOpened * 3) << "a decoder alone started " << alone;
    if (std::thread::hardware_concurrency() >= 4) {
        EXPECT_LT(shared, kOpened * alone) << "no sharing: a decoder alone started " << alone;
    }
}

}  // namespace
}  // namespace orvalis
