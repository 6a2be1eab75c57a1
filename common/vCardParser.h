// The contact card: 19 text fields, filled from vCard text or cut out of a
// web page by a field template. All fields hold the empty text when created.
#pragma once

#include "common/RegExp.h"
#include "platform/foundation/Text.h"

#include <cstddef>

// How the template extractor differs between the deliverables' builds; the
// algorithm is one and the same.
struct TemplateRules {
    bool logInput;              // "parsing %@" / "with %@" before anything else
    bool logEachValue;          // every unescaped value as a line of its own
    std::size_t notMinLength;   // a "not" value this long empties the name
    std::size_t takeMinLength;  // a value this long is taken ("adressA": any non-empty one)
    bool answerFound;           // answer whether a name was set; else always false
    RegExpBytes regexBytes;
};

class vCardParser {
public:
    vCardParser();

    const Text& name() const { return name_; }
    const Text& lastName() const { return lastName_; }
    const Text& city() const { return city_; }
    const Text& adress() const { return adress_; }
    const Text& postalCode() const { return postalCode_; }
    const Text& workcountry() const { return workcountry_; }
    const Text& workcity() const { return workcity_; }
    const Text& workadress() const { return workadress_; }
    const Text& workpostalCode() const { return workpostalCode_; }
    const Text& workPhone() const { return workPhone_; }
    const Text& work() const { return work_; }
    const Text& homemail() const { return homemail_; }
    const Text& fax() const { return fax_; }
    const Text& email() const { return email_; }
    const Text& url() const { return url_; }
    const Text& custom() const { return custom_; }
    const Text& cellPhone() const { return cellPhone_; }
    const Text& homePhone() const { return homePhone_; }
    const Text& country() const { return country_; }

    void setName(const Text& v) { name_ = v; }
    void setLastName(const Text& v) { lastName_ = v; }
    void setCity(const Text& v) { city_ = v; }
    void setAdress(const Text& v) { adress_ = v; }
    void setPostalCode(const Text& v) { postalCode_ = v; }
    void setWorkCountry(const Text& v) { workcountry_ = v; }
    void setWorkCity(const Text& v) { workcity_ = v; }
    void setWorkAdress(const Text& v) { workadress_ = v; }
    void setWorkPostalCode(const Text& v) { workpostalCode_ = v; }
    void setWorkPhone(const Text& v) { workPhone_ = v; }
    void setWork(const Text& v) { work_ = v; }
    void setHomeMail(const Text& v) { homemail_ = v; }
    void setFax(const Text& v) { fax_ = v; }
    void setEmail(const Text& v) { email_ = v; }
    void setUrl(const Text& v) { url_ = v; }
    void setCustom(const Text& v) { custom_ = v; }
    void setCellPhone(const Text& v) { cellPhone_ = v; }
    void setHomePhone(const Text& v) { homePhone_ = v; }
    void setCountry(const Text& v) { country_ = v; }

    // Fills the fields that the vCard's lines name; the others keep their
    // text. An absent text changes nothing.
    void parseVCard(const Text& text);

    // Case-sensitive containment; an absent text contains everything, an
    // empty (or absent) part is never found in a present text.
    static bool containsSubstring(const Text& text, const Text& part);

    // Cuts the fields named by fieldTemplate out of page under the rules;
    // with answerFound, true when a name or last name was set.
    bool parseString(const Text& page, const Text& fieldTemplate, const TemplateRules& rules);
    // The same under this deliverable's rules; each deliverable defines it
    // next to its own tables.
    bool parseString(const Text& page, const Text& fieldTemplate);

private:
    void takeField(const Text& field, const Text& value, bool& found);

    Text name_, lastName_, city_, adress_, postalCode_, workcountry_, workcity_, workadress_,
        workpostalCode_, workPhone_, work_, homemail_, fax_, email_, url_, custom_, cellPhone_,
        homePhone_, country_;
};
