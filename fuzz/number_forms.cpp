// Number normalisation on arbitrary caller texts: every operation under both
// engines' rules, alone and chained as a lookup chains them.
#include "FuzzInput.h"
#include "library/LibraryTables.h"

#include <cstdlib>
#include <string_view>

namespace {

// An empty text gives false, so a form that was stripped down to nothing passes the checks built
// on this.
bool holdsAny(const Text& t, std::u16string_view units) {
    for (char16_t c : t.units())
        if (units.find(c) != std::u16string_view::npos) return true;
    return false;
}

// The stricter counterpart of holdsAny: one unit outside the set fails the text, while an empty
// text passes.
bool onlyFrom(const Text& t, std::u16string_view units) {
    for (char16_t c : t.units())
        if (units.find(c) == std::u16string_view::npos) return false;
    return true;
}

// Compares whole texts with the replacement column, so a locale with anything before or after it
// doesn't count. Only the data engine's table is searched, which is why the caller asks for the
// country under those rules.
bool isTableLocale(const Text& t) {
    for (const PrefixRow& row : kDataNumberRules.prefixLocaleTable)
        if (t == Text(std::u16string(row.replacement))) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Text input = fuzzText(std::string_view(reinterpret_cast<const char*>(data), size));

    for (const NumberRules* r : {&kDataNumberRules, &kIOS8NumberRules}) {
        const NumberRules& rules = *r;
        const bool ios8 = r == &kIOS8NumberRules;
        const Text formatted = formatIdentificationNumber(input, rules);
        if (formatted.isAbsent() || formatted.length() > input.length()) std::abort();
        // The iOS 8 rules are held to a list of permitted units, the data rules only to a list of
        // forbidden ones: "08-12" would pass the check below but fail this one.
        if (ios8 && !onlyFrom(formatted, u"1234567890+")) std::abort();
        if (!ios8 && holdsAny(formatted, u"abcdefghijklmnopqrstuvxyzABCDEFGHIJKLMNOPQRSTUVXYZ."))
            std::abort();

        const Text trimmed = Trim(input, rules);
        if (trimmed.isAbsent() || trimmed.contains("q")) std::abort();
        if (ios8 && trimmed.contains(" ")) std::abort();

        const Text national = ReplaceCountryNr(input, rules);
        if (national.isAbsent() || holdsAny(national, u"q(")) std::abort();

        // The lookup's own chain, from the caller text to the comparison key.
        const Text number = Trim(formatIdentificationNumber(input, rules), rules);
        // The country prefix has to be handled first, since ReplaceOthers removes the "+" that
        // marks it.
        const Text key = ReplaceOthers(ReplaceCountryNr(number, rules), rules);
        if (key.isAbsent()) std::abort();
    }

    const Text key = ReplaceOthers(input, kDataNumberRules);
    if (key.isAbsent() || holdsAny(key, u"-()*+ q")) std::abort();

    const Text country = GetCountryCode(input, kDataNumberRules);
    // An absent country is a valid answer, meaning that no row applied; a present one must equal a
    // row's replacement exactly.
    if (country.isPresent() && !isTableLocale(country)) std::abort();

    // An absent text stays absent everywhere.
    for (const NumberRules* r : {&kDataNumberRules, &kIOS8NumberRules})
        if (formatIdentificationNumber(Text(), *r).isPresent() || Trim(Text(), *r).isPresent() ||
            ReplaceCountryNr(Text(), *r).isPresent() || ReplaceOthers(Text(), *r).isPresent() ||
            GetCountryCode(Text(), *r).isPresent())
            std::abort();
    return 0;
}
