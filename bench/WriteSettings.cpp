// bench_settings FILE: writes a settings file for a benchmark process whose
// lookups never reach the service (its address is the discard port).
#include "common/Settings.h"

#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_settings FILE\n");
        return 2;
    }
    try {
        writeSampleSettings(argv[1], "127.0.0.1:9");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_settings: %s\n", e.what());
        return 1;
    }
    return 0;
}
