/*
 * Drives preference stores against real property-list files and checks what other stores,
 * processes and readers get from them. setValue changes only the store's own copy; synchronize
 * merges the changed keys into the domain's file and takes in what others wrote, so a value
 * travels by set, synchronise, and then a synchronise or first read on the other side. With
 * WriteBehind::Always the file write is left to a writer, and flush waits for it. The fixture
 * gives each test its own folder, where several stores can play several processes; the last test
 * uses the process-wide store under the device home.
 */
#include "platform/prefs/Preferences.h"

#include "platform/foundation/Environment.h"
#include "platform/foundation/Log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const Text kDomain("com.example.prefs-test");

class Preferences : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep runs side by side out of each other's folder; a
        // leftover of an earlier run with the same id is removed first.
        dir_ = fs::temp_directory_path() /
               ("prefs-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string file() const { return dir_ + "/" + kDomain.utf8() + ".plist"; }
    std::vector<std::string> damagedCopies() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir_))
            if (e.path().filename().string().find(".plist.damaged-") != std::string::npos)
                out.push_back(e.path().string());
        return out;
    }
    // A missing key comes back as an absent text instead of stopping the test.
    static Text str(PreferenceStore& s, const char* key) {
        std::optional<PlistValue> v = s.copyValue(Text(key), kDomain);
        return v ? v->text() : Text();
    }

    std::string dir_;
};

TEST_F(Preferences, AnIdleSynchroniseStillSeesEveryLaterWrite) {
    PreferenceStore a(dir_), b(dir_);
    // Each round leaves a with an idle synchronise as its last one, so the next write has to be
    // noticed by a store that has just found the file unchanged.
    for (const char* value : {"1", "2", "3"}) {
        b.setValue(Text("lastNr"), PlistValue(Text(value)), kDomain);
        ASSERT_TRUE(b.synchronize(kDomain));
        EXPECT_TRUE(a.synchronize(kDomain));
        EXPECT_TRUE(a.synchronize(kDomain));   // nothing new: the file is not read again
        EXPECT_EQ(str(a, "lastNr"), Text(value));
    }
}

TEST_F(Preferences, TwoStoresWritingDifferentKeysLoseNeither) {
    PreferenceStore a(dir_), b(dir_);
    a.setValue(Text("fromA"), PlistValue(Text("1")), kDomain);
    b.setValue(Text("fromB"), PlistValue(Text("2")), kDomain);
    EXPECT_TRUE(a.synchronize(kDomain));
    EXPECT_TRUE(b.synchronize(kDomain));
    // a wrote before b did, so it needs a second synchronise to learn of fromB. b merged its key
    // into the file that already held fromA and has both after one.
    EXPECT_TRUE(a.synchronize(kDomain));
    for (PreferenceStore* s : {&a, &b}) {
        EXPECT_EQ(str(*s, "fromA"), Text("1"));
        EXPECT_EQ(str(*s, "fromB"), Text("2"));
    }
    PreferenceStore fresh(dir_);
    EXPECT_EQ(str(fresh, "fromB"), Text("2"));
}

TEST_F(Preferences, RemovingTravelsAndOnlyChangedKeysAreApplied) {
    PreferenceStore a(dir_), b(dir_);
    a.setValue(Text("lastNr"), PlistValue(Text("0812")), kDomain);
    a.setValue(Text("lastName"), PlistValue(Text("Anna")), kDomain);
    ASSERT_TRUE(a.synchronize(kDomain));
    ASSERT_TRUE(b.synchronize(kDomain));
    ASSERT_EQ(str(b, "lastName"), Text("Anna"));

    // b removes one key; a meanwhile changes the other without knowing.
    b.setValue(Text("lastName"), std::nullopt, kDomain);
    EXPECT_FALSE(b.copyValue(Text("lastName"), kDomain));
    a.setValue(Text("lastNr"), PlistValue(Text("0899")), kDomain);
    // b goes first, so lastName is gone from the file while a still caches Anna. a then applies
    // just lastNr, the key it changed itself; writing its whole cache would bring Anna back.
    ASSERT_TRUE(b.synchronize(kDomain));
    ASSERT_TRUE(a.synchronize(kDomain));   // a's stale lastName must not come back
    EXPECT_FALSE(a.copyValue(Text("lastName"), kDomain));
    EXPECT_EQ(str(a, "lastNr"), Text("0899"));
    ASSERT_TRUE(b.synchronize(kDomain));
    EXPECT_FALSE(b.copyValue(Text("lastName"), kDomain));
    EXPECT_EQ(str(b, "lastNr"), Text("0899"));
}

