// What the lookup run makes of a directory's page: the page read in the
// character set the service named, and the result cache written back. The
// run goes in-process on the main thread (its waiting main-thread calls run
// inline), with the parser list already held, against a page served on
// 127.0.0.1.
#include "library/Cache.h"
#include "library/data.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Thread.h"
#include "platform/prefs/Preferences.h"
#include "support/PageServer.h"
#include "support/TestSettings.h"

#include <gtest/gtest.h>
#include <string>

namespace {

// One directory on 127.0.0.1 that answers every request with the same bytes.
struct Directory {
    explicit Directory(std::string body)
        : server([body](httplib::Server& s) {
              s.Get(".*", [body](const httplib::Request&, httplib::Response& res) {
                  res.set_content(body, "text/html");
              });
          }) {}
    std::string address(const std::string& path) const { return server.base() + path; }
    PageServer server;
};

class LookupRunResults : public ::testing::Test {
protected:
    void SetUp() override {
        markMainThread();
        domain = useTestSettings().appDomain();
        for (const char* key : {"cacheList", "lastNr", "lastName", "UseCache", "ShowAddress"})
            CFPreferencesSetAppValue(key, std::nullopt, domain);
        CFPreferencesAppSynchronize(domain);
        // A list held from an earlier Swedish lookup: no service request.
        engine->oldCountry = Text("sv_SE");
    }

    // One lookup of the caller over a held list of one block.
    void lookUp(const std::string& requestTemplate, const char* caller) {
        engine->dataString =
            Text(requestTemplate + "[lank]Dir[text]Ingen[not]Slut[find][tag]name[etag]N=(.+);[s][e]");
        SleepRecorder sleeps;
        engine->GetContact(Text(caller));
    }

    TextList cached() const {
        PreferenceStore reader(PreferenceStore::shared().directory());
        TextList list;
        if (auto v = reader.copyValue("cacheList", domain); v && v->array())
            for (const PlistValue& r : *v->array()) list.push_back(r.text());
        return list;
    }

    Text domain;
    Ref<data> engine = makeObject<data>();
};

// The charset markers are the service's: digits of the caller ("…8859…")
// filled into the address do not make a UTF-8 page read as Latin-1.
TEST_F(LookupRunResults, CharsetMarkersAreTheServiceAddresses) {
    Directory utf8("N=Linnea Gransj\xC3\xB6;Slut");
    lookUp(utf8.address("/dir?who=[who]"), "+46885901234");
    TextList list = cached();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(cacheRecord::fields(list[0])[0], Text("Linnea Gransjö")) << list[0].utf8();
    EXPECT_EQ(cacheRecord::fields(list[0])[1], Text("+46885901234"));

    // A marker the service wrote still counts.
    Directory latin1("N=Linnea Gransj\xF6;Slut");
    lookUp(latin1.address("/dir?cs=8859&who=[who]"), "+46812345678");
    list = cached();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(cacheRecord::fields(list[0])[0], Text("Linnea Gransjö")) << list[0].utf8();
}

// A cached record without a name ends the lookup like any hit, but is not
// written back with a new date: it ages out.
TEST_F(LookupRunResults, AnEmptyNameFromTheCacheIsNotWrittenBack) {
    const TextList before = {Text(";!+46701234567;!2026-01-01 09:30;!(null);!Solna;!(null);!(null);!(null)"),
                             Text("Bo;!+46812345678;!2026-01-01 09:00;!(null);!(null);!(null);!(null);!(null)")};
    writeCacheList(before, domain);
    LogCapture log;
    lookUp("http://127.0.0.1:9/never?who=[who]", "+46701234567");
    EXPECT_TRUE(log.contains("RVN: Name found!"));
    EXPECT_FALSE(log.contains("RVN: GetData"));   // the cache answered
    EXPECT_EQ(cached(), before);
}

}  // namespace
