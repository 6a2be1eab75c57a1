// ringvane-phone: the simulated phone. Runs the home screen, the phone
// application and the in-call service as three processes of one device
// (shared RINGVANE_HOME: preferences, log), loads the library into each and
// plays one call through them, printing every change of the call screen.
//
//   ringvane-phone [options] call NUMBER [options]
//
// The parent starts one child per process (this program again, with
// --child BUNDLE-ID), prefixes each line a child prints with its name and
// exits 0 when every child exited cleanly.
#include "platform/device/Device.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Thread.h"
#include "platform/phone/CallFlow.h"
#include "platform/prefs/Preferences.h"

#include "CallScreenLog.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

const char* const kUsage =
    "usage: ringvane-phone [options] call NUMBER [options]\n"
    "  --ios VERSION          system version of every process (default 7.1; iOS 4 to 8)\n"
    "  --library PATH         the library each process loads (default: none); it needs the\n"
    "                         settings file ($RINGVANE_SETTINGS, else <home>/settings.plist)\n"
    "  --home DIR             device home shared by the processes (RINGVANE_HOME)\n"
    "  --answer yes|no|none   the user's answer to a question shown (default none)\n"
    "  --answer-delay SECS    time the user takes to answer (default 1)\n"
    "  --ring SECS            ring time (default 8)\n"
    "  --answered yes|no      whether the call is taken (default yes)\n"
    "  --length SECS          call length once taken (default 10)\n"
    "  --recents              show the recents list after the call (phone application, iOS 7+)\n"
    "  --recent NUMBER        one more recents entry (implies --recents)\n"
    "  --wifi on|off|none     data connection: Wi-Fi, cellular or none (default on)\n"
    "  --redraw SECS          the phone writes the caller into its LCD call view again SECS\n"
    "                         after the call came in (phone application, in-call service; iOS 4-7)\n"
    "  --new-call-view SECS   SECS after the call came in, a new LCD call view takes the place\n"
    "                         of the first, which is released\n"
    "  --screen WxH           main screen size in points (default 320x568)\n"
    "  --foreign BUNDLE-ID    one more process, which must stay untouched by the library\n"
    "  --only NAME            run only springboard, mobilephone or InCallService (repeatable)\n"
    "  --linger SECS          time each process runs on after the call (default 20)\n"
    "Times are clock seconds, scaled by RINGVANE_TIME_SCALE.\n";

// Parent and children parse the same command line into this struct. The last three fields are
// filled only by the flags spawn() puts in front for a child; -1 means no descriptor was given.
struct Options {
    std::string ios = "7.1";
    std::string library;
    std::string home;
    std::vector<std::string> foreign;
    std::vector<std::string> only;
    AlertAnswer answer = AlertAnswer::None;
    double answerDelay = 1.0;
    double linger = 20.0;
    std::optional<CGRect> screen;
    CallScenario scenario;
    std::string child;   // bundle identifier, in a child
    int readyFd = -1;    // in a child: say ready here, then wait on goFd
    int goFd = -1;
};

// The name is what --only matches and what prefixes the output lines; the bundle is what the child
// receives after --child.
struct ProcessSpec {
    std::string name;
    std::string bundle;
};

const ProcessSpec kPhoneProcesses[] = {
    {"springboard", kHomeScreenBundle},
    {"mobilephone", kPhoneAppBundle},
    {"InCallService", kInCallServiceBundle},
};

// Exit status 2 marks a bad command line, apart from 1 for a failed run and 3 for a child that
// could not load its library.
[[noreturn]] void usageError(const std::string& message) {
    std::fprintf(stderr, "ringvane-phone: %s\n%s", message.c_str(), kUsage);
    std::exit(2);
}

// Takes the whole text or nothing: "2.5" passes, while "5s" fails because strtod stops at the "s".
// An empty value, a negative one, "inf", "nan" and anything above 86400, one day, are refused as
// well.
double seconds(const std::string& option, const char* value) {
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(value, &end);
    if (end == value || *end != '\0' || errno != 0 || !std::isfinite(v) || v < 0 || v > 86400)
        usageError(option + " wants a number of seconds, not \"" + value + "\"");
    return v;
}

