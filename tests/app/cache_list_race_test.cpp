// The result cache that the app shares with the library: the real library
// looks callers up in the simulated phone (ringvane-phone, its own process)
// against the stand-in service, and writes the whole cacheList back after
// each name it finds, while the app's search screen shows the list, prunes
// the failed entries and the user deletes rows.
//
// What survives: every record a lookup wrote, and every entry nobody
// deleted. The app deletes one entry from the list as it is in the file at
// that moment, so it never takes a record the library wrote meanwhile. The
// library writes back the list it read at the start of its lookup, newest
// record on top: a row the user deleted while that lookup ran comes back
// with it (the last writer wins); a row deleted between lookups stays gone.
#include "app/AppBundle.h"
#include "app/Hello_SOAPViewController.h"
#include "app/StandInService.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/RunLoop.h"
#include "platform/prefs/Preferences.h"
#include "platform/ui/UserActions.h"
#include "support/CacheRecords.h"
#include "support/HostEnvironment.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

// Callers the stand-in's Swedish directories name, and the names.
const std::map<std::string, std::string> kCallers = {
    {"+46846500400", "Linnea Gransj\xc3\xb6"},
    {"0313900601", "Per||Holmgren"},
    {"0701740605", "Sigrid"},
    {"+46980319201", "\xc3\x85sa \xc3\x96stberg"},
};

std::string seed(int i) {
    return "Seed " + std::to_string(i) + ";!07011100" + std::to_string(10 + i) +
           ";!2026-01-02 10:00;!(null);!Solna;!(null);!(null);!(null)";
}
const char* const kFailure = "Failure;!0701234999;!2026-01-02 09:00;!(null);!(null);!(null);!(null);!(null)";

// One incoming call through the phone host with the real library: the
// in-call service alone, so that one lookup writes the cache per call.
// Answers the host's exit status; its output goes to `outPath`.
int phoneCall(const std::string& number, const std::string& outPath) {
    const std::string host = std::string(RINGVANE_BINARY_DIR) + "/tools/ringvane-phone/ringvane-phone";
    const std::string library = std::string(RINGVANE_BINARY_DIR) + "/library/libringvane.so";
    std::vector<std::string> args = {host,  "--library", library, "--home", deviceHomePath(), "--only",
                                     "InCallService", "--ring", "10", "--length", "1", "--linger", "2",
                                     "call", number};
    const std::map<std::string, std::string> own = {{"RINGVANE_SETTINGS", settingsPath()},
                                                    {"RINGVANE_HOME", deviceHomePath()},
                                                    {"RINGVANE_LOCALE", "sv_SE"},
                                                    {"RINGVANE_TIME_SCALE", "0.1"}};
    std::vector<std::string> env = hostEnvironment(own);
    auto argv = pointers(args);
    auto envp = pointers(env);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, host.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string fileText(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

class CacheListRace : public AppBundle {
protected:
    void SetUp() override {
        AppBundle::SetUp();
        service_ = std::make_unique<StandInService>(serviceOptions());
        ASSERT_TRUE(service_->running());
        domain_ = settings().appDomain();
        setStandardUserDefaultsDomain(domain_);
        NSUserDefaults& d = NSUserDefaults::standardUserDefaults();
        PlistValue::Array list;
        for (int i = 1; i <= 6; ++i) list.emplace_back(Text(seed(i)));
        list.emplace_back(Text(kFailure));
        d.setObject(PlistValue(std::move(list)), "cacheList");
        d.synchronize();
        outPath_ = deviceHomePath() + "/phone-" + std::to_string(getpid()) + ".txt";
        shown_.emplace(makeScreen(Hello_SOAPViewController::cls(), "Hello_SOAPViewController"));
    }
    void TearDown() override {
        shown_.reset();
        service_.reset();
        AppBundle::TearDown();
    }
    virtual std::vector<std::string> serviceOptions() const { return {}; }

    Hello_SOAPViewController* controller() const {
        return static_cast<Hello_SOAPViewController*>(shown_->screen.get());
    }
    // The Search tab selected again: the list as the file holds it now.
    void showListAgain() { send<void>(shown_->screen, "viewWillAppear:", false); }
    void deleteRowOf(const std::string& entry) {
        const auto& rows = controller()->rows();
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].utf8() == entry) {
                user::deleteRow(static_cast<long>(i));
                return;
            }
        ADD_FAILURE() << "no row " << entry;
    }
    // The list in the file, as a process that has cached nothing sees it.
    std::vector<std::string> stored() const {
        PreferenceStore fresh(PreferenceStore::shared().directory());
        std::vector<std::string> out;
        const std::optional<PlistValue> v = fresh.copyValue("cacheList", domain_);
        if (v && v->array())
            for (const PlistValue& e : *v->array()) out.push_back(e.text().utf8());
        return out;
    }
    static std::vector<std::string> namesAndNumbers(const std::vector<std::string>& records) {
        std::vector<std::string> out;
        for (const std::string& r : records) {
            const auto f = recordFields(r);
            out.push_back(f[0] + " " + (f.size() > 1 ? f[1] : ""));
        }
        return out;
    }

    // A call on a worker thread while the main loop keeps running.
    struct Call {
        std::thread thread;
        std::atomic<int> status{-2};
    };
    void startCall(Call& call, const std::string& number) {
        call.thread = std::thread([&call, number, out = outPath_] { call.status = phoneCall(number, out); });
    }
    ::testing::AssertionResult endCall(Call& call) {
        const bool ended = runMainLoopUntil([&] { return call.status != -2; }, 6000);
        if (call.thread.joinable()) call.thread.join();
        if (ended && call.status == 0) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the phone host ended with " << call.status << ":\n"
                                             << fileText(outPath_);
    }

    std::unique_ptr<StandInService> service_;
    Text domain_;
    std::string outPath_;
    std::optional<ShownInNavigation> shown_;
};

