// The orvalis command is a host like any other: every export it calls must come from the
// shared library. Only `info` links the engine's geometry code, as a copy whose exported names
// are made local; were one of them global in the binary it would shadow the library's, and
// the stitch would load its rig into a copy the library's renderer never sees.

#include "app_runner.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

namespace orvalis::test {
namespace {

std::set<std::string> exportedNames()
{
    std::ifstream header(std::string(ORVALIS_SOURCE_DIR) + "/include/OrvalisEngine.h");
    std::set<std::string> names;
    std::regex declaration(R"(^ORVALIS_API .*?([A-Za-z_][A-Za-z0-9_]*)\s*\()");
    std::string line;
    while (std::getline(header, line)) {
        std::smatch m;
        if (std::regex_search(line, m, declaration))
            names.insert(m[1]);
    }
    return names;
}

TEST(Separation, TheBinaryDefinesNoneOfTheEnginesExports)
{
    std::set<std::string> exports = exportedNames();
    ASSERT_GT(exports.size(), 40u) << "the header's declarations were not found";
    RunResult symbols = runProgram("nm", {"--defined-only", "--extern-only", ORVALIS_APP});
    ASSERT_EQ(symbols.status, 0) << symbols.err;
    std::istringstream lines(symbols.out);
    std::string address, kind, name;
    while (lines >> address >> kind >> name)
        EXPECT_EQ(exports.count(name), 0u) << name << " is defined in the orvalis binary itself";
    // And the stitch really calls the library's.
    RunResult needed = runProgram("nm", {"--undefined-only", ORVALIS_APP});
    EXPECT_NE(needed.out.find(" U eng_load"), std::string::npos);
    EXPECT_NE(needed.out.find(" U eng_render"), std::string::npos);
}

}  // namespace
}  // namespace orvalis::test
