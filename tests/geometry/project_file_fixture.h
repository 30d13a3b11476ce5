#pragma once
// Base fixture of the reader tests: a temporary directory for small project files, and a rig
// loaded before each test so that a test can see whether a read replaced it or left it alone.

#include "gl_test.h"

#include "geometry/camera.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include <unistd.h>

namespace orvalis::test {

class ProjectFileTest : public GlTest {
protected:
    void SetUp() override
    {
        GlTest::SetUp();
        char pattern[] = "/tmp/orvalis-projects-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory_ = pattern;
        previousRig_ = allocateRig(1);
        ASSERT_NE(previousRig_, nullptr);
        previousRig_[0].yaw = 1.25;
        installRig(previousRig_, 1);
    }

    void TearDown() override
    {
        releaseRig();
        for (const std::string &path : written_)
            std::remove(path.c_str());
        if (!directory_.empty())
            rmdir(directory_.c_str());
    }

    // Results 0, 3 and 4 install a new rig of the expected size; result 2 leaves the old one.
    void expectRigStateAfter(int32_t result, int32_t expectedCount)
    {
        if (result == 2) {
            EXPECT_TRUE(previousRigKept());
        } else {
            EXPECT_EQ(cameraCount, expectedCount);
            EXPECT_EQ(cameras == nullptr, expectedCount == 0);
        }
    }

    // Writes text as it is (no line ending added) and returns the file's path.
    std::string writeProject(const std::string &name, const std::string &text)
    {
        const std::string path = directory_ + "/" + name;
        std::FILE *file = std::fopen(path.c_str(), "wb");
        EXPECT_NE(file, nullptr) << path;
        if (file) {
            std::fwrite(text.data(), 1, text.size(), file);
            std::fclose(file);
        }
        written_.push_back(path);
        return path;
    }

    bool previousRigKept() const { return cameras == previousRig_ && cameraCount == 1 && cameras[0].yaw == 1.25; }

    std::string directory_;

private:
    Camera *previousRig_ = nullptr;
    std::vector<std::string> written_;
};

inline double degrees(double value) { return value * pi / 180.0; }

}  // namespace orvalis::test
