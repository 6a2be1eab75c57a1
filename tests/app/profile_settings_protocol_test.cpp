// The settings page protocol on its own: placeholders filled from the flags,
// query keys written back, and the value reader under both.
#include "ProfileScreen.h"

#include <string>
#include <vector>

namespace {

using ProfileSettingsProtocol = ProfileScreenTest;

const char* const kSettingsQuery =
    "/settings.aspx?country=COUNTRY&DeviceID=DEVICEID&SMS=SMSFLAG&Phone=PHONEFLAG&PhoneOut=PHONEOUTFLAG&Save=SAVEFLAG"
    "&UseCache=USECACHE&ShowAddress=SHOWADDRESS&OnlyWifi=ONLYWIFI&HideSplash=HIDESPLASH";

TEST_F(ProfileSettingsProtocol, PlaceholdersTakeTheFlagsOrTheirDefaults) {
    EXPECT_EQ(Profile::fillPlaceholders(Text(kSettingsQuery), Text("DEV"), Text("sv_SE")),
              Text("/settings.aspx?country=sv_SE&DeviceID=DEV&SMS=1&Phone=1&PhoneOut=1&Save=1&UseCache=1"
                   "&ShowAddress=0&OnlyWifi=0&HideSplash=HIDESPLASH"));

    defaults().setObject(PlistValue(Text("0")), "SaveContact");
    defaults().setObject(PlistValue(Text("1")), "OnlyWifi");
    defaults().setObject(PlistValue(true), "LookupSMS");   // not a text: the default
    EXPECT_EQ(Profile::fillPlaceholders(Text("a=SAVEFLAG&b=ONLYWIFI&c=SMSFLAG&d=SAVEFLAG"), Text("D"), Text("C")),
              Text("a=0&b=1&c=1&d=0"));
    // DEVICEID goes first, so a device identifier is never read as a placeholder.
    EXPECT_EQ(Profile::fillPlaceholders(Text("x=DEVICEID"), Text("COUNTRY"), Text("no_NO")), Text("x=no_NO"));
}

TEST_F(ProfileSettingsProtocol, TheCountryIsStoredElseTheLocaleElseSwedish) {
    EXPECT_EQ(Profile::pageCountry(Text("da_DK"), Text("sv_SE")), Text("da_DK"));
    EXPECT_EQ(Profile::pageCountry(Text(), Text("nb_NO")), Text("nb_NO"));
    EXPECT_EQ(Profile::pageCountry(Text(), Text()), Text("SV_SE"));
    EXPECT_EQ(Profile::pageCountry(Text(), Text("")), Text("SV_SE"));
}

struct WriteBackCase {
    const char* query;
    std::vector<std::pair<const char*, const char*>> stored;   // key -> text; nullptr: absent
    bool found;
};

TEST_F(ProfileSettingsProtocol, QueryKeysWriteTheirSettingsBack) {
    const WriteBackCase cases[] = {
        {"/settings.aspx?country=sv_SE&DeviceID=X&SMS=1&Phone=0&PhoneOut=1&Save=0&UseCache=1&ShowAddress=0&OnlyWifi=1",
         {{"countrySetting", "sv_SE"}, {"LookupSMS", "1"}, {"LookupPhone", "0"}, {"LookupPhoneOut", "1"},
          {"SaveContact", "0"}, {"UseCache", "1"}, {"ShowAddress", "0"}, {"OnlyWifi", "1"}},
         true},
        // No "&" after the country: nothing; a key at the very end: nothing.
        {"/s?country=no_NO", {{"countrySetting", nullptr}}, false},
        {"/s?Phone=1&Save=", {{"LookupPhone", "1"}, {"SaveContact", nullptr}}, true},
        // Each key once, at its first occurrence.
        {"/s?Save=0&Save=1", {{"SaveContact", "0"}}, true},
        // A country that is no locale identifier never reaches the settings.
        {"/s?country=sv_SE%26HKey%3D1&", {{"countrySetting", nullptr}}, true},
        {"/s?setting=1", {{"changed", "1"}}, true},
        // Only "0" and "1" are flags: "&" would spread into every later address.
        {"/s?Save=&UseCache=x&setting=%", {{"SaveContact", nullptr}, {"UseCache", nullptr}, {"changed", nullptr}}, true},
        {"/s?x=1", {{"changed", nullptr}, {"SaveContact", nullptr}}, false},
    };
    for (const WriteBackCase& c : cases) {
        SCOPED_TRACE(c.query);
        for (const auto& [key, value] : c.stored) defaults().removeObjectForKey(key);
        EXPECT_EQ(Profile::writeBack(Text(c.query)), c.found);
        for (const auto& [key, value] : c.stored) {
            if (value)
                EXPECT_EQ(text(key), value) << key;
            else
                EXPECT_FALSE(has(key)) << key;
        }
    }
}

TEST_F(ProfileSettingsProtocol, CountryClearCacheAndAutoShowPageHaveTheirOwnEffects) {
    defaults().setObject(PlistValue(Text("20260101")), "urldate");
    defaults().setObject(PlistValue(PlistValue::Array{PlistValue(Text("A;!1;!2"))}), "cacheList");
    EXPECT_TRUE(Profile::writeBack(Text("/s?ClearCache=0&country=da_DK&")));
    EXPECT_TRUE(has("cacheList"));
    EXPECT_EQ(text("countrySetting"), "da_DK");
    EXPECT_FALSE(has("urldate"));

    EXPECT_TRUE(Profile::writeBack(Text("/s?ClearCache=1&AutoShowPage=0")));
    EXPECT_FALSE(has("cacheList"));
    EXPECT_EQ(defaults().objectForKey("AutoShowPage"), PlistValue(false));
    Profile::writeBack(Text("/s?AutoShowPage=1"));
    EXPECT_EQ(defaults().objectForKey("AutoShowPage"), PlistValue(true));

    // What was written back is in the file, for the library's processes.
    PreferenceStore other(PreferenceStore::shared().directory());
    EXPECT_EQ(other.copyValue("countrySetting", domain), PlistValue(Text("da_DK")));
}

TEST_F(ProfileSettingsProtocol, ElementValuesByKeyEndMarkerAndMode) {
    struct Case {
        const char* text;
        const char* key;
        const char* end;
        long mode;
        const char* value;   // nullptr: absent
    };
    const Case cases[] = {
        {"a=1&b=2", "b=", "&", 0, ""},
        {"a=1&b=2&", "b=", "&", 0, "2"},
        {"Save=1", "Save=", "&", 1, "1"},
        {"x=1", "Save=", "&", 1, ""},
        {"Save=", "Save=", "&", 1, ""},
        // The end marker counts only before the key's next occurrence.
        {"txtUrl=http://a/?q=1b=2&txtNam", "txtUrl=", "&txtNam", 0, "http://a/?q=1b=2"},
        {"k=1 k=2&", "k=", "&", 0, ""},
        {"k=1&", "k=", "", 0, ""},
        {nullptr, "k=", "&", 0, nullptr},
    };
    Ref<Profile> page = makeObject<Profile>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(absent)");
        const Text value =
            send<Text>(page, "getElementValue::::", c.text ? Text(c.text) : Text(), Text(c.key), Text(c.end), c.mode);
        EXPECT_EQ(value, c.value ? Text(c.value) : Text());
    }
    EXPECT_TRUE(send<bool>(page, "containsSubstring::", Text(), Text("x")));
    EXPECT_FALSE(send<bool>(page, "containsSubstring::", Text("abc"), Text("")));
    EXPECT_FALSE(send<bool>(page, "containsSubstring::", Text("abc"), Text("B")));
}

}  // namespace
