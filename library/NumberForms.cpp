/*
 * Rewrites phone numbers by literal find-and-replace and looks up a locale from their
 * international prefix. Each operation returns a new text; where a NumberRules argument is taken,
 * it selects the prefix rows, the character set or the step list. Edits meant for the start or end
 * of a text put a marker there, "q" or a space, and replace the marker together with its
 * neighbour; the marker is taken out afterwards, along with any "q" of the input. Row order and
 * step order decide the results, so neither can be rearranged freely.
 */
#include "NumberForms.h"

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace {

// Rows 1-47 and 48-55 of the prefix table; the iOS 8 engine has "+852" between
// them. "+34" and "+32" stand twice on purpose.
#define RV_PREFIXES_HEAD                                                          \
    {u"+785", u"0"}, {u"+359", u"0"}, {u"+421", u"0"}, {u"+353", u"0"},           \
    {u"+372", u""}, {u"+358", u"0"}, {u"+385", u"0"}, {u"+352", u""},             \
    {u"+370", u"0"}, {u"+371", u"0"}, {u"+389", u"0"}, {u"+354", u""},            \
    {u"+972", u"0"}, {u"+351", u""}, {u"+387", u""}, {u"+422", u""},              \
    {u"+386", u""}, {u"+355", u""}, {u"+381", u""}, {u"+507", u""},               \
    {u"+34", u""}, {u"+45", u""}, {u"+43", u"0"}, {u"+41", u"0"},                 \
    {u"+49", u"0"}, {u"+30", u""}, {u"+61", u""}, {u"+51", u""},                  \
    {u"+52", u""}, {u"+63", u""}, {u"+44", u"0"}, {u"+64", u"0"},                 \
    {u"+27", u"0"}, {u"+34", u""}, {u"+32", u"0"}, {u"+33", u"0"},                \
    {u"+36", u""}, {u"+39", u"0"}, {u"+81", u"0"}, {u"+82", u"0"},                \
    {u"+32", u"0"}, {u"+31", u"0"}, {u"+47", u""}, {u"+48", u""},                 \
    {u"+55", u""}, {u"+40", u""}, {u"+46", u"0"}
// The short prefixes must stay behind the head rows, since each row replaces wherever it matches.
// "+359 2" becomes "0 2" through "+359"; had "+3" run first, "59 2" would be left.
#define RV_PREFIXES_TAIL                                                          \
    {u"+66", u"0"}, {u"+90", u"0"}, {u"+86", u"0"}, {u"+88", u"0"},               \
    {u"+1", u""}, {u"+2", u""}, {u"+3", u""}, {u"+7", u""}

constexpr PrefixRow kPrefixData[] = {RV_PREFIXES_HEAD, RV_PREFIXES_TAIL};
// With the extra row, ReplaceCountryNr turns "+852 12" into "012". The other table has no match
// for it, so just the plus goes and "852 12" is left.
constexpr PrefixRow kPrefixIOS8[] = {RV_PREFIXES_HEAD, {u"+852", u"0"}, RV_PREFIXES_TAIL};

#undef RV_PREFIXES_HEAD
#undef RV_PREFIXES_TAIL

// Short prefixes listed late override longer ones listed earlier ("+3" beats
// "+359"); intended.
constexpr PrefixRow kPrefixLocale[] = {
    {u"+785", u"ar_AA"}, {u"+359", u"bg_BG"}, {u"+34", u"ca_ES"}, {u"+421", u"cs_CZ"},
    {u"+45", u"da_DK"}, {u"+43", u"de_AT"}, {u"+41", u"de_CH"}, {u"+49", u"de_DE"},
    {u"+30", u"el_GR"}, {u"+61", u"en_AU"}, {u"+63", u"ph_PH"}, {u"+44", u"en_GB"},
    {u"+353", u"en_IE"}, {u"+64", u"en_NZ"}, {u"+1", u"en_US"}, {u"+27", u"en_ZA"},
    {u"+34", u"es_ES"}, {u"+3", u"es_LA"}, {u"+372", u"et_EE"}, {u"+358", u"fi_FI"},
    {u"+32", u"fr_BE"}, {u"+2", u"fr_CA"}, {u"+33", u"fr_FR"}, {u"+385", u"hr_HR"},
    {u"+36", u"hu_HU"}, {u"+354", u"is_IS"}, {u"+39", u"it_IT"}, {u"+972", u"iw_IL"},
    {u"+81", u"ja_JP"}, {u"+82", u"ko_KR"}, {u"+370", u"lt_LT"}, {u"+371", u"lv_LV"},
    {u"+389", u"mk_MK"}, {u"+352", u"lu_LU"}, {u"+32", u"nl_BE"}, {u"+31", u"nl_NL"},
    {u"+47", u"no_NO"}, {u"+48", u"pl_PL"}, {u"+55", u"pt_BR"}, {u"+351", u"pt_PT"},
    {u"+40", u"ro_RO"}, {u"+7", u"ru_RU"}, {u"+387", u"sh_BA"}, {u"+422", u"sk_SK"},
    {u"+386", u"sl_SI"}, {u"+355", u"sq_AL"}, {u"+381", u"sr_SP"}, {u"+46", u"sv_SE"},
    {u"+66", u"th_TH"}, {u"+90", u"tr_TR"}, {u"+86", u"zh_cn"}, {u"+88", u"zh_tw"},
    {u"+507", u"pa_PA"}, {u"+51", u"pe_PE"}, {u"+52", u"mx_MX"},
};

// 47 head rows plus 8 tail rows. An edit that adds or drops a row has to change these counts too.
static_assert(std::size(kPrefixData) == 55);
static_assert(std::size(kPrefixIOS8) == 56);
static_assert(std::size(kPrefixLocale) == 55);

// The `data` engine drops these; "w" and "W" (a dial pause) stay.
constexpr char16_t kDataRemoved[] =
    u"\u2026abcdefghijklmnopqrstuvxyz\u00e5\u00e4\u00f6ABCDEFGHIJKLMNOPQRSTUVXYZ\u00c5\u00c4\u00d6.";
static_assert(std::size(kDataRemoved) - 1 == 58);
// The iOS 8 engine keeps only these.
constexpr char16_t kIOS8Kept[] = u"1234567890+";

using Rows = std::vector<std::pair<Text, Text>>;

Rows toTexts(std::span<const PrefixRow> rows) {
    Rows out;
    out.reserve(rows.size());
    for (const PrefixRow& r : rows) out.emplace_back(Text(std::u16string(r.prefix)), Text(std::u16string(r.replacement)));
    return out;
}

// The first call converts both tables, whichever rules it asks for; later calls reuse them, and
// the returned reference stays valid because the rows are static.
const Rows& prefixTexts(NumberRules rules) {
    static const Rows data = toTexts(kPrefixData);
    static const Rows ios8 = toTexts(kPrefixIOS8);
    return rules == NumberRules::IOS8 ? ios8 : data;
}

const Rows& localeTexts() {
    static const Rows rows = toTexts(kPrefixLocale);
    return rows;
}

bool inSet(char16_t c, std::u16string_view set) { return set.find(c) != std::u16string_view::npos; }

// Applies literal replace-all steps in order.
Text replaceSteps(Text t, std::initializer_list<std::pair<const char*, const char*>> steps) {
    for (const auto& [from, to] : steps) t = t.replaceAll(Text(from), Text(to));
    return t;
}

}  // namespace

