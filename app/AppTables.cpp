/*
 * Keeps the raw rows private and hands them out as spans and two rule objects, which the shared
 * algorithms read as plain data. Row order is part of that data: replacement rows run from top to
 * bottom, and in the locale and country lookups the last contained row wins, so a moved or
 * appended row can change results. The size assertions stop the build when a row of the five large
 * tables is lost or added unnoticed.
 */
#include "app/AppTables.h"

#include <iterator>

namespace {

// "+34" and "+32" stand twice on purpose; "+852" loses its prefix entirely.
constexpr PrefixRow kPrefixes[] = {
    {u"+785", u"0"}, {u"+359", u"0"}, {u"+421", u"0"}, {u"+353", u"0"}, {u"+372", u""},
    {u"+358", u"0"}, {u"+385", u"0"}, {u"+352", u""},  {u"+370", u"0"}, {u"+371", u"0"},
    {u"+389", u"0"}, {u"+354", u""},  {u"+972", u"0"}, {u"+351", u""},  {u"+387", u""},
    {u"+422", u""},  {u"+386", u""},  {u"+355", u""},  {u"+381", u""},  {u"+507", u""},
    {u"+34", u""},   {u"+45", u""},   {u"+43", u"0"},  {u"+41", u"0"},  {u"+49", u"0"},
    {u"+30", u""},   {u"+61", u""},   {u"+51", u""},   {u"+52", u""},   {u"+852", u""},
    {u"+44", u"0"},  {u"+64", u"0"},  {u"+27", u"0"},  {u"+34", u""},   {u"+32", u"0"},
    {u"+33", u"0"},  {u"+36", u""},   {u"+39", u"0"},  {u"+81", u"0"},  {u"+82", u"0"},
    {u"+32", u"0"},  {u"+31", u"0"},  {u"+47", u""},   {u"+48", u""},   {u"+55", u""},
    {u"+40", u""},   {u"+46", u"0"},  {u"+66", u"0"},  {u"+90", u"0"},  {u"+86", u"0"},
    {u"+88", u"0"},  {u"+1", u""},    {u"+2", u""},    {u"+3", u""},    {u"+7", u""},
};
// The doubled rows agree: "+34" gives nothing both times and "+32" gives "0" both times. Change
// one of a pair and its twin has to follow, or the result depends on which row is used.
static_assert(std::size(kPrefixes) == 55);

// The short prefixes ("+1", "+3", "+2", "+7") stand among the long ones, so
// "+3" outvotes "+34", "+353" and "+359" that come before it; intended.
constexpr PrefixRow kPrefixLocales[] = {
    {u"+785", u"ar_AA"}, {u"+359", u"bg_BG"}, {u"+34", u"ca_ES"},  {u"+421", u"cs_CZ"},
    {u"+45", u"da_DK"},  {u"+43", u"de_AT"},  {u"+41", u"de_CH"},  {u"+49", u"de_DE"},
    {u"+30", u"el_GR"},  {u"+61", u"en_AU"},  {u"+44", u"en_GB"},  {u"+353", u"en_IE"},
    {u"+64", u"en_NZ"},  {u"+1", u"en_US"},   {u"+27", u"en_ZA"},  {u"+34", u"es_ES"},
    {u"+3", u"es_LA"},   {u"+372", u"et_EE"}, {u"+358", u"fi_FI"}, {u"+32", u"fr_BE"},
    {u"+2", u"fr_CA"},   {u"+33", u"fr_FR"},  {u"+385", u"hr_HR"}, {u"+36", u"hu_HU"},
    {u"+354", u"is_IS"}, {u"+39", u"it_IT"},  {u"+972", u"iw_IL"}, {u"+81", u"ja_JP"},
    {u"+82", u"ko_KR"},  {u"+370", u"lt_LT"}, {u"+371", u"lv_LV"}, {u"+352", u"lu_LU"},
    {u"+389", u"mk_MK"}, {u"+32", u"nl_BE"},  {u"+31", u"nl_NL"},  {u"+47", u"no_NO"},
    {u"+48", u"pl_PL"},  {u"+55", u"pt_BR"},  {u"+351", u"pt_PT"}, {u"+40", u"ro_RO"},
    {u"+7", u"ru_RU"},   {u"+387", u"sh_BA"}, {u"+422", u"sk_SK"}, {u"+386", u"sl_SI"},
    {u"+355", u"sq_AL"}, {u"+381", u"sr_SP"}, {u"+46", u"sv_SE"},  {u"+66", u"th_TH"},
    {u"+90", u"tr_TR"},  {u"+86", u"zh_cn"},  {u"+88", u"zh_tw"},  {u"+507", u"pa_PA"},
    {u"+51", u"pe_PE"},  {u"+52", u"mx_MX"},  {u"+852", u"en_HK"},
};
// A number with "+358" matches "+3" in row 17 and then "+358" in row 19, and gets fi_FI; one with
// "+32" matches rows 17, 20 and 34 and gets nl_BE. The final row also answers for an absent
// number, here with en_HK, so a new row goes above it.
static_assert(std::size(kPrefixLocales) == 55);

// Row 1 gives an identifier, not a name; "cn" and "tw" are lower case; "OA"
// (the last row) answers for an absent identifier.
constexpr PrefixRow kCountryNames[] = {
    {u"AA", u"ar_AA"},          {u"BG", u"Bulgaria"},       {u"ES", u"Spannien"},
    {u"CZ", u"Czech"},          {u"DK", u"Denmark"},        {u"AT", u"Austria"},
    {u"CH", u"Switzerland"},    {u"DE", u"Germany"},        {u"GR", u"Greece"},
    {u"AU", u"Australia"},      {u"GB", u"United Kingdom"}, {u"IE", u"Ireland"},
    {u"NZ", u"New Zealand"},    {u"US", u"United States"},  {u"ZA", u"South Africa"},
    {u"ES", u"Spain"},          {u"LA", u"Latin America"},  {u"EE", u"Estonia"},
    {u"FI", u"Finland"},        {u"BE", u"Belgium"},        {u"CA", u"Canada"},
    {u"FR", u"France"},         {u"HR", u"Croatia"},        {u"HK", u"Hong Kong"},
    {u"HU", u"Hungary"},        {u"IS", u"Iceland"},        {u"IT", u"Italy"},
    {u"IL", u"Israel"},         {u"XX", u"Other"},          {u"JP", u"Japan"},
    {u"KR", u"Korea"},          {u"LT", u"Lithuania"},      {u"LV", u"Latvia"},
    {u"LU", u"Luxemburg"},      {u"MK", u"Macedonia"},      {u"BE", u"Belgium"},
    {u"NL", u"Netherlands"},    {u"NO", u"Norway"},         {u"PL", u"Poland"},
    {u"BR", u"Brazil"},         {u"PT", u"Portugal"},       {u"RO", u"Romania"},
    {u"RU", u"Russia"},         {u"BA", u"Bosnia"},         {u"SK", u"Slovakia"},
    {u"SI", u"Slovenia"},       {u"AL", u"Albania"},        {u"SP", u"Serbia/Montenegro"},
    {u"SE", u"Sweden"},         {u"HK", u"Hong Kong"},      {u"XX", u"Other"},
    {u"TH", u"Thailand"},       {u"TR", u"Turkey"},         {u"cn", u"China"},
    {u"tw", u"Taiwan"},         {u"OA", u"Panama"},
};
// The last hit counts: es_ES contains "ES" in rows 3 and 16 and becomes "Spain", not "Spannien". A
// new row belongs before the last one, which has to stay at the end to answer for an absent
// identifier.
static_assert(std::size(kCountryNames) == 56);

// On "q" + the number after the prefixes: what a replaced prefix leaves at
// the start goes, every "(" and every "q" go.
constexpr ReplaceStep kCountryCleanup[] = {
    {u"q  ", u""}, {u"q0 ", u"q0"}, {u"q ", u""}, {u"q-", u""},
    {u"q+", u""},  {u"(", u""},     {u"q ", u""}, {u"q", u""},
};
// Spaces are left alone here: rows of the next two tables look for a space beside a zero and could
// not match without it.
constexpr ReplaceStep kOthersSeparators[] = {{u"-", u""}, {u"(", u""}, {u")", u""}, {u"*", u""}};
// The "q" marks the start of the number, so "q00 " and "q0 " touch zeros at the front alone. "q0
// 70 123" loses "q0 ", then the space, and ends as "70123"; "q070 123" has no space after its zero
// and ends as "070123". The bare "q" goes last because the first two rows need it.
constexpr ReplaceStep kOthersLeading[] = {{u"q00 ", u""}, {u"q0 ", u""}, {u" ", u""}, {u"q", u""}};
// " 00" has to come before " 0": " 00123" becomes "0123", while the shorter row run first would
// leave "00123". A plus or space still there goes afterwards, so "+46 8" becomes "468".
constexpr ReplaceStep kOthersFinal[] = {{u" 00", u"0"}, {u" 0", u"0"}, {u"+", u""}, {u" ", u""}};

// "\\u00d6" is the six characters a page carries, not an escape. Rows 9 and
// 10 have no ";", so "&#216;" keeps its ";".
constexpr Replacement kCharacters[] = {
    {u"&#246;", false, u"\u00F6"},   {u"&#228;", false, u"\u00E4"},  {u"&#229;", false, u"\u00E5"},
    {u"&#214;", false, u"\u00D6"},   {u"&#196;", false, u"\u00C4"},  {u"&#197;", false, u"\u00C5"},
    {u"&#198;", false, u"\u00C6"},   {u"&#230;", false, u"\u00E6"},  {u"&#216", false, u"\u00D8"},
    {u"&#248", false, u"\u00F8"},    {u"&#180;", false, u"\u00B4"},  {u"&acute;", false, u"\u00B4"},
    {u"&#39;", false, u"'"},         {u"&apos;", false, u"'"},       {u"&nbsp;", false, u" "},
    {u"&ouml;", false, u"\u00F6"},   {u"&auml;", false, u"\u00E4"},  {u"&aring;", false, u"\u00E5"},
    {u"&Ouml;", false, u"\u00D6"},   {u"&Auml;", false, u"\u00C4"},  {u"&Aring;", false, u"\u00C5"},
    {u"&AElig;", false, u"\u00C6"},  {u"&aelig;", false, u"\u00E6"}, {u"&Oslash;", false, u"\u00D8"},
    {u"&oslash;", false, u"\u00F8"}, {u"%D8", false, u"\u00D8"},     {u"%D6", false, u"\u00D6"},
    {u"%C5", false, u"\u00C5"},      {u"%C4", false, u"\u00C4"},     {u"%C6", false, u"\u00C6"},
    {u"%E5", false, u"\u00E5"},      {u"%E4", false, u"\u00E4"},     {u"%F6", false, u"\u00F6"},
    {u"%E6", false, u"\u00E6"},      {u"%F8", false, u"\u00F8"},     {u"=D8", false, u"\u00D8"},
    {u"=D6", false, u"\u00D6"},      {u"=C5", false, u"\u00C5"},     {u"=C4", false, u"\u00C4"},
    {u"=C6", false, u"\u00C6"},      {u"=E5", false, u"\u00E5"},     {u"=E4", false, u"\u00E4"},
    {u"=F6", false, u"\u00F6"},      {u"=E6", false, u"\u00E6"},     {u"=F8", false, u"\u00F8"},
    {u"=20", false, u" "},           {u"\\u00d6", false, u"\u00D6"}, {u"\\u00c5", false, u"\u00C5"},
    {u"\\u00c4", false, u"\u00C4"},  {u"\\u00fc", false, u"\u00FC"}, {u"\\u00dc", false, u"\u00DC"},
    {u"\\u00f6", false, u"\u00F6"},  {u"\\u00b6", false, u"\u00F6"}, {u"\\u00e5", false, u"\u00E5"},
    {u"\\u00e4", false, u"\u00E4"},  {u"\\u00e9", false, u"\u00E9"}, {u"\\u00c9", false, u"\u00C9"},
    {u"\\u00c6", false, u"\u00C6"},  {u"\\u00e6", false, u"\u00E6"}, {u"\\u00d8", false, u"\u00D8"},
    {u"\u00C3\u00A4", false, u"\u00E4"}, {u"\u00C3\u00B6", false, u"\u00F6"},
    {u"\\u00f8", false, u"\u00F8"},
};
// The middle column is false in every row, so case counts: "&ouml;" and "&Ouml;" lead to different
// letters. The two rows that start with U+00C3 mend UTF-8 read as Latin-1, where the two bytes of
// one letter show up as two characters. No row produces text that a later row would match.
static_assert(std::size(kCharacters) == 63);

// An exact lower-case row runs before its any-case upper-case twin, and
// "&amp;" (row 31) runs before "&Ouml;", "&Auml;", "&Aring;", which then take
// the entity it forms.
constexpr Replacement kPageEntities[] = {
    {u"&#246;", true, u"\u00F6"},    {u"&#228;", true, u"\u00E4"},   {u"&#229;", true, u"\u00E5"},
    {u"&#214;", true, u"\u00D6"},    {u"&#196;", true, u"\u00C4"},   {u"&#197;", true, u"\u00C5"},
    {u"&#233;", true, u"\u00E9"},    {u"&#201;", true, u"\u00C9"},   {u"&eacute;", false, u"\u00E9"},
    {u"&Eacute;", true, u"\u00C9"},  {u"&#198;", true, u"\u00C6"},   {u"&#230;", true, u"\u00E6"},
    {u"&#216;", true, u"\u00D8"},    {u"&#248;", true, u"\u00F8"},   {u"&AElig;", false, u"\u00C6"},
    {u"&aelig;", true, u"\u00E6"},   {u"&oslash;", false, u"\u00F8"}, {u"&Oslash;", true, u"\u00D8"},
    {u"&#252;", true, u"\u00FC"},    {u"&#220;", true, u"\u00DC"},   {u"&uuml;", false, u"\u00FC"},
    {u"&Uuml;", true, u"\u00DC"},    {u"&#180;", true, u"\u00B4"},   {u"&#39;", true, u"'"},
    {u"&acute;", true, u"\u00B4"},   {u"&apos;", true, u"'"},        {u"&nbsp;", true, u" "},
    {u"&ouml;", false, u"\u00F6"},   {u"&auml;", false, u"\u00E4"},  {u"&aring;", false, u"\u00E5"},
    {u"&amp;", true, u"&"},          {u"&Ouml;", true, u"\u00D6"},   {u"&Auml;", true, u"\u00C4"},
    {u"&Aring;", true, u"\u00C5"},
};
// True in the middle column ignores case, so with "&Ouml;" (row 32) ahead of "&ouml;" (row 28)
// both would end as the capital. "&amp;Ouml;" becomes "&Ouml;" in row 31 and the letter in row 32,
// but "&amp;nbsp;" stops at "&nbsp;", since row 27 has already run.
static_assert(std::size(kPageEntities) == 34);

// "C1250=1" and "C1251=1" go without the "&" or "?" in front of them.
constexpr Replacement kURLFlags[] = {
    {u"?UTF8=1", false, u""}, {u"&UTF8=1", false, u""}, {u"C1250=1", false, u""},
    {u"C1251=1", false, u""}, {u"&RVNMOB=1", false, u""},
};

}  // namespace

