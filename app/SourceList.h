// The manual search's source list: the service's signed description of how
// one country's directories are searched. A first stage of step records
// fetches directory pages one after the other and carries a value picked
// out of each into the next address (a scrape chain); a second stage of page
// parser records fetches the result pages and cuts the contact into a card,
// from a vCard or by a field template.
//
// The one rule: only the signed list has structure. What a page or the
// number gives (a taken token, a match, the number key) is filled in whole
// and never read again as tags, records or fields: tags are filled in one
// pass over the service's template, "[REUSE]" is looked for in the template,
// and a value that the chain hands to the second stage is one address.
#pragma once

#include "app/Hello_SOAPViewController.h"
#include "common/vCardParser.h"
#include "platform/foundation/Text.h"

#include <functional>
#include <optional>
#include <vector>

// The forms of the searched number that the tags take, made once per search.
struct NumberForms {
    Text national;      // ReplaceCountryNr of the search text
    bool hasArea = false;
    Text area;          // the leading one to three digits (comparison key)
    Text numberPart;    // the national number without them (comparison key)
    Text key;           // ReplaceOthers of the national number
    Text escapedKey;    // the key escaped as one query value

    static NumberForms of(const Text& searchText);
};

// A step pattern with its markers read: "[1]" "[2]" "[3]" give the take
// count (99 without), a "-" anywhere switches the minus rule on; both kinds
// of marker are removed from the pattern.
struct StepPattern {
    Text pattern;
    int takeCount = 99;
    bool minusRule = false;

    static StepPattern read(const Text& marked);
};

// One tag of a template and what it is filled with; a tag that is not in
// use stays in the text as written.
struct TemplateTag {
    const char* tag;
    Text value;
    bool inUse = true;
};
// Every tag of the template replaced by its value, in one pass: a value is
// never searched for tags itself.
Text fillTemplateTags(const Text& urlTemplate, const std::vector<TemplateTag>& tags);

// A page parser record: fields separated by ";p!".
struct PageParserRecord {
    Text urlTemplate;
    Text fieldTemplate;   // the record before's when it has none
    Text stopMarkers;     // only with a label, else a marker no page holds
    Text label;           // the country name when it has none

    static PageParserRecord read(const Text& record, const Text& previousTemplate, const Text& countryName);
};

// What the second stage works on.
struct SecondStage {
    Text text;
    bool vCardMode = false;   // the chain's data value: one address (or a vCard page)
};

// What a search asks of the outside world, on the search's own thread.
struct SearchIO {
    // The page at url, "" when none could be read.
    std::function<Text(const Text& url, const Text& stopMarkers)> fetch;
    std::function<void(const Text& progress)> showProgress;
    // A label row for the result list.
    std::function<void(const Text& row)> appendRow;
};

// The scrape chain. An error (a step record without ";;") throws.
class FirstStage {
public:
    FirstStage(const Text& sourceList, const NumberForms& number, const SearchIO& io);
    SecondStage run();

    // The chain's state, for the tests.
    const Text& dataValue() const { return dataValue_; }
    bool dataFlag() const { return dataFlag_; }

private:
    Text fillStepTags(const Text& urlTemplate) const;
    void splitServerAndLink(const Text& url);
    void scan(const Text& markedPattern, std::size_t& index);
    void takeToken(const Text& token);

    Text sourceList_;
    std::vector<Text> records_;
    NumberForms number_;
    SearchIO io_;

    Text dataValue_ = Text::empty();
    Text serverPart_ = Text::empty();
    Text linkPart_ = Text::empty();
    std::optional<std::vector<Text>> lastMatch_;
    Text currentPage_;   // absent until a step leaves one
    bool dataFlag_ = true;
};

// Works through the page parser records into the card until one gives a
// name. showLinks: a name found on a page that is not a vCard appends the
// record's label as a row ("" when the page names iconDirectoryApiHost).
void runSecondStage(const SecondStage& stage, const NumberForms& number, const Text& countryName, bool showLinks,
                    const Text& iconDirectoryApiHost, const SearchIO& io, vCardParser& card);

// The result steps on the card: the country name where the card has no
// country, the searched number where none of its phones holds it, and the
// given details where no page gave a name.
void completeCard(vCardParser& card, const Text& numberKey, const Text& countryName,
                  const Hello_SOAPViewController::GivenDetails& given);
