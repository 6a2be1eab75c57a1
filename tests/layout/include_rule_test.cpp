// The include rule of the source tree: which part may include which. The
// build's include roots already make a cross-layer include by folder name a
// compile error; this table also covers the platform's parts among
// themselves and includes written with "../". A new edge is a change of the
// table, never an accident.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Edge {
    const char* part;
    std::vector<const char*> mayInclude;   // "platform/*": every part of the platform
};

// A platform part may also include what the parts it names may include.
const std::vector<Edge> kIncludeRule = {
    {"platform/foundation", {}},
    {"platform/objc", {"platform/foundation"}},
    {"platform/prefs", {"platform/foundation"}},
    {"platform/net", {"platform/foundation"}},
    {"platform/crypto", {"platform/foundation"}},
    {"platform/device", {"platform/foundation", "platform/prefs", "platform/crypto"}},
    {"platform/ui", {"platform/objc", "platform/foundation", "platform/prefs", "platform/device"}},
    {"platform/phone", {"platform/objc", "platform/ui", "platform/device"}},
    {"platform/addressbook", {"platform/ui", "platform/device"}},
    {"platform/web", {"platform/ui", "platform/net"}},
    {"platform/ads", {"platform/ui"}},
    {"common", {"platform/*"}},
    {"library", {"common", "platform/*"}},
    {"app", {"common", "platform/*"}},
    {"tools/lookup-service", {"common", "platform/*"}},
    {"tools/ringvane-app", {"app", "common", "platform/*"}},
    // The call-screen log reads the library's view tags: a header, nothing linked.
    {"tools/ringvane-phone", {"library", "platform/*"}},
    {"tests", {"*"}},
    {"bench", {"*"}},
    {"fuzz", {"*"}},
};

// The part a file belongs to: the platform's and the tools' sub-folders, else
// the top folder. None for a file outside the parts.
std::optional<std::string> partOf(const fs::path& relative) {
    std::vector<std::string> p;
    for (const fs::path& piece : relative) p.push_back(piece.string());
    if (p.size() < 2) return std::nullopt;
    if ((p[0] == "platform" || p[0] == "tools") && p.size() > 2) return p[0] + "/" + p[1];
    for (const char* top : {"common", "library", "app", "tests", "bench", "fuzz"})
        if (p[0] == top) return p[0];
    return std::nullopt;
}

class IncludeRule {
public:
    explicit IncludeRule(const std::vector<Edge>& table) {
        for (const Edge& e : table) parts_.insert(e.part);
        for (const Edge& e : table)
            for (const char* to : e.mayInclude) direct_[e.part].insert(to);
    }

    bool knows(const std::string& part) const { return parts_.count(part) != 0; }

    bool allows(const std::string& from, const std::string& to) const {
        if (from == to) return true;
        std::set<std::string> seen;
        return reaches(from, to, seen);
    }

private:
    bool reaches(const std::string& from, const std::string& to, std::set<std::string>& seen) const {
        if (!seen.insert(from).second) return false;
        auto it = direct_.find(from);
        if (it == direct_.end()) return false;
        for (const std::string& next : it->second) {
            if (next == "*" || next == to) return true;
            if (next == "platform/*" && to.rfind("platform/", 0) == 0) return true;
            if (next.rfind("platform/", 0) == 0 && next != "platform/*" && reaches(next, to, seen)) return true;
        }
        return false;
    }

    std::set<std::string> parts_;
    std::map<std::string, std::set<std::string>> direct_;
};

bool isSource(const fs::path& p) {
    const std::string ext = p.extension().string();
    return ext == ".cpp" || ext == ".h";
}

