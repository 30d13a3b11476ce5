// The header's version, the library's answer and the library file's soname agree.

#include "OrvalisEngine.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <dlfcn.h>
#include <string>

namespace {

TEST(Version, TheBuiltLibraryAnswersTheHeadersVersion)
{
    // The shared library itself, as a host loads it, not the static copy this test links.
    void *library = dlopen(ORVALIS_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto version = reinterpret_cast<int32_t (*)()>(dlsym(library, "getEngineVersion"));
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version(), ORVALIS_ENGINE_VERSION);
    dlclose(library);

    const std::string text = std::to_string(ORVALIS_ENGINE_VERSION_MAJOR) + "." +
                             std::to_string(ORVALIS_ENGINE_VERSION_MINOR) + "." +
                             std::to_string(ORVALIS_ENGINE_VERSION_PATCH);
    EXPECT_EQ(text, ORVALIS_ENGINE_VERSION_STRING);
}

TEST(Version, SonameCarriesTheMajorVersion)
{
    FILE *pipe = popen("readelf -d '" ORVALIS_LIBRARY_PATH "'", "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe))
        output += buffer;
    pclose(pipe);
    EXPECT_NE(output.find("Library soname: [libOrvalisEngine.so." + std::to_string(ORVALIS_ENGINE_VERSION_MAJOR) + "]"),
              std::string::npos)
        << output;
    const std::string path = ORVALIS_LIBRARY_PATH;
    EXPECT_EQ(path.substr(path.rfind('/') + 1), std::string("libOrvalisEngine.so.") + ORVALIS_ENGINE_VERSION_STRING);
}

}  // namespace