TEST_F(Preferences, UnsynchronisedValuesStayLocal) {
    PreferenceStore a(dir_), b(dir_);
    EXPECT_FALSE(b.copyValue(Text("k"), kDomain));   // b has read (an empty) domain
    a.setValue(Text("k"), PlistValue(Text("v")), kDomain);
    EXPECT_EQ(str(a, "k"), Text("v"));
    EXPECT_FALSE(fs::exists(file()));
    ASSERT_TRUE(a.synchronize(kDomain));
    EXPECT_FALSE(b.copyValue(Text("k"), kDomain));   // b still reads its cached copy
    ASSERT_TRUE(b.synchronize(kDomain));
    EXPECT_EQ(str(b, "k"), Text("v"));
}

TEST_F(Preferences, TwoProcessesWritingAtOnceLoseNothing) {
    constexpr int kRounds = 40;
    // Each process builds its own store, after the fork. A lock taken with flock belongs to the
    // open file, so a descriptor inherited through fork would share the lock and keep neither
    // process out.
    auto writer = [&](const char* who) {
        PreferenceStore s(dir_);
        for (int i = 0; i < kRounds; ++i) {
            s.setValue(Text(std::string(who) + std::to_string(i)), std::optional<PlistValue>(std::in_place, i), kDomain);
            if (!s.synchronize(kDomain)) return false;
        }
        return true;
    };
    pid_t child = fork();
    ASSERT_GE(child, 0);
    // _exit ends the child without running destructors or exit handlers copied from the parent, so
    // the test framework does not report twice.
    if (child == 0) _exit(writer("child") ? 0 : 1);
    EXPECT_TRUE(writer("parent"));
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    PreferenceStore check(dir_);
    // Two writers of 40 rounds leave 80 keys. Each round added one key, so a merge based on an old
    // copy of the file would show as a gap here.
    for (int i = 0; i < kRounds; ++i) {
        for (const char* who : {"parent", "child"}) {
            std::optional<PlistValue> v = check.copyValue(Text(std::string(who) + std::to_string(i)), kDomain);
            ASSERT_TRUE(v) << who << i;
            EXPECT_EQ(v->integer(), i);
        }
    }
}

// The phone process removes lastNr with the write behind, then another
// process hands a number over: however late the removal's file write, the
// hand-over must stand, in every reader.
TEST_F(Preferences, ALateRemovalNeverUndoesANewerHandOver) {
    PreferenceStore phone(dir_, WriteBehind::Always);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        phone.setValue(Text("lastNr"), std::nullopt, kDomain);
        ASSERT_TRUE(phone.synchronize(kDomain));   // handed to the writer
        // A number of its own per round, 0812-0 to 0812-19, so a value left from the round before
        // cannot pass for this one.
        const Text handed(format("0812-%d", round));
        std::thread other([&] {
            PreferenceStore s(dir_);
            s.setValue(Text("lastNr"), PlistValue(handed), kDomain);
            EXPECT_TRUE(s.synchronize(kDomain));
        });
        other.join();
        PreferenceStore fresh(dir_);
        EXPECT_EQ(str(fresh, "lastNr"), handed);
        // The removal was already handed over, so this synchronise has nothing of its own to apply
        // and takes the number in.
        ASSERT_TRUE(phone.synchronize(kDomain));
        EXPECT_EQ(str(phone, "lastNr"), handed);
    }
}

TEST_F(Preferences, AWriteBehindIsSeenByOthersAtOnceAndLandsWhenTheStoreGoes) {
    const std::string path = file();
    {
        PreferenceStore behind(dir_, WriteBehind::Always), synced(dir_);
        EXPECT_FALSE(synced.copyValue(Text("k"), kDomain));   // read before the write
        behind.setValue(Text("k"), PlistValue(Text("1")), kDomain);
        ASSERT_TRUE(behind.synchronize(kDomain));
        PreferenceStore first(dir_);
        EXPECT_EQ(str(first, "k"), Text("1"));                 // a first read waits for it
        ASSERT_TRUE(synced.synchronize(kDomain));
        EXPECT_EQ(str(synced, "k"), Text("1"));
        behind.setValue(Text("k"), PlistValue(Text("2")), kDomain);
        ASSERT_TRUE(behind.synchronize(kDomain));
        ASSERT_TRUE(synced.synchronize(kDomain));               // so does any synchronise
        EXPECT_EQ(str(synced, "k"), Text("2"));
        behind.setValue(Text("k"), PlistValue(Text("3")), kDomain);
        ASSERT_TRUE(behind.synchronize(kDomain));
    }
    // behind was destroyed with 3 handed over and no flush; reading the file directly shows that
    // the destructor saw the write through.
    EXPECT_EQ(readPlistFile(path).value.find("k")->text(), Text("3"));
}

