// lookup-service: the stand-in lookup service and directory site on 127.0.0.1.
// Prints the port(s) it listens on, then one line per request (request line,
// headers and a POST's body), until SIGINT or SIGTERM.

#include "LookupService.h"

#include "common/Settings.h"

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <string>

namespace {

// Turns the command line into LookupServiceOptions and one bad-answer mode per route, starts the
// service, and leaves the main thread waiting for a signal while the service prints its requests
// through a callback. A bad argument ends the process with status 2 before a LookupService exists;
// unreadable settings or a failed start give status 1. The order in main matters: the signals are
// blocked before the service is made, the modes are set before start(), and the sample settings
// are written after it, when the ports are known.
const char* const kUsage =
    "usage: lookup-service [--port N] [--fallback-port N] [--settings FILE] [--fixtures DIR]\n"
    "                      [--write-settings] [--bad MODE] [--bad-pages MODE] [--bad-settings MODE]\n"
    "                      [--bad-web MODE]\n"
    "                      [--slow-seconds S] [--stall-seconds S] [--huge-mb N]\n"
    "  --port N           port on 127.0.0.1 (0, the default: a free one)\n"
    "  --fallback-port N  also listen here, as the fallback host (0: a free one)\n"
    "  --settings FILE    deployment settings (default: $RINGVANE_SETTINGS or the device home)\n"
    "  --fixtures DIR     parser lists and directory pages (default: the built-in fixtures)\n"
    "  --write-settings   write fresh sample settings for the chosen port(s) to FILE first\n"
    "  --bad MODE         bad answer for parser requests\n"
    "  --bad-pages MODE   bad answer for directory pages\n"
    "  --bad-settings MODE bad answer for the app's settings requests\n"
    "  --bad-web MODE     bad answer for the service's own web pages (settings.aspx, ...)\n"
    "  MODE: none wrong-signature no-marker empty slow stalled drip huge endless redirect\n"
    "        redirect-scheme redirect-loop html fallback-only\n";

// Never returns, and the parsers below rely on that: intArg and secondsArg end in a call to it
// without a return value of their own.
[[noreturn]] void usage(const std::string& problem) {
    if (!problem.empty()) std::cerr << "lookup-service: " << problem << "\n";
    std::cerr << kUsage;
    std::exit(2);
}

// std::stoi throws on text without a number and on one too large for int; the catch lets both fall
// through to usage(). Trailing text shows in `used`: "80x" gives 80 with used 2 against a size of
// 3. The limit is the highest port number, and --huge-mb shares it.
int intArg(const std::string& flag, const std::string& v) {
    try {
        std::size_t used = 0;
        int n = std::stoi(v, &used);
        if (used == v.size() && n >= 0 && n <= 65535) return n;
    } catch (const std::exception&) {
    }
    usage("bad value for " + flag + ": " + v);
}

// Takes fractions, so "0.5" is fine. Negative values are refused, which leaves -1 free in main for
// "not given"; "nan" is refused too, as it compares false with 0.
double secondsArg(const std::string& flag, const std::string& v) {
    try {
        std::size_t used = 0;
        double d = std::stod(v, &used);
        if (used == v.size() && d >= 0) return d;
    } catch (const std::exception&) {
    }
    usage("bad value for " + flag + ": " + v);
}

// The dereference needs no check of its own, because usage() has left the process when the name is
// unknown.
BadAnswer modeArg(const std::string& flag, const std::string& v) {
    std::optional<BadAnswer> m = badAnswerFromName(v);
    if (!m) usage("unknown mode for " + flag + ": " + v);
    return *m;
}

}  // namespace

