#include "app/SourceList.h"
#include "app/AppTables.h"

#include "app/TextOperations.h"
#include "common/RegExp.h"
#include "platform/foundation/Escapes.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Scanner.h"

#include <algorithm>
#include <iterator>

namespace {

const Text kRecordSeparator(";!");
const Text kStepFieldSeparator(";;");
const Text kParserFieldSeparator(";p!");
const Text kParserRecordSeparator("[endlank]");
const Text kReuseTag("[REUSE]");
const Text kDataTag("[DATA]");
// Stop markers that no page holds, so the whole page is read.
const Text kStepNoStop("dddff");
const Text kParserNoStop("jhehjej");
// Pages that count as empty: a directory's "no exact hit" and "did you mean".
const Text kNoExactHit("Ingen exakt t");
const Text kDidYouMean("c411DidYouMean");
// A page's tokens stand between quotes of either kind.
const Text kQuote("\"");
const Text kApostrophe("'");
const Text kCardBegin("BEGIN:VCARD");
const Text kAmpersandEntity("&amp;");
const Text kAmpersand("&");
const Text kQueryMark("?");

// The search's own patterns, each compiled once for the process: every
// search runs them on every step, and a compiled pattern matches from any
// thread.
enum FixedPatternId { kAreaPattern, kTwoSchemesPattern, kLeftTagPattern, kProgressPattern, kUnnamedCardPattern };
constexpr const char* kFixedPatterns[] = {
    "^[0-9]{1,3}[^0-9]",   // an area code of one to three digits and what follows it
    "http.*http",          // an address inside an address
    "DATA|REUSE",          // a tag left unfilled
    ".......*/",           // the part of an address shown as progress
    "\nN;..*:\nFN",        // a vCard whose structured name is empty
};

// A match of the whole pattern, none when it does not match.
std::optional<std::vector<Text>> fixedMatch(FixedPatternId id, const Text& text) {
    // Never destroyed: a search may still run while the process exits.
    static const auto* compiled = [] {
        auto* c = new std::vector<std::unique_ptr<RegExp>>;
        for (const char* p : kFixedPatterns) c->push_back(RegExp::RegExpWithString(Text(p), nullptr));
        return c;
    }();
    const std::unique_ptr<RegExp>& regex = (*compiled)[id];
    if (!regex) return std::nullopt;
    return regex->match(text);
}
bool fixedMatches(FixedPatternId id, const Text& text) { return fixedMatch(id, text).has_value(); }

// The characters the legal-URL escape keeps that would end or add a query
// value; the number is one value, whatever it holds.
struct QueryEscape {
    char16_t character;
    const char* escape;
};
constexpr QueryEscape kQueryEscapes[] = {
    {u';', "%3B"}, {u'/', "%2F"}, {u'?', "%3F"}, {u':', "%3A"}, {u'@', "%40"},
    {u'&', "%26"}, {u'=', "%3D"}, {u'+', "%2B"}, {u'$', "%24"}, {u',', "%2C"},
};

// One pass: no escape holds a character that another one replaces.
Text escapeQueryValue(const Text& value) {
    const Text legal = percentEscapeLegalURL(value);
    if (legal.isAbsent()) return legal;
    std::u16string out;
    for (char16_t c : legal.units()) {
        const QueryEscape* e = std::find_if(std::begin(kQueryEscapes), std::end(kQueryEscapes),
                                            [c](const QueryEscape& q) { return q.character == c; });
        if (e == std::end(kQueryEscapes)) {
            out.push_back(c);
            continue;
        }
        for (const char* x = e->escape; *x; ++x) out.push_back(static_cast<char16_t>(*x));
    }
    // An escape only lengthens: the same length is the same text.
    return out.size() == legal.length() ? legal : Text(std::move(out));
}

}  // namespace

// ---------------------------------------------------------------- pieces