// A round handed to the writer holds the values as they were at the hand-over:
// what was set after it, not synchronised, stays out of the file until its
// synchronise.
TEST_F(Preferences, ARoundWrittenBehindHoldsTheValuesAsHandedOver) {
    const std::string path = file();
    PreferenceStore behind(dir_, WriteBehind::Always);
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE(round);
        const Text handed(format("%d", round));
        behind.setValue(Text("k"), PlistValue(handed), kDomain);
        behind.setValue(Text("gone"), PlistValue(Text("x")), kDomain);
        ASSERT_TRUE(behind.synchronize(kDomain));
        // A changed, a removed and an added key, all after the hand-over: the three ways in which
        // a round that shared the live values would leak them into the file.
        behind.setValue(Text("k"), PlistValue(Text("later")), kDomain);   // changed again
        behind.setValue(Text("gone"), std::nullopt, kDomain);               // removed
        behind.setValue(Text("new"), PlistValue(Text("later")), kDomain);  // added
        behind.flush();
        const PlistFileResult r = readPlistFile(path);
        ASSERT_TRUE(r.value.dictionary());
        EXPECT_EQ(r.value.find("k")->text(), handed);
        EXPECT_EQ(r.value.find("gone")->text(), Text("x"));
        EXPECT_FALSE(r.value.find("new"));
        EXPECT_EQ(str(behind, "k"), Text("later"));   // the store itself shows them
        ASSERT_TRUE(behind.synchronize(kDomain));
        behind.flush();
        EXPECT_EQ(readPlistFile(path).value.find("k")->text(), Text("later"));
        EXPECT_FALSE(readPlistFile(path).value.find("gone"));
        // Goes out with the next round's synchronise. Left in, new would still be in the file from
        // this round and fail the check there.
        behind.setValue(Text("new"), std::nullopt, kDomain);
    }
}

// The store keeps its lock file open; a lock file that was removed and made
// again is the one it then locks, so it still waits for whoever holds it.
TEST_F(Preferences, ALockFileMadeAgainIsTheOneLocked) {
    PreferenceStore s(dir_);
    s.setValue(Text("k"), PlistValue(Text("1")), kDomain);
    ASSERT_TRUE(s.synchronize(kDomain));
    const std::string lock = file() + ".lock";
    // The store's open descriptor now refers to a file without a name. A lock on that one would
    // meet nobody, since others open the path and get the new file.
    fs::remove(lock);
    const int held = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    // flock counts each open of the file as its own holder, so the two conflict even within one
    // process.
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        s.setValue(Text("k"), PlistValue(Text("2")), kDomain);
        EXPECT_TRUE(s.synchronize(kDomain));
        done = true;
    });
    // Gives the writer time to reach the lock; had it locked the removed file, nothing would have
    // kept it from finishing.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(done.load());   // waits for the lock
    ::close(held);
    writer.join();
    EXPECT_EQ(readPlistFile(file()).value.find("k")->text(), Text("2"));
}

TEST_F(Preferences, ASynchroniseThatChangesNothingWritesNothing) {
    for (WriteBehind policy : {WriteBehind::Never, WriteBehind::Always}) {
        SCOPED_TRACE(policy == WriteBehind::Always ? "written behind" : "written at once");
        PreferenceStore s(dir_, policy);
        s.setValue(Text("lastNr"), PlistValue(Text("0812")), kDomain);
        ASSERT_TRUE(s.synchronize(kDomain));
        s.flush();
        struct stat before {};
        ASSERT_EQ(::stat(file().c_str(), &before), 0);
        // With the file changed by another store, s cannot take it as its own last version: it has
        // to look at the new content and still find nothing to write.
        PreferenceStore other(dir_);   // the file changed since s last wrote it
        other.setValue(Text("x"), PlistValue(Text("1")), kDomain);
        ASSERT_TRUE(other.synchronize(kDomain));
        ASSERT_EQ(::stat(file().c_str(), &before), 0);
        // Both calls are made as changes, yet the outcome equals the file: 0812 stays 0812, and a
        // key that is not there stays away.
        s.setValue(Text("lastNr"), PlistValue(Text("0812")), kDomain);   // the value it has
        s.setValue(Text("gone"), std::nullopt, kDomain);                  // a key nobody has
        ASSERT_TRUE(s.synchronize(kDomain));
        s.flush();
        struct stat after {};
        ASSERT_EQ(::stat(file().c_str(), &after), 0);
        // A file written anew and put in place of the old one would have another inode number.
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(str(s, "x"), Text("1"));
    }
}

