// The rig's rotation measured from its own footage, and the view held steady with it: a synthetic
// rig turned by a known pan and shake per frame, painted through the lens model and stitched small.
#include "shaky_rig.h"

#include "OrvalisEngine.h"
#include "geometry/rotation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <future>
#include <string>

namespace orvalis::test {
namespace {

constexpr int kWidth = 512, kHeight = 256;

Rotation orientationOf(const double *angles)
{
    return transposed(rotationFromAngles(angles[0] * M_PI / 180, angles[1] * M_PI / 180, angles[2] * M_PI / 180));
}

double degreesBetween(const Rotation &a, const Rotation &b) { return rotationAngle(transposed(a) * b) * 180 / M_PI; }

class RigMotion : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        eng_resetRotationTrack();
        path_ = writeTempProject("orvalis-shaky", shakyRigProject());
        int32_t order[4] = {};
        ASSERT_LE(eng_load(path_.c_str(), 4, order), ENG_LOAD_WIDE_OVERLAP);
        ASSERT_EQ(cameraCount, 4);
    }
    void TearDown() override
    {
        eng_setOutputRotation(0, 0, 0);
        eng_resetRotationTrack();
        std::remove(path_.c_str());
        EngineTest::TearDown();
    }
    // Stitches every frame, feeds the tracker and keeps the stitched luma and the estimates.
    void track(const ShakyRigOptions &options)
    {
        for (int t = 0; t < options.frames; ++t) {
            frames_.push_back(shakyRigFrames(options, t));
            const std::vector<uint8_t> nv12 = stitchNorthUp(frames_.back(), kWidth, kHeight);
            ASSERT_FALSE(nv12.empty());
            double angles[3] = {};
            const int32_t agreed = eng_trackRotation(nv12.data(), kWidth, kHeight, kWidth, angles);
            EXPECT_GT(agreed, 0) << "frame " << t;
            attitudes_.insert(attitudes_.end(), angles, angles + 3);
        }
    }
    std::string path_;
    std::vector<std::vector<RigFrame>> frames_;
    std::vector<double> attitudes_;
};

struct Footage {
    const char *name;
    bool movingSubject;
};

class RigMotionFootage : public RigMotion, public ::testing::WithParamInterface<Footage> {};

// Against the truth G_0^T G_t: within a tenth of a degree on every frame, far below the shake,
// with or without a large near subject sliding past on its own.
TEST_P(RigMotionFootage, MeasuresTheRigsTurnFromTheFootage)
{
    ShakyRigOptions options;
    options.movingSubject = GetParam().movingSubject;
    track(options);
    const Rotation firstBack = transposed(shakyAttitude(options, 0));
    double worst = 0, sum = 0, shakeSeen = 0;
    for (int t = 0; t < options.frames; ++t) {
        const Rotation truth = firstBack * shakyAttitude(options, t);
        const double error = degreesBetween(orientationOf(&attitudes_[3 * t]), truth);
        worst = std::max(worst, error);
        sum += error;
        shakeSeen = std::max(shakeSeen, degreesBetween(Rotation{}, truth));
    }
    std::printf("%s: rotation error mean %.3f, worst %.3f degrees (turns of up to %.1f degrees)\n", GetParam().name,
                sum / options.frames, worst, shakeSeen);
    EXPECT_LT(worst, 0.1);
}

INSTANTIATE_TEST_SUITE_P(Rigs, RigMotionFootage,
                         ::testing::Values(Footage{"still_scene", false}, Footage{"near_moving_subject", true}),
                         [](const ::testing::TestParamInfo<Footage> &info) { return std::string(info.param.name); });

LumaPicture middleBand(const std::vector<uint8_t> &nv12)
{
    // NV12 rows run north to south here; the picture's luma is its first plane.
    LumaPicture p;
    p.width = kWidth;
    const int first = kHeight / 6, last = kHeight - 1 - kHeight / 6;  // latitudes within 60 degrees
    p.height = last - first + 1;
    for (int r = first; r <= last; ++r)
        for (int c = 0; c < kWidth; ++c)
            p.values.push_back(nv12[static_cast<size_t>(r) * kWidth + c]);
    return p;
}

// lock: every frame turned by its estimate shows the first frame's view, where without it the shake
// and the pan move the whole picture.
TEST_F(RigMotion, LockHoldsTheFirstFramesView)
{
    ShakyRigOptions options;
    options.frames = 16;
    track(options);
    std::vector<double> turns(attitudes_.size());
    ASSERT_EQ(eng_stabiliseRotations(attitudes_.data(), options.frames, STABILISE_LOCK, 0, turns.data()), 1);
    const LumaPicture first = middleBand(stitchNorthUp(frames_[0], kWidth, kHeight));
    double worstLocked = 1e9, bestLoose = 0;
    for (int t = 1; t < options.frames; ++t) {
        const LumaPicture loose = middleBand(stitchNorthUp(frames_[t], kWidth, kHeight));
        eng_setOutputRotation(turns[3 * t], turns[3 * t + 1], turns[3 * t + 2]);
        const LumaPicture locked = middleBand(stitchNorthUp(frames_[t], kWidth, kHeight));
        eng_setOutputRotation(0, 0, 0);
        worstLocked = std::min(worstLocked, psnr(locked, first, 0));
        bestLoose = std::max(bestLoose, psnr(loose, first, 0));
    }
    std::printf("lock: worst frame %.1f dB against the first; unlocked at best %.1f dB\n", worstLocked, bestLoose);
    // What stays is two bilinear resamplings of 5-degree texture (the frame's own and the turn's)
    // against one, at 1.4 pixels a degree: the level of a fair video coding.
    EXPECT_GT(worstLocked, 38.0);
    EXPECT_LT(bestLoose, 25.0);
}

