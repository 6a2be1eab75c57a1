// libringvane.so exports its initializer alone, and the phone host still
// loads it and runs a lookup through it.
#include "PhoneRun.h"

#include <cstdio>
#include <set>
#include <string>

namespace {

// The names libringvane.so defines in its dynamic symbol table.
std::set<std::string> exportedNames() {
    const std::string command =
        "nm -D --defined-only --format=posix '" RINGVANE_BINARY_DIR "/library/libringvane.so' 2>&1";
    std::set<std::string> names;
    FILE* nm = popen(command.c_str(), "r");
    if (!nm) return names;
    char line[4096];
    while (std::fgets(line, sizeof line, nm)) {
        const std::string entry(line);
        names.insert(entry.substr(0, entry.find(' ')));
    }
    pclose(nm);
    return names;
}

class LibraryExports : public PhoneE2E {};

TEST_F(LibraryExports, OnlyTheInitializerAndThePhoneHostStillLoadsIt) {
    EXPECT_EQ(exportedNames(), std::set<std::string>{"hookInitialize"});

    const PhoneRun run = call({"--ios", "7.1", "call", "+46846500400"});
    ASSERT_TRUE(run.clean());
    for (const char* p : {kHome, kPhone, kInCall}) EXPECT_EQ(run.logged(p, "RVN: hook start done"), 1u) << p;
    EXPECT_GE(run.at(kPhone, "main line: Linnea Gransjö"), 0) << run.dump(kPhone);
}

}  // namespace