NumberForms NumberForms::of(const Text& searchText) {
    NumberForms f;
    f.national = ReplaceCountryNr(searchText);
    if (auto m = fixedMatch(kAreaPattern, f.national)) {
        const Text& areaWithSeparator = m->at(0);
        f.hasArea = true;
        f.area = ReplaceOthers(areaWithSeparator);
        f.numberPart = ReplaceOthers(f.national.replaceAll(areaWithSeparator, Text::empty()));
    }
    f.key = ReplaceOthers(f.national);
    f.escapedKey = escapeQueryValue(f.key);
    return f;
}

StepPattern StepPattern::read(const Text& marked) {
    struct TakeMarker {
        Text marker;
        int takeCount;
    };
    // The later row wins when a pattern holds several.
    static const TakeMarker kTakeMarkers[] = {{"[1]", 1}, {"[2]", 2}, {"[3]", 3}};
    static const Text kMinus("-");
    StepPattern p;
    p.pattern = marked;
    for (const TakeMarker& m : kTakeMarkers) {
        if (p.pattern.contains(m.marker)) p.takeCount = m.takeCount;
        p.pattern = p.pattern.replaceAll(m.marker, Text::empty());
    }
    p.minusRule = p.pattern.contains(kMinus);
    p.pattern = p.pattern.replaceAll(kMinus, Text::empty());
    return p;
}

Text fillTemplateTags(const Text& urlTemplate, const std::vector<TemplateTag>& tags) {
    if (urlTemplate.isAbsent()) return urlTemplate;
    const std::u16string& in = urlTemplate.units();
    // The tags are ASCII: compared unit by unit where they stand.
    auto tagLengthAt = [&](std::size_t i, const char* tag) -> std::size_t {
        std::size_t k = 0;
        for (; tag[k]; ++k)
            if (i + k >= in.size() || in[i + k] != static_cast<unsigned char>(tag[k])) return 0;
        return k;
    };
    std::u16string out;
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size();) {
        bool filled = false;
        if (in[i] == u'[') {
            for (const TemplateTag& t : tags) {
                const std::size_t length = t.inUse ? tagLengthAt(i, t.tag) : 0;
                if (length == 0) continue;
                out += t.value.units();
                i += length;
                filled = true;
                break;
            }
        }
        if (!filled) out += in[i++];
    }
    return Text(std::move(out));
}

PageParserRecord PageParserRecord::read(const Text& record, const Text& previousTemplate, const Text& countryName) {
    std::vector<Text> fields = record.split(kParserFieldSeparator);
    PageParserRecord r;
    r.urlTemplate = fields.empty() ? Text::empty() : fields[0];
    r.fieldTemplate = fields.size() > 1 ? fields[1] : previousTemplate;
    r.stopMarkers = fields.size() > 3 ? fields[2] : kParserNoStop;
    r.label = fields.size() > 3 ? fields[3] : countryName;
    return r;
}

// ---------------------------------------------------------------- first stage

FirstStage::FirstStage(const Text& sourceList, const NumberForms& number, const SearchIO& io)
    : sourceList_(sourceList), records_(sourceList.split(kRecordSeparator)), number_(number), io_(io) {}

Text FirstStage::fillStepTags(const Text& urlTemplate) const {
    return fillTemplateTags(urlTemplate, {
        {"[NR]", number_.escapedKey},
        {"[AP]", number_.area, number_.hasArea},
        {"[NP]", number_.numberPart, number_.hasArea},
        {"[DATA]", dataValue_, dataFlag_},
        {"[SERVER]", serverPart_},
        {"[SERVERLINK]", linkPart_},
        {"[MATCH]", lastMatch_ ? lastMatch_->at(0) : Text(), lastMatch_.has_value()},
    });
}

void FirstStage::splitServerAndLink(const Text& url) {
    std::vector<Text> pieces = url.split(kQueryMark);
    if (pieces.empty()) return;
    serverPart_ = pieces[0];
    if (pieces.size() > 1) linkPart_ = pieces[1];
}

