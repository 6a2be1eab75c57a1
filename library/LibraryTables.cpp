/*
 * Supplies the constant tables that steer number cleaning, country detection, page text
 * replacement and template extraction; it has no logic of its own. The run picks one of the two
 * NumberRules by engine kind and passes that same object to each number step, so filter, prefixes
 * and trimming stay matched. Row order is part of the meaning in several tables, because a later
 * row works on what earlier rows left or overrides them. The static_asserts pin sizes, so a lost
 * or added row stops the build.
 */
#include "LibraryTables.h"

#include <iterator>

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
// Neither macro ends in a comma; the arrays below supply it, which lets one of them put a row
// between head and tail.
#define RV_PREFIXES_TAIL                                                          \
    {u"+66", u"0"}, {u"+90", u"0"}, {u"+86", u"0"}, {u"+88", u"0"},               \
    {u"+1", u""}, {u"+2", u""}, {u"+3", u""}, {u"+7", u""}

// Both tables expand the same macros, so an edit to a shared row changes both engines.
constexpr PrefixRow kPrefixData[] = {RV_PREFIXES_HEAD, RV_PREFIXES_TAIL};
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

// 47 head rows and 8 tail rows make 55; the single "+852" row makes the other table 56.
static_assert(std::size(kPrefixData) == 55);
static_assert(std::size(kPrefixIOS8) == 56);
// Order decides here: "+372" stands after "+3" and keeps et_EE, while "+353" stands before it and
// yields to es_LA. Of the two "+32" rows the later, nl_BE, wins over fr_BE. Sorting the table
// would change the answers.
static_assert(std::size(kPrefixLocale) == 55);

// The `data` engine drops these; "w" and "W" (a dial pause) stay.
constexpr char16_t kDataRemoved[] =
    u"\u2026abcdefghijklmnopqrstuvxyz\u00e5\u00e4\u00f6ABCDEFGHIJKLMNOPQRSTUVXYZ\u00c5\u00c4\u00d6.";
// The 58 are the ellipsis, 25 letters and 3 accented ones in each case, and the full stop; the
// subtracted 1 is the string's terminator.
static_assert(std::size(kDataRemoved) - 1 == 58);
// The iOS 8 engine keeps only these.
constexpr char16_t kIOS8Kept[] = u"1234567890+";

// A leading "0 " closes up to "0" only in a number that had a "+".
constexpr ReplaceStep kCountryCleanup[] = {
    {u"q  ", u""}, {u"q ", u""}, {u"q0 ", u"q0", true}, {u"q-", u""},
    {u"q+", u""},  {u"(", u""},  {u"q ", u""},           {u"q", u""},
};

// The space is not listed, because rows in the next two tables need one to match.
constexpr ReplaceStep kOthersSeparators[] = {{u"-", u""}, {u"(", u""}, {u")", u""}, {u"*", u""}};
// The rows with "q" and zeros must come before the last two, which take away the space and the "q"
// they match on. Taken in order, "q0 70 12" becomes "70 12" and then "7012", while "q000 8"
// becomes "0 8" and then "08".
constexpr ReplaceStep kOthersLeading[] = {
    {u"q000", u"0"}, {u"q00 ", u""}, {u"q0 ", u""}, {u" ", u""}, {u"q", u""},
};
// " 00" has to precede " 0": " 0046" becomes "046", but with the shorter row first it would stay
// "0046".
constexpr ReplaceStep kOthersFinal[] = {{u" 00", u"0"}, {u" 0", u"0"}, {u"+", u""}, {u" ", u""}};

// The repeats are deliberate, since each row takes one space beside a "q". "q   70  q" loses three
// spaces after the first "q" and two before the last, and the final row leaves "70".
constexpr ReplaceStep kDataTrim[] = {
    {u"q ", u"q"}, {u" q", u"q"}, {u" q", u"q"}, {u"q ", u"q"}, {u"q ", u"q"}, {u"q", u""},
};
// Unlike the table above, this one ends by removing spaces inside the number too.
constexpr ReplaceStep kIOS8Trim[] = {
    {u"q ", u"q"}, {u" q", u"q"}, {u"q ", u"q"}, {u"q ", u"q"}, {u"q", u""}, {u" ", u""},
};