TEST_F(Preferences, ThreadsShareOneStoreSafely) {
    PreferenceStore s(dir_);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) {
                const Text key(format("t%d-%d", t, i));
                s.setValue(key, std::optional<PlistValue>(std::in_place, i), kDomain);
                s.copyValue(key, kDomain);
                // Synchronises at 0, 5, 10, 15 and 20, so keys 21 to 24 may still be waiting when
                // a thread ends and need the last synchronise.
                if (i % 5 == 0) s.synchronize(kDomain);
            }
        });
    for (auto& th : threads) th.join();
    ASSERT_TRUE(s.synchronize(kDomain));
    PreferenceStore check(dir_);
    for (int t = 0; t < 4; ++t) EXPECT_TRUE(check.copyValue(Text(format("t%d-24", t)), kDomain));
}

TEST_F(Preferences, DamagedFileIsMovedAsideLoggedAndLaterWritesLand) {
    struct Case {
        const char* name;
        bool damageAfterLoad;   // damaged while a process held a good copy
    };
    for (const Case& c : {Case{"damaged before first read", false}, Case{"damaged after a read", true}}) {
        SCOPED_TRACE(c.name);
        // Emptied for each case, or the copy moved aside in the first would be counted in the
        // second.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        {
            PreferenceStore w(dir_);
            w.setValue(Text("old"), PlistValue(Text("kept")), kDomain);
            ASSERT_TRUE(w.synchronize(kDomain));
        }
        PreferenceStore s(dir_);
        // Cut off in the middle of a key. The temporary stream closes at the end of the statement,
        // so the bytes are in the file before the store reads.
        if (!c.damageAfterLoad) std::ofstream(file(), std::ios::trunc) << "<plist><dict><key>cut";
        LogCapture log;
        // In the first case this read meets the damaged file and finds nothing; in the second it
        // loads the good file, and the damage comes after it.
        const bool hadOld = s.copyValue(Text("old"), kDomain).has_value();
        if (c.damageAfterLoad) std::ofstream(file(), std::ios::trunc) << "\x01garbage";
        s.setValue(Text("new"), PlistValue(Text("landed")), kDomain);
        ASSERT_TRUE(s.synchronize(kDomain));

        EXPECT_TRUE(log.containsPart("damaged file"));
        std::vector<std::string> aside = damagedCopies();
        // Moved aside once, even though in the first case both a read and a synchronise follow the
        // damage.
        ASSERT_EQ(aside.size(), 1u);
        std::stringstream kept;
        kept << std::ifstream(aside[0]).rdbuf();
        EXPECT_EQ(kept.str(), c.damageAfterLoad ? "\x01garbage" : "<plist><dict><key>cut");

        PreferenceStore check(dir_);
        EXPECT_EQ(str(check, "new"), Text("landed"));
        // A process that had read the good file writes back what it knew.
        EXPECT_EQ(hadOld, c.damageAfterLoad);
        EXPECT_EQ(check.copyValue(Text("old"), kDomain).has_value(), c.damageAfterLoad);
    }
}

TEST_F(Preferences, UnwritableHomeAnswersFalseAndKeepsTheCache) {
    // A regular file where the folder should be: nothing below it can be made,
    // whoever runs the test.
    const std::string blocker = dir_ + "/home";
    std::ofstream(blocker) << "x";
    PreferenceStore s(blocker + "/Library/Preferences");
    EXPECT_FALSE(s.copyValue(Text("k"), kDomain));
    s.setValue(Text("k"), PlistValue(Text("v")), kDomain);
    EXPECT_FALSE(s.synchronize(kDomain));
    EXPECT_EQ(str(s, "k"), Text("v"));
    EXPECT_FALSE(s.synchronize(kDomain));

    // Root may write whatever the permission bits say, so a read-only folder would not stop it.
    if (geteuid() != 0) {
        const std::string ro = dir_ + "/ro";
        fs::create_directories(ro);
        fs::permissions(ro, fs::perms::owner_read | fs::perms::owner_exec);
        PreferenceStore r(ro);
        r.setValue(Text("k"), PlistValue(Text("v")), kDomain);
        EXPECT_FALSE(r.synchronize(kDomain));
        EXPECT_EQ(str(r, "k"), Text("v"));
        fs::permissions(ro, fs::perms::owner_all);
    }
}

