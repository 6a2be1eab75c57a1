// The library's build of the contact card: the template extractor under the
// library's rules.
#include "LibraryTables.h"

bool vCardParser::parseString(const Text& page, const Text& fieldTemplate) {
    return parseString(page, fieldTemplate, kLibraryTemplateRules);
}