SecondStage FirstStage::run() {
    for (std::size_t index = 0; index < records_.size(); ++index) {
        const Text& record = records_[index];
        if (record.contains(kParserFieldSeparator)) return {record, false};

        std::vector<Text> fields = record.split(kStepFieldSeparator);
        if (fields.size() < 2)
            throw Exception("NSRangeException", "a step record without a pattern");
        const Text& urlTemplate = fields[0];
        const Text& pattern = fields[1];
        Text stopMarkers = fields.size() > 2 && !fields[2].isEmpty() ? fields[2] : kStepNoStop;

        Text stepURL = fillStepTags(urlTemplate);
        if (index == 0) dataValue_ = stepURL;
        splitServerAndLink(stepURL);

        // The service asks for the page before by its template; a value
        // filled in cannot.
        if (urlTemplate.contains(kReuseTag)) {
            scan(pattern, index);
            continue;
        }
        if (pattern.isEmpty()) {
            currentPage_ = urlTemplate;
            lastMatch_.reset();
            dataValue_ = stepURL;
            if (dataFlag_) index = 999;
            continue;
        }
        if (fixedMatches(kTwoSchemesPattern, stepURL) || fixedMatches(kLeftTagPattern, stepURL)) {
            if (sourceList_.contains(kReuseTag)) {
                dataFlag_ = false;
                if (currentPage_.isAbsent() || currentPage_.contains(kDidYouMean)) currentPage_ = Text::empty();
                scan(pattern, index);
            } else {
                dataFlag_ = false;
                lastMatch_.reset();
                currentPage_ = Text::empty();
            }
            continue;
        }

        auto shown = fixedMatch(kProgressPattern, stepURL);
        io_.showProgress(shown ? shown->at(0) : Text::empty());
        Text page = io_.fetch(stepURL, stopMarkers);
        if (page.contains(kNoExactHit)) page = Text::empty();
        if (page.contains(kDidYouMean)) page = Text::empty();
        currentPage_ = page.isAbsent() ? Text::empty() : page;
        dataFlag_ = false;
        scan(pattern, index);
    }
    return {dataValue_, true};
}

void FirstStage::scan(const Text& markedPattern, std::size_t& index) {
    std::vector<Text> tokens = currentPage_.split(kQuote);
    for (Text& t : currentPage_.split(kApostrophe)) tokens.push_back(std::move(t));

    // A vCard with a structured name ends the chain: the page is the data.
    if (!fixedMatches(kUnnamedCardPattern, currentPage_) && currentPage_.contains(kCardBegin)) {
        dataValue_ = currentPage_;
        index = 9999;
    }

    StepPattern p = StepPattern::read(markedPattern);
    // The list's patterns come again on every search: compiled once.
    const std::shared_ptr<const RegExp> regex = RegExp::cached(p.pattern, kAppRegExpBytes);
    int takeCount = p.takeCount;
    lastMatch_.reset();
    for (const Text& token : tokens) {
        std::optional<std::vector<Text>> m;
        if (regex) m = regex->match(token);
        if (!m && token.contains(p.pattern)) m = tokens;
        if (!m) {
            lastMatch_.reset();
            continue;
        }
        lastMatch_ = std::move(m);
        if (dataFlag_ && token.length() > dataValue_.length()) continue;
        takeToken(token);
        if (takeCount < 2) break;
        --takeCount;
    }
    if (p.minusRule)
        dataFlag_ = !dataFlag_ && !currentPage_.replaceAll("-", Text::empty()).contains(p.pattern);
}

void FirstStage::takeToken(const Text& token) {
    dataValue_ = token.replaceAll(kAmpersandEntity, kAmpersand);
    splitServerAndLink(dataValue_);
    dataFlag_ = true;
}

// ---------------------------------------------------------------- second stage

