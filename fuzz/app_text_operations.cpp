// The search screen's text operations on arbitrary texts: the number forms,
// the country of a number and of a locale identifier, and ReplaceCharacters,
// which the result list runs over cached records.
#include "FuzzInput.h"
#include "app/AppTables.h"
#include "app/TextOperations.h"

#include <cstdlib>
#include <string_view>

namespace {

bool holdsAny(const Text& t, std::u16string_view units) {
    for (char16_t c : t.units())
        if (units.find(c) != std::u16string_view::npos) return true;
    return false;
}

bool isRowAnswer(const Text& t, std::span<const PrefixRow> rows) {
    for (const PrefixRow& row : rows)
        if (t == Text(std::u16string(row.replacement))) return true;
    return false;
}

std::size_t occurrences(const Text& t, const Text& part) {
    std::size_t n = 0;
    for (std::size_t at = t.units().find(part.units()); at != std::u16string::npos;
         at = t.units().find(part.units(), at + part.length()))
        ++n;
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Text input = fuzzText(std::string_view(reinterpret_cast<const char*>(data), size));

    // The national form: the prefix and what it left at the start gone, and
    // never a "q" or "(" anywhere; it only gets shorter.
    const Text national = ReplaceCountryNr(input);
    if (national.isAbsent() || national.length() > input.length() || holdsAny(national, u"q(")) std::abort();

    // The comparison key: no separator, space or "+" survives.
    const Text key = ReplaceOthers(input);
    if (key.isAbsent() || key.length() > input.length() || holdsAny(key, u"-()* +q")) std::abort();
    // The chain the manual search takes.
    if (ReplaceOthers(national).isAbsent()) std::abort();

    // Countries come from the tables only; every prefix row starts with "+".
    const Text country = GetCountryCode(input);
    if (country.isPresent() && !isRowAnswer(country, kAppNumberRules.prefixLocaleTable)) std::abort();
    if (country.isPresent() && !input.contains("+")) std::abort();
    const Text name = GetCountry(input);
    if (name.isPresent() && !isRowAnswer(name, kCountryNameTable)) std::abort();

    // Every row puts one letter in place of a longer text: nothing grows, a
    // text without an escape's first character stays as it is, and no
    // record separator is ever made where there was none.
    const Text letters = ReplaceCharacters(input);
    if (letters.isAbsent() || letters.length() > input.length()) std::abort();
    if (!holdsAny(input, u"&%=\\\u00c3") && letters != input) std::abort();
    for (const char* separator : {";!", "||", "."})
        if (occurrences(letters, Text(separator)) > occurrences(input, Text(separator))) std::abort();

    // Absent in, as the tables say: absent stays absent, and an absent text
    // contains every row (the last one answers).
    if (ReplaceCountryNr(Text()).isPresent() || ReplaceOthers(Text()).isPresent() ||
        ReplaceCharacters(Text()).isPresent())
        std::abort();
    return 0;
}
