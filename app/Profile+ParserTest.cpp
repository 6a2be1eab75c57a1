// The parser test of the service's source submission form: "btnTest" cuts
// the fields the form describes out of the source page and shows what it
// found (or reloads the form with the service's suggestion), "btnShow" shows
// the source page itself. Both fetches go through the app's page fetcher,
// which bounds each in size and time, as they block the main thread.
#include "app/Profile.h"

#include "app/htmlclass.h"
#include "common/Settings.h"
#include "common/vCardParser.h"
#include "platform/foundation/Escapes.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Log.h"
#include "platform/ui/BundleInfo.h"

#include <string>

namespace {

// The form fields that become template entries, in template order; short
// values of the address fields are noise, not anchors.
struct TemplateField {
    const char* formKey;
    const char* name;
    std::size_t minLength;
};
constexpr TemplateField kTemplateFields[] = {
    {"txtName=", "name", 1},        {"txtLastName=", "lastname", 1}, {"txtAddress=", "adress", 3},
    {"txtPostalCode=", "postal", 3}, {"txtCity=", "city", 3},         {"txtCustom=", "custom", 3},
};

// The card's fields the "Matches" message lists after the name, in order.
struct MessageField {
    const char* label;
    const Text& (vCardParser::*field)() const;
};
const MessageField kMessageFields[] = {
    {"lastName: ", &vCardParser::lastName},     {"adress: ", &vCardParser::adress},
    {"postalCode: ", &vCardParser::postalCode}, {"city: ", &vCardParser::city},
    {"custom: ", &vCardParser::custom},
};

Text formValue(const Text& form, const char* key, const char* end = "&") {
    return Profile::getElementValue(form, Text(key), Text(end), 0);
}

}  // namespace

bool Profile::runParserTest(const Text& address, const Text& form) {
    PageState& state = pageState();
    state.searching = true;
    NSLog("indata 3");

    const Text who = formValue(form, "txtWho=");
    const Text source =
        percentEscapeLegalURL(formValue(form, "txtUrl=", "&txtNam").replaceAll("[who]", who).replaceAll("[WHO]", who),
                              PercentCharset::Latin1);
    NSLog("urlString to get from: %@", source);
    htmlclass fetcher;
    const Text page = fetcher.getStringfromURL(source, "djdjdj", true);

    if (!form.contains("btnTest")) {
        showAlert("Response from Server", page);
        return false;
    }

    Text fieldTemplate("[tag]");
    for (const TemplateField& f : kTemplateFields) {
        const Text value = formValue(form, f.formKey);
        if (value.length() < f.minLength) continue;
        fieldTemplate = fieldTemplate + f.name + "[etag]" + value.replaceAll("(.+)", "[s]") + "[e]";
    }
    fieldTemplate = fieldTemplate + "[endlank]";
    NSLog("search : %@", fieldTemplate);
    fieldTemplate = fieldTemplate.replaceAll(".+", "!!").replaceAll("+", " ");

    vCardParser card;
    if (page.contains("BEGIN:"))
        card.parseVCard(page);
    else
        card.parseString(page, fieldTemplate);
    NSLog("last : %@", card.lastName());

    Text message = card.name().isEmpty() ? Text::empty() : Text("name: ") + card.name();
    for (const MessageField& f : kMessageFields) {
        const Text& value = (card.*f.field)();
        if (!value.isEmpty()) message = message + "\n" + f.label + value;
    }
    if (!message.isEmpty()) {
        showAlert("Matches", message);
        return false;
    }

    // Nothing found: the service suggests a template for the page.
    const Text ask =
        Text("http://") + settings().serviceHost() + format("/TryParse2.aspx?Response=%@&url=%@", page, source);
    const Text suggestion = fetcher.getStringfromURL(ask, "djdjdj", true);
    if (!suggestion.contains("txtName")) {
        showAlert("Matches", NSLocalizedString("No match", ""));
        return false;
    }
    const TextRange name = address.find("txtName");
    const Text head = name.found() ? address.substrTo(name.location) : address;
    // The service's part is undone as it came; the form's own values go in
    // escaped, so that a "%" or a letter beyond ASCII in them cannot break
    // the address.
    const Text served = format("%@&%@", head, suggestion);
    const Text unescaped = percentUnescapeUTF8(served);
    auto escaped = [](const Text& value) { return percentEscapeLegalURL(value); };
    const Text reload = format("%@&Public=%@&txtWho=%@&txtUrl=%@&txtParserName=%@",
                               unescaped.isPresent() ? unescaped : served, escaped(formValue(form, "Public=")),
                               escaped(who), escaped(formValue(form, "txtUrl=")),
                               escaped(formValue(form, "txtParserName=")));
    // No load follows: no finish will end the test.
    if (!loadAddress(reload)) state.searching = false;
    return true;
}
