/*
 * Finds how strongly each camera shows in each output direction by rendering flat probe colours
 * through the engine and inverting the colour mix that comes back. measureProject sets up the
 * decoders, loads the project and, when asked, renders the videos' first frames; it then calls
 * measureCoverage for the weights and markMasks for the masked directions. The order matters: the
 * GL entry points come before any texture, the project load before any render, and the first
 * frames before the probes, which overwrite the cameras' colour settings.
 */
#include "rigmap/rig_map.h"

#include "support/command_line.h"
#include "inputs/engine_session.h"

#include "OrvalisEngine.h"
#include "geometry/camera.h"
#include "geometry/lens.h"
#include "geometry/masks.h"

#include <GL/gl.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>

namespace orvalis::app {
namespace {

using Vector = std::array<double, 3>;
using Matrix = std::array<Vector, 3>;  // rows

// The engine's NV12 to RGB conversion: RGB = kToRgb * (Y - 16, U - 128, V - 128) / 255.
const Matrix kToRgb{{{1.164, 0.0, 1.596}, {1.164, -0.391, -0.813}, {1.164, 2.018, 0.0}}};

Vector multiply(const Matrix &m, const Vector &v)
{
    Vector out{};
    for (int r = 0; r < 3; ++r)
        out[r] = m[r][0] * v[0] + m[r][1] * v[1] + m[r][2] * v[2];
    return out;
}

// Divides the cofactors by the determinant, so the caller must pass an invertible matrix.
Matrix inverse(const Matrix &m)
{
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    Matrix out{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            // Cofactor of (c, r), for the transpose.
            const int r0 = (c + 1) % 3, r1 = (c + 2) % 3, c0 = (r + 1) % 3, c1 = (r + 2) % 3;
            // The cyclic indices already carry the cofactor's sign, so no alternating factor is
            // needed: r = 0, c = 1 gives m[2][1] * m[0][2] - m[2][2] * m[0][1].
            out[r][c] = (m[r0][c0] * m[r1][c1] - m[r0][c1] * m[r1][c0]) / det;
        }
    return out;
}

struct Nv12Colour {
    uint8_t y, u, v;
};

// Decodes to RGB zero, so a camera filled with it adds nothing to a pixel's sum whatever its
// weight.
const Nv12Colour kBlack{16, 128, 128};

// Three well-separated colours with every channel inside [0, 1], so that no clamp in the
// engine's passes bends the blend: a pixel's colour is then exactly the weighted sum.
struct Probe {
    std::array<Nv12Colour, 3> colours;
    Matrix toWeights;  // RGB read back -> the three cameras' weights
};

// Turns three RGB targets into NV12 bytes, then decodes those bytes again and builds the matrix
// from the result, so that rounding to bytes does not skew the weights. The first target (0.8,
// 0.1, 0.1) becomes Y 84, U 102, V 206, which decodes to about (0.799, 0.102, 0.105).
Probe makeProbe()
{
    const Vector targets[3] = {{0.8, 0.1, 0.1}, {0.1, 0.8, 0.1}, {0.1, 0.1, 0.8}};
    const Matrix toYuv = inverse(kToRgb);
    Probe probe{};
    Matrix columns{};
    for (int k = 0; k < 3; ++k) {
        Vector yuv = multiply(toYuv, targets[k]);
        auto byte = [](double value, double offset) {
            return static_cast<uint8_t>(std::clamp(std::lround(value * 255.0 + offset), 0L, 255L));
        };
        Nv12Colour colour{byte(yuv[0], 16), byte(yuv[1], 128), byte(yuv[2], 128)};
        probe.colours[k] = colour;
        Vector rgb = multiply(kToRgb, {(colour.y - 16) / 255.0, (colour.u - 128) / 255.0, (colour.v - 128) / 255.0});
        for (int r = 0; r < 3; ++r)
            columns[r][k] = rgb[r];
    }
    // A pixel's colour is this matrix, one probe colour per column, times the three weights; the
    // inverse therefore turns a colour back into weights.
    probe.toWeights = inverse(columns);
    return probe;
}

// One camera's picture: its colour inside, a one-texel black frame, so that directions the
// engine samples outside the image (texture clamping) come out black, as nothing is seen there.
class FlatPicture {
public:
    FlatPicture(int width, int height) : width_(width), height_(height)
    {
        glGenTextures(2, names_);
        for (GLuint name : names_) {
            glBindTexture(GL_TEXTURE_2D, name);
            // The default minifying filter expects mipmaps, and only level 0 is uploaded; without
            // this line the texture would be incomplete.
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        }
    }
    ~FlatPicture() { glDeleteTextures(2, names_); }
    // A copy would delete the same texture names a second time.
    FlatPicture(const FlatPicture &) = delete;
    FlatPicture &operator=(const FlatPicture &) = delete;

