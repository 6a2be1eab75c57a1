// The app's settings route of the stand-in service: the HKey check over the
// request as sent, the signed per-country payloads and their bad answers.
#include "StartedService.h"
#include "tools/lookup-service/LookupService.h"

#include "common/Settings.h"
#include "platform/crypto/Hmac.h"
#include "platform/foundation/Escapes.h"
#include "platform/foundation/Text.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// A printf pattern whose %s is the country. The order of the parameters counts, because the
// signature covers the text exactly as written.
const char kQuery[] =
    "/vcard_iphone.aspx?country=%s&device=456789abcdef01234567910123&oldDeviceId=456789abcdef01234567910123"
    "&identifier=ABC123&version=1.88";

// Fixture on top of a started service. It signs requests as the app does and works out the
// expected replies from the fixture files and the loaded settings.
class SettingsRoute : public StartedServiceTest {
protected:
    SettingsRoute() : StartedServiceTest("settings-route-") {}
    void SetUp() override {
        // The base class goes first: the settings it leaves at settingsPath() are loaded right
        // after.
        StartedServiceTest::SetUp();
        settings_.emplace(Settings::load(settingsPath()));
    }

    std::string signatureOf(const std::string& text) const {
        auto mac = hmacSha256(settings_->signingKey().utf8(), text);
        return hexUpper(mac.data(), mac.size());
    }
    static std::string query(const std::string& country) {
        char buf[512];
        // The country is an argument and not part of the pattern, so "%2F" in it passes through
        // unchanged. snprintf cuts off what doesn't fit; the fixed text takes less than 200 of the
        // 512 bytes.
        std::snprintf(buf, sizeof buf, kQuery, country.c_str());
        return buf;
    }
    // The target as the app sends it: signed over scheme, service host and query.
    std::string signedTarget(const std::string& country) const {
        // HKey is appended last and isn't covered by its own signature.
        const std::string q = query(country);
        return q + "&HKey=" + signatureOf("http://" + service_->hostPort() + q);
    }
    httplib::Result get(const std::string& target, bool fallback = false) {
        // `fallback` changes only the port connected to, never the text that was signed.
        httplib::Client c("127.0.0.1", fallback ? service_->fallbackPort() : service_->port());
        c.set_read_timeout(10, 0);
        return c.Get(target.c_str());
    }
    // The text behind the marker, or "<invalid>".
    std::string decode(const std::string& body, bool withMarker = true) const {
        const std::string marker = settings_->replyMarker().utf8();
        if (withMarker && body.compare(0, marker.size(), marker) != 0) return "<invalid>";
        std::optional<std::string> text = base64Decode(withMarker ? body.substr(marker.size()) : body);
        return text ? *text : "<invalid>";
    }
    std::string fixturePayload(const std::string& country) const {
        // Joins the fixture's lines into one payload, as the service is expected to do, and then
        // fills in the host. A missing file gives an empty payload.
        std::ifstream in(fs::path(LookupService::builtInFixturesDir()) / "settings" / (country + ".txt"));
        std::ostringstream out;
        out << in.rdbuf();
        std::string p;
        for (char c : out.str())
            if (c != '\n' && c != '\r') p.push_back(c);
        for (std::size_t at; (at = p.find("{HOST}")) != std::string::npos;) p.replace(at, 6, service_->hostPort());
        return p;
    }
    // The signature covers the payload without the separator, which is "[KEY]" here and "[HKEY]"
    // in the parser's replies.
    std::string signedReply(const std::string& payload) const { return payload + "[KEY]" + signatureOf(payload); }

    std::optional<Settings> settings_;
};

TEST_F(SettingsRoute, SignedRequestsGetTheirCountrysSignedPayload) {
    struct Case {
        std::string country, mustHold;
    };
    // The expected payload is read from the same fixture as the answer, so an empty file would
    // match itself. mustHold guards against that.
    for (const Case& c : {Case{"sv_SE", "[REUSE];;"}, Case{"nb_NO", ";p!"}, Case{"fi_FI", "http;!Ringvane has"}}) {
        SCOPED_TRACE(c.country);
        auto r = get(signedTarget(c.country));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200);
        const std::string payload = fixturePayload(c.country);
        EXPECT_EQ(decode(r->body), signedReply(payload));
        EXPECT_NE(payload.find(c.mustHold), std::string::npos);
        EXPECT_EQ(payload.find("{HOST}"), std::string::npos);
        EXPECT_TRUE(Text(payload).toAscii().has_value());   // the app signs ASCII only
    }
    // No fixture, or no plain name: no source.
    for (const std::string country : {"xx_XX", "..%2Fsv_SE"}) {
        // These requests are correctly signed, so the payload "http" comes from the country alone.
        // "%2F" is signed undecoded, which works only if the service checks the raw target.
        auto r = get(signedTarget(country));
        ASSERT_TRUE(r);
        EXPECT_EQ(decode(r->body), signedReply("http")) << country;
    }
    // The fallback port checks the same text: the service host's.
    auto r = get(signedTarget("sv_SE"), true);
    ASSERT_TRUE(r);
    EXPECT_EQ(decode(r->body), signedReply(fixturePayload("sv_SE")));
}

