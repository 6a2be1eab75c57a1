// The settings reply read on its own: what a fetched reply says to store,
// without a request or a server.
#include "app/Hello_SOAPViewController.h"
#include "common/ServiceSignature.h"
#include "platform/foundation/Escapes.h"
#include "support/TestSettings.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace {

using Reply = Hello_SOAPViewController::SettingsReply;

// The service's answer: marker, then base64 of the payload, "[KEY]" and a signature.
Text encoded(const std::string& payload, const std::string& signature) {
    return Text(settings().replyMarker().utf8() + base64Encode(payload + "[KEY]" + signature));
}
std::string signatureOf(const std::string& payload) { return serviceSignature(Text::fromUTF8(payload)).utf8(); }
std::string lowerCase(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

TEST(SettingsReply, WhatAGenuineReplyStores) {
    useTestSettings();
    struct Case {
        const char* payload;
        Reply::Kind kind;
        const char* sourceList;
        const char* adPage;   // nullptr: none
        bool advertising;
    };
    for (const Case& c : {
             Case{"[ADD]Eniro;http://e.se[URL]http://ads.se", Reply::Kind::Store, "Eniro;http://e.se", "http://ads.se",
                  true},
             Case{"Eniro;http://e.se", Reply::Kind::Store, "Eniro;http://e.se", nullptr, false},
             Case{"A;http://a[URL]http://ad[URL]more", Reply::Kind::Store, "A;http://a", "http://ad", false},
             Case{"A;http://a[URL]", Reply::Kind::Store, "A;http://a", "", false},
             // An empty source list, or no address at all: nothing to store.
             Case{"[URL]http://ads.se", Reply::Kind::NoSettings, "", nullptr, false},
             Case{"[ADD]no address", Reply::Kind::NoSettings, "", nullptr, false},
         }) {
        SCOPED_TRACE(c.payload);
        const Reply r = Hello_SOAPViewController::parseSettingsReply(encoded(c.payload, signatureOf(c.payload)));
        EXPECT_EQ(r.kind, c.kind);
        if (c.kind != Reply::Kind::Store) continue;
        EXPECT_EQ(r.sourceList, Text(c.sourceList));
        if (c.adPage) {
            EXPECT_EQ(r.adPage, Text(c.adPage));
        } else {
            EXPECT_TRUE(r.adPage.isAbsent());
        }
        EXPECT_EQ(r.advertising, c.advertising);
    }
}

TEST(SettingsReply, AWrongSignatureStoresNothing) {
    useTestSettings();
    const std::string payload = "Eniro;http://e.se";
    struct Case {
        const char* what;
        Text reply;
    };
    for (const Case& c : {
             Case{"lower-case signature", encoded(payload, lowerCase(signatureOf(payload)))},
             Case{"another payload's", encoded(payload, signatureOf("Hitta;http://h.se"))},
             Case{"no signature", encoded(payload, "")},
             // Signed whole, a payload holding "[KEY]" is cut there.
             Case{"[KEY] in the payload", encoded("A;http://a[KEY]B", signatureOf("A;http://a[KEY]B"))},
             // Outside ASCII nothing can be signed.
             Case{"outside ASCII", encoded("G\xC3\xB6teborg;http://g.se", signatureOf("G\xC3\xB6teborg;http://g.se"))},
         }) {
        SCOPED_TRACE(c.what);
        const Reply r = Hello_SOAPViewController::parseSettingsReply(c.reply);
        EXPECT_EQ(r.kind, Reply::Kind::WrongHash);
        EXPECT_TRUE(r.sourceList.isAbsent());
    }
    const std::string wrong = lowerCase(signatureOf(payload));
    EXPECT_EQ(Hello_SOAPViewController::parseSettingsReply(encoded(payload, wrong)).received, Text(wrong));
}

TEST(SettingsReply, AReplyThatDoesNotDecodeRaises) {
    const std::string marker = useTestSettings().replyMarker().utf8();
    for (const Text& reply : {Text(marker + base64Encode("http://a")),   // no "[KEY]"
                              Text(marker + "not base64!"), Text(), Text("")}) {
        SCOPED_TRACE(reply.isAbsent() ? std::string("(none)") : reply.utf8());
        EXPECT_ANY_THROW(Hello_SOAPViewController::parseSettingsReply(reply));
    }
}

}  // namespace
