// Which addresses count as the lookup service's own: the host check behind
// every settings write-back, placeholder filling and service-page fetch.
#include "app/ServiceAddress.h"
#include "support/TestSettings.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    const char* url;
    bool service;
};

TEST(ServiceAddress, OnlyTheServiceHostsOverHttpWithoutUserPartPass) {
    useTestSettings("127.0.0.1:8080", "127.0.0.1:8081");
    const Case cases[] = {
        {"http://127.0.0.1:8080/settings.aspx?country=sv_SE&DeviceID=X", true},
        {"https://127.0.0.1:8080/more.aspx", true},
        {"HTTP://127.0.0.1:8080/", true},
        {"http://127.0.0.1:8081/reklam.aspx", true},
        {"http://127.0.0.1/settings.aspx", false},             // another port is another host
        {"http://127.0.0.1:8082/settings.aspx", false},
        {"http://localhost:8080/settings.aspx", false},
        {"http://127.0.0.1:8080@evil.example/?id=DEVICEID", false},
        {"http://user@127.0.0.1:8080/", false},
        {"http://evil.example/?host=127.0.0.1:8080", false},
        {"http://127.0.0.1:8080.evil.example/", false},
        {"ftp://127.0.0.1:8080/", false},
        {"mailto:someone@127.0.0.1:8080", false},
        {"127.0.0.1:8080/settings.aspx", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(isServiceAddress(Text(c.url)), c.service) << c.url;
}

TEST(ServiceAddress, TheFetcherIsJudgedByWhatItSends) {
    useTestSettings("127.0.0.1:8080", "127.0.0.1:8081");
    // The flag hides a user part until the fetcher removes it.
    EXPECT_FALSE(isServiceAddressForFetcher(Text("http://127.0.0.1:8080?UTF8=1@evil.example/?id=1")));
    EXPECT_TRUE(isServiceAddressForFetcher(Text("http://127.0.0.1:8080/page.aspx?UTF8=1&id=1")));
    EXPECT_TRUE(isServiceAddressForFetcher(Text("http://127.0.0.1:8080/a page.aspx")));
}

}  // namespace