    // Uploads both planes anew under the same names, so the name list that measureCoverage builds
    // once stays valid from pass to pass.
    void fill(Nv12Colour colour)
    {
        const int cw = width_ / 2, ch = height_ / 2;
        std::vector<uint8_t> luma(static_cast<size_t>(width_) * height_, kBlack.y);
        std::vector<uint8_t> chroma(static_cast<size_t>(cw) * ch * 2, 128);
        for (int y = 1; y + 1 < height_; ++y)
            std::fill_n(luma.begin() + static_cast<size_t>(y) * width_ + 1, width_ - 2, colour.y);
        // Chroma gets its own one-texel frame at half resolution, so it spans two luma texels.
        for (int y = 1; y + 1 < ch; ++y)
            for (int x = 1; x + 1 < cw; ++x) {
                chroma[(static_cast<size_t>(y) * cw + x) * 2] = colour.u;
                chroma[(static_cast<size_t>(y) * cw + x) * 2 + 1] = colour.v;
            }
        // Rows are packed without padding, while GL expects multiples of 4 bytes by default: a
        // 2000 x 3000 image gives a picture 342 wide, whose rows would be read skewed.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glBindTexture(GL_TEXTURE_2D, names_[0]);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RED, width_, height_, 0, GL_RED, GL_UNSIGNED_BYTE, luma.data());
        glBindTexture(GL_TEXTURE_2D, names_[1]);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RG, cw, ch, 0, GL_RG, GL_UNSIGNED_BYTE, chroma.data());
    }
    GLuint luma() const { return names_[0]; }
    GLuint chroma() const { return names_[1]; }

private:
    int width_, height_;
    GLuint names_[2] = {0, 0};
};

// The picture size for an image of the project: its aspect, 512 on the long side; the
// positions the engine samples are fractions of the image, so only the frame's width matters.
std::pair<int, int> pictureSize(std::pair<int, int> image)
{
    if (image.first <= 0 || image.second <= 0)
        return {512, 512};
    const double scale = 512.0 / std::max(image.first, image.second);
    // Even sizes let the chroma plane be exactly half as large, and at least 8 leaves coloured
    // texels inside both frames. A 1920 x 1080 image becomes 512 x 288.
    auto even = [](double value) { return std::max(8, static_cast<int>(std::lround(value / 2)) * 2); };
    return {even(image.first * scale), even(image.second * scale)};
}

}  // namespace

