// The library under faults, end to end: the phone host loads the real
// library into its processes and plays one call against the stand-in service
// while the service, the network or the device home misbehaves. Whatever goes
// wrong, the phone's own call screen still comes up, no process crashes, the
// lookup ends the way the library promises, and the preferences that were
// there before the call are still there.
#include "LookupService.h"
#include "support/CacheRecords.h"
#include "support/HostEnvironment.h"
#include "support/DeviceLog.h"
#include "common/Settings.h"
#include "platform/foundation/Clock.h"
#include "platform/prefs/Preferences.h"
#include "platform/prefs/PropertyList.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

// The host's pacing follows the clock; a small scale keeps a call short.
// Only a small scale the caller chose is kept.
[[maybe_unused]] const bool kScaleSet = [] {
    const char* s = std::getenv("RINGVANE_TIME_SCALE");
    const double v = s ? std::atof(s) : 0.0;
    if (!(v > 0.0 && v <= 0.05)) setenv("RINGVANE_TIME_SCALE", "0.01", 1);
    return true;
}();

// Real seconds stretch under the sanitizers (a 20 MB page costs about four
// times as long under ASan, twenty under TSan).
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define RV_FAULTS_TSAN 1
#elif __has_feature(address_sanitizer)
#define RV_FAULTS_ASAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__) || defined(RV_FAULTS_TSAN)
constexpr double kSlowdown = 12.0;
#elif defined(__SANITIZE_ADDRESS__) || defined(RV_FAULTS_ASAN)
constexpr double kSlowdown = 4.0;
#else
constexpr double kSlowdown = 1.0;
#endif

const std::string kHost = std::string(RINGVANE_BINARY_DIR) + "/tools/ringvane-phone/ringvane-phone";
const std::string kLibrary = std::string(RINGVANE_BINARY_DIR) + "/library/libringvane.so";
const char* const kAppDomain = "com.example.ringvane.faults";
const char* const kNumber = "+46846500400";   // a fixture: Linnea Gransjö
const char* const kName = "Linnea Gransjö";

// What the app domain holds before every call. The library reads some of
// these keys and must not lose any of them.
const std::map<std::string, std::string> kSeedTexts = {
    {"countrySetting", "sv_SE"},
    {"SaveContact", "1"},
    {"AutoShowPage", "1"},
    {"urlstring", "http://enquiry.example/list?c=sv_SE"},
    {"searchvalue", "0701740605"},
};
const std::vector<std::string> kSeedCache = {
    "Bo Ek;!0701234567;!2026-01-02 10:00;!Gata 1;!Solna;!(null);!17000;!(null)",
    "Anna||Lee;!0812345678;!2026-01-01 09:30;!(null);!(null);!(null);!(null);!Acme",
};

double clockSecondsFor(double realSeconds) { return realSeconds / timeScale(); }

std::string secondsArg(double s) {
    std::ostringstream o;
    o << s;
    return o.str();
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// A port on 127.0.0.1 that is bound but never listens: every connection to
// it is refused, and nobody else can take it while the test runs.
class DeadPort {
public:
    DeadPort() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            throw std::runtime_error(std::string("dead port: ") + std::strerror(errno));
        port_ = ntohs(a.sin_port);
    }
    ~DeadPort() { ::close(fd_); }
    DeadPort(const DeadPort&) = delete;
    DeadPort& operator=(const DeadPort&) = delete;
    std::string hostPort() const { return "127.0.0.1:" + std::to_string(port_); }

private:
    int fd_ = -1;
    int port_ = 0;
};

// Takes away what lets root write where the mode bits say no, for this
// process and whatever it runs. Async-signal-safe (called between fork and
// exec). Without the right to drop them there is nothing to drop either.
void dropFileOverrides() {
    for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) ::prctl(PR_CAPBSET_DROP, cap, 0, 0, 0);
}

// Makes the tree read-only (or writable again) for its owner and everyone.
void setWritable(const std::string& root, bool writable) {
    std::error_code ec;
    auto apply = [&](const fs::path& p) {
        const bool dir = fs::is_directory(p, ec);
        fs::permissions(p, dir ? (writable ? fs::perms(0755) : fs::perms(0555)) : (writable ? fs::perms(0644) : fs::perms(0444)),
                        ec);
    };
    if (writable) apply(root);
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator(); it.increment(ec))
        apply(it->path());
    if (!writable) apply(root);
}

