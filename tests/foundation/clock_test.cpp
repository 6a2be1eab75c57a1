#include "platform/foundation/Clock.h"
#include "platform/foundation/Thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <string>
#include <thread>

namespace {

double realNow() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// What a fresh process's clock reports (see child/clock_report.cpp), run with
// the given RINGVANE_TIME_SCALE and, if given, a sleep of that many seconds.
std::map<std::string, double> clockReport(const std::string& scale, const std::string& sleepSeconds = "") {
    const std::string command = "RINGVANE_TIME_SCALE='" + scale + "' '" CLOCK_REPORT "' " + sleepSeconds;
    std::map<std::string, double> report;
    FILE* out = popen(command.c_str(), "r");
    if (!out) return report;
    char key[32];
    double value = 0;
    while (std::fscanf(out, "%31s %lf", key, &value) == 2) report[key] = value;
    EXPECT_EQ(pclose(out), 0) << command;
    return report;
}

TEST(Clock, StartsAtWallTime) {
    // At real speed a fresh process's clock reads the wall clock.
    const auto report = clockReport("1");
    ASSERT_EQ(report.count("ahead"), 1u);
    EXPECT_NEAR(report.at("ahead"), 0, 0.5);
    // Scaled, it only runs ahead of it, by elapsed/scale and what the tests advanced.
    const double wall = static_cast<double>(std::time(nullptr)) - kCFAbsoluteTimeIntervalSince1970;
    EXPECT_GE(CFAbsoluteTimeGetCurrent(), wall - 1);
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

TEST(ClockHold, StandsStillButForAdvancesAndGoesOnFromThere) {
    double held = 0;
    {
        ClockHold hold;
        held = CFAbsoluteTimeGetCurrent();
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        {
            ClockHold inner;
        }
        EXPECT_EQ(CFAbsoluteTimeGetCurrent(), held);
        advanceClock(5);
        EXPECT_EQ(CFAbsoluteTimeGetCurrent(), held + 5);
    }
    // No jump by the real time the hold lasted.
    const double after = CFAbsoluteTimeGetCurrent();
    EXPECT_GE(after, held + 5);
    EXPECT_LT(after, held + 5 + 1.0);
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

TEST(Clock, ScaleComesFromTheEnvironment) {
    struct Case {
        const char* scale;
        double read;
    };
    const Case cases[] = {{"0", 0}, {"0.5", 0.5}, {"2", 2}, {"junk", 1}, {"-1", 1}, {"", 1}};
    for (const Case& c : cases) EXPECT_EQ(clockReport(c.scale)["scale"], c.read) << c.scale;
    // Scale 0: a sleep returns at once and the clock runs at real speed.
    auto zero = clockReport("0", "5");
    ASSERT_EQ(zero.count("slept"), 1u);
    EXPECT_LT(zero["slept"], 1.0);
    EXPECT_NEAR(zero["clock"], zero["slept"], 0.05);
    // Scale 0.5: a clock second takes half a real one.
    auto half = clockReport("0.5", "0.2");
    ASSERT_EQ(half.count("slept"), 1u);
    EXPECT_GE(half["slept"], 0.1 * 0.99);
    EXPECT_NEAR(half["clock"], 2 * half["slept"], 0.02);
}

}  // namespace
