#include "platform/device/Device.h"

#include "platform/foundation/Environment.h"
#include "platform/foundation/Format.h"
#include "platform/prefs/Preferences.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

namespace {

TEST(Device, MobileGestaltAnswersOnlyWhatTheDeviceGives) {
    setMobileGestaltUniqueDeviceID(Text());
    EXPECT_TRUE(MGCopyAnswer(Text("UniqueDeviceID")).isAbsent());
    setMobileGestaltUniqueDeviceID(Text("0123456789abcdef0123456789abcdef01234567"));
    EXPECT_EQ(MGCopyAnswer(Text("UniqueDeviceID")), Text("0123456789abcdef0123456789abcdef01234567"));
    // A question other than the device id has no answer, even while an id is set.
    EXPECT_TRUE(MGCopyAnswer(Text("SerialNumber")).isAbsent());
    EXPECT_TRUE(MGCopyAnswer(Text()).isAbsent());
    setMobileGestaltUniqueDeviceID(Text());
}

TEST(Device, HardwareMachineWithTheTwoCallConvention) {
    setHardwareMachine(Text("iPhone6,1"));
    // The first call passes no buffer and only learns the size; the second fills a buffer of that
    // size.
    size_t size = 0;
    ASSERT_EQ(sysctlbyname("hw.machine", nullptr, &size, nullptr, 0), 0);
    EXPECT_EQ(size, 10u);   // "iPhone6,1" and its NUL
    std::vector<char> buf(size);
    ASSERT_EQ(sysctlbyname("hw.machine", buf.data(), &size, nullptr, 0), 0);
    EXPECT_STREQ(buf.data(), "iPhone6,1");

    char small[4];
    size_t smallSize = sizeof small;
    // Cleared first so that a value left by an earlier call cannot pass for the expected error.
    errno = 0;
    EXPECT_EQ(sysctlbyname("hw.machine", small, &smallSize, nullptr, 0), -1);
    EXPECT_EQ(errno, ENOMEM);
    // A buffer of 4 bytes cannot hold the 10 needed; the call fails and leaves the size as the
    // caller gave it.
    EXPECT_EQ(smallSize, 4u);

    struct Bad {
        const char* name;
        void* newp;
        size_t* lenp;
        int err;
    };
    char value[] = "x";
    // Each row breaks one thing: an unknown name, no name, an attempt to set a new value, and no
    // place for the length.
    for (const Bad& b : {Bad{"hw.model", nullptr, &size, ENOENT}, Bad{nullptr, nullptr, &size, ENOENT},
                         Bad{"hw.machine", value, &size, EPERM}, Bad{"hw.machine", nullptr, nullptr, EINVAL}}) {
        errno = 0;
        EXPECT_EQ(sysctlbyname(b.name, nullptr, b.lenp, b.newp, b.newp ? 1 : 0), -1);
        EXPECT_EQ(errno, b.err);
    }
}

TEST(Device, HostSetFacts) {
    setBundleIdentifier(Text("com.apple.mobilephone"));
    EXPECT_EQ(bundleIdentifier(), Text("com.apple.mobilephone"));
    // The defaults domain follows the bundle identifier and is not set separately.
    EXPECT_EQ(standardUserDefaultsDomain(), Text("com.apple.mobilephone"));
    setSystemVersion(Text("8.1.2"));
    EXPECT_EQ(systemVersion(), Text("8.1.2"));
    setMainScreenBounds(CGRectMake(0, 0, 375, 667));
    EXPECT_EQ(mainScreenBounds(), CGRectMake(0, 0, 375, 667));
    setDeviceLocaleIdentifier(Text("sv_SE"));
    EXPECT_EQ(deviceLocaleIdentifier(), Text("sv_SE"));
    setDeviceLocaleIdentifier(Text());
}

TEST(Device, IdentifierStoreKeepsOneValuePerDomainAndKey) {
    // The process id keeps this domain apart from values that other runs left in the store.
    const Text domain(format("com.example.ids-%d", static_cast<int>(getpid())));
    const Text key("012345678901234567890123456");
    const Text id = UDIDForDomainUsingKey(domain, key);
    ASSERT_EQ(id.length(), 40u);
    for (char16_t c : id.units()) EXPECT_TRUE(std::isxdigit(c)) << id.utf8();
    // The same domain and key must give the stored value again; changing either one gives another
    // identifier.
    EXPECT_EQ(UDIDForDomainUsingKey(domain, key), id);
    EXPECT_NE(UDIDForDomainUsingKey(domain, Text("another key")), id);
    EXPECT_NE(UDIDForDomainUsingKey(Text("com.example.other"), key), id);
    EXPECT_TRUE(UDIDForDomainUsingKey(Text(), key).isAbsent());

    // The names never appear in the store's paths.
    for (const auto& e : std::filesystem::directory_iterator(deviceHomePath() + "/Library/Identifiers"))
        EXPECT_EQ(e.path().filename().string().find("com.example"), std::string::npos);
}

TEST(Device, IdentifierStoreAgreesAcrossProcesses) {
    // Both ask for a key nobody has asked for yet, at the same time.
    const Text domain(format("com.example.fork-%d-%d", static_cast<int>(getpid()), static_cast<int>(time(nullptr))));
    const Text key("fork test key of 27 chars..");
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const std::string id = UDIDForDomainUsingKey(domain, key).utf8();
        bool ok = write(fds[1], id.data(), id.size()) == static_cast<ssize_t>(id.size());
        // _exit() ends the child without running the parent's exit handlers or flushing copied
        // output buffers, and keeps it from going on with the remaining tests.
        _exit(ok ? 0 : 1);
    }
    // With this end still open, read() below would wait forever if the child died without writing.
    close(fds[1]);
    // Asked before reading the pipe, so that both processes can be creating the identifier at the
    // same moment.
    const Text mine = UDIDForDomainUsingKey(domain, key);
    char buf[64] = {};
    ssize_t n = read(fds[0], buf, sizeof buf - 1);
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // Checked only after the child has been waited for, because a failed ASSERT leaves the test at
    // once.
    ASSERT_GT(n, 0);
    EXPECT_EQ(Text(std::string(buf, static_cast<size_t>(n))), mine);
    EXPECT_EQ(mine.length(), 40u);
}

}  // namespace