int main(int argc, char** argv) {
    LookupServiceOptions options;
    options.keepRequests = false;
    // Emptied so that after the loop an empty path can only mean that no path was given; the
    // default is filled in there.
    options.settingsPath.clear();
    bool writeSettingsFile = false;
    BadAnswer parserMode = BadAnswer::None, pagesMode = BadAnswer::None, settingsMode = BadAnswer::None,
              webMode = BadAnswer::None;
    // Negative means "not given": the setters are then skipped and the service keeps its own
    // values.
    double slow = -1, stall = -1;
    long hugeMb = -1;

    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Moves i past the value, so the loop does not read it as a flag: with "--port 8080" at i
        // = 1, i is 2 afterwards. It must run only in the branch that wants a value.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) usage(a + " needs a value");
            return argv[++i];
        };
        if (a == "--port") options.port = intArg(a, value());
        else if (a == "--fallback-port") options.fallbackPort = intArg(a, value());
        else if (a == "--settings") options.settingsPath = value();
        else if (a == "--fixtures") options.fixturesDir = value();
        else if (a == "--write-settings") writeSettingsFile = true;
        else if (a == "--bad") parserMode = modeArg(a, value());
        else if (a == "--bad-pages") pagesMode = modeArg(a, value());
        else if (a == "--bad-settings") settingsMode = modeArg(a, value());
        else if (a == "--bad-web") webMode = modeArg(a, value());
        else if (a == "--slow-seconds") slow = secondsArg(a, value());
        else if (a == "--stall-seconds") stall = secondsArg(a, value());
        else if (a == "--huge-mb") hugeMb = intArg(a, value());
        else if (a == "--help" || a == "-h") {
            std::cout << kUsage;
            return 0;
        }
        else usage("unknown argument: " + a);
    }
    if (options.settingsPath.empty()) options.settingsPath = settingsPath();

    // The loaded settings are dropped; this only makes a bad file stop the program before it
    // listens. With --write-settings the file may not exist yet.
    if (!writeSettingsFile) {
        try {
            Settings::load(options.settingsPath);
        } catch (const Exception& e) {
            std::cerr << "lookup-service: " << e.reason() << " (use --write-settings to make one)\n";
            return 1;
        }
    }

    // Declared before the service, so it is destroyed after it: the callback holds a reference to
    // it for as long as the service lives.
    std::mutex outMu;
    options.onRequest = [&outMu](const ServiceRequest& r) {
        std::lock_guard<std::mutex> lock(outMu);
        std::cout << r.logLine() << std::endl;
    };

    // The server threads inherit the mask, so only sigwait below sees these.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // A blocked signal stays pending, so one that comes during startup does not kill the process
    // but is picked up by sigwait.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    LookupService service(options);
    service.setBadAnswer(ServiceRoute::Parser, parserMode);
    service.setBadAnswer(ServiceRoute::Pages, pagesMode);
    service.setBadAnswer(ServiceRoute::Settings, settingsMode);
    service.setBadAnswer(ServiceRoute::WebPages, webMode);
    if (slow >= 0) service.setSlowSeconds(slow);
    if (stall >= 0) service.setStallSeconds(stall);
    // The cast comes first so that the product is made in size_t: 65535 MB is 68718428160 bytes,
    // too much for a 32-bit long.
    if (hugeMb >= 0) service.setHugeBytes(static_cast<std::size_t>(hugeMb) * 1024 * 1024);
    try {
        service.start();
        if (writeSettingsFile)
            writeSampleSettings(options.settingsPath, service.hostPort(), service.fallbackHostPort());
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    {
        // The service already answers by now, so a request's line may be printed at the same time,
        // or even before these.
        std::lock_guard<std::mutex> lock(outMu);
        std::cout << "lookup-service listening on " << service.hostPort() << std::endl;
        if (service.fallbackPort() >= 0) std::cout << "lookup-service fallback on " << service.fallbackHostPort() << std::endl;
        if (writeSettingsFile) std::cout << "lookup-service settings written to " << options.settingsPath << std::endl;
    }

    int sig = 0;
    // Either signal ends the wait; which one it was makes no difference to the exit status.
    sigwait(&signals, &sig);
    service.stop();
    return 0;
}