void runSecondStage(const SecondStage& stage, const NumberForms& number, const Text& countryName, bool showLinks,
                    const Text& iconDirectoryApiHost, const SearchIO& io, vCardParser& card) {
    if (stage.text.isEmpty()) return;
    // The chain's value came from a page: it is one address, never records.
    std::vector<Text> records =
        stage.vCardMode ? std::vector<Text>{stage.text} : stage.text.split(kParserRecordSeparator);
    Text fieldTemplate = stage.text;
    for (const Text& record : records) {
        if (!card.name().isEmpty() || record.isEmpty()) break;
        PageParserRecord r = stage.vCardMode ? PageParserRecord{record, fieldTemplate, kParserNoStop, countryName}
                                             : PageParserRecord::read(record, fieldTemplate, countryName);
        fieldTemplate = r.fieldTemplate;
        Text url = fillTemplateTags(r.urlTemplate, {
            {"[AREA]", number.area, number.hasArea},
            {"[NRPART]", number.numberPart, number.hasArea},
            {"[who]", number.escapedKey},
            {"[WHO]", number.escapedKey},
            {"[NR]", number.escapedKey},
        });
        NSLog("Getting vcard: %@", url);
        io.showProgress(r.label);

        Text page;
        if (stage.vCardMode && record.contains("BEGIN:VCARD")) {
            // The chain ended on a vCard page: it is read as it is.
            page = record;
        } else if (url.contains(kDataTag) || url.contains(kReuseTag)) {
            // A tag this stage never fills: as in the first stage, such an
            // address is not fetched.
            page = Text::empty();
        } else {
            Text escaped = percentEscapeLegalURL(url);
            NSLog("searching  %@", escaped);
            page = io.fetch(escaped, r.stopMarkers);
            NSLog("%@", page);
        }
        page = ReplaceCharacters(page);
        if (stage.vCardMode || page.contains("BEGIN:")) {
            card.parseVCard(page);
        } else {
            card.parseString(page, r.fieldTemplate);
        }
        NSLog("gotta4");
        if (page.contains("BEGIN:")) break;
        if (showLinks && !card.name().isEmpty() && !r.label.isEmpty())
            io.appendRow(page.contains(iconDirectoryApiHost) ? Text::empty() : r.label);
    }
}

// ---------------------------------------------------------------- result

namespace {
Text phoneKey(const Text& phone) { return ReplaceOthers(phone).replaceAll("0", Text::empty()); }

bool beginsWithNumber(const Text& text) {
    Scanner scanner(text);
    double ignored = 0;
    return scanner.scanDouble(&ignored);
}

bool usable(const Text& given) { return given.isPresent() && !given.contains("null"); }
}  // namespace

void completeCard(vCardParser& card, const Text& numberKey, const Text& countryName,
                  const Hello_SOAPViewController::GivenDetails& given) {
    if (countryName.isPresent()) {
        if (card.country().isEmpty()) card.setCountry(countryName);
        if (card.workcountry().isEmpty()) card.setWorkCountry(countryName);
    }

    Text key = phoneKey(numberKey);
    bool held = false;
    for (const Text& phone : {card.homePhone(), card.cellPhone(), card.workPhone()})
        held = held || phoneKey(phone).contains(key);
    if (!held && numberKey.length() >= 7 && beginsWithNumber(numberKey)) {
        if (card.homePhone().isEmpty()) {
            card.setHomePhone(numberKey);
        } else if (card.cellPhone().isEmpty()) {
            card.setCellPhone(numberKey);
        }
    }

    if (card.name().isEmpty() && card.lastName().isEmpty() && given.hasName()) {
        if (!given.name.contains("null")) {
            std::vector<Text> parts = given.name.split("||");
            card.setName(parts[0]);
            if (parts.size() > 1) card.setLastName(parts[1]);
        }
        if (usable(given.address)) card.setAdress(given.address);
        if (usable(given.city)) card.setCity(given.city);
        if (usable(given.postal)) card.setPostalCode(given.postal);
        if (usable(given.org)) card.setWork(given.org);
    }
}
