/*
 * Works out the device's home directory once, creates it, and hands out the same path afterwards.
 */
#include "Environment.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

const std::string& deviceHomePath() {
    static const std::string home = [] {
        std::string h;
        if (const char* e = std::getenv("RINGVANE_HOME"); e && *e) {
            h = e;
        } else {
            const char* user = std::getenv("HOME");
            h = std::string(user && *user ? user : "/tmp") + "/.ringvane";
        }
        // Failure to create the directory is ignored: the path is returned either way.
        std::error_code ec;
        std::filesystem::create_directories(h, ec);
        return h;
    }();
    return home;
}
