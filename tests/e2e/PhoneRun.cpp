/*
 * Runs the phone host program as a separate process against a local lookup service and gathers
 * what it did for the end-to-end tests. SetUp() builds a device home in a temporary directory,
 * starts the service and writes settings that point to it. Each call() then starts the host, reads
 * its output until it ends or the deadline passes, and returns a PhoneRun with the screen lines,
 * log, preferences and service requests of that run. The query methods of PhoneRun work on this
 * collected copy, so they need no running process. Home and preferences last across calls within
 * one test, while requests and log lines are limited to the latest call.
 */
#include "PhoneRun.h"
#include "support/HostEnvironment.h"

#include "support/DeviceLog.h"

#include "common/Settings.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;

namespace {

const std::string kHost = std::string(RINGVANE_BINARY_DIR) + "/tools/ringvane-phone/ringvane-phone";
const std::string kLibrary = std::string(RINGVANE_BINARY_DIR) + "/library/libringvane.so";
const char* const kAppDomain = "com.example.ringvane";
// A host that outlives this is stuck (a run takes two seconds or so).
constexpr auto kDeadline = std::chrono::seconds(90);

// Returned by reference for a process that showed or logged nothing, so it has to outlive every
// call.
const std::vector<std::string> kNone;

// Returns what was added to the file after the offset. A file that cannot be opened, or one with
// nothing beyond the offset, gives an empty string.
std::string readFrom(const std::string& path, std::uintmax_t offset) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "";
    in.seekg(static_cast<std::streamoff>(offset));
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// A missing file counts as size 0, so a log first created during a call is read from its start.
std::uintmax_t sizeOf(const std::string& path) {
    std::error_code ec;
    const auto n = fs::file_size(path, ec);
    return ec ? 0 : n;
}

}  // namespace

// The stand-in service's HTTP library is a system library built without the
// thread sanitizer: its once-only initialisations, hit by three phone
// processes at a time, look like races to it. Only this test process serves.
extern "C" const char* __tsan_default_suppressions() { return "race:libcpp-httplib.so\n"; }

// ---------------------------------------------------------------- PhoneRun

const std::vector<std::string>& PhoneRun::lines(const std::string& process) const {
    auto it = screen.find(process);
    return it == screen.end() ? kNone : it->second;
}

const std::vector<std::string>& PhoneRun::logLines(const std::string& process) const {
    auto it = log.find(process);
    return it == log.end() ? kNone : it->second;
}

// Gives the index of the first line equal to the whole text, or -1. Tests can compare two indexes
// to check the order of events.
long PhoneRun::at(const std::string& process, const std::string& line) const {
    const auto& l = lines(process);
    for (std::size_t i = 0; i < l.size(); ++i)
        if (l[i] == line) return static_cast<long>(i);
    return -1;
}