// The extra %c catches trailing text: "320x568" fills two fields and passes, while "320x568pt"
// fills three and is refused.
CGRect screenSize(const char* value) {
    unsigned width = 0, height = 0;
    char rest = 0;
    if (std::sscanf(value, "%ux%u%c", &width, &height, &rest) != 2 || width == 0 || height == 0 || width > 4096 ||
        height > 4096)
        usageError(std::string("--screen wants WIDTHxHEIGHT in points, not \"") + value + "\"");
    return CGRectMake(0, 0, width, height);
}

bool yesNo(const std::string& option, const std::string& value) {
    if (value == "yes") return true;
    if (value == "no") return false;
    usageError(option + " wants yes or no, not \"" + value + "\"");
}

// Options may stand before or after "call NUMBER". A repeated option overwrites the earlier value,
// except --recent, --foreign and --only, which collect theirs. Checks that need the complete
// command line wait until after the loop.
Options parse(int argc, char** argv) {
    Options o;
    bool haveCall = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Moves i on to the value, so the loop goes on behind it. The next argument is taken as it
        // is, even if it looks like an option.
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) usageError(a + " wants a value");
            return argv[++i];
        };
        if (a == "call") {
            if (haveCall) usageError("one call per run");
            const char* number = value();
            o.scenario.number = Text::fromUTF8(number);
            if (o.scenario.number.isAbsent()) usageError("the number is not UTF-8");
            haveCall = true;
        } else if (a == "--child") {
            o.child = value();
        } else if (a == "--ready-fd") {
            o.readyFd = std::atoi(value());
        } else if (a == "--go-fd") {
            o.goFd = std::atoi(value());
        } else if (a == "--ios") {
            o.ios = value();
        } else if (a == "--library") {
            o.library = value();
        } else if (a == "--home") {
            o.home = value();
        } else if (a == "--answer") {
            const std::string v = value();
            if (v == "yes") o.answer = AlertAnswer::Yes;
            else if (v == "no") o.answer = AlertAnswer::No;
            else if (v == "none") o.answer = AlertAnswer::None;
            else usageError("--answer wants yes, no or none");
        } else if (a == "--answer-delay") {
            o.answerDelay = seconds(a, value());
        } else if (a == "--ring") {
            o.scenario.ringSeconds = seconds(a, value());
        } else if (a == "--answered") {
            o.scenario.answered = yesNo(a, value());
        } else if (a == "--length") {
            o.scenario.callSeconds = seconds(a, value());
        } else if (a == "--recents") {
            o.scenario.showRecents = true;
        } else if (a == "--recent") {
            o.scenario.showRecents = true;
            o.scenario.moreRecents.push_back(Text::fromUTF8(value()));
        } else if (a == "--wifi") {
            const std::string v = value();
            if (v == "on") o.scenario.dataConnectionType = kDataConnectionWiFi;
            else if (v == "off") o.scenario.dataConnectionType = kDataConnectionCellular;
            else if (v == "none") o.scenario.dataConnectionType = kDataConnectionNone;
            else usageError("--wifi wants on, off or none");
        } else if (a == "--redraw") {
            o.scenario.redrawAfter = seconds(a, value());
        } else if (a == "--new-call-view") {
            o.scenario.newCallViewAfter = seconds(a, value());
        } else if (a == "--screen") {
            o.screen = screenSize(value());
        } else if (a == "--foreign") {
            o.foreign.push_back(value());
        } else if (a == "--only") {
            const std::string v = value();
            bool known = false;
            for (const ProcessSpec& p : kPhoneProcesses) known = known || p.name == v;
            if (!known) usageError("--only wants springboard, mobilephone or InCallService");
            o.only.push_back(v);
        } else if (a == "--linger") {
            o.linger = seconds(a, value());
        } else if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        } else {
            usageError("unknown argument \"" + a + "\"");
        }
    }
    if (!haveCall) usageError("no call given");
    // The version is judged by its major number alone, and the default of 7.1 passes through the
    // same test.
    const int major = majorVersionOf(Text(o.ios));
    if (major < 4 || major > 8) usageError("iOS " + o.ios + " is not simulated (4 to 8 are)");
    for (const Text& r : o.scenario.moreRecents)
        if (r.isAbsent()) usageError("a recents number is not UTF-8");
    return o;
}

// ---------------------------------------------------------------- a child: one phone process

[[noreturn]] void finish(int code) {
    // _exit() skips the stdio buffers and the destructors, so pending output has to be written
    // here or it is lost.
    std::fflush(nullptr);
    // Preference writes handed to the writer land before the process goes.
    PreferenceStore::shared().flush();
    // The library's workers may still sleep or wait; nothing is torn down.
    _exit(code);
}

