// A fresh process's clock, for the clock's tests: prints the scale it read
// and how far the clock stands from the wall clock at once; given seconds,
// sleeps them and prints the real and the clock seconds that passed.
#include "platform/foundation/Clock.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

double wallNow() {
    const auto since1970 = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration<double>(since1970).count() - kCFAbsoluteTimeIntervalSince1970;
}

double realNow() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

int main(int argc, char** argv) {
    const double ahead = CFAbsoluteTimeGetCurrent() - wallNow();
    std::printf("scale %.17g\nahead %.17g\n", timeScale(), ahead);
    if (argc > 1) {
        const double r0 = realNow(), c0 = CFAbsoluteTimeGetCurrent();
        sleepFor(std::atof(argv[1]));
        const double r1 = realNow(), c1 = CFAbsoluteTimeGetCurrent();
        std::printf("slept %.17g\nclock %.17g\n", r1 - r0, c1 - c0);
    }
    return 0;
}