::testing::AssertionResult PhoneRun::shows(const std::string& process, const std::string& line) const {
    if (at(process, line) >= 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "[" << process << "] never showed \"" << line << "\"\n" << dump(process);
}

::testing::AssertionResult PhoneRun::showsNothingWith(const std::string& process, const std::string& part) const {
    for (const std::string& l : lines(process))
        if (l.find(part) != std::string::npos)
            return ::testing::AssertionFailure() << "[" << process << "] showed \"" << l << "\"\n" << dump(process);
    return ::testing::AssertionSuccess();
}

std::size_t PhoneRun::logged(const std::string& process, const std::string& line) const {
    std::size_t n = 0;
    // The comparison adds 1 for a match and 0 otherwise.
    for (const std::string& l : logLines(process)) n += l == line;
    return n;
}

std::size_t PhoneRun::loggedStarting(const std::string& process, const std::string& prefix) const {
    std::size_t n = 0;
    for (const std::string& l : logLines(process)) n += startsWith(l, prefix);
    return n;
}

// The search includes the line at from, so pass the last hit plus one to find the next. A negative
// from, such as the -1 of a failed search, starts at the beginning.
long PhoneRun::logAt(const std::string& process, const std::string& line, long from) const {
    const auto& l = logLines(process);
    for (std::size_t i = static_cast<std::size_t>(std::max(from, 0L)); i < l.size(); ++i)
        if (l[i] == line) return static_cast<long>(i);
    return -1;
}

::testing::AssertionResult PhoneRun::clean() const {
    // The error text is searched before the exit status is looked at, because a sanitizer can
    // print a runtime error and still let the program end with 0.
    for (const char* report : {"Sanitizer", "runtime error:"})
        if (errors.find(report) != std::string::npos)
            return ::testing::AssertionFailure() << "a sanitizer spoke:\n" << errors;
    if (status != 0) return ::testing::AssertionFailure() << "the host ended with " << status << ":\n" << errors;
    return ::testing::AssertionSuccess();
}

Text PhoneRun::pref(const std::string& key) const {
    auto it = prefs.find(key);
    // A missing key gives an absent Text, which a test can tell from a stored empty string.
    return it == prefs.end() ? Text() : it->second.text();
}

std::vector<std::string> PhoneRun::cacheList() const {
    std::vector<std::string> records;
    auto it = prefs.find("cacheList");
    if (it == prefs.end() || !it->second.array()) return records;
    // Entries that are not strings are skipped, so an index in the result may differ from the
    // index in the stored array.
    for (const PlistValue& v : *it->second.array())
        if (v.isString()) records.push_back(v.text().utf8());
    return records;
}

std::vector<const ServiceRequest*> PhoneRun::parserRequests() const {
    // The pointers refer to elements of requests, so they are valid only while this PhoneRun
    // exists and its requests are unchanged. The same holds for directoryRequests().
    std::vector<const ServiceRequest*> r;
    for (const ServiceRequest& q : requests)
        if (q.path.find("parser2.aspx") != std::string::npos) r.push_back(&q);
    return r;
}

std::vector<const ServiceRequest*> PhoneRun::directoryRequests() const {
    std::vector<const ServiceRequest*> r;
    for (const ServiceRequest& q : requests)
        if (startsWith(q.path, "/dir/")) r.push_back(&q);
    return r;
}

std::string PhoneRun::dump(const std::string& process) const {
    std::string out = "--- output of " + process + ":\n";
    for (const std::string& l : lines(process)) out += "  " + l + "\n";
    out += "--- log of " + process + ":\n";
    for (const std::string& l : logLines(process)) out += "  " + l + "\n";
    return out;
}

// ---------------------------------------------------------------- PhoneE2E

void PhoneE2E::SetUp() {
    // The phone processes sync their preferences to disk on the main thread;
    // on a busy disk that can take longer than a scaled call lasts, so the
    // device lives in memory where the machine has a place for it.
    std::error_code ec;
    const fs::path base = fs::is_directory("/dev/shm", ec) && access("/dev/shm", W_OK) == 0
                              ? fs::path("/dev/shm")
                              : fs::temp_directory_path();
    std::string pattern = (base / "ringvane-e2e-XXXXXX").string();
    // mkdtemp() replaces the six X's in the string itself, so pattern holds the real directory
    // name only after this call.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
    dir_ = pattern;
    home_ = dir_ + "/home";
    settingsPath_ = dir_ + "/settings.plist";
    fs::create_directories(home_ + "/Library/Preferences");
    // The app installed as on the device: the library takes the directory
    // logo from its bundle. Linked where the build is on the same disk: the
    // scenarios run side by side, each with a home of its own.
    const fs::path bundle = fs::path(RINGVANE_BINARY_DIR) / "app" / "RingvaneApp.app";
    if (fs::exists(bundle)) {
        const fs::path installed = home_ + "/Applications/RingvaneApp.app";
        fs::create_directories(installed.parent_path());
        // Hard links cannot cross file systems, so this fails when the home is in memory and the
        // build on disk. What was made so far is then removed and the bundle copied in full;
        // removing a link leaves the build's own file in place.
        fs::copy(bundle, installed, fs::copy_options::recursive | fs::copy_options::create_hard_links, ec);
        if (ec) {
            fs::remove_all(installed);
            fs::copy(bundle, installed, fs::copy_options::recursive);
        }
    }

    LookupServiceOptions options;
    options.settingsPath = settingsPath_;
    service_ = std::make_unique<LookupService>(options);
    // The service must be running before the settings are written, as hostPort() is needed for
    // their host entry. Until then settingsPath_ names a file that does not exist.
    service_->start();
    auto values = sampleSettings(service_->hostPort());
    values["appDomain"] = kAppDomain;
    values["appBundlePath"] = Text(home_ + "/Applications/RingvaneApp.app");
    writeSettings(settingsPath_, values);
}

void PhoneE2E::TearDown() {
    // The service is missing when SetUp() stopped early, for example because no directory could be
    // made; TearDown() runs even then.
    if (service_) service_->stop();
    if (HasFailure()) {
        std::cerr << "device home and settings kept in " << dir_ << "\n";
        return;
    }
    // With an error code, a directory that cannot be removed does not throw out of TearDown().
    std::error_code ec;
    fs::remove_all(dir_, ec);
}

std::string PhoneE2E::prefsPath() const { return home_ + "/Library/Preferences/" + kAppDomain + ".plist"; }

void PhoneE2E::setPref(const std::string& key, PlistValue value) {
    // The whole file is read, changed in one key and written back, so other preferences are kept.
    // A missing or unreadable file, or one without a dictionary at its root, starts as an empty
    // dictionary.
    PlistFileResult current = readPlistFile(prefsPath());
    PlistValue::Dictionary d;
    if (current.status == PlistFileStatus::Ok && current.value.dictionary()) d = *current.value.dictionary();
    d[key] = std::move(value);
    ASSERT_TRUE(writePlistFileAtomically(prefsPath(), PlistValue(d)));
}

PhoneRun PhoneE2E::call(const std::vector<std::string>& args, const std::string& locale) {
    PhoneRun run;
    // Earlier requests are dropped and the log's present size is noted, so that the result covers
    // this call alone.
    service_->clearRequests();
    const std::string logPath = home_ + "/log/system.log";
    const std::uintmax_t logStart = sizeOf(logPath);

    std::vector<std::string> argv{kHost, "--library", kLibrary, "--home", home_};
    // Shorter than the host's own call, with room for the question after it;
    // a test's own options come later and win.
    for (const char* o : {"--ring", "6", "--length", "4", "--linger", "9"}) argv.emplace_back(o);
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env = hostEnvironment({{"RINGVANE_HOME", home_},
                                                    {"RINGVANE_SETTINGS", settingsPath_},
                                                    {"RINGVANE_LOCALE", locale},
                                                    {"RINGVANE_TIME_SCALE", kTimeScale}});

    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The actions run in the order they are added: the write ends are first copied to descriptors
    // 1 and 2, then the four originals are closed. The host and the processes it starts hold the
    // pipes only as their standard output and error.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    for (int fd : {out[0], out[1], err[0], err[1]}) posix_spawn_file_actions_addclose(&actions, fd);
    // A group of its own, so that a stuck host goes with its phone processes.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    // Group 0 means a new group with the child's own process id, which is what kill(-pid) relies
    // on later.
    posix_spawnattr_setpgroup(&attr, 0);
    pid_t pid = -1;
    auto cargv = pointers(argv);
    auto cenv = pointers(env);
    // posix_spawn() returns the error number itself, so the message below is made from spawned and
    // not from errno.
    const int spawned = posix_spawn(&pid, kHost.c_str(), &actions, &attr, cargv.data(), cenv.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // The parent must give up its write ends, or the reads below would never see the end of the
    // output.
    close(out[1]);
    close(err[1]);
    if (spawned != 0) {
        close(out[0]);
        close(err[0]);
        ADD_FAILURE() << "cannot start " << kHost << ": " << std::strerror(spawned);
        return run;
    }

    std::string stdoutText;
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    // Both pipes are watched together. Reading one to its end first could block for good, with the
    // host waiting for room in the other.
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&stdoutText, &run.errors};
    bool stuck = false;
    // A pipe ends when its last holder closes it, so the loop also waits for phone processes that
    // inherited it, not just for the host.
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        // Worked out anew on each pass, so a host that keeps printing cannot push the deadline
        // back. When poll() times out, the next pass finds no time left and marks the host as
        // stuck.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            stuck = true;
            break;
        }
        if (poll(fds, 2, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
        for (int i = 0; i < 2; ++i) {
            // A hang-up without data still needs a read(), since its result of 0 is what closes
            // this side.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buf[8192];
            const ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                close(fds[i].fd);
                // poll() ignores negative descriptors, and the loop ends when both are -1.
                fds[i].fd = -1;
            }
        }
    }
    for (pollfd& p : fds)
        if (p.fd >= 0) close(p.fd);
    if (stuck) {
        // The negative id sends the signal to the whole group. It must come before waitpid(),
        // which would otherwise wait for a host that does not end.
        kill(-pid, SIGKILL);
        ADD_FAILURE() << "the host did not finish within " << kDeadline.count() << " s";
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A host that was stuck or ended by a signal gets -1, which clean() reports as a failure like
    // any other status but 0.
    run.status = WIFEXITED(status) && !stuck ? WEXITSTATUS(status) : -1;

    std::istringstream lines(stdoutText);
    for (std::string line; std::getline(lines, line);) {
        // For "[phone] ready" the bracket is found at 6, so the process is the 5 characters from
        // 1, "phone", and the text starts at 8, "ready". Lines without such a prefix are left out
        // of screen.
        const std::size_t close = line.find("] ");
        if (line.empty() || line[0] != '[' || close == std::string::npos) continue;
        run.screen[line.substr(1, close - 1)].push_back(line.substr(close + 2));
    }
    // The log and the preferences are read only after the host has been waited for, so that they
    // include what it wrote while ending.
    run.log = logByProcess(readFrom(logPath, logStart));
    PlistFileResult prefs = readPlistFile(prefsPath());
    // Without a readable dictionary, prefs stays empty and pref() answers with absent texts.
    if (prefs.status == PlistFileStatus::Ok && prefs.value.dictionary()) run.prefs = *prefs.value.dictionary();
    run.requests = service_->requests();
    return run;
}
