/*
 * Binds the shared text operations to the app's own rules and tables.
 */
#include "app/TextOperations.h"

#include "app/AppTables.h"

// The second argument selects another overload, so this does not recurse.
Text ReplaceCountryNr(const Text& number) { return ReplaceCountryNr(number, kAppNumberRules); }

Text ReplaceOthers(const Text& number) { return ReplaceOthers(number, kAppNumberRules); }

Text ReplaceCharacters(const Text& text) { return applyReplacements(text, kCharacterReplacements); }

Text GetCountryCode(const Text& number) { return GetCountryCode(number, kAppNumberRules); }

Text GetCountry(const Text& localeIdentifier) {
    // Row order decides when the identifier contains several rows.
    return lastContainedRow(localeIdentifier, kCountryNameTable, kAppNumberRules.absentContainsAll);
}