// The order of the steps matters. Bundle, version and screen size are set before the phone's
// classes are registered, and the log and the scripted user are in place before the library loads,
// so what its initializer does to the screen can already be printed. The call comes last.
[[noreturn]] void runProcess(const Options& o) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    markMainThread();
    const Text bundle(o.child);
    setBundleIdentifier(bundle);
    setSystemVersion(Text(o.ios));
    if (o.screen) setMainScreenBounds(*o.screen);
    const PhoneProcess process = phoneProcessFor(bundle);
    const int major = majorVersionOf(Text(o.ios));
    registerPhoneClasses(process, major);

    // Each line is flushed at once, so the parent can forward it while the call is still going on.
    CallScreenLog log([](const std::string& line) {
        std::fputs(line.c_str(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    });
    log.install();
    ScriptedUser user(buttonFor(o.answer), o.answerDelay, log);
    user.install();
    log.note("started " + o.child + " iOS " + o.ios);

    if (!o.library.empty()) {
        // The library's initializer runs inside dlopen, as the loader's
        // initializer; it finds the classes registered above.
        if (!dlopen(o.library.c_str(), RTLD_NOW | RTLD_LOCAL)) {
            const char* why = dlerror();
            log.note(std::string("cannot load library: ") + (why ? why : "unknown error"));
            // Ending here also closes this process's end of the ready pipe, so the parent does not
            // wait for its byte once the other children have reported.
            finish(3);
        }
        // Only the file name is printed: "/tmp/lib.so" gives "library loaded: lib.so", and a path
        // without a slash is printed whole.
        const std::size_t slash = o.library.find_last_of('/');
        log.note("library loaded: " + (slash == std::string::npos ? o.library : o.library.substr(slash + 1)));
    }

    // Built before the ready byte is sent, so the time its setup takes does not delay this
    // process's call against the others.
    PhoneCallFlow flow(process, major, o.scenario, [&log](const std::string& line) { log.note(line); });
    log.setWindow(flow.window());
    // The processes of one device hear the call at the same moment, however
    // long each took to start: ready, then wait for the parent's go.
    if (o.readyFd >= 0 && o.goFd >= 0) {
        const char ready = 1;
        while (write(o.readyFd, &ready, 1) < 0 && errno == EINTR) {
        }
        close(o.readyFd);
        char go;
        // No byte is ever sent on this pipe. The read blocks until the parent closes its end, then
        // returns 0 in all waiting children together; only an interrupted read is tried again.
        while (read(o.goFd, &go, 1) < 0 && errno == EINTR) {
        }
        close(o.goFd);
    }
    flow.start();
    // Stops the loop after the flow's length plus the linger time. A flow of 19 seconds with a
    // linger of 20 ends at 39.05 clock seconds; the extra 0.05 keeps the stop behind the flow's
    // end even with --linger 0.
    scheduleTimer(flow.duration() + 0.05 + o.linger, false, [] { stopMainLoop(); });
    runMainLoopForever();
    log.note("done");
    finish(0);
}

// ---------------------------------------------------------------- the parent

struct Child {
    std::string name;
    // Stays -1 until spawn() succeeds, so the clean-up after a failed start knows which children
    // exist.
    pid_t pid = -1;
    // The read end of the child's output pipe; -1 once it is closed, which takes the child out of
    // the poll loop.
    int fd = -1;
    // The start of a line whose newline has not arrived yet.
    std::string partial;
    // Set before the parent kills the child, so the exit report can tell this from a crash.
    bool timedOut = false;
};

// The line is put together first and written in one call, then flushed, so it appears at once and
// in one piece.
void printLine(const std::string& name, const std::string& line) {
    std::string out = "[" + name + "] " + line + "\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
}

// Starts this program again as a child whose standard output goes into a pipe. On success the
// caller owns child.fd and must reap child.pid; on failure both keep their -1.
bool spawn(Child& child, const std::string& bundle, int readyFd, int goFd, int argc, char** argv) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    // The child's flags go before the original arguments, as in "--child BUNDLE --ready-fd 4
    // --go-fd 5 call 0701234567". Descriptors keep their numbers across exec, so they can be
    // passed as text.
    std::vector<std::string> args{argv[0], "--child", bundle, "--ready-fd", std::to_string(readyFd),
                                  "--go-fd", std::to_string(goFd)};
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    // These pointers lead into the strings of args, which must not change before execv(); the null
    // pointer ends the list.
    std::vector<char*> cargs;
    for (std::string& a : args) cargs.push_back(a.data());
    cargs.push_back(nullptr);

    // Empties the stdio buffers so the child does not start with a copy of unwritten text.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (pid == 0) {
        // Only standard output is redirected. Error output stays shared with the parent and
        // appears without a name prefix.
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        // This path leads to the running program itself, so neither argv[0] nor the current
        // directory matters.
        execv("/proc/self/exe", cargs.data());
        std::fprintf(stderr, "ringvane-phone: cannot start %s: %s\n", bundle.c_str(), std::strerror(errno));
        // Reached only if execv() failed. _exit() keeps the copied process from running the
        // parent's exit handlers.
        _exit(127);
    }
    // The parent must give up its write end, or reading would never reach the end of the output.
    // Doing it before the next spawn also keeps later children from inheriting it.
    close(fds[1]);
    child.pid = pid;
    child.fd = fds[0];
    return true;
}

