// eng_load when memory cannot be obtained. The load's buffers (rig array, remap tables) come
// from the non-throwing array new; this binary replaces that operator with one that can be told
// to refuse large requests, and otherwise does exactly what the standard one does.

#include "OrvalisEngine.h"
#include "geometry/camera.h"

#include "gl_test.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <new>
#include <string>
#include <vector>

namespace {

// Requests of at least this many bytes fail while it is non-zero.
std::size_t refuseFromBytes = 0;

}  // namespace

void *operator new[](std::size_t size, const std::nothrow_t &) noexcept
{
    if (refuseFromBytes != 0 && size >= refuseFromBytes)
        return nullptr;
    try {
        return ::operator new[](size);
    } catch (...) {
        return nullptr;
    }
}

namespace orvalis {
namespace {

// Refuses large non-throwing array allocations while in scope.
class RefuseAllocations {
public:
    explicit RefuseAllocations(std::size_t fromBytes) { refuseFromBytes = fromBytes; }
    ~RefuseAllocations() { refuseFromBytes = 0; }
    RefuseAllocations(const RefuseAllocations &) = delete;
    RefuseAllocations &operator=(const RefuseAllocations &) = delete;
};

constexpr std::size_t kRemapBufferBytes = std::size_t{2048} * 2048 * 4;
constexpr int32_t kUntouched = -7;

class LayoutMemory : public test::GlTest {
protected:
    void TearDown() override { releaseRig(); }

    std::string writeProject(const std::string &name, int count)
    {
        std::string text;
        for (int i = 0; i < count; ++i)
            text += "i w4000 h3000 f3 v180 y" + std::to_string(360 * i / count) + " p0 r0 a0 b0 c0 d0 e0\n";
        const std::string path = ::testing::TempDir() + "orvalis_memory_" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
};

TEST_F(LayoutMemory, NoRemapBufferReturnsSixWithoutWritingTheOrder)
{
    const std::string path = writeProject("remap.pto", 2);
    std::vector<int32_t> order(2, kUntouched);
    int32_t result;
    {
        RefuseAllocations refuse(kRemapBufferBytes);
        result = eng_load(path.c_str(), 2, order.data());
    }
    EXPECT_EQ(result, ENG_LOAD_NO_MEMORY);
    EXPECT_EQ(order, std::vector<int32_t>(2, kUntouched));
    // As after a failed read: the new rig stays allocated, and a later load still succeeds.
    EXPECT_EQ(cameraCount, 2);
    EXPECT_LE(eng_load(path.c_str(), 2, order.data()), ENG_LOAD_WIDE_OVERLAP);
    EXPECT_EQ(order, (std::vector<int32_t>{0, 1}));
}

TEST_F(LayoutMemory, NoRigArrayReturnsSixAndKeepsTheLoadedRig)
{
    std::vector<int32_t> order(3, kUntouched);
    ASSERT_LE(eng_load(writeProject("kept.pto", 2).c_str(), 2, order.data()), ENG_LOAD_WIDE_OVERLAP);
    Camera *loaded = cameras;
    order.assign(3, kUntouched);
    const std::string path = writeProject("rig.pto", 3);
    int32_t result;
    {
        RefuseAllocations refuse(sizeof(Camera));
        result = eng_load(path.c_str(), 3, order.data());
    }
    EXPECT_EQ(result, ENG_LOAD_NO_MEMORY);
    EXPECT_EQ(order, std::vector<int32_t>(3, kUntouched));
    EXPECT_EQ(cameras, loaded);
    EXPECT_EQ(cameraCount, 2);
}

}  // namespace
}  // namespace orvalis
