/*
 * Fills one contact card from either of two sources. parseVCard() splits a card into lines and
 * sorts each by its property name; parseString() walks a template whose entries name a field and
 * the texts around its value, cuts that value out of a page and passes it to takeField(). Neither
 * clears the card first: phone numbers of a second vCard can join those of the first, so a new
 * contact needs a new object.
 */
#include "common/vCardParser.h"

#include "common/FieldCut.h"
#include "platform/foundation/Escapes.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Scanner.h"

#include <vector>

vCardParser::vCardParser() {
    // A default-made Text is absent, not empty, so a new field must join this list to start out
    // empty.
    for (Text* f : {&name_, &lastName_, &city_, &adress_, &postalCode_, &workcountry_, &workcity_,
                    &workadress_, &workpostalCode_, &workPhone_, &work_, &homemail_, &fax_, &email_,
                    &url_, &custom_, &cellPhone_, &homePhone_, &country_})
        *f = Text::empty();
}

bool vCardParser::containsSubstring(const Text& text, const Text& part) {
    if (text.isAbsent()) return true;
    if (part.isEmpty()) return false;
    return text.contains(part);
}

namespace {

// The card's markers, made once: a card is read line by line with each.
const Text kSpace(" ");
const Text kNothing("");
const Text kSemicolon(";");
const Text kSemicolonSpace("; ");
const Text kCRLF("\r\n");
const Text kCR("\r");
const Text kLF("\n");
const Text kColon(":");
const Text kVoice(";VOICE");
const Text kCellSemicolon("CELL;");
const Text kCell("CELL");
const Text kEmptyType("TYPE=;");
const Text kHome("HOME");
const Text kWork("WORK");
const Text kFN("FN");
const Text kN("N");
const Text kEmail("EMAIL");
const Text kURL("URL");
const Text kTel("TEL");
const Text kOrg("ORG");
const Text kAdr("ADR");

// A number joins the numbers already there, newest first. A long one (over 15
// characters without spaces) replaces them, cut after its 8th character.
Text joinedPhone(const Text& value, const Text& old, bool lengthRule) {
    if (lengthRule) {
        Text compact = value.replaceAll(kSpace, kNothing);
        // Exactly 15 characters still join as usual, while the 16 digits "0701234567890123" become
        // "07012345;67890123". Work numbers come without this rule and are joined at any length.
        if (compact.length() > 15)
            return compact.substrTo(8) + kSemicolon + compact.substrFrom(8);
    }
    if (old.isEmpty()) return value;
    return value + kSemicolon + old;
}

}  // namespace

void vCardParser::parseVCard(const Text& text) {
    if (text.isAbsent()) return;
    Text t = text.replaceAll(kSemicolonSpace, kSemicolon);
    std::vector<Text> lines = t.split(kCRLF);
    // One kind of line break serves the whole card: CR is tried only when CRLF split nothing, and
    // LF only when CR did not either. A text with no break stays one piece and sets no field.
    if (lines.size() == 1) lines = t.split(kCR);
    if (lines.size() == 1) lines = t.split(kLF);

    // The piece behind the last line break is never read.
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        std::vector<Text> pieces = lines[i].split(kColon);
        if (pieces.size() != 2) continue;
        const Text& key = pieces[0];
        const Text& value = pieces[1];
        std::vector<Text> parts = value.split(kSemicolon);

        // Trims the parameters so that the type words can be found: "TEL;TYPE=;CELL;VOICE" becomes
        // "TEL;CELL", with the property "TEL". The second "CELL;" pass catches what the first
        // leaves, as "CELL;;" turns into "CELL;" and then "CELL".
        Text cleaned = key.replaceAll(kVoice, kNothing);
        cleaned = cleaned.replaceAll(kCellSemicolon, kCell);
        cleaned = cleaned.replaceAll(kCellSemicolon, kCell);
        cleaned = cleaned.replaceAll(kEmptyType, kNothing);
        TextRange semi = cleaned.find(kSemicolon);
        Text property = semi.found() ? cleaned.substrTo(semi.location) : cleaned;

        if (property == kFN) {
            if (parts.size() >= 2 && name_.isEmpty()) setName(parts[1]);
        } else if (property == kN) {
            // "Doe;Jane" gives the name Jane and the last name Doe. With "Doe;;;Dr" the second
            // part is empty, so the fourth becomes the name. Unlike FN, this line replaces a name
            // set before.
            if (parts.size() >= 2) setName(parts[1]);
            if (parts.size() >= 4 && name_.isEmpty()) setName(parts[3]);
            setLastName(parts[0]);
        } else if (property == kEmail) {
            setEmail(parts[0]);
        } else if (property == kURL) {
            setUrl(parts[0]);
        } else if (property == kTel) {
            // The first match decides: a key with both CELL and WORK fills the cell phone, and a
            // number with none of the three words is dropped.
            if (containsSubstring(cleaned, kCell))
                setCellPhone(joinedPhone(value, cellPhone_, true));
            else if (containsSubstring(cleaned, kHome))
                setHomePhone(joinedPhone(value, homePhone_, true));
            else if (containsSubstring(cleaned, kWork))
                setWorkPhone(joinedPhone(value, workPhone_, false));
        } else if (property.equalsIgnoringCase(kOrg)) {
            if (parts.size() == 1) setWork(parts[0]);
        } else if (property.equalsIgnoringCase(kAdr)) {
            // Parts count from 0: in ";;Main St 1;Town;;12345;Land" the street is 2, the town 3,
            // the postal code 5 and the country 6. A shorter value leaves the fields it does not
            // reach unchanged.
            const bool workAddress = containsSubstring(key, kWork);
            if (parts.size() > 2) (workAddress ? workadress_ : adress_) = parts[2];
            if (parts.size() > 3) (workAddress ? workcity_ : city_) = parts[3];
            if (parts.size() > 5) (workAddress ? workpostalCode_ : postalCode_) = parts[5];
            if (parts.size() > 6) (workAddress ? workcountry_ : country_) = parts[6];
        }
    }
}