// Forwards whole lines as they come, each with its process's name.
void pump(Child& c) {
    char buf[4096];
    // One read per call: poll() has promised data or an end, and a second read could block while
    // other children wait.
    const ssize_t n = read(c.fd, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    // At the end of the output, or on a lasting error, an unfinished last line is still printed
    // before the pipe is closed.
    if (n <= 0) {
        if (!c.partial.empty()) printLine(c.name, c.partial);
        c.partial.clear();
        close(c.fd);
        c.fd = -1;
        return;
    }
    // A read can end anywhere in a line. With "one\ntw" the line "one" is printed and "tw" is kept
    // until the next read brings the rest.
    c.partial.append(buf, static_cast<std::size_t>(n));
    std::size_t start = 0;
    for (std::size_t nl; (nl = c.partial.find('\n', start)) != std::string::npos; start = nl + 1)
        printLine(c.name, c.partial.substr(start, nl - start));
    c.partial.erase(0, start);
}

int runParent(const Options& o, int argc, char** argv) {
    // Set before any child starts, since children inherit the environment.
    if (!o.home.empty() && setenv("RINGVANE_HOME", o.home.c_str(), 1) != 0) {
        std::fprintf(stderr, "ringvane-phone: cannot set RINGVANE_HOME\n");
        return 1;
    }
    // A library reads the deployment settings file in every process; without
    // it no lookup could start, and the run would say so only in the device log.
    if (!o.library.empty()) {
        const char* named = std::getenv("RINGVANE_SETTINGS");
        // A variable that is set but empty counts as not set, and the file in the device home is
        // used.
        const std::string settings = named && *named ? named : deviceHomePath() + "/settings.plist";
        if (access(settings.c_str(), R_OK) != 0) {
            std::fprintf(stderr,
                         "ringvane-phone: no settings file at %s (%s): start the stand-in service with "
                         "--settings %s --write-settings first, or set RINGVANE_SETTINGS\n",
                         settings.c_str(), std::strerror(errno), settings.c_str());
            return 1;
        }
    }
    std::vector<ProcessSpec> specs;
    for (const ProcessSpec& p : kPhoneProcesses) {
        bool wanted = o.only.empty();
        for (const std::string& name : o.only) wanted = wanted || name == p.name;
        if (wanted) specs.push_back(p);
    }
    // Foreign processes are added whatever --only says, and their bundle identifier also serves as
    // their name.
    for (const std::string& bundle : o.foreign) specs.push_back({bundle, bundle});

    // The children's ends stay open across exec; the parent's ends do not.
    int ready[2], go[2];
    // Both pipes are made to close on exec, then the flag is taken off the two ends the children
    // use. If a child kept a copy of go[1], closing it in the parent would release no one.
    if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(go, O_CLOEXEC) != 0 || fcntl(ready[1], F_SETFD, 0) != 0 ||
        fcntl(go[0], F_SETFD, 0) != 0) {
        std::fprintf(stderr, "ringvane-phone: cannot make the start pipes: %s\n", std::strerror(errno));
        return 1;
    }
    std::vector<Child> children(specs.size());
    for (std::size_t i = 0; i < specs.size(); ++i) {
        children[i].name = specs[i].name;
        if (!spawn(children[i], specs[i].bundle, ready[1], go[0], argc, argv)) {
            std::fprintf(stderr, "ringvane-phone: cannot start %s: %s\n", specs[i].name.c_str(), std::strerror(errno));
            // The children already started would wait for a go that never comes, so they are
            // killed.
            for (Child& c : children)
                if (c.pid > 0) kill(c.pid, SIGKILL);
            return 1;
        }
    }
    // With its own write end closed, the parent's read returns 0 once no child holds the pipe any
    // more, so a child that dies early does not hold up the start.
    close(ready[1]);
    close(go[0]);
    // Each child says ready once it is set up (or ends); then all go at once.
    // One that takes longer than this is let go late rather than waited for.
    const auto readyBy = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Each child sends one byte, so bytes are counted, not reads: three children may arrive as one
    // read of 2 and one of 1.
    for (std::size_t readyCount = 0; readyCount < children.size();) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(readyBy - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{ready[0], POLLIN, 0};
        const int polled = poll(&p, 1, static_cast<int>(left.count()));
        if (polled < 0 && errno == EINTR) continue;
        if (polled <= 0) break;
        char buf[64];
        const ssize_t n = read(ready[0], buf, sizeof buf);
        if (n > 0)
            readyCount += static_cast<std::size_t>(n);
        else if (n == 0 || errno != EINTR)
            break;   // every child has said ready or ended
    }
    close(ready[0]);
    // This close is the go signal: it removes the last write end, and the reads waiting in the
    // children return together.
    close(go[1]);

    // A child that outlives its call by far is stuck: give up on it.
    const CallScenario& s = o.scenario;
    // An upper bound in clock seconds. A ring of 8, a call of 10, a linger of 20 and an answer
    // delay of 1 give 40 plus the start delay. The 120 seconds below are added after scaling, so
    // they stay real time however fast the clock runs.
    const double clockSeconds = s.startDelay + s.ringSeconds + s.callSeconds + 1.0 + o.linger + o.answerDelay;
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration<double>(realSecondsFor(clockSeconds) + 120.0);
    for (;;) {
        // Both lists are built anew each round because pump() may close a pipe. They grow
        // together, so owners[i] is the child behind fds[i].
        std::vector<pollfd> fds;
        std::vector<Child*> owners;
        for (Child& c : children)
            if (c.fd >= 0) {
                fds.push_back(pollfd{c.fd, POLLIN, 0});
                owners.push_back(&c);
            }
        // The loop normally ends here, when all output pipes have reached their end.
        if (fds.empty()) break;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            for (Child* c : owners) {
                c->timedOut = true;
                kill(c->pid, SIGKILL);
                close(c->fd);
                c->fd = -1;
            }
            break;
        }
        // Waits one second at most before the deadline is looked at again, and less when the
        // deadline is nearer.
        const int ready = poll(fds.data(), fds.size(), static_cast<int>(std::min<long long>(left.count(), 1000)));
        if (ready < 0 && errno != EINTR) break;
        // POLLHUP counts as well: a pipe whose writer has gone may report nothing else, and pump()
        // must read it to find the end and close it. Left out, such a pipe would keep the loop
        // spinning until the deadline.
        for (std::size_t i = 0; i < fds.size(); ++i)
            if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) pump(*owners[i]);
    }

    int result = 0;
    // Every child is reaped, and one bad ending is enough to make the result 1; the others are
    // still reported.
    for (Child& c : children) {
        int status = 0;
        while (waitpid(c.pid, &status, 0) < 0 && errno == EINTR) {
        }
        // Tested first because a stopped child has died of SIGKILL and would otherwise be reported
        // as crashed.
        if (c.timedOut) {
            std::fprintf(stderr, "ringvane-phone: %s did not finish in time and was stopped\n", c.name.c_str());
            result = 1;
        } else if (WIFSIGNALED(status)) {
            std::fprintf(stderr, "ringvane-phone: %s crashed (signal %d: %s)\n", c.name.c_str(), WTERMSIG(status),
                         strsignal(WTERMSIG(status)));
            result = 1;
        } else if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "ringvane-phone: %s exited with status %d\n", c.name.c_str(), WEXITSTATUS(status));
            result = 1;
        }
    }
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    const Options o = parse(argc, argv);
    // runProcess() does not return, so a child never gets to runParent() and starts no processes
    // of its own.
    if (!o.child.empty()) runProcess(o);
    return runParent(o, argc, argv);
}