// Entities, "\u" escapes as they stand in pages, and the escapes of UTF-8
// letters that were read as single bytes; order matters (row 31 feeds 32).
constexpr Replacement kReplacements[] = {
    {u"&#246;", true, u"\u00F6"},     {u"&#228;", true, u"\u00E4"},
    {u"&#229;", true, u"\u00E5"},     {u"&#214;", true, u"\u00D6"},
    {u"&#196;", true, u"\u00C4"},     {u"&#197;", true, u"\u00C5"},
    {u"&#233;", true, u"\u00E9"},     {u"&#201;", true, u"\u00C9"},
    {u"&eacute;", false, u"\u00E9"},  {u"&Eacute;", true, u"\u00C9"},
    {u"&#198;", true, u"\u00C6"},     {u"&#230;", true, u"\u00E6"},
    {u"&#216;", true, u"\u00D8"},     {u"&#248;", true, u"\u00F8"},
    {u"&AElig;", false, u"\u00C6"},   {u"&aelig;", true, u"\u00E6"},
    {u"&oslash;", false, u"\u00F8"},  {u"&Oslash;", true, u"\u00D8"},
    {u"&#252;", true, u"\u00FC"},     {u"&#220;", true, u"\u00DC"},
    {u"&uuml;", false, u"\u00FC"},    {u"&Uuml;", true, u"\u00DC"},
    {u"&#180;", true, u"\u00B4"},     {u"&#39;", true, u"'"},
    {u"&acute;", true, u"\u00B4"},    {u"&apos;", true, u"'"},
    {u"&nbsp;", true, u" "},          {u"&ouml;", false, u"\u00F6"},
    {u"&auml;", false, u"\u00E4"},    {u"&aring;", false, u"\u00E5"},
    {u"&amp;", true, u"&"},           {u"&Ouml;", true, u"\u00D6"},
    {u"&Auml;", true, u"\u00C4"},     {u"&Aring;", true, u"\u00C5"},
    {u"\\u00c3", true, u""},          {u"\\u00d6", true, u"\u00D6"},
    {u"\\u00c5", true, u"\u00C5"},    {u"\\u00c4", true, u"\u00C4"},
    {u"\\u00fc", true, u"\u00FC"},    {u"\\u00dc", true, u"\u00DC"},
    {u"\\u00f6", true, u"\u00F6"},    {u"\\u00b6", true, u"\u00F6"},
    {u"\\u00e5", true, u"\u00E5"},    {u"\\u00e4", true, u"\u00E4"},
    {u"\\u00e9", true, u"\u00E9"},    {u"\\u00c9", true, u"\u00C9"},
    {u"\\u00c6", true, u"\u00C6"},    {u"\\u00e6", true, u"\u00E6"},
    {u"\\u00d8", true, u"\u00D8"},    {u"\\u00f8", true, u"\u00F8"},
    {u"\\u201E", true, u"\u00C4"},    {u"\\u2026", true, u"\u00C5"},
    {u"\\u2013", true, u"\u00D6"},    {u"\\u00a6", true, u"\u00E6"},
    {u"\\u00a5", true, u"\u00E5"},    {u"\\u00a4", true, u"\u00E4"},
};
static_assert(std::size(kReplacements) == 56);

}  // namespace

// This filter lists what to drop, so "*" and "#" survive it; the run's cuts at those characters
// depend on that. The length leaves out the terminator, which would otherwise count as a listed
// character.
const NumberRules kDataNumberRules = {
    kPrefixData, kPrefixLocale, kCountryCleanup, kOthersSeparators, kOthersLeading, kOthersFinal,
    {std::u16string_view(kDataRemoved, std::size(kDataRemoved) - 1), /*keepOnly=*/false},
    kDataTrim, /*absentContainsAll=*/false,
};

// Here the filter lists what to keep. "+" has to be among it, since every prefix row begins with
// one and no country would be found without it.
const NumberRules kIOS8NumberRules = {
    kPrefixIOS8, kPrefixLocale, kCountryCleanup, kOthersSeparators, kOthersLeading, kOthersFinal,
    {std::u16string_view(kIOS8Kept, std::size(kIOS8Kept) - 1), /*keepOnly=*/true},
    kIOS8Trim, /*absentContainsAll=*/false,
};

// The extern declaration in the header gives this const external linkage; without it the name
// would be private to this source file.
const std::span<const Replacement> kPageReplacements = kReplacements;

// The values are matched by position, and the names beside them are only comments: swapping two
// booleans or the two lengths would still compile.
const TemplateRules kLibraryTemplateRules = {
    /*logInput=*/true,
    /*logEachValue=*/false,
    /*notMinLength=*/3,
    /*takeMinLength=*/3,
    /*answerFound=*/true,
    /*regexBytes=*/RegExpBytes::Latin1,
};
