// `orvalis farm submit` on a real Slurm cluster: one node on this machine (munged, slurmctld and
// slurmd under a scratch folder), a plan of 4 segments as a job array and the join after it. A
// cluster that cannot start fails the test with its logs; it is never skipped.

#include "app_runner.h"
#include "farm_helpers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <sstream>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

#ifndef ORVALIS_SOURCE_DIR
#error "ORVALIS_SOURCE_DIR must name the source tree"
#endif

namespace orvalis::test {
namespace {

const std::string kClusterScript = std::string(ORVALIS_SOURCE_DIR) + "/tests/app/slurm_local_cluster.sh";

// Stops the daemons on every way out of the test, before the scratch folder goes.
class LocalCluster {
public:
    explicit LocalCluster(const std::string &dir) : dir_(dir)
    {
        started_ = runProgram(kClusterScript, {"start", dir});
        std::string conf = started_.out;
        while (!conf.empty() && (conf.back() == '\n' || conf.back() == ' '))
            conf.pop_back();
        environment_ = {"SLURM_CONF=" + conf};
    }
    ~LocalCluster() { runProgram(kClusterScript, {"stop", dir_}); }
    LocalCluster(const LocalCluster &) = delete;
    LocalCluster &operator=(const LocalCluster &) = delete;

    bool running() const { return started_.status == 0; }
    std::string startLog() const { return started_.err; }
    std::string logs() const { return runProgram(kClusterScript, {"logs", dir_}).out; }
    const std::vector<std::string> &environment() const { return environment_; }
    RunResult run(const std::string &program, const std::vector<std::string> &arguments) const
    {
        return runProgram(program, arguments, environment_);
    }

private:
    std::string dir_;
    RunResult started_;
    std::vector<std::string> environment_;
};

std::string jobIdAfter(const std::string &text, const std::string &label)
{
    size_t at = text.find(label);
    if (at == std::string::npos)
        return "";
    std::istringstream words(text.substr(at + label.size()));
    std::string id;
    words >> id;
    return id;
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(FarmSlurm, FourSegmentsOnALocalClusterJoinIntoTheSingleRunsFile)
{
    ASSERT_EQ(geteuid(), 0u) << "the local Slurm cluster needs root (slurmd runs the jobs as their users)";
    TempDir scratch;
    // munged runs as its own user and must reach its socket in here.
    ASSERT_EQ(chmod(scratch.path().c_str(), 0755), 0);
    const std::string cluster = scratch.file("cluster"), media = scratch.file("media");
    ASSERT_EQ(runProgram("mkdir", {"-p", cluster, media}).status, 0);
    LocalCluster slurm(cluster);
    ASSERT_TRUE(slurm.running()) << "the local Slurm cluster did not start:\n" << slurm.startLog();

    auto path = [&](const std::string &name) { return media + "/" + name; };
    ASSERT_EQ(makeShiftedCameras(path("cam0.mp4"), path("cam1.mp4"), 160, 1.2, 0.3), "");
    writeFile(path("rig.pto"), twoCameraProject(160));
    const std::vector<std::string> inputs{path("rig.pto"), path("cam0.mp4"), path("cam1.mp4")};

    std::vector<std::string> stitch{"stitch"};
    stitch.insert(stitch.end(), inputs.begin(), inputs.end());
    stitch.insert(stitch.end(), {"-o", path("single.avi"), "-s", "128x64", "--sync", "-q"});
    auto singleStart = std::chrono::steady_clock::now();
    RunResult single = runOrvalis(stitch);
    const double singleSeconds = secondsSince(singleStart);
    ASSERT_EQ(single.status, 0) << single.err;

    auto farmStart = std::chrono::steady_clock::now();
    std::vector<std::string> plan{"farm", "plan"};
    plan.insert(plan.end(), inputs.begin(), inputs.end());
    plan.insert(plan.end(), {"-o", path("joined.avi"), "-s", "128x64", "--sync", "--segments", "4", "-q"});
    RunResult planned = runOrvalis(plan);
    ASSERT_EQ(planned.status, 0) << planned.err;
    RunResult submitted = runOrvalis({"farm", "submit", path("joined.plan.json")}, slurm.environment());
    ASSERT_EQ(submitted.status, 0) << submitted.err << slurm.logs();
    const std::string segments = jobIdAfter(submitted.out, "segments: job "), join = jobIdAfter(submitted.out, "join: job ");
    ASSERT_FALSE(segments.empty()) << submitted.out;
    ASSERT_FALSE(join.empty()) << submitted.out;

    // Bounded: the jobs take seconds; a minute means something is stuck.
    bool finished = false;
    while (!finished && secondsSince(farmStart) < 90) {
        RunResult queue = slurm.run("squeue", {"-h", "-o", "%i %T"});
        finished = queue.status == 0 && queue.out.empty();
        if (!finished)
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    const double farmSeconds = secondsSince(farmStart);
    RunResult joinState = slurm.run("scontrol", {"show", "job", join});
    std::string taskLogs;
    for (int k = 0; k < 4; ++k)
        taskLogs += runProgram("cat", {path("joined.segments/slurm-segment-" + std::to_string(k) + ".log")}).out;
    taskLogs += runProgram("cat", {path("joined.segments/slurm-join.log")}).out;
    ASSERT_TRUE(finished) << "the jobs did not finish within 90 s:\n"
                          << slurm.run("squeue", {}).out << taskLogs << slurm.logs();
    EXPECT_NE(joinState.out.find("JobState=COMPLETED"), std::string::npos) << joinState.out << taskLogs;
    EXPECT_NE(joinState.out.find("Dependency"), std::string::npos) << joinState.out;

    ASSERT_TRUE(fileExists(path("joined.avi"))) << taskLogs << slurm.logs();
    std::vector<std::string> singleFrames = frameDigests(path("single.avi")), joinedFrames = frameDigests(path("joined.avi"));
    ASSERT_GT(singleFrames.size(), 10u);
    EXPECT_EQ(joinedFrames, singleFrames);
    EXPECT_TRUE(decodeSound(path("single.avi")) == decodeSound(path("joined.avi")));
    std::cout << "single run " << singleSeconds << " s; plan, 4 segments on the local cluster and join " << farmSeconds
              << " s\n";
}

}  // namespace
}  // namespace orvalis::test