// Renders one pass for each three cameras and folds their weights into running per-pixel figures,
// so no weight per camera is kept. The area fractions are summed once all passes are done.
CoverageField measureCoverage(int n, const std::vector<std::pair<int, int>> &imageSizes, int width, int height)
{
    CoverageField field;
    field.width = width;
    field.height = height;
    field.cameras = n;
    const size_t pixels = static_cast<size_t>(width) * height;
    field.total.assign(pixels, 0.0f);
    field.best.assign(pixels, 0.0f);
    field.second.assign(pixels, 0.0f);
    field.lead.assign(pixels, -1);
    field.leadFraction.assign(n, 0.0);

    const Probe probe = makeProbe();
    // The probe colours are BT.601 limited range, as kToRgb decodes them.
    for (int i = 0; i < n; ++i)
        eng_setCameraColour(i, COLOUR_BT601, 0);
    std::vector<std::unique_ptr<FlatPicture>> pictures;
    for (int i = 0; i < n; ++i) {
        // A camera without an entry in imageSizes gets a size of 0 x 0, which pictureSize turns
        // into 512 x 512.
        auto size = pictureSize(i < static_cast<int>(imageSizes.size()) ? imageSizes[i] : std::pair<int, int>{});
        pictures.push_back(std::make_unique<FlatPicture>(size.first, size.second));
    }
    OutputTexture output(width, height);
    // The engine's texture list: n luma names, n chroma names, then the output texture at index 2
    // * n.
    std::vector<uint32_t> textures(2 * n + 1);
    textures[2 * n] = output.name();
    for (int i = 0; i < n; ++i) {
        textures[i] = pictures[i]->luma();
        textures[n + i] = pictures[i]->chroma();
    }

    // Three cameras a pass, one in each probe colour, the others black.
    for (int first = 0; first < n; first += 3) {
        // Every picture is refilled in each pass, which also turns the previous three cameras
        // black again.
        for (int i = 0; i < n; ++i)
            pictures[i]->fill(i >= first && i < first + 3 ? probe.colours[i - first] : kBlack);
        eng_render(textures.data(), LAYOUT_MONO, -1.0f);
        const std::vector<uint8_t> picture = readStitchedFrame(width, height);
        // The last pass may hold fewer than three cameras: with n = 7 it starts at 6 and only the
        // first weight is read.
        const int group = std::min(3, n - first);
        for (size_t pixel = 0; pixel < pixels; ++pixel) {
            const Vector rgb{picture[pixel * 4] / 255.0, picture[pixel * 4 + 1] / 255.0, picture[pixel * 4 + 2] / 255.0};
            const Vector w = multiply(probe.toWeights, rgb);
            for (int k = 0; k < group; ++k) {
                // Colours read back in 8 bits are rounded, so a solved weight can fall slightly
                // outside 0 to 1.
                const float weight = static_cast<float>(std::clamp(w[k], 0.0, 1.0));
                field.total[pixel] += weight;
                // Keeps the two largest weights: 0.3, 0.6, 0.1 in turn leave best 0.6 and second
                // 0.3. The strict comparison lets the lower camera index win a tie and keeps lead
                // at -1 where all weights are zero.
                if (weight > field.best[pixel]) {
                    field.second[pixel] = field.best[pixel];
                    field.best[pixel] = weight;
                    field.lead[pixel] = first + k;
                } else if (weight > field.second[pixel]) {
                    field.second[pixel] = weight;
                }
            }
        }
    }

    double sphere = 0, uncovered = 0;
    for (int row = 0; row < height; ++row) {
        // Rows near the poles cover less of the sphere, so each pixel counts by the cosine of its
        // row's central latitude: of 4 rows, the first lies at 67.5 degrees and counts 0.38, the
        // second at 22.5 degrees and counts 0.92.
        const double area = std::cos((0.5 - (row + 0.5) / height) * M_PI);
        for (int column = 0; column < width; ++column) {
            const size_t pixel = static_cast<size_t>(row) * width + column;
            sphere += area;
            // An uncovered pixel is credited to no camera, so uncoveredFraction and the lead
            // fractions together add up to one.
            if (field.total[pixel] < kCoveredWeight)
                uncovered += area;
            else if (field.lead[pixel] >= 0)
                field.leadFraction[field.lead[pixel]] += area;
        }
    }
    field.uncoveredFraction = sphere > 0 ? uncovered / sphere : 0;
    for (double &fraction : field.leadFraction)
        fraction = sphere > 0 ? fraction / sphere : 0;
    return field;
}

namespace {

// The directions that a camera of the loaded rig sees under one of its masks: the map draws them.
void markMasks(CoverageField &field)
{
    // Sized even when no camera has a mask, so that readers can index it for every pixel.
    field.masked.assign(static_cast<size_t>(field.width) * field.height, 0);
    bool any = false;
    for (int i = 0; i < cameraCount; ++i)
        any = any || !cameras[i].masks.empty();
    if (!any)
        return;
    for (int y = 0; y < field.height; ++y) {
        // Angles are taken at pixel centres: the top row lies just below +90 degrees and the first
        // column just east of -180.
        const double latitude = pi / 2 - (y + 0.5) * pi / field.height;
        for (int x = 0; x < field.width; ++x) {
            const double longitude = -pi + (x + 0.5) * 2 * pi / field.width;
            for (int i = 0; i < cameraCount; ++i) {
                const Camera &camera = cameras[i];
                double u = 0, v = 0;
                if (!camera.masks.empty() && projectToImage(camera, longitude, latitude, &u, &v) &&
                    maskedAt(camera.masks, u * camera.width, v * camera.height)) {
                    field.masked[static_cast<size_t>(y) * field.width + x] = 1;
                    // One camera seeing the direction under a mask is enough to mark it.
                    break;
                }
            }
        }
    }
}

}  // namespace

