#include "platform/foundation/Clock.h"
#include "platform/foundation/Thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

double realNow() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

TEST(Clock, StartsAtWallTime) {
    const double wall = static_cast<double>(std::time(nullptr)) - 978307200.0;
    // The scaled clock only runs ahead of the wall clock, by elapsed/scale.
    EXPECT_GE(CFAbsoluteTimeGetCurrent(), wall - 2);
}

TEST(Clock, SleepAndClockShareTheScale) {
    const double scale = timeScale();
    const double r0 = realNow(), c0 = CFAbsoluteTimeGetCurrent();
    sleepFor(0.2);
    const double r1 = realNow(), c1 = CFAbsoluteTimeGetCurrent();
    EXPECT_GE(c1 - c0, 0.2 - 1e-6);
    if (scale > 0) {
        EXPECT_GE(r1 - r0, 0.2 * scale * 0.99);
        EXPECT_NEAR((c1 - c0) * scale / (r1 - r0), 1.0, 0.05);
        EXPECT_DOUBLE_EQ(realSecondsFor(10), 10 * scale);
    }
    const double before = CFAbsoluteTimeGetCurrent();
    advanceClock(3600);
    EXPECT_GE(CFAbsoluteTimeGetCurrent() - before, 3600);
    sleepFor(-1);   // no pause, no harm
}

TEST(SleepRecorder, RecordsSleepsOfAllThreadsAndMovesTheClock) {
    const double r0 = realNow(), c0 = CFAbsoluteTimeGetCurrent();
    SleepRecorder rec;
    sleepFor(6);
    Thread worker([] { sleepFor(3); sleepFor(0.4); });
    worker.start();
    worker.waitUntilFinished();
    EXPECT_EQ(rec.sleeps(), (std::vector<double>{6, 3, 0.4}));
    EXPECT_DOUBLE_EQ(rec.total(), 9.4);
    EXPECT_GE(CFAbsoluteTimeGetCurrent() - c0, 9.4);
    EXPECT_LT(realNow() - r0, 3.0);   // nothing really slept
    {
        SleepRecorder inner;
        sleepFor(1);
        EXPECT_EQ(inner.sleeps(), std::vector<double>{1});
    }
    sleepFor(2);
    EXPECT_EQ(rec.sleeps(), (std::vector<double>{6, 3, 0.4, 2}));
}

// Runs this binary again with another RINGVANE_TIME_SCALE, into the test below.
int runChild(const char* scale) {
    std::string scaleVar = std::string("RINGVANE_TIME_SCALE=") + scale;
    std::string filter = "--gtest_filter=Clock.ChildReportsScale";
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string v = *e;
        if (v.rfind("RINGVANE_TIME_SCALE=", 0) != 0 && v.rfind("RINGVANE_CLOCK_CHILD=", 0) != 0) env.push_back(v);
    }
    env.push_back(scaleVar);
    env.push_back(std::string("RINGVANE_CLOCK_CHILD=") + scale);
    std::vector<char*> envp;
    for (auto& v : env) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::string self = "/proc/self/exe";
    char* argv[] = {self.data(), filter.data(), nullptr};
    pid_t pid;
    if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, envp.data()) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Clock, ChildReportsScale) {
    const char* child = std::getenv("RINGVANE_CLOCK_CHILD");
    if (!child) GTEST_SKIP() << "runs only as a child of ScaleComesFromTheEnvironment";
    const std::string v = child;
    const double expected = v == "0" ? 0 : v == "0.5" ? 0.5 : 1;   // "junk" falls back to 1
    EXPECT_EQ(timeScale(), expected);
    if (expected == 0) {
        const double r0 = realNow(), c0 = CFAbsoluteTimeGetCurrent();
        sleepFor(5);   // returns at once
        const double r1 = realNow(), c1 = CFAbsoluteTimeGetCurrent();
        EXPECT_LT(r1 - r0, 1.0);
        EXPECT_NEAR(c1 - c0, r1 - r0, 0.05);   // real speed
    }
}

TEST(Clock, ScaleComesFromTheEnvironment) {
    if (std::getenv("RINGVANE_CLOCK_CHILD")) GTEST_SKIP();
    for (const char* scale : {"0", "0.5", "junk"}) EXPECT_EQ(runChild(scale), 0) << scale;
}

}  // namespace
