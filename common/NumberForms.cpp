#include "common/NumberForms.h"

#include <string>
#include <utility>

namespace {

Text text(const char16_t* units) { return Text(std::u16string(units)); }

// Applies literal replace-all steps in order.
Text applySteps(Text t, std::span<const ReplaceStep> steps, bool numberHoldsPlus = false) {
    for (const ReplaceStep& s : steps) {
        if (s.onlyWithPlus && !numberHoldsPlus) continue;
        t = t.replaceAll(text(s.from), text(s.to));
    }
    return t;
}

bool inSet(char16_t c, std::u16string_view set) { return set.find(c) != std::u16string_view::npos; }

}  // namespace

Text formatIdentificationNumber(const Text& t, const NumberRules& rules) {
    if (t.isAbsent()) return Text();
    const CharacterFilter& f = rules.identification;
    std::u16string out;
    for (char16_t c : t.units())
        if (inSet(c, f.set) == f.keepOnly) out.push_back(c);
    return Text(std::move(out));
}

Text Trim(const Text& t, const NumberRules& rules) {
    if (t.isAbsent()) return Text();
    return applySteps(Text("q") + t + Text("q"), rules.trimSteps);
}

Text ReplaceCountryNr(const Text& number, const NumberRules& rules) {
    if (number.isAbsent()) return Text();
    Text t = number;
    for (const PrefixRow& row : rules.prefixTable) t = t.replaceAll(text(row.prefix), text(row.replacement));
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
    Text result;
    if (t.isAbsent() && !absentContainsAll) return result;
    for (const PrefixRow& row : rows)
        if (t.isAbsent() || t.contains(text(row.prefix))) result = text(row.replacement);
    return result;
}
