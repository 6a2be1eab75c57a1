/*
 * Rewrites numbers by running ordered tables of literal replacements over them. Each step works on
 * the result of the one before, so the order of the rows is part of the rules. A step matches
 * anywhere in the text; a "q" or space put at an end lets a step match that end alone.
 */
#include "common/NumberForms.h"

#include <string>
#include <string_view>
#include <utility>

namespace {

Text text(const char16_t* units) { return Text(std::u16string(units)); }

// A replace-all step whose text does not occur changes nothing: the tables
// are long and a number short, so most steps are only looked for.
Text replaceAllIn(const Text& t, const char16_t* from, const char16_t* to) {
    const std::u16string_view f(from);
    if (!f.empty() && std::u16string_view(t.units()).find(f) == std::u16string_view::npos) return t;
    return t.replaceAll(text(from), text(to));
}

// Applies literal replace-all steps in order.
Text applySteps(Text t, std::span<const ReplaceStep> steps, bool numberHoldsPlus = false) {
    for (const ReplaceStep& s : steps) {
        if (s.onlyWithPlus && !numberHoldsPlus) continue;
        t = replaceAllIn(t, s.from, s.to);
    }
    return t;
}

bool inSet(char16_t c, std::u16string_view set) { return set.find(c) != std::u16string_view::npos; }

}  // namespace

Text formatIdentificationNumber(const Text& t, const NumberRules& rules) {
    if (t.isAbsent()) return Text();
    const CharacterFilter& f = rules.identification;
    std::u16string out;
    // A character stays when its membership equals keepOnly: with set "012" and true, "(0)12"
    // gives "012"; set "()" and false gives the same.
    for (char16_t c : t.units())
        if (inSet(c, f.set) == f.keepOnly) out.push_back(c);
    return Text(std::move(out));
}

Text Trim(const Text& t, const NumberRules& rules) {
    if (t.isAbsent()) return Text();
    // The steps themselves must take the "q" marks out again, as nothing here does so afterwards.
    return applySteps(Text("q") + t + Text("q"), rules.trimSteps);
}

Text ReplaceCountryNr(const Text& number, const NumberRules& rules) {
    if (number.isAbsent()) return Text();
    Text t = number;
    // With a row "+49" to "0", "+49171" becomes "0171", and later rows see only that.
    for (const PrefixRow& row : rules.prefixTable) t = replaceAllIn(t, row.prefix, row.replacement);
    // The plus is looked for in the original number, because the prefix rows may already have
    // removed it from t.
    return applySteps(Text("q") + t, rules.countryCleanup, number.contains(Text("+")));
}

Text ReplaceOthers(const Text& number, const NumberRules& rules) {
    if (number.isAbsent()) return Text();
    Text t = applySteps(number, rules.othersSeparators);
    t = applySteps(Text("q") + t, rules.othersLeading);
    return applySteps(Text(" ") + t, rules.othersFinal);
}

Text GetCountryCode(const Text& number, const NumberRules& rules) {
    return lastContainedRow(number, rules.prefixLocaleTable, rules.absentContainsAll);
}

Text lastContainedRow(const Text& t, std::span<const PrefixRow> rows, bool absentContainsAll) {
    if (t.isAbsent() && !absentContainsAll) return Text();
    // Looked for in place; only the answer becomes a text. (An empty row
    // text is never contained.)
    const std::u16string_view units(t.units());
    const PrefixRow* last = nullptr;
    for (const PrefixRow& row : rows) {
        const std::u16string_view prefix(row.prefix);
        // No early exit, so a later row overrides an earlier match. An absent text matches even
        // rows with an empty prefix.
        if (t.isAbsent() || (!prefix.empty() && units.find(prefix) != std::u16string_view::npos)) last = &row;
    }
    return last ? text(last->replacement) : Text();
}
