/*
 * Fetches pages from an in-process server with contentsOfURL, which answers an optional string,
 * and checks when the body comes back and when nothing does.
 */
#include "platform/net/URLContents.h"

#include "support/PageServer.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

constexpr URLReadLimits kLimits{8, 30, 64};

TEST(URLContents, TheWholeBodyAfterRedirects) {
    PageServer server([](httplib::Server& s) {
        // The byte C5 before an "s" is not valid UTF-8, so the comparison also shows that the body
        // comes through byte for byte.
        s.Get("/card", [](const httplib::Request&, httplib::Response& res) { res.set_content("N:Berg;\xC5sa", "text/x-vcard"); });
        s.Get("/old", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/card"); });
        s.Get("/gone", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("missing", "text/plain");
        });
    });
    EXPECT_EQ(contentsOfURL(server.url("/old"), kLimits), std::optional<std::string>("N:Berg;\xC5sa"));
    // An error status alone does not make the answer nullopt: the 404 page's body is returned.
    EXPECT_EQ(contentsOfURL(server.url("/gone"), kLimits), std::optional<std::string>("missing"));
}

TEST(URLContents, NothingUnlessItEndsWholeWithinTheLimits) {
    PageServer server([](httplib::Server& s, PageServer& self) {
        // 65 bytes against the 64 in kLimits: too long by one.
        s.Get("/big", [](const httplib::Request&, httplib::Response& res) { res.set_content(std::string(65, 'x'), "text/plain"); });
        s.Get("/stall", [&self](const httplib::Request&, httplib::Response& res) {
            self.stall();
            res.set_content("late", "text/plain");
        });
    });
    EXPECT_EQ(contentsOfURL(server.url("/big"), kLimits), std::nullopt);
    EXPECT_EQ(contentsOfURL(server.url("/stall"), kLimits), std::nullopt);
    // Neither of these two addresses uses the server above.
    EXPECT_EQ(contentsOfURL(Text("ftp://127.0.0.1/x"), kLimits), std::nullopt);
    EXPECT_EQ(contentsOfURL(Text("http://127.0.0.1:9/x"), kLimits), std::nullopt);
}

}  // namespace