// lock as a run measures it: each frame stitched unturned at a size the tracker reduces itself,
// its turn tracked from that picture, and the picture turned afterwards (eng_turnPictureCpu), which
// must be the very picture eng_renderCpu stitches with the same turn set.
TEST_F(RigMotion, LockMeasuredOnTheUnturnedStitchHoldsTheView)
{
    constexpr int W = 2048, H = 1024;
    ShakyRigOptions options;
    options.frames = 10;
    const Rotation firstBack = transposed(shakyAttitude(options, 0));
    std::vector<uint8_t> first;
    double firstAngles[3] = {}, worstError = 0, worstLocked = 1e9;
    for (int t = 0; t < options.frames; ++t) {
        const std::vector<RigFrame> frames = shakyRigFrames(options, t);
        const std::vector<uint8_t> unturned = stitchNorthUp(frames, W, H);
        ASSERT_FALSE(unturned.empty());
        double attitudes[6] = {firstAngles[0], firstAngles[1], firstAngles[2], 0, 0, 0};
        EXPECT_GT(eng_trackRotation(unturned.data(), W, H, W, attitudes + 3), 0) << "frame " << t;
        worstError = std::max(worstError, degreesBetween(orientationOf(attitudes + 3),
                                                         firstBack * shakyAttitude(options, t)));
        if (t == 0) {
            std::copy(attitudes + 3, attitudes + 6, firstAngles);
            first = unturned;
            continue;
        }
        double turns[6] = {};
        ASSERT_EQ(eng_stabiliseRotations(attitudes, 2, STABILISE_LOCK, 0, turns), 1);
        eng_setOutputRotation(turns[3], turns[4], turns[5]);
        std::vector<uint8_t> turned(unturned.size()), turnedBeside(unturned.size());
        ASSERT_EQ(eng_turnPictureCpu(unturned.data(), turned.data(), LAYOUT_MONO, -1.0f), 1);
        // The same turn by its angles, on its own threads while the next stitch runs, as a run does it.
        std::future<int32_t> beside = std::async(std::launch::async, [&] {
            return eng_turnPictureCpuBy(unturned.data(), turnedBeside.data(), LAYOUT_MONO, -1.0f, turns[3], turns[4],
                                        turns[5]);
        });
        const std::vector<uint8_t> stitchedTurned = stitchNorthUp(frames, W, H);
        ASSERT_EQ(beside.get(), 1);
        eng_setOutputRotation(0, 0, 0);
        ASSERT_TRUE(turned == stitchedTurned) << "frame " << t << ": not the render's own turn";
        ASSERT_TRUE(turnedBeside == turned) << "frame " << t << ": the turn beside the stitch differs";
        // Latitudes within 60 degrees, as middleBand takes them.
        const auto band = [](const std::vector<uint8_t> &nv12) {
            LumaPicture p;
            p.width = W;
            p.height = H - 2 * (H / 6);
            p.values.assign(nv12.begin() + static_cast<std::ptrdiff_t>(H / 6) * W,
                            nv12.begin() + static_cast<std::ptrdiff_t>(H - H / 6) * W);
            return p;
        };
        worstLocked = std::min(worstLocked, psnr(band(turned), band(first), 0));
    }
    std::printf("lock on the %d x %d stitch: rotation error worst %.3f degrees, worst frame %.1f dB against the first\n",
                W, H, worstError, worstLocked);
    EXPECT_LT(worstError, 0.1);
    EXPECT_GT(worstLocked, 38.0);
}

// What eng_turnPictureCpu and eng_turnPictureCpuBy refuse, leaving out alone.
TEST_F(RigMotion, TurningAPictureRefusesWhatItCannotTurn)
{
    constexpr int W = 64, H = 32;
    eng_setInOutput(W, H);
    eng_setOutputRotation(10, 5, 0);
    using Turn = std::function<int32_t(const uint8_t *, uint8_t *, int32_t, float)>;
    const std::pair<const char *, Turn> turns[] = {
        {"eng_turnPictureCpu", eng_turnPictureCpu},
        {"eng_turnPictureCpuBy", [](const uint8_t *in, uint8_t *out, int32_t layout, float scale) {
             return eng_turnPictureCpuBy(in, out, layout, scale, 10, 5, 0);
         }}};
    for (const auto &[name, turn] : turns) {
        SCOPED_TRACE(name);
        std::vector<uint8_t> in(W * H * 3 / 2, 100), out(in.size(), 7);
        EXPECT_EQ(turn(nullptr, out.data(), LAYOUT_MONO, 1.0f), 0);
        EXPECT_EQ(turn(in.data(), nullptr, LAYOUT_MONO, 1.0f), 0);
        EXPECT_EQ(turn(in.data(), in.data() + W, LAYOUT_MONO, 1.0f), 0);
        EXPECT_EQ(turn(in.data(), out.data(), 99, 1.0f), 0);
        EXPECT_EQ(turn(in.data(), out.data(), LAYOUT_MONO, 0.0f), 0);
        EXPECT_EQ(turn(in.data(), out.data(), LAYOUT_MONO, NAN), 0);
        EXPECT_EQ(eng_turnPictureCpuBy(in.data(), out.data(), LAYOUT_MONO, 1.0f, 10, NAN, 0), 0);
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t v) { return v == 7; }));
        // A flat picture stays flat, wherever it is turned.
        ASSERT_EQ(turn(in.data(), out.data(), LAYOUT_MONO, 1.0f), 1);
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t v) { return v == 100; }));
    }
    eng_setOutputRotation(0, 0, 0);
}

}  // namespace
}  // namespace orvalis::test