std::span<const PrefixRow> prefixTable(NumberRules rules) {
    if (rules == NumberRules::IOS8) return kPrefixIOS8;
    return kPrefixData;
}

std::span<const PrefixRow> prefixLocaleTable() { return kPrefixLocale; }

Text formatIdentificationNumber(const Text& text, NumberRules rules) {
    if (text.isAbsent()) return Text();
    // The length leaves out the literal's closing zero unit, which would otherwise belong to the
    // set.
    const std::u16string_view removed(kDataRemoved, std::size(kDataRemoved) - 1);
    const std::u16string_view kept(kIOS8Kept, std::size(kIOS8Kept) - 1);
    std::u16string out;
    for (char16_t c : text.units()) {
        // The two rules work in opposite directions. "Tel. +49 (30)" gives " +49 (30)" with Data,
        // where unlisted characters stay, and "+4930" with IOS8, where unlisted characters go.
        bool keep = rules == NumberRules::IOS8 ? inSet(c, kept) : !inSet(c, removed);
        if (keep) out.push_back(c);
    }
    return Text(std::move(out));
}

Text Trim(const Text& text, NumberRules rules) {
    if (text.isAbsent()) return Text();
    Text t = Text("q") + text + Text("q");
    if (rules == NumberRules::IOS8) {
        return replaceSteps(t, {{"q ", "q"}, {" q", "q"}, {"q ", "q"}, {"q ", "q"}, {"q", ""}, {" ", ""}});
    }
    // Each repeated step takes one more space, so up to three leading and two trailing spaces go;
    // a fourth leading space would stay.
    return replaceSteps(t, {{"q ", "q"}, {" q", "q"}, {" q", "q"}, {"q ", "q"}, {"q ", "q"}, {"q", ""}});
}

Text ReplaceCountryNr(const Text& number, NumberRules rules) {
    if (number.isAbsent()) return Text();
    Text t = number;
    for (const auto& [prefix, with] : prefixTexts(rules)) t = t.replaceAll(prefix, with);
    t = Text("q") + t;
    // A prefix replaced by nothing leaves its following space in front: "+45 12 34" is "q 12 34"
    // here and becomes "12 34". The marker goes with the space, so the later "q" steps no longer
    // touch the start.
    t = replaceSteps(t, {{"q  ", ""}, {"q ", ""}});
    // Asks the original number, because t may have lost its plus by now. "+44 20 55" has become
    // "q0 20 55" and closes up to "q020 55", while a number given as "0 20 55" keeps its space.
    if (number.contains(Text("+"))) t = t.replaceAll(Text("q0 "), Text("q0"));
    // "(" goes before "q " so that a space behind an opening bracket ends up next to the marker:
    // "( 030" becomes "030".
    return replaceSteps(t, {{"q-", ""}, {"q+", ""}, {"(", ""}, {"q ", ""}, {"q", ""}});
}

Text ReplaceOthers(const Text& number) {
    if (number.isAbsent()) return Text();
    Text t = replaceSteps(number, {{"-", ""}, {"(", ""}, {")", ""}, {"*", ""}});
    t = Text("q") + t;
    // Inner spaces go before the second marker is added, so that marker is the only space left and
    // the steps after it act on the start alone. A separate leading zero is dropped: "0 30 55"
    // gives "3055".
    t = replaceSteps(t, {{"q000", "0"}, {"q00 ", ""}, {"q0 ", ""}, {" ", ""}, {"q", ""}});
    t = Text(" ") + t;
    // " 00" comes first and uses up the marker, so "0049 30" ends as "04930". With " 0" first,
    // both zeros would remain.
    return replaceSteps(t, {{" 00", "0"}, {" 0", "0"}, {"+", ""}, {" ", ""}});
}

Text GetCountryCode(const Text& number) {
    Text result;
    if (number.isAbsent()) return result;
    for (const auto& [prefix, locale] : localeTexts()) {
        // No break here, as later rows must be able to override. "+372 5" matches "+3" and then
        // "+372", so et_EE is returned.
        if (number.contains(prefix)) result = locale;
    }
    return result;
}