TEST_F(Preferences, DomainNamesCannotLeaveTheFolder) {
    PreferenceStore s(dir_ + "/prefs");
    // The last name has an explicit length of 3 to keep its NUL, at which a C path would end.
    const Text bad[] = {Text(), Text::empty(), Text("../escape"), Text(".."), Text("a/b"),
                        Text(std::u16string(u"a\0b", 3))};
    for (const Text& domain : bad) {
        s.setValue(Text("k"), PlistValue(Text("v")), domain);
        EXPECT_FALSE(s.copyValue(Text("k"), domain));
        EXPECT_FALSE(s.synchronize(domain));
    }
    // Taken as a path, ../escape would climb from prefs to here. The check after it covers both
    // a/b, which would need a folder a, and the name cut at its NUL.
    EXPECT_FALSE(fs::exists(dir_ + "/escape.plist"));
    EXPECT_FALSE(fs::exists(dir_ + "/prefs/a"));
    // Dots inside a name are fine.
    s.setValue(Text("k"), PlistValue(Text("v")), Text("com.example.a-b_c"));
    EXPECT_TRUE(s.synchronize(Text("com.example.a-b_c")));
    EXPECT_TRUE(fs::exists(dir_ + "/prefs/com.example.a-b_c.plist"));
}

// Hex of the UTF-16 units, the form the standard-reader check prints.
std::string unitsHex(const std::u16string& units) {
    std::string out;
    char buf[5];
    for (char16_t c : units) {
        std::snprintf(buf, sizeof buf, "%04x", static_cast<unsigned>(c));
        out += buf;
    }
    return out;
}

// Reads a property-list dictionary with Python's standard XML reader; each
// line is "<key> <value>" as UTF-16 hex. None when python3 is not there.
std::optional<std::string> readWithStandardXmlReader(const std::string& dir, const std::string& file) {
    if (std::system("python3 -c '' >/dev/null 2>&1") != 0) return std::nullopt;
    const std::string script = dir + "/standard-reader.py";
    // Whitespace between the elements is skipped, then even children are the keys and odd ones
    // their values. surrogatepass lets the encoder write lone halves instead of raising an error.
    std::ofstream(script) << "import sys, xml.dom.minidom as m\n"
                             "d = m.parse(sys.argv[1]).getElementsByTagName('dict')[0]\n"
                             "els = [e for e in d.childNodes if e.nodeType == e.ELEMENT_NODE]\n"
                             "h = lambda e: ''.join(c.data for c in e.childNodes).encode('utf-16-be', 'surrogatepass').hex()\n"
                             "for k, v in zip(els[0::2], els[1::2]): print(h(k), h(v))\n";
    // The errors are joined to the output, so a refusal shows the parser's own message below.
    FILE* p = ::popen(("python3 " + script + " " + file + " 2>&1").c_str(), "r");
    if (!p) return std::nullopt;
    std::string out;
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    const int status = ::pclose(p);
    // A reader that runs but refuses the file fails the test; nullopt is left for when it could
    // not be run.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the standard XML reader refused the file:\n" << out;
    return out;
}

