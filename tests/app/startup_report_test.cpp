// What `orvalis stitch` says about its own time: the start-up stages under --verbose, each
// after what it waits for, and the GL render's passes under --profile.

#include "app_runner.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>

namespace orvalis::test {
namespace {

class StartupReport : public RigFolderTest {
protected:
    static void SetUpTestSuite()
    {
        dir_ = new TempDir;
        ASSERT_EQ(makeTwoCameraRig(*dir_, 192, 0.5), "");
    }
    static RunResult stitch(std::vector<std::string> extra)
    {
        std::vector<std::string> arguments = {"stitch"};
        for (const std::string &input : cameras())
            arguments.push_back(input);
        for (const std::string &option : {std::string("-o"), file("out.mp4"), std::string("-y"), std::string("-n"),
                                          std::string("2")})
            arguments.push_back(option);
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return runOrvalis(arguments);
    }
};

struct Span {
    double start = -1, end = -1;
};

// "start-up stages: inputs 0.000-0.101, probe ..." read into name -> span.
std::map<std::string, Span> stagesOf(const std::string &err)
{
    std::map<std::string, Span> stages;
    const auto begin = err.find("start-up stages: ");
    if (begin == std::string::npos)
        return stages;
    const std::string line = err.substr(begin, err.find('\n', begin) - begin);
    static const std::regex stage(R"(([a-z_ 0-9]+?) ([0-9.]+)-([0-9.]+))");
    for (auto it = std::sregex_iterator(line.begin() + 17, line.end(), stage); it != std::sregex_iterator(); ++it) {
        std::string name = (*it)[1];
        name.erase(0, name.find_first_not_of(", "));
        stages[name] = {std::stod((*it)[2]), std::stod((*it)[3])};
    }
    return stages;
}

TEST_F(StartupReport, VerboseGivesEveryStageAndTheOverlaps)
{
    const RunResult run = stitch({"-v", "--render", "cpu"});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto stages = stagesOf(run.err);
    for (const char *name : {"inputs", "probe", "gl context", "platform", "decoders", "eng_init", "eng_load",
                             "cpu map", "first frames", "cpu frame 0", "encoder"}) {
        ASSERT_EQ(stages.count(name), 1u) << name << " in: " << run.err;
        EXPECT_LE(stages.at(name).start, stages.at(name).end) << name;
    }
    // What the threads overlap depends on the machine; the order each waits for does not.
    EXPECT_LE(stages.at("eng_load").end, stages.at("cpu map").start) << "the map needs the rig";
    EXPECT_LE(stages.at("eng_load").end, stages.at("decoders").start) << "the engine loads before the decoders open";
    EXPECT_LE(stages.at("cpu map").end, stages.at("first frames").start) << "the map is waited for";
    EXPECT_LE(stages.at("first frames").end, stages.at("encoder").start) << "the encoder needs the rate";
    EXPECT_LE(stages.at("probe").end, stages.at("platform").start);
    EXPECT_EQ(stagesOf(stitch({"--render", "cpu"}).err).size(), 0u) << "only with --verbose";
}

TEST_F(StartupReport, ProfileGivesTheGlPassesOrSaysTheCpuRenderedIt)
{
    const RunResult gl = stitch({"--render", "gpu", "--profile"});
    ASSERT_EQ(gl.status, 0) << gl.err;
    EXPECT_NE(gl.err.find("GPU time per frame over 2 frames, mean / worst:"), std::string::npos) << gl.err;
    for (const char *pass : {"\n  remap ", "\n  mipmap ", "\n  projection ", "\n  frame "})
        EXPECT_NE(gl.err.find(pass), std::string::npos) << pass << " in: " << gl.err;
    const RunResult cpu = stitch({"--render", "cpu", "--profile"});
    ASSERT_EQ(cpu.status, 0) << cpu.err;
    EXPECT_NE(cpu.err.find("--profile times the OpenGL render's passes"), std::string::npos) << cpu.err;
    EXPECT_EQ(cpu.err.find("GPU time per frame"), std::string::npos);
}

}  // namespace
}  // namespace orvalis::test
