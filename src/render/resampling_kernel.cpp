#include "render/resampling_kernel.h"

#include <atomic>
#include <cmath>
#include <string>

namespace orvalis {
namespace {

std::atomic<int32_t> chosen{static_cast<int32_t>(Interpolation::Bilinear)};

constexpr double kPi = 3.14159265358979323846;

double sinc(double x)
{
    if (std::fabs(x) < 1e-9)
        return 1.0;
    return std::sin(kPi * x) / (kPi * x);
}

int32_t pairOf(int16_t low, int16_t high)
{
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(low)) |
                                static_cast<uint32_t>(static_cast<uint16_t>(high)) << 16);
}

// The fixed-point weights of fraction f: rounded, the rounding's remainder given to the largest
// so that they sum to 2^14 exactly.
void fixWeights(KernelTable &table, int f)
{
    int sum = 0, largest = 0;
    for (int k = 0; k < table.taps; ++k) {
        table.fixed[f][k] = static_cast<int16_t>(std::lround(table.weights[f][k] * 16384.0));
        sum += table.fixed[f][k];
        if (table.fixed[f][k] > table.fixed[f][largest])
            largest = k;
    }
    table.fixed[f][largest] = static_cast<int16_t>(table.fixed[f][largest] + 16384 - sum);
    const int16_t *w = table.fixed[f];
    for (int k = 0; k < 3; ++k)
        table.neighbours[f][k] = pairOf(w[2 * k], w[2 * k + 1]);
    table.alternate[f][0] = pairOf(w[0], w[2]);
    table.alternate[f][1] = pairOf(w[1], w[3]);
    table.alternate[f][2] = pairOf(w[4], w[5]);
}

KernelTable tableOf(Interpolation kernel)
{
    KernelTable table;
    table.taps = kernelTaps(kernel);
    const int first = -(table.taps / 2 - 1);
    for (int f = 0; f < KernelTable::kFractions; ++f) {
        const double fraction = f / 128.0;
        double sum = 0;
        for (int k = 0; k < table.taps; ++k)
            sum += kernelValue(kernel, fraction - (first + k));
        for (int k = 0; k < table.taps; ++k) {
            table.weights[f][k] = static_cast<float>(kernelValue(kernel, fraction - (first + k)) / sum);
            table.padded[f][k] = table.weights[f][k];
            table.doubled[f][2 * k] = table.doubled[f][2 * k + 1] = table.weights[f][k];
        }
        fixWeights(table, f);
    }
    return table;
}

// The weights of each kernel in GLSL, for the distance x >= 0 from the sample point. The loop
// over taps is spelt out, so every driver unrolls it.
const char bilinearText[] =
    "float kernelAt(float x) { return max(1.0 - x, 0.0); }\n"
    "const int kTaps = 2;\n";
const char bicubicText[] =
    "float kernelAt(float x)\n"
    "{\n"
    "    if (x < 1.0) return (1.5 * x - 2.5) * x * x + 1.0;\n"
    "    if (x < 2.0) return ((-0.5 * x + 2.5) * x - 4.0) * x + 2.0;\n"
    "    return 0.0;\n"
    "}\n"
    "const int kTaps = 4;\n";
const char lanczosText[] =
    "float kernelAt(float x)\n"
    "{\n"
    "    if (x < 1e-4) return 1.0;\n"
    "    if (x >= 3.0) return 0.0;\n"
    "    float px = 3.14159265 * x;\n"
    "    return 3.0 * sin(px) * sin(px / 3.0) / (px * px);\n"
    "}\n"
    "const int kTaps = 6;\n";
const char sampleText[] =
    "vec4 sharpSample(sampler2D t, vec2 st, vec2 size)\n"
    "{\n"
    "    vec2 p = st * size - 0.5;\n"
    "    vec2 base = floor(p);\n"
    "    vec2 f = p - base;\n"
    "    float first = float(1 - kTaps / 2);\n"
    "    float wx[kTaps];\n"
    "    float wy[kTaps];\n"
    "    float sx = 0.0, sy = 0.0;\n"
    "    for (int k = 0; k < kTaps; ++k) {\n"
    "        wx[k] = kernelAt(abs(f.x - (first + float(k))));\n"
    "        wy[k] = kernelAt(abs(f.y - (first + float(k))));\n"
    "        sx += wx[k];\n"
    "        sy += wy[k];\n"
    "    }\n"
    "    vec2 lo = 0.5 / size, hi = 1.0 - 0.5 / size;\n"
    "    vec4 sum = vec4(0.0);\n"
    "    for (int j = 0; j < kTaps; ++j) {\n"
    "        float y = clamp((base.y + first + float(j) + 0.5) / size.y, lo.y, hi.y);\n"
    "        vec4 row = vec4(0.0);\n"
    "        for (int i = 0; i < kTaps; ++i) {\n"
    "            float x = clamp((base.x + first + float(i) + 0.5) / size.x, lo.x, hi.x);\n"
    "            row += wx[i] * texture2D(t, vec2(x, y));\n"
    "        }\n"
    "        sum += wy[j] * row;\n"
    "    }\n"
    "    return sum / (sx * sy);\n"
    "}\n";

}  // namespace

Interpolation currentInterpolation() { return static_cast<Interpolation>(chosen.load()); }

void setCurrentInterpolation(Interpolation kernel) { chosen.store(static_cast<int32_t>(kernel)); }

int kernelTaps(Interpolation kernel)
{
    switch (kernel) {
    case Interpolation::Bicubic:
        return 4;
    case Interpolation::Lanczos3:
        return 6;
    default:
        return 2;
    }
}

double kernelValue(Interpolation kernel, double x)
{
    x = std::fabs(x);
    switch (kernel) {
    case Interpolation::Bicubic:  // Catmull-Rom: a = -0.5
        if (x < 1)
            return (1.5 * x - 2.5) * x * x + 1;
        if (x < 2)
            return ((-0.5 * x + 2.5) * x - 4) * x + 2;
        return 0;
    case Interpolation::Lanczos3:
        return x < 3 ? sinc(x) * sinc(x / 3) : 0;
    default:
        return x < 1 ? 1 - x : 0;
    }
}

const KernelTable &kernelTable(Interpolation kernel)
{
    static const KernelTable tables[kInterpolationCount] = {
        tableOf(Interpolation::Bilinear), tableOf(Interpolation::Bicubic), tableOf(Interpolation::Lanczos3)};
    const int index = static_cast<int>(kernel);
    return tables[index >= 0 && index < kInterpolationCount ? index : 0];
}

const char *kernelSampleText(Interpolation kernel)
{
    static const std::string texts[kInterpolationCount] = {std::string(bilinearText) + sampleText,
                                                           std::string(bicubicText) + sampleText,
                                                           std::string(lanczosText) + sampleText};
    const int index = static_cast<int>(kernel);
    return texts[index >= 0 && index < kInterpolationCount ? index : 0].c_str();
}

}  // namespace orvalis