TEST_F(SettingsRoute, OnlyTheExactSignatureOfTheRequestAsSentGetsSettings) {
    const std::string q = query("sv_SE");
    const std::string good = signatureOf("http://" + service_->hostPort() + q);
    std::string lower = good;
    // tolower needs a value in the range of unsigned char, hence the inner cast.
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    std::string flipped = good;
    // Swaps one digit for another valid one: an A becomes B, anything else becomes A, so the
    // result always differs.
    flipped[10] = flipped[10] == 'A' ? 'B' : 'A';
    const std::string otherCountry = query("nb_NO");
    // Each entry strays from the accepted request in one respect, so a failure points to the rule
    // that was not kept.
    const std::string rejected[] = {
        q,                                   // missing
        q + "&HKey=",                        // empty
        q + "&HKey=" + lower,                // lower case
        q + "&HKey=" + flipped,              // one digit off
        q + "&HKey=" + good + "&x=1",        // something after it
        otherCountry + "&HKey=" + good,      // another request's
        q + "&HKey=" + signatureOf("http://" + service_->fallbackHostPort() + q),   // over another host
        q + "&HKey=" + signatureOf(q),       // without scheme and host
    };
    for (const std::string& target : rejected) {
        SCOPED_TRACE(target);
        auto r = get(target);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 403);
        EXPECT_EQ(r->body, "no settings\n");
    }
    // The same query with the proper signature passes, which shows that the refusals above come
    // from the changes made there.
    auto r = get(q + "&HKey=" + good);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    // Every request is kept as it arrived.
    auto log = service_->requests();
    // Refused requests are logged too: eight of them and the accepted one make nine.
    ASSERT_EQ(log.size(), std::size(rejected) + 1);
    EXPECT_EQ(log.back().target, q + "&HKey=" + good);
}

TEST_F(SettingsRoute, BadAnswersBendOnlyTheSettings) {
    const std::string target = signedTarget("sv_SE");
    const std::string payload = fixturePayload("sv_SE");

    service_->setBadAnswer(ServiceRoute::Settings, BadAnswer::WrongSignature);
    auto r = get(target);
    ASSERT_TRUE(r);
    const std::string wrong = decode(r->body);
    // Payload and separator stay intact, so the difference found below can only lie in the
    // signature.
    ASSERT_EQ(wrong.rfind(payload + "[KEY]", 0), 0u);
    EXPECT_NE(wrong, signedReply(payload));

    service_->setBadAnswer(ServiceRoute::Settings, BadAnswer::NoMarker);
    r = get(target);
    ASSERT_TRUE(r);
    // Stricter than looking for the whole marker: not even its first five characters may appear.
    EXPECT_EQ(r->body.find(settings_->replyMarker().utf8().substr(0, 5)), std::string::npos);
    EXPECT_EQ(decode(r->body, false), signedReply(payload));

    // Fallback only: no marker at the main port (that sends the app on), the
    // whole answer at the fallback port.
    service_->setBadAnswer(ServiceRoute::Settings, BadAnswer::FallbackOnly);
    r = get(target);
    ASSERT_TRUE(r);
    // Unlike the parser route, which leaves out the signature in this mode, this one drops the
    // marker and keeps the signature.
    EXPECT_EQ(decode(r->body, false), signedReply(payload));
    r = get(target, true);
    ASSERT_TRUE(r);
    EXPECT_EQ(decode(r->body), signedReply(payload));

    service_->setBadAnswer(ServiceRoute::Settings, BadAnswer::EmptyBody);
    r = get(target);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, "");

    // The parser route is untouched by the settings' mode.
    auto parser = get("//parser2.aspx?country=sv_SE");
    ASSERT_TRUE(parser);
    // The settings route is still set to EmptyBody at this point, yet the parser sends a full
    // reply.
    EXPECT_NE(decode(parser->body).find("[HKEY]"), std::string::npos);
}

TEST_F(SettingsRoute, TheChainsDirectoryPagesAreServed) {
    auto list = get("/dir/ringlista?who=0846500400");
    ASSERT_TRUE(list);
    // Follows the chain by hand: the list page links to entry 4711, whose page links to card 4712.
    // The quotes are part of the searched text and differ between the two pages.
    EXPECT_NE(list->body.find("\"/dir/ringpost?who=4711\""), std::string::npos);
    auto post = get("/dir/ringpost?who=4711");
    ASSERT_TRUE(post);
    EXPECT_NE(post->body.find("'/dir/ringkort?who=4712'"), std::string::npos);
    for (const std::string who : {"4712", "0313900688"}) {
        auto card = get("/dir/ringkort?who=" + who);
        ASSERT_TRUE(card);
        EXPECT_EQ(card->body.rfind("BEGIN:VCARD", 0), 0u) << who;
        // Only the start is compared, because a charset may follow the type.
        EXPECT_EQ(card->get_header_value("Content-Type").rfind("text/x-vcard", 0), 0u);
    }
    // 47120 begins with 4712, so this shows that the whole number must match and not just its
    // first digits.
    auto none = get("/dir/ringkort?who=47120");
    ASSERT_TRUE(none);
    EXPECT_EQ(none->body.find("BEGIN:VCARD"), std::string::npos);
}

}  // namespace
