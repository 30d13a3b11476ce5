// eng_prepareCpu: the map built ahead, from the frames' shapes alone and on a thread without the
// GL context, gives the picture of a map built at the first eng_renderCpu; shapes that miss the
// frames' only cost a map built again; and it refuses what eng_renderCpu would.
#include "render_support.h"

#include "OrvalisEngine.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <thread>
#include <vector>

namespace orvalis::test {
namespace {

constexpr int kSize = 256, kWidth = 512, kHeight = 256;

class CpuPrepare : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        std::string project = "p f2 w4096 h2048 v360\n";
        for (int yaw : {0, 90, 180, 270})
            project += "i w256 h256 f3 v200 y" + std::to_string(yaw) + " p0 r0 a0 b-0.02 c0 d3 e-2\n";
        path_ = writeTempProject("orvalis-prepare", project);
        for (int i = 0; i < 4; ++i) {
            std::vector<uint8_t> nv12(static_cast<size_t>(kSize) * kSize * 3 / 2);
            for (size_t k = 0; k < nv12.size(); ++k)
                nv12[k] = static_cast<uint8_t>((k * 2654435761u >> 13) + 37 * i);
            planes_.push_back(std::move(nv12));
        }
        for (const auto &p : planes_)
            frames_.push_back({p.data(), p.data() + static_cast<size_t>(kSize) * kSize, kSize, kSize, kSize, kSize});
    }
    void TearDown() override
    {
        std::remove(path_.c_str());
        eng_setThreads(1);
        EngineTest::TearDown();
    }
    // A fresh engine with the project loaded: no map from an earlier render.
    void reload()
    {
        eng_clean();
        eng_init();
        eng_setInOutput(kWidth, kHeight);
        eng_setThreads(3);
        int32_t order[4] = {};
        ASSERT_LE(eng_load(path_.c_str(), 4, order), ENG_LOAD_WIDE_OVERLAP);
    }
    std::vector<uint8_t> renderCpu()
    {
        std::vector<uint8_t> out(static_cast<size_t>(kWidth) * kHeight * 3 / 2);
        EXPECT_EQ(eng_renderCpu(frames_.data(), LAYOUT_MONO, -1.0f, out.data()), 1);
        return out;
    }
    std::vector<OrvalisFrame> shapes(int strideExtra) const
    {
        std::vector<OrvalisFrame> s;
        for (int i = 0; i < 4; ++i)
            s.push_back({nullptr, nullptr, kSize, kSize, kSize + strideExtra, kSize + strideExtra});
        return s;
    }

    std::string path_;
    std::vector<std::vector<uint8_t>> planes_;
    std::vector<OrvalisFrame> frames_;
};

TEST_F(CpuPrepare, AMapMadeAheadOnAnotherThreadGivesTheSamePicture)
{
    reload();
    const std::vector<uint8_t> built = renderCpu();
    reload();
    int32_t prepared = -1;
    const std::vector<OrvalisFrame> ahead = shapes(0);
    std::thread([&] { prepared = eng_prepareCpu(ahead.data(), LAYOUT_MONO, -1.0f); }).join();
    EXPECT_EQ(prepared, 1);
    EXPECT_EQ(renderCpu(), built);
    // Shapes that miss the frames (another stride) leave a map the render does not use.
    reload();
    const std::vector<OrvalisFrame> wrong = shapes(16);
    EXPECT_EQ(eng_prepareCpu(wrong.data(), LAYOUT_MONO, -1.0f), 1);
    EXPECT_EQ(renderCpu(), built);
}

TEST_F(CpuPrepare, RefusesWhatTheRenderWouldRefuse)
{
    const std::vector<OrvalisFrame> ahead = shapes(0);
    EXPECT_EQ(eng_prepareCpu(ahead.data(), LAYOUT_MONO, -1.0f), 0) << "no rig loaded";
    reload();
    eng_setInOutput(kWidth + 1, kHeight);
    EXPECT_EQ(eng_prepareCpu(ahead.data(), LAYOUT_MONO, -1.0f), 0) << "odd width";
    eng_setInOutput(kWidth, kHeight);
    EXPECT_EQ(eng_prepareCpu(nullptr, LAYOUT_MONO, -1.0f), 0) << "no shapes for a rig of four";
    EXPECT_EQ(eng_prepareCpu(ahead.data(), LAYOUT_MONO, -1.0f), 1);
}

}  // namespace
}  // namespace orvalis::test