TEST_F(Preferences, AnyTextRoundTripsWholeInAFileAStandardXmlReaderAccepts) {
    std::u16string c0;
    for (char16_t c = 0; c < 0x20; ++c) c0 += c;
    std::u16string longText;
    // Every 97th unit is a control. As 97 is 1 more than 3 times 32, they step through the whole
    // range: unit 0 is U+0000, unit 97 U+0001, unit 194 U+0002.
    for (int i = 0; i < 200000; ++i) longText += i % 97 == 0 ? char16_t(i % 32) : char16_t(u'a' + i % 26);
    longText += u'\xD800';
    struct Case {
        const char* name;
        std::u16string text;
        // CR counts as plain too. A parser turns a raw CR into LF, so its cases hold only if the
        // file carries it as a character reference.
        bool plainXml;   // XML can carry it, so a standard reader must read the same text
    } cases[] = {
        {"NUL inside a record", std::u16string(u"Evil AB\0;!0701234567", 20), false},
        {"NUL at both ends", std::u16string(u"\0x\0", 3), false},
        {"only NUL", std::u16string(1, u'\0'), false},
        {"every C0 control", c0, false},
        {"BEL and ESC", u"ring\a \x1b[31mred\x1b[0m", false},
        {"U+FFFE and U+FFFF", u"a\uFFFEb\uFFFFc", false},
        {"lone high surrogate", u"a\xD800" u"b", false},
        {"lone low surrogate at the end", u"ab\xDC00", false},
        {"surrogates the wrong way round", u"\xDC00\xD800", false},
        {"a pair between lone halves", u"\xD800\xD83D\xDE00\xDC00", false},
        {"what the file form escapes with", u"\uFDD0" u"001B \uFDD0" u"x", false},
        {"a long text", longText, false},
        {"CR and CRLF", u"a\rb\r\nc\r", true},
        {"tab and LF", u"\ta\nb\t", true},
        {"DEL and C1 controls", u"\x7f\x80\x85\x9f", true},
        {"markup and a pair", u"<b>&amp; ]]> \U0001F600", true},
        {"empty", u"", true},
    };
    const Text controlKey(std::u16string(u"key\a\0\x1b", 6));
    {
        PreferenceStore writer(dir_);
        for (std::size_t i = 0; i < std::size(cases); ++i)
            writer.setValue(Text("v" + std::to_string(i)), PlistValue(Text(cases[i].text)), kDomain);
        writer.setValue(controlKey, PlistValue(Text("k")), kDomain);
        ASSERT_TRUE(writer.synchronize(kDomain));
    }
    PreferenceStore fresh(dir_);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(str(fresh, ("v" + std::to_string(i)).c_str()).units(), cases[i].text);
    }
    std::optional<PlistValue> underControlKey = fresh.copyValue(controlKey, kDomain);
    ASSERT_TRUE(underControlKey);
    EXPECT_EQ(underControlKey->text(), Text("k"));
    EXPECT_TRUE(damagedCopies().empty());

    std::optional<std::string> standard = readWithStandardXmlReader(dir_, file());
    if (!standard) GTEST_SKIP() << "python3 is not installed: the file was not checked with a standard reader";
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        if (!cases[i].plainXml) continue;
        SCOPED_TRACE(cases[i].name);
        // For case 12 the key v12 is 007600310032 and the text starts 0061000d0062. The newline at
        // the end makes the value match to its last unit.
        const std::string line = unitsHex(u"v" + Text(std::to_string(i)).units()) + " " + unitsHex(cases[i].text) + "\n";
        EXPECT_NE(standard->find(line), std::string::npos) << *standard;
    }
}

TEST(PreferencesProcessWide, UserDefaultsAndPreferenceCallsShareTheStore) {
    // Uses no fixture folder, as the shared store writes under the device home. The process id
    // keeps the domain apart from that of another run.
    const Text domain(format("com.example.defaults-%d", static_cast<int>(getpid())));
    const std::string path = deviceHomePath() + "/Library/Preferences/" + domain.utf8() + ".plist";
    fs::remove(path);
    setStandardUserDefaultsDomain(domain);
    NSUserDefaults& d = NSUserDefaults::standardUserDefaults();

    d.setObject(PlistValue(Text("abc")), Text("device"));
    d.setObject(PlistValue(true), Text("searchvalue"));
    EXPECT_EQ(d.stringForKey(Text("device")), Text("abc"));
    EXPECT_TRUE(d.stringForKey(Text("searchvalue")).isAbsent());   // not a string
    // Seen before a synchronise, because both interfaces read the same store.
    EXPECT_EQ(prefString(Text("device"), domain), Text("abc"));
    ASSERT_TRUE(d.synchronize());
    PreferenceStore::shared().flush();   // the process-wide store writes behind
    EXPECT_EQ(readPlistFile(path).value.find("device")->text(), Text("abc"));

    CFPreferencesSetAppValue(Text("device"), std::nullopt, domain);
    EXPECT_FALSE(d.objectForKey(Text("device")));
    d.removeObjectForKey(Text("searchvalue"));
    EXPECT_TRUE(CFPreferencesAppSynchronize(domain));
    PreferenceStore::shared().flush();
    // With its last key removed the file stays, holding an empty dictionary.
    EXPECT_EQ(*readPlistFile(path).value.dictionary(), PlistValue::Dictionary{});
    fs::remove(path);
    // The lock file made beside the list would otherwise stay in the home.
    fs::remove(path + ".lock");
}

}  // namespace