// Whether a child that drops the overrides can create a file in the folder.
bool childCanWrite(const std::string& dir) {
    const std::string probe = dir + "/.probe";
    const pid_t pid = fork();
    if (pid == 0) {
        // The dropped rights take effect at exec, as they do for the host.
        dropFileOverrides();
        execl("/bin/sh", "sh", "-c", "exec 3>\"$1\"", "sh", probe.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    std::error_code ec;
    fs::remove(probe, ec);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// ------------------------------------------------------------ one host run

struct HostRun {
    int status = -1;   // exit code; -1 when it was killed or stopped by a signal
    std::string errors;
    std::map<std::string, std::vector<std::string>> screen;   // per process name
    std::map<std::string, std::vector<std::string>> log;      // per process name

    const std::vector<std::string>& lines(const std::string& p) const { return find(screen, p); }
    const std::vector<std::string>& logLines(const std::string& p) const { return find(log, p); }
    bool shows(const std::string& p, const std::string& line) const { return count(lines(p), line) > 0; }
    std::size_t countLog(const std::string& p, const std::string& prefix) const {
        std::size_t n = 0;
        for (const std::string& l : logLines(p)) n += startsWith(l, prefix);
        return n;
    }
    std::size_t countShown(const std::string& p, const std::string& part) const {
        std::size_t n = 0;
        for (const std::string& l : lines(p)) n += l.find(part) != std::string::npos;
        return n;
    }
    std::string dump(const std::string& p) const {
        std::string out = "--- screen of " + p + ":\n";
        for (const std::string& l : lines(p)) out += "  " + l + "\n";
        out += "--- log of " + p + ":\n";
        for (const std::string& l : logLines(p)) out += "  " + l + "\n";
        return out;
    }

private:
    static const std::vector<std::string>& find(const std::map<std::string, std::vector<std::string>>& m,
                                                const std::string& p) {
        static const std::vector<std::string> none;
        auto it = m.find(p);
        return it == m.end() ? none : it->second;
    }
    static std::size_t count(const std::vector<std::string>& v, const std::string& line) {
        std::size_t n = 0;
        for (const std::string& l : v) n += l == line;
        return n;
    }
};

// Runs the host with the library; stdout and stderr go to files in `work`.
HostRun runHost(const std::string& work, const std::string& home, const std::string& settingsPath,
                const std::vector<std::string>& args, bool readOnlyHome) {
    HostRun run;
    std::vector<std::string> argv{kHost, "--library", kLibrary, "--home", home};
    argv.insert(argv.end(), args.begin(), args.end());
    const std::map<std::string, std::string> own = {
        {"RINGVANE_HOME", home},
        {"RINGVANE_SETTINGS", settingsPath},
        {"RINGVANE_LOCALE", "sv_SE"},
        {"RINGVANE_TIME_SCALE", std::getenv("RINGVANE_TIME_SCALE")},
        // The log file may not be writable (read-only home): read it from stderr.
        {"RINGVANE_LOG_STDERR", "1"},
    };
    std::vector<std::string> env = hostEnvironment(own);
    std::vector<char*> cargv = pointers(argv), cenv = pointers(env);

    const std::string outPath = work + "/host.out", errPath = work + "/host.err";
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0 || err < 0) {
        ADD_FAILURE() << "cannot open the host's output files: " << std::strerror(errno);
        return run;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);   // a stuck host goes with its phone processes
        dup2(out, 1);
        dup2(err, 2);
        if (readOnlyHome) dropFileOverrides();
        execve(kHost.c_str(), cargv.data(), cenv.data());
        _exit(127);
    }
    ::close(out);
    ::close(err);
    if (pid < 0) {
        ADD_FAILURE() << "fork: " << std::strerror(errno);
        return run;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(240);
    int status = 0;
    for (;;) {
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid || (r < 0 && errno != EINTR)) break;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(-pid, SIGKILL);
            waitpid(pid, &status, 0);
            ADD_FAILURE() << "the host did not finish in time";
            status = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    run.status = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.errors = readFile(errPath);
    std::istringstream lines(readFile(outPath));
    for (std::string line; std::getline(lines, line);) {
        const std::size_t close = line.find("] ");
        if (line.empty() || line[0] != '[' || close == std::string::npos) continue;
        run.screen[line.substr(1, close - 1)].push_back(line.substr(close + 2));
    }
    run.log = logByProcess(run.errors);
    return run;
}

// ------------------------------------------------------------ the table

enum class Fault {
    ServiceDown,        // nothing answers at either host
    FallbackOnly,       // the main host answers without a signed list
    StalledDirectory,   // directory pages stop half way and hang
    HugePage,           // 20 MB directory pages without any marker
    EndlessPage,        // directory pages that never end
    RedirectLoop,       // directory pages redirect to themselves
    WrongSignature,     // the list's signature does not match
    CutPreferences,     // the app domain's file cut in half
    ReadOnlyHome,       // nothing under the device home can be written
};

struct FaultCase {
    const char* name;
    Fault fault;
    bool nameFound;                      // the fixture's name reaches the phone application's screen
    std::vector<std::string> logged;     // the phone application logs lines starting so
    std::vector<std::string> shown;      // "[process] line": lines the call screens show
    int errorBanners = -1;               // "Error reaching" banners each phone process shows (-1: any)
    bool phoneAppOnly = false;           // heavy pages: one process, a long ring
};

const FaultCase kCases[] = {
    {"ServiceDown", Fault::ServiceDown, false,
     {"RVN: No parser found", "RVN: GetOtherparser", "Try agin...", "RVN: No parser"}, {}, 2},
    {"FallbackOnly", Fault::FallbackOnly, true, {"RVN: No parser found", "RVN: GetOtherparser", "RVN: Name found!"},
     {"[springboard] main line: Linnea Gransjö", "[InCallService] main line: Linnea Gransjö"}, 0},
    {"StalledDirectory", Fault::StalledDirectory, false, {"error ", "RVN: DataReady", "Omscan"},
     {"[mobilephone] label line: Söker via Kvarteret", "[springboard] label line: Numret kunde inte hittas!"}, 0},
    // Read whole, or up to the transfer deadline, which the scaled clock
    // may bring first.
    {"HugePage", Fault::HugePage, false, {"RVN Size ", "Omscan"},
     {"[mobilephone] label line: Söker via Kvarteret"}, 0, true},
    {"EndlessPage", Fault::EndlessPage, false, {"RVN Size ", "Omscan"},
     {"[mobilephone] label line: Söker via Kvarteret"}, 0, true},
    {"RedirectLoop", Fault::RedirectLoop, false, {"error ", "Try agin...", "RVN: no match"},
     {"[mobilephone] label line: Nummret kunde inte hittas.", "[springboard] label line: Nummret kunde inte hittas.",
      "[InCallService] label line: Nummret kunde inte hittas."},
     0},
    {"WrongSignature", Fault::WrongSignature, false, {"false ", "RVN: No parser"}, {}, 1},
    {"CutPreferences", Fault::CutPreferences, true, {"RVN: Name found!", "RVN: Cache done!"}, {}, 0},
    {"ReadOnlyHome", Fault::ReadOnlyHome, true, {"RVN: Name found!"},
     {"[springboard] main line: Linnea Gransjö"}, 0},
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class FaultTable : public ::testing::TestWithParam<FaultCase> {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "ringvane-faults-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
        work_ = pattern;
        home_ = work_ + "/home";
        prefsDir_ = home_ + "/Library/Preferences";
        prefsFile_ = prefsDir_ + "/" + kAppDomain + ".plist";
        settingsPath_ = work_ + "/settings.plist";
        fs::create_directories(prefsDir_);
        fs::create_directories(home_ + "/log");
    }
    void TearDown() override {
        setWritable(home_, true);
        if (HasFailure()) {
            std::cerr << "device home and host output kept in " << work_ << "\n";
            return;
        }
        std::error_code ec;
        fs::remove_all(work_, ec);
    }

    void writeSettingsFor(const std::string& host, const std::string& fallback) {
        auto values = sampleSettings(host, fallback);
        values["appDomain"] = kAppDomain;
        serviceDomain_ = values["serviceDomain"].text().utf8();
        writeSettings(settingsPath_, values);
    }

    void seedPreferences() {
        PreferenceStore store(prefsDir_);
        for (const auto& [k, v] : kSeedTexts) store.setValue(Text(k), PlistValue(Text(v)), kAppDomain);
        PlistValue::Array cache;
        for (const std::string& r : kSeedCache) cache.emplace_back(Text(r));
        store.setValue("cacheList", PlistValue(std::move(cache)), kAppDomain);
        ASSERT_TRUE(store.synchronize(kAppDomain));
    }

    // Every seeded key still holds its value, and the cache is well formed.
    void expectSeedKept(const PlistValue::Dictionary& prefs, bool nameCached) {
        for (const auto& [k, v] : kSeedTexts) {
            auto it = prefs.find(k);
            ASSERT_NE(it, prefs.end()) << "lost " << k;
            EXPECT_EQ(it->second.text().utf8(), v) << k;
        }
        std::vector<std::string> cache = cacheOf(prefs);
        expectWellFormed(cache);
        for (const std::string& r : kSeedCache)
            EXPECT_NE(std::find(cache.begin(), cache.end(), r), cache.end()) << "lost the cached record " << r;
        // Only a found name is cached: it comes on top, once.
        EXPECT_EQ(cache.size(), kSeedCache.size() + (nameCached ? 1 : 0));
        if (nameCached) {
            ASSERT_FALSE(cache.empty());
            EXPECT_EQ(recordFields(cache.front())[0], kName);
            EXPECT_EQ(recordFields(cache.front())[1], kNumber);
        }
    }

    static std::vector<std::string> cacheOf(const PlistValue::Dictionary& prefs) {
        std::vector<std::string> records;
        auto it = prefs.find("cacheList");
        if (it != prefs.end() && it->second.array())
            for (const PlistValue& v : *it->second.array()) records.push_back(v.text().utf8());
        return records;
    }

    static void expectWellFormed(const std::vector<std::string>& cache) {
        EXPECT_LE(cache.size(), 50u);
        for (const std::string& r : cache) EXPECT_EQ(recordFields(r).size(), 8u) << r;
    }

    PlistValue::Dictionary prefsNow() const {
        PlistFileResult r = readPlistFile(prefsFile_);
        return r.status == PlistFileStatus::Ok && r.value.dictionary() ? *r.value.dictionary()
                                                                        : PlistValue::Dictionary();
    }

    std::string work_, home_, prefsDir_, prefsFile_, settingsPath_, serviceDomain_;
};

TEST_P(FaultTable, EndsAsPromised) {
    const FaultCase& c = GetParam();

    std::unique_ptr<LookupService> service;
    std::unique_ptr<DeadPort> deadMain, deadFallback;
    if (c.fault == Fault::ServiceDown) {
        deadMain = std::make_unique<DeadPort>();
        deadFallback = std::make_unique<DeadPort>();
        writeSettingsFor(deadMain->hostPort(), deadFallback->hostPort());
    } else {
        LookupServiceOptions options;
        options.settingsPath = settingsPath_;
        options.fallbackPort = 0;
        service = std::make_unique<LookupService>(options);
        service->start();
        writeSettingsFor(service->hostPort(), service->fallbackHostPort());
        switch (c.fault) {
        case Fault::FallbackOnly: service->setBadAnswer(ServiceRoute::Parser, BadAnswer::FallbackOnly); break;
        case Fault::StalledDirectory: service->setBadAnswer(ServiceRoute::Pages, BadAnswer::Stalled); break;
        case Fault::HugePage:
            service->setHugeBytes(20u * 1024 * 1024);
            service->setBadAnswer(ServiceRoute::Pages, BadAnswer::Huge);
            break;
        case Fault::EndlessPage: service->setBadAnswer(ServiceRoute::Pages, BadAnswer::Endless); break;
        case Fault::RedirectLoop: service->setBadAnswer(ServiceRoute::Pages, BadAnswer::RedirectLoop); break;
        case Fault::WrongSignature: service->setBadAnswer(ServiceRoute::Parser, BadAnswer::WrongSignature); break;
        default: break;
        }
    }
    seedPreferences();
    if (HasFatalFailure()) return;

    std::string cutBytes;
    if (c.fault == Fault::CutPreferences) {
        const std::string whole = readFile(prefsFile_);
        cutBytes = whole.substr(0, whole.size() / 2);
        std::ofstream(prefsFile_, std::ios::binary | std::ios::trunc) << cutBytes;
    }
    std::string seededBytes = readFile(prefsFile_);
    if (c.fault == Fault::ReadOnlyHome) {
        setWritable(home_, false);
        if (childCanWrite(prefsDir_)) GTEST_SKIP() << "this user cannot be kept from writing the device home";
    }

    // The lookups must end while the phone still rings, so that their last
    // word reaches the call screen: network and page work take real time, so
    // the ring is given in real seconds (long for pages of many megabytes).
    const double ring = std::max(40.0, clockSecondsFor((c.phoneAppOnly ? 15.0 : 3.0) * kSlowdown));
    std::vector<std::string> args{"--ring", secondsArg(ring), "--length", "2", "--linger", "60"};
    if (c.phoneAppOnly) args.insert(args.end(), {"--only", "mobilephone"});
    args.insert(args.end(), {"call", kNumber});
    const HostRun run = runHost(work_, home_, settingsPath_, args, c.fault == Fault::ReadOnlyHome);
    if (service) service->stop();

    // No process crashed, the host ended cleanly and no sanitizer spoke.
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.errors.find("runtime error:"), std::string::npos) << run.errors;
    EXPECT_EQ(run.errors.find("Sanitizer"), std::string::npos) << run.errors;

    const std::vector<std::string> processes = c.phoneAppOnly
                                                   ? std::vector<std::string>{"mobilephone"}
                                                   : std::vector<std::string>{"springboard", "mobilephone",
                                                                              "InCallService"};
    for (const std::string& p : processes) {
        SCOPED_TRACE(p);
        // The phone's own setter ran: its number line came up first.
        EXPECT_TRUE(run.shows(p, std::string("main line: ") + kNumber)) << run.dump(p);
        EXPECT_TRUE(run.shows(p, "done")) << run.dump(p);
        // Every lookup that started came to its end.
        const std::size_t starts = run.countLog(p, "rvn: start");
        EXPECT_GE(starts, 1u) << run.dump(p);
        EXPECT_EQ(run.countLog(p, "RVN: END"), starts) << run.dump(p);
        if (!c.nameFound) {
            for (const std::string& l : run.lines(p))
                if (l.find("main line: ") != std::string::npos) {
                    EXPECT_EQ(l.substr(l.find("main line: ") + 11), kNumber) << run.dump(p);
                }
        }
    }

    const std::string phone = "mobilephone";
    if (c.nameFound) {
        EXPECT_TRUE(run.shows(phone, std::string("main line: ") + kName)) << run.dump(phone);
    }
    for (const std::string& line : c.logged) EXPECT_GE(run.countLog(phone, line), 1u) << line << "\n" << run.dump(phone);
    for (const std::string& shown : c.shown) {
        const std::string p = shown.substr(1, shown.find(']') - 1), line = shown.substr(shown.find(']') + 2);
        // The home screen's lookup may move to its off-screen hand-over view
        // while it runs (a second start retargets it); either view counts.
        const bool seen = run.shows(p, line) || (p == "springboard" && run.shows(p, "off-screen " + line));
        EXPECT_TRUE(seen) << shown << "\n" << run.dump(p);
    }
    if (c.errorBanners >= 0) {
        for (const std::string& p : processes) {
            if (p == "springboard") continue;   // the banner may go to the off-screen view
            const std::size_t banners = run.countShown(p, "banner:     Error reaching " + serviceDomain_);
            EXPECT_EQ(banners, static_cast<std::size_t>(c.errorBanners)) << run.dump(p);
        }
    }

    if (c.fault == Fault::FallbackOnly) {
        bool fallbackAsked = false;
        for (const ServiceRequest& r : service->requests())
            fallbackAsked = fallbackAsked || (r.fallback && r.path.find("parser2.aspx") != std::string::npos);
        EXPECT_TRUE(fallbackAsked);
    }

    // Nothing that was in the preferences is lost.
    setWritable(home_, true);
    if (c.fault == Fault::ReadOnlyHome) {
        EXPECT_EQ(readFile(prefsFile_), seededBytes);
    } else if (c.fault == Fault::CutPreferences) {
        // The damaged file was put aside whole, and a sound one took its place.
        std::vector<fs::path> aside;
        for (const auto& e : fs::directory_iterator(prefsDir_))
            if (e.path().filename().string().find(std::string(kAppDomain) + ".plist.damaged-") == 0)
                aside.push_back(e.path());
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(readFile(aside[0].string()), cutBytes);
        bool told = false;
        for (const auto& [p, lines] : run.log)
            for (const std::string& l : lines) told = told || startsWith(l, "Preferences: damaged file");
        EXPECT_TRUE(told);
        std::vector<std::string> cache = cacheOf(prefsNow());
        expectWellFormed(cache);
        ASSERT_FALSE(cache.empty());
        EXPECT_EQ(recordFields(cache.front())[0], kName);
    } else {
        expectSeedKept(prefsNow(), c.nameFound);
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

}  // namespace
