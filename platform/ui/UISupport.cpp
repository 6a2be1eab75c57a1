/*
 * Formats numbers and addresses for descriptions and tests what a path names.
 */
#include "platform/ui/UISupport.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace ui {

std::string describeNumber(double v) {
    char buf[32];
    // Negative zero equals 0, so it is replaced and prints as "0".
    std::snprintf(buf, sizeof buf, "%g", v == 0 ? 0.0 : v);
    return buf;
}

std::string describeAddress(const void* p) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%p", p);
    return buf;
}

bool isDirectory(const Text& path) {
    std::error_code ec;
    return std::filesystem::is_directory(path.utf8(), ec);
}

bool isFile(const Text& path) {
    // With an error code, a failed lookup gives false instead of throwing.
    std::error_code ec;
    return std::filesystem::is_regular_file(path.utf8(), ec);
}

}  // namespace ui
