// A cropped camera's hidden remap texels add nothing to the output: no colour and no weight.
#include "render_support.h"

#include "OrvalisEngine.h"
#include "geometry/lens.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace orvalis::test {
namespace {

// The identity table with every texel of the left half of the grid hidden.
void uploadHalfHiddenTable(Camera &camera)
{
    std::vector<uint32_t> words(static_cast<size_t>(kRemapSize) * kRemapSize);
    for (int i = 0; i < kRemapSize; ++i)
        for (int j = 0; j < kRemapSize; ++j) {
            const auto x16 = static_cast<uint32_t>((j + 0.5) / kRemapSize * 65535.0);
            const auto y16 = static_cast<uint32_t>((i + 0.5) / kRemapSize * 65535.0);
            words[static_cast<size_t>(i) * kRemapSize + j] = j < kRemapSize / 2 ? kHiddenTexel : (x16 << 16) | y16;
        }
    glBindTexture(GL_TEXTURE_2D, camera.remapTexture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kRemapSize, kRemapSize, 0, GL_RGBA, GL_UNSIGNED_BYTE, words.data());
}

using CropRender = EngineTest;

TEST_F(CropRender, HiddenTexelsOfACroppedCameraAddNothing)
{
    installRing({{0.0}, 2 * pi});
    Camera &camera = cameras[0];
    // A frame whose top-left pixel (where a hidden texel's position points) is bright: it must
    // not show.
    std::vector<Nv12Frame> frames;
    frames.push_back(makeFrame(64, 64, [](double x, double y) { return x < 0.05 && y < 0.05 ? grey(235) : grey(120); }));
    for (const bool cropped : {false, true}) {
        SCOPED_TRACE(cropped ? "cropped" : "not cropped");
        camera.crop = {cropped ? CropShape::Circle : CropShape::None, 0, 64, 0, 64};
        uploadHalfHiddenTable(camera);
        eng_setInOutput(256, 64);
        GlTexture out = makeOutputTexture(256, 64);
        render(frames, out.get(), LAYOUT_MONO, 1);
        const std::vector<uint8_t> pixels = readPixels(256, 64);
        const uint8_t *left = &pixels[(32 * 256 + 40) * 4];    // own-frame longitude about -120 degrees
        const uint8_t *right = &pixels[(32 * 256 + 216) * 4];  // about +120 degrees
        const int expected = static_cast<int>(greyLevel(120) * 255 + 0.5);
        EXPECT_NEAR(right[0], expected, 2);
        EXPECT_EQ(right[3], 255);
        if (cropped) {
            for (int ch = 0; ch < 4; ++ch)
                EXPECT_EQ(left[ch], 0) << "channel " << ch;
        } else {
            // Without a crop the table's position (0, 0) is sampled like any other.
            EXPECT_NEAR(left[0], static_cast<int>(greyLevel(235) * 255 + 0.5), 2);
        }
    }
}

struct FillCase {
    const char *name;
    int32_t layout;
    float verticalScale;
    int width, height;
    std::vector<std::array<int, 2>> views;  // x and centre row of each view's 360-pixel-wide viewport
};

class GapFill : public EngineTest, public ::testing::WithParamInterface<FillCase> {};

TEST_P(GapFill, WhereACameraIsHiddenTheOtherFillsItsWholeWeight)
{
    const FillCase &c = GetParam();
    // Two cameras back to back whose grids overlap by 36 degrees on each side; camera 0 does not
    // see its left half (own-frame longitudes below 0).
    installRing({{0.0, pi}, 1.2 * pi});
    std::vector<Nv12Frame> frames;
    frames.push_back(makeFrame(64, 64, [](double, double) { return grey(120); }));
    frames.push_back(makeFrame(64, 64, [](double, double) { return grey(200); }));
    cameras[0].crop = {CropShape::Circle, 0, 64, 0, 64};
    uploadHalfHiddenTable(cameras[0]);
    eng_setInOutput(c.width, c.height);
    GlTexture out = makeOutputTexture(c.width, c.height);
    render(frames, out.get(), c.layout, c.verticalScale);
    const std::vector<uint8_t> pixels = readPixels(c.width, c.height);
    const int seen0 = static_cast<int>(greyLevel(120) * 255 + 0.5), seen1 = static_cast<int>(greyLevel(200) * 255 + 0.5);
    for (const auto &view : c.views) {
        SCOPED_TRACE("view at x " + std::to_string(view[0]) + ", row " + std::to_string(view[1]));
        const auto at = [&](double longitudeDegrees) {
            return &pixels[(static_cast<size_t>(view[1]) * c.width + view[0] + static_cast<int>(longitudeDegrees + 180)) * 4];
        };
        // Camera 0 alone, camera 1 alone, and the band on the right where both see.
        EXPECT_NEAR(at(36)[0], seen0, 2);
        EXPECT_NEAR(at(180 - 1)[0], seen1, 2);
        EXPECT_GE(at(90)[3], 250);
        // In the band on the left camera 0 is hidden: camera 1 gives the whole picture, not half of it.
        for (double longitude : {-100.0, -90.0, -80.0, -74.0}) {
            EXPECT_NEAR(at(longitude)[0], seen1, 2) << longitude;
            EXPECT_GE(at(longitude)[3], 250) << longitude;
        }
        // What no camera sees stays empty.
        for (int ch = 0; ch < 4; ++ch)
            EXPECT_EQ(at(-36)[ch], 0) << ch;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, GapFill,
    ::testing::Values(FillCase{"mono", LAYOUT_MONO, 1.0f, 360, 90, {{0, 45}}},
                      FillCase{"side_by_side", LAYOUT_SIDE_BY_SIDE, 1.0f, 720, 90, {{0, 45}, {360, 45}}},
                      FillCase{"top_bottom_mirrored", LAYOUT_TOP_BOTTOM, -1.0f, 360, 180, {{0, 45}, {0, 135}}},
                      FillCase{"view2", LAYOUT_VIEW2, 1.0f, 360, 90, {{0, 45}}}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvalis::test