CoverageField measureProject(const std::string &project, int n, const std::vector<std::pair<int, int>> &imageSizes,
                             int width, int height, const CameraVideos &videos, std::vector<uint8_t> *firstFrame)
{
    // Locals are destroyed in reverse order: the engine goes first, then the decoders, and the
    // platform last.
    std::unique_ptr<MediaPlatform> platform;
    std::unique_ptr<DecoderTable> decoders;
    if (!videos.opens.empty()) {
        platform = std::make_unique<MediaPlatform>();
        decoders = std::make_unique<DecoderTable>(videos.opens);  // also loads the GL entry points
    } else {
        initDecoders(0);  // the GL entry points, and an empty table
    }
    // Calls deleteDecoders on every way out, exceptions included, but only where initDecoders was
    // called above.
    struct Table {
        bool own;
        ~Table()
        {
            if (own)
                deleteDecoders();
        }
    } table{videos.opens.empty()};

    Engine engine;
    eng_setInOutput(width, height);
    // Holds at least one element, so that data() points at real storage even for n = 0.
    std::vector<int32_t> order(n > 0 ? n : 1);
    const int32_t result = eng_load(project.c_str(), n, order.data());
    // A wide overlap still counts as a loaded project; any other result ends the measurement.
    if (result != ENG_LOAD_OK && result != ENG_LOAD_WIDE_OVERLAP)
        throw CommandError(project + ": the engine refused the project (load result " + std::to_string(result) + ")");

    if (!videos.opens.empty() && firstFrame) {
        OutputTexture output(width, height);
        std::vector<uint32_t> textures = firstFrameTextures(videos);
        textures[2 * n] = output.name();
        // Each image as its video is coded, as the stitch renders it.
        for (size_t i = 0; i < videos.videoOfImage.size(); ++i) {
            int32_t matrix = COLOUR_AUTO, fullRange = 0;
            if (getVideoColour(videos.videoOfImage[i], &matrix, &fullRange, nullptr, nullptr) == 1)
                eng_setCameraColour(static_cast<int32_t>(i), matrix, fullRange);
        }
        eng_render(textures.data(), LAYOUT_MONO, -1.0f);
        *firstFrame = readStitchedFrame(width, height);
    }
    // Comes after the first frame because it sets all cameras to BT.601 limited range; the other
    // way round, a video whose colour is not reported would be rendered with that setting.
    CoverageField field = measureCoverage(n, imageSizes, width, height);
    markMasks(field);
    return field;
}

void cameraColour(int camera, uint8_t rgb[3])
{
    // Distinct on a map and none of them the uncovered mark (magenta).
    static const uint8_t palette[][3] = {{230, 25, 75},   {60, 180, 75},   {255, 200, 25}, {0, 130, 200},
                                         {245, 130, 48},  {70, 240, 240},  {145, 30, 180}, {210, 245, 60},
                                         {0, 128, 128},   {170, 110, 40},  {128, 0, 0},    {170, 255, 195},
                                         {128, 128, 0},   {0, 0, 128},     {255, 215, 180}, {128, 128, 128}};
    // The 16 colours repeat: camera 16 looks like camera 0.
    const auto &colour = palette[camera % (sizeof palette / sizeof palette[0])];
    std::copy(colour, colour + 3, rgb);
}

std::string cameraColourText(int camera)
{
    uint8_t rgb[3];
    cameraColour(camera, rgb);
    // Room for the hash sign, six digits and the terminating zero.
    char text[8];
    snprintf(text, sizeof text, "#%02x%02x%02x", rgb[0], rgb[1], rgb[2]);
    return text;
}

}  // namespace orvalis::app