// The directory answers slowly, so the app acts while the lookup is between
// its read of the list and its write.
class CacheListSlowLookupRace : public CacheListRace {
protected:
    std::vector<std::string> serviceOptions() const override { return {"--bad-pages", "slow", "--slow-seconds", "40"}; }
};

TEST_F(CacheListSlowLookupRace, NothingWrittenIsLostAndADeleteDuringTheLookupIsUndone) {
    // The failed lookup is pruned as the list is shown.
    ASSERT_EQ(controller()->rows().size(), 6u);
    ASSERT_EQ(stored().size(), 6u);

    Call call;
    startCall(call, "+46846500400");
    // The lookup has read the list and waits for the directory's page.
    ASSERT_TRUE(runMainLoopUntil([&] { return service_->count("GET /dir/solsken?who=0846500400") > 0; }, 3000));
    deleteRowOf(seed(2));
    EXPECT_EQ(stored().size(), 5u);
    ASSERT_TRUE(endCall(call));

    // The lookup's list went back whole: its record on top, the deleted row
    // with it, the pruned failure not.
    std::vector<std::string> want = {kCallers.at("+46846500400") + " +46846500400"};
    for (int i = 1; i <= 6; ++i) want.push_back("Seed " + std::to_string(i) + " 07011100" + std::to_string(10 + i));
    EXPECT_EQ(namesAndNumbers(stored()), want);

    // Deleted between lookups, a row stays deleted; the next lookup's record
    // joins the rest.
    showListAgain();
    deleteRowOf(seed(2));
    deleteRowOf(seed(5));
    Call next;
    startCall(next, "0313900601");
    ASSERT_TRUE(endCall(next));
    want.erase(std::remove(want.begin(), want.end(), "Seed 2 0701110012"), want.end());
    want.erase(std::remove(want.begin(), want.end(), "Seed 5 0701110015"), want.end());
    want.insert(want.begin(), kCallers.at("0313900601") + " 0313900601");
    EXPECT_EQ(namesAndNumbers(stored()), want);
    showListAgain();
    EXPECT_EQ(controller()->rows().size(), want.size());
}

TEST_F(CacheListRace, CallsInARowWhileTheUserDeletesRows) {
    // The user keeps the list open: every few milliseconds the tab is
    // selected again and the oldest seed row still shown is deleted.
    std::vector<std::string> deleted;
    const TimerId user = scheduleTimer(0.5, true, [&] {
        showListAgain();
        const auto& rows = controller()->rows();
        for (std::size_t i = rows.size(); i-- > 0;)
            if (rows[i].utf8().rfind("Seed ", 0) == 0) {
                deleted.push_back(rows[i].utf8());
                user::deleteRow(static_cast<long>(i));
                return;
            }
    });
    std::vector<std::string> numbers;
    for (int round = 0; round < 2; ++round)
        for (const auto& [number, name] : kCallers) numbers.push_back(number);
    for (const std::string& number : numbers) {
        Call call;
        startCall(call, number);
        ASSERT_TRUE(endCall(call)) << number;
    }
    cancelTimer(user);
    pumpMainLoop();

    // Every caller is cached once, with its name, newest on top; nothing
    // else came in, and every seed left is one that is still wanted or one
    // whose delete a running lookup overwrote.
    const std::vector<std::string> list = stored();
    std::map<std::string, int> byNumber;
    for (const std::string& record : list) {
        const auto f = recordFields(record);
        ASSERT_EQ(f.size(), 8u) << record;
        ++byNumber[f[1]];
        if (f[0].rfind("Seed ", 0) == 0) continue;
        const auto caller = kCallers.find(f[1]);
        EXPECT_TRUE(caller != kCallers.end() && caller->second == f[0]) << record;
    }
    for (const auto& [number, count] : byNumber) EXPECT_EQ(count, 1) << number;
    std::size_t callers = 0;
    for (const std::string& record : list) callers += recordFields(record)[0].rfind("Seed ", 0) != 0;
    EXPECT_EQ(callers, kCallers.size());
    EXPECT_EQ(recordFields(list.at(0))[1], numbers.back());
    EXPECT_FALSE(deleted.empty());
    EXPECT_LE(list.size(), kCallers.size() + 6);
    for (const std::string& record : list) EXPECT_EQ(record.find("Failure"), std::string::npos);
}

}  // namespace