// Filled by position: the two prefix tables share one element type, and so do the four step
// tables, so nothing but their order here tells them apart.
const NumberRules kAppNumberRules = {
    kPrefixes, kPrefixLocales, kCountryCleanup, kOthersSeparators, kOthersLeading, kOthersFinal,
    // The app neither filters nor trims caller texts.
    {std::u16string_view(), /*keepOnly=*/false}, {}, /*absentContainsAll=*/true,
};

// A const at namespace scope is private to its file unless it was declared extern before; the
// header's declarations make these four spans visible outside, so its include has to stay. The
// arrays they point to have static storage and last as long as the program.
const std::span<const PrefixRow> kCountryNameTable = kCountryNames;
const std::span<const Replacement> kCharacterReplacements = kCharacters;
const std::span<const Replacement> kAppPageReplacements = kPageEntities;
// "page?id=5&UTF8=1&C1250=1" first loses "&UTF8=1" and then "C1250=1", and is sent as
// "page?id=5&".
const std::span<const Replacement> kSentURLRemovals = kURLFlags;

// Also filled by position, with neighbouring values of the same type, so the name in front of a
// value is the guide to its place.
const TemplateRules kAppTemplateRules = {
    /*logInput=*/false,
    /*logEachValue=*/true,
    /*notMinLength=*/2,
    /*takeMinLength=*/2,
    /*answerFound=*/false,
    /*regexBytes=*/kAppRegExpBytes,
};
