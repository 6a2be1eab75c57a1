/*
 * Switches the calling thread to a "C" locale, compiles and runs the pattern, then restores the
 * previous locale for the caller.
 */
#include "common/glibc_regex.h"

#include <locale.h>
#include <regex.h>

GlibcAnswer glibcMatch(const std::string& pattern, const std::string& text) {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    const locale_t old = uselocale(c);
    GlibcAnswer a;
    regex_t re;
    a.code = regcomp(&re, pattern.c_str(), REG_EXTENDED);
    if (a.code == 0) {
        a.groups = re.re_nsub;
        // One slot more than there are groups, since index 0 holds the whole match.
        std::vector<regmatch_t> m(re.re_nsub + 1);
        a.matched = regexec(&re, text.c_str(), m.size(), m.data(), 0) == 0;
        if (a.matched)
            for (const regmatch_t& s : m) a.slots.emplace_back(s.rm_so, s.rm_eo);
        regfree(&re);
    }
    uselocale(old);
    return a;
}