void vCardParser::takeField(const Text& field, const Text& value, bool& found) {
    if (field == Text("name")) {
        if (value != Text("S\u00f6kresultat")) {
            setName(value);
            found = true;
        }
    } else if (field == Text("lastname")) {
        NSLog("lastname %@", value);
        setLastName(value);
        found = true;
    } else if (field == Text("adress") || field == Text("adressa")) {
        NSLog("Adress: %@", value);
        setAdress(value);
    } else if (field == Text("adressA")) {
        // Unlike "adressa", which replaces, "adressA" appends: "Main St" and then "1" give "Main
        // St 1".
        setAdress(adress_.isEmpty() ? value : adress_ + Text(" ") + value);
    } else if (field == Text("postal")) {
        setPostalCode(value);
    } else if (field == Text("city")) {
        setCity(value);
    } else if (field == Text("phone")) {
        setHomePhone(value);
    } else if (field == Text("mobile")) {
        setCellPhone(value);
    } else if (field == Text("url")) {
        setUrl(value);
    } else if (field == Text("email")) {
        setEmail(value);
    } else if (field == Text("org")) {
        setWork(value);
    } else if (field == Text("custom")) {
        setCustom(value);
    }
}

bool vCardParser::parseString(const Text& page, const Text& fieldTemplate, const TemplateRules& rules) {
    bool found = false;
    const Text infoText("[infoText]"), etag("[etag]"), s("[s]"), e("[e]"), tag("[tag]");
    const Text regexMark("(.+)"), none("");
    try {
        if (rules.logInput) {
            NSLog("parsing %@", page);
            NSLog("with %@", fieldTemplate);
        }
        Scanner tmpl(fieldTemplate);
        if (fieldTemplate.contains(infoText)) tmpl.scanUpToString(infoText, nullptr);
        if (page.isEmpty()) return false;
        const bool regexForm = fieldTemplate.contains(regexMark);

        // A scan that takes nothing keeps the previous entry's part.
        Text name = Text::empty(), start = Text::empty(), end = Text::empty();
        while (!tmpl.isAtEnd()) {
            const std::size_t before = tmpl.scanLocation();
            // Traced for "[infoText]name[etag]A[s]B[e]": name takes "[infoText]name", start
            // "[etag]A" and end "[s]B". Each scan stops in front of its marker, so the next part
            // begins with it, and the replacements below take the markers off: field "name",
            // anchors "A", stop "B". With "(.+)" in the template, start runs up to "[e]" and end
            // stays empty.
            tmpl.scanUpToString(etag, &name);
            if (regexForm) {
                tmpl.scanUpToString(e, &start);
            } else {
                tmpl.scanUpToString(s, &start);
                tmpl.scanUpToString(e, &end);
            }
            const Text field = name.replaceAll(infoText, none).replaceAll(tag, none).replaceAll(e, none);
            const Text anchors = start.replaceAll(etag, none).replaceAll(e, none);
            const Text stop = end.replaceAll(s, none);

            Text value = Text::empty();
            const bool regexEntry = anchors.contains(regexMark);
            // In the regex form an entry without "(.+)" has no end text of
            // its own and yields nothing.
            if (regexEntry || !regexForm) {
                const FieldCutRule cut{"!!", false, rules.regexBytes};
                value = cutField(page, anchors, stop, cut);
                if (!regexEntry) value = value.replaceAll(anchors, none);
            }

            const bool holdsTag = value.contains(Text("<"));
            value = percentUnescapeUTF8(value);
            if (rules.logEachValue) logLine(value.isAbsent() ? Text::empty() : value);

            // Clears a name that an earlier entry took, so the order of entries in the template
            // matters; a later name entry can set it again.
            if (field == Text("not") && value.length() >= rules.notMinLength) setName(Text::empty());
            // With a takeMinLength of 3, "12" is dropped for "city" but kept for "adressA".
            const bool longEnough = value.length() >= rules.takeMinLength ||
                                    (!value.isEmpty() && field == Text("adressA"));
            if (!holdsTag && longEnough) {
                value = value.replaceAll(Text("&amp;"), Text("&"))
                            .replaceAll(Text("\n"), none)
                            .replaceAll(Text("\r"), none)
                            .replaceAll(Text("+"), Text(" "));
                takeField(field, value, found);
            }
            // Every entry moves the template scanner on; stop should one not.
            if (tmpl.scanLocation() == before) break;
        }
    } catch (...) {
        // An exception ends the pass without reaching the caller; fields taken before it stay, and
        // found still counts.
        NSLog("error vid parse");
    }
    return rules.answerFound && found;
}
