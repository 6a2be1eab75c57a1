// The lookup-service program as the demo runs it.
#include "common/Settings.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

const std::string kProgram = std::string(RINGVANE_BINARY_DIR) + "/tools/lookup-service/lookup-service";

class Program {
public:
    explicit Program(std::vector<std::string> args) {
        int fds[2];
        EXPECT_EQ(::pipe(fds), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        args.insert(args.begin(), kProgram);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        EXPECT_EQ(posix_spawn(&pid_, kProgram.c_str(), &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        out_ = fds[0];
    }
    ~Program() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(out_);
    }

    // The next line of its output, "" after 10 s of silence or at the end.
    std::string line() {
        std::string l;
        char c;
        for (;;) {
            pollfd p{out_, POLLIN, 0};
            if (::poll(&p, 1, 10000) <= 0 || ::read(out_, &c, 1) != 1) return l;
            if (c == '\n') return l;
            l.push_back(c);
        }
    }

    // Sends the signal and waits: the exit status, or -1.
    int stop(int sig) {
        ::kill(pid_, sig);
        return wait();
    }
    int wait() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
};

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("service-program-" + std::to_string(getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
        settingsPath_ = (dir_ / "settings.plist").string();
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
    std::string settingsPath_;
};

TEST_F(ProgramTest, ServesAndPrintsOneLinePerRequest) {
    Program p({"--port", "0", "--settings", settingsPath_, "--write-settings", "--bad", "html"});
    const std::string first = p.line();
    const std::string prefix = "lookup-service listening on 127.0.0.1:";
    ASSERT_EQ(first.rfind(prefix, 0), 0u) << first;
    const int port = std::stoi(first.substr(prefix.size()));
    EXPECT_EQ(p.line(), "lookup-service settings written to " + settingsPath_);
    EXPECT_EQ(Settings::load(settingsPath_).serviceHost().utf8(), "127.0.0.1:" + std::to_string(port));

    httplib::Client c("127.0.0.1", port);
    auto r = c.Get("//parser2.aspx?country=sv_SE&Phone=iPhone6", {{"User-Agent", "RingvaneTest/1"}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body.rfind("<!DOCTYPE html>", 0), 0u);   // --bad html
    auto page = c.Get("/dir/solsken?who=0846500400");
    ASSERT_TRUE(page);
    EXPECT_NE(page->body.find("Linnea"), std::string::npos);   // pages keep answering normally

    const std::string logged = p.line();
    EXPECT_EQ(logged.rfind("GET //parser2.aspx?country=sv_SE&Phone=iPhone6 HTTP/1.1 | ", 0), 0u) << logged;
    EXPECT_NE(logged.find(" | User-Agent: RingvaneTest/1"), std::string::npos) << logged;
    EXPECT_NE(logged.find(" | Host: 127.0.0.1:" + std::to_string(port)), std::string::npos) << logged;
    EXPECT_EQ(p.line().rfind("GET /dir/solsken?who=0846500400 HTTP/1.1 | ", 0), 0u);
    EXPECT_EQ(p.stop(SIGTERM), 0);
}

TEST_F(ProgramTest, RefusesMissingSettingsAndBadArguments) {
    EXPECT_EQ(Program({"--port", "0", "--settings", settingsPath_}).wait(), 1);
    EXPECT_EQ(Program({"--bad", "sideways"}).wait(), 2);
    EXPECT_EQ(Program({"--port", "70000"}).wait(), 2);
}

}  // namespace
