// glibc's regcomp/regexec as the reference the pattern matcher is compared
// with. Its own translation unit (glibc_regex.cpp): glibc's <regex.h> and
// TRE's <tre/tre.h> define the same names and may not meet in one.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct GlibcAnswer {
    int code = 0;                                // what regcomp returned
    std::size_t groups = 0;                      // re_nsub
    bool matched = false;
    std::vector<std::pair<int, int>> slots;      // rm_so, rm_eo of the whole match and every group
};

// The pattern compiled with REG_EXTENDED and matched against the text (both
// bytes, up to their first NUL) under the "C" locale.
GlibcAnswer glibcMatch(const std::string& pattern, const std::string& text);
