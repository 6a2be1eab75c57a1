// The app's build of the contact card: the template extractor under the
// app's rules.
#include "app/AppTables.h"

bool vCardParser::parseString(const Text& page, const Text& fieldTemplate) {
    return parseString(page, fieldTemplate, kAppTemplateRules);
}
