// The app's build of the matcher: patterns and texts are ASCII bytes, so a
// text with a letter outside ASCII is never matched.
#include "app/AppTables.h"
#include "common/RegExp.h"

std::unique_ptr<RegExp> RegExp::RegExpWithString(const Text& pattern, std::optional<NSError>* error) {
    return RegExpWithString(pattern, error, kAppRegExpBytes);
}
