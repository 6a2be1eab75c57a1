#include "platform/foundation/Log.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/RunLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

std::string logFile() {
    std::stringstream all;
    all << std::ifstream(deviceHomePath() + "/log/system.log").rdbuf();
    return all.str();
}

bool fileHas(const std::string& line) { return logFile().find("] " + line + "\n") != std::string::npos; }

TEST(Log, ABatchWritesItsLinesTogetherWhenItEndsAndCapturesSeeThemAtOnce) {
    const std::string tag = "batch-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed());
    LogCapture capture;
    {
        LogBatch outer;
        NSLog("%s one", tag.c_str());
        {
            LogBatch inner;   // joins the outer batch
            NSLog("%s two", tag.c_str());
        }
        EXPECT_TRUE(capture.contains(tag + " one"));
        EXPECT_TRUE(capture.contains(tag + " two"));
        EXPECT_FALSE(fileHas(tag + " two"));
        std::thread other([&] { NSLog("%s other thread", tag.c_str()); });   // not in this batch
        other.join();
        EXPECT_TRUE(fileHas(tag + " other thread"));
        outer.flush();
        EXPECT_TRUE(fileHas(tag + " two"));
        NSLog("%s three", tag.c_str());
        EXPECT_FALSE(fileHas(tag + " three"));
    }
    const std::string all = logFile();
    const std::size_t one = all.find(tag + " one"), two = all.find(tag + " two"), three = all.find(tag + " three");
    ASSERT_NE(three, std::string::npos);
    EXPECT_LT(one, two);
    EXPECT_LT(two, three);
    // Every line keeps its own stamp and prefix.
    EXPECT_NE(all.find("] " + tag + " three\n"), std::string::npos);
}

// A thread's batched lines are written before it waits: for the main thread
// (whose lines for it then come after them) and through a pause.
TEST(Log, ABatchIsWrittenBeforeItsThreadWaits) {
    const std::string tag = "wait-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed());
    std::atomic<bool> seenOnMain{false}, seenAfterPause{false}, done{false};
    std::thread worker([&] {
        LogBatch lines;
        NSLog("%s before the main thread", tag.c_str());
        performOnMain([&] { seenOnMain = fileHas(tag + " before the main thread"); }, true);
        NSLog("%s before a pause", tag.c_str());
        sleepFor(0);
        seenAfterPause = fileHas(tag + " before a pause");
        done = true;
    });
    EXPECT_TRUE(runMainLoopUntil([&] { return done.load(); }, 10));
    worker.join();
    EXPECT_TRUE(seenOnMain);
    EXPECT_TRUE(seenAfterPause);
}

TEST(Log, PlainFormatsAndFormatsWithArgumentsGiveTheSameLines) {
    LogCapture capture;
    NSLog("RVN: setText");
    NSLog("100%% sure");
    NSLog("S\xC3\xB6ker");
    NSLog("%@ text", Text("self"));
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{"RVN: setText", "100% sure", "S\xC3\xB6ker", "self text"}));
}

}  // namespace

namespace {

// A text from outside with a line break cannot start a line of its own: C0
// controls and DEL are written as \xNN, in the file and the captures alike.
TEST(Log, ControlCharactersInALineAreEscaped) {
    const std::string tag = "forge-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed());
    LogCapture capture;
    NSLog("Wrong hash: %@", Text(tag + "\r\n2026-01-01 00:00:00.000 ringvane-app[1] Wrong hash: FORGED\t\x7f\x01"));
    NSLog("%s plain \xC3\xB6", tag.c_str());
    const std::string escaped = "Wrong hash: " + tag + "\\x0d\\x0a2026-01-01 00:00:00.000 ringvane-app[1] Wrong hash: FORGED\\x09\\x7f\\x01";
    EXPECT_TRUE(capture.contains(escaped));
    EXPECT_TRUE(fileHas(escaped));
    EXPECT_TRUE(fileHas(tag + " plain \xC3\xB6"));   // letters beyond ASCII stay as they are
    EXPECT_EQ(logFile().find("\n2026-01-01 00:00:00.000 ringvane-app[1] Wrong hash: FORGED"), std::string::npos);
}

}  // namespace