// Every "..." include of the tree's sources that breaks the rule, and every
// source outside the table's parts, one line each.
std::vector<std::string> breaches(const fs::path& root, const IncludeRule& rule) {
    // Where an include that is not beside its file is found, as the build's
    // include folders have it.
    const std::vector<fs::path> searched = {root, root / "tests", root / "tools/lookup-service",
                                            root / "tools/ringvane-phone"};
    const std::regex include(R"re(^\s*#\s*include\s*"([^"]+)")re");
    std::vector<std::string> found;
    for (const char* top : {"platform", "common", "library", "app", "tools", "tests", "bench", "fuzz"}) {
        if (!fs::exists(root / top)) continue;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root / top)) {
            if (!entry.is_regular_file() || !isSource(entry.path())) continue;
            const fs::path file = fs::relative(entry.path(), root);
            const std::optional<std::string> from = partOf(file);
            if (!from || !rule.knows(*from)) {
                found.push_back(file.string() + ": in no part of the include rule");
                continue;
            }
            std::ifstream in(entry.path());
            std::string line;
            for (int n = 1; std::getline(in, line); ++n) {
                std::smatch m;
                if (!std::regex_search(line, m, include)) continue;
                const std::string named = m[1];
                std::optional<fs::path> target;
                const fs::path beside = entry.path().parent_path() / named;
                if (fs::exists(beside)) target = beside;
                for (const fs::path& dir : searched)
                    if (!target && fs::exists(dir / named)) target = dir / named;
                const std::string where = file.string() + ":" + std::to_string(n) + ": \"" + named + "\"";
                if (!target) {
                    found.push_back(where + " is not in the tree");
                    continue;
                }
                const fs::path relative = fs::relative(fs::weakly_canonical(*target), fs::weakly_canonical(root));
                const std::optional<std::string> to = partOf(relative);
                if (!to || !rule.knows(*to))
                    found.push_back(where + " names " + relative.string() + ", in no part");
                else if (!rule.allows(*from, *to))
                    found.push_back(where + ": " + *from + " may not include " + *to);
            }
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

std::string lines(const std::vector<std::string>& all) {
    std::string out;
    for (const std::string& s : all) out += "  " + s + "\n";
    return out;
}

TEST(IncludeRule, TheSourceTreeFollowsTheTable) {
    const std::vector<std::string> found = breaches(RINGVANE_SOURCE_DIR, IncludeRule(kIncludeRule));
    EXPECT_TRUE(found.empty()) << "includes against the rule (change the code, or the table on purpose):\n"
                               << lines(found);
}

TEST(IncludeRule, ThePlatformsPartsReachOnlyWhatTheyBuildOn) {
    const IncludeRule rule(kIncludeRule);
    struct Case {
        const char* from;
        const char* to;
        bool allowed;
    } cases[] = {
        {"platform/phone", "platform/foundation", true},   // through objc
        {"platform/web", "platform/prefs", true},          // through ui
        {"platform/foundation", "platform/objc", false},
        {"platform/net", "platform/ui", false},
        {"platform/ui", "platform/web", false},
        {"platform/ads", "platform/addressbook", false},
        {"platform/ui", "common", false},
        {"common", "library", false},
        {"library", "app", false},
        {"app", "library", false},
        {"tools/lookup-service", "library", false},
        {"tests", "tools/lookup-service", true},
    };
    for (const Case& c : cases) EXPECT_EQ(rule.allows(c.from, c.to), c.allowed) << c.from << " -> " << c.to;
}

// A small tree with the breaches the include roots cannot see: a "../"
// include upwards, one sideways between platform parts, a file outside the parts.
TEST(IncludeRule, BreachesOfASmallTreeAreNamed) {
    const fs::path root = fs::temp_directory_path() / ("include-rule-" + std::to_string(::getpid()));
    fs::remove_all(root);
    auto write = [&](const std::string& file, const std::string& text) {
        fs::create_directories((root / file).parent_path());
        std::ofstream(root / file) << text;
    };
    write("platform/foundation/Text.h", "#pragma once\n");
    write("platform/objc/Runtime.h", "#include \"platform/foundation/Text.h\"\n");
    write("platform/foundation/Log.cpp", "#include \"../objc/Runtime.h\"\n#include \"Text.h\"\n");
    write("platform/net/Stream.cpp", "#include \"platform/objc/Runtime.h\"\n");
    write("library/data.cpp", "#include \"platform/objc/Runtime.h\"\n#include \"library/missing.h\"\n");
    write("platform/stray.h", "\n");

    const std::vector<std::string> found = breaches(root, IncludeRule(kIncludeRule));
    fs::remove_all(root);
    EXPECT_EQ(found, (std::vector<std::string>{
                         "library/data.cpp:2: \"library/missing.h\" is not in the tree",
                         "platform/foundation/Log.cpp:1: \"../objc/Runtime.h\": platform/foundation may not "
                         "include platform/objc",
                         "platform/net/Stream.cpp:1: \"platform/objc/Runtime.h\": platform/net may not include "
                         "platform/objc",
                         "platform/stray.h: in no part of the include rule",
                     }))
        << lines(found);
}

}  // namespace
