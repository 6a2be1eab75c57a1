#include "SourceBlocks.h"

#include "LibraryTables.h"
#include "common/FieldCut.h"
#include "common/vCardParser.h"
#include "platform/foundation/Escapes.h"
#include "platform/foundation/Log.h"

#include <string>
#include <vector>

namespace {

const Text kEndBlock("[endlank]");
const Text kData("[DATA]");
const Text kRecordSeparator(";!");

// Case-sensitive "holds"; an absent text holds everything, an empty part is
// never found.
bool holds(const Text& text, const Text& part) { return vCardParser::containsSubstring(text, part); }

// Reads up to the marker, then steps over it when it stands there. False
// when the part was empty (`into` keeps what it held).
bool readPart(Scanner& s, const char* marker, Text& into) {
    const bool got = s.scanUpToString(marker, &into);
    s.scanString(marker, nullptr);
    return got;
}

// Runs of spaces, tabs and line feeds become single spaces, "%2B" a space,
// percent escapes are decoded; absent when they do not decode as UTF-8.
// A value goes into the cache record, whose fields ";!" separates, and into
// preference texts: it keeps neither that separator nor a control character
// (NUL among them), also when they arrive escaped.
Text cleanValue(Text value) {
    while (value.contains("  "))
        value = value.replaceAll("  ", " ").replaceAll("\t", " ").replaceAll("\n", " ");
    value = value.replaceAll("%2B", " ");
    value = percentUnescapeUTF8(value);
    if (value.isAbsent()) return value;
    std::u16string units = value.units();
    // Tab and line breaks are the page's white space, which the rules above
    // already treat; the other controls never belong in a name or address.
    std::erase_if(units, [](char16_t c) {
        return (c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') || c == 0x7F;
    });
    value = Text(std::move(units));
    // Removing one can close up another (";;!!").
    while (value.contains(kRecordSeparator)) value = value.replaceAll(kRecordSeparator, "");
    return value.trimmed();
}

Text joined(const Text& sofar, const Text& value) {
    return sofar.isEmpty() ? value : format("%@ %@", sofar, value);
}

Text presentOrEmpty(const Text& t) { return t.isPresent() ? t : Text::empty(); }

}  // namespace

SourceBlocks::SourceBlocks(const Text& parserList, bool showAddress)
    : list_(parserList), showAddress_(showAddress) {}

bool SourceBlocks::readFirstBlock() {
    Text first;
    const bool got = list_.scanUpToString(kEndBlock, &first);
    list_.scanString(kEndBlock, nullptr);
    if (!got) return false;
    blockText_ = first;
    return true;
}

bool SourceBlocks::readNextBlock() {
    while (!list_.isAtEnd()) {
        const std::size_t before = list_.scanLocation();
        Text text = Text::empty();   // two "[endlank]" in a row: an empty block
        list_.scanUpToString(kEndBlock, &text);
        list_.scanString(kEndBlock, nullptr);
        if (list_.scanLocation() == before) return false;   // a scan that cannot move on
        // The carry came from a page: it fills the request address only,
        // once the block's parts are read, so that it can never become a
        // marker, an entry or a text of a block the service signed.
        const Text carry = dataCarry_;
        dataCarry_ = Text();
        // A block that needs its predecessor's value is useless without it.
        if (text.contains(kData) && carry.isAbsent()) continue;
        blockText_ = text;
        blockCarry_ = text.contains(kData) ? carry : Text();
        return true;
    }
    return false;
}

bool SourceBlocks::isLastBlock() const { return list_.isAtEnd(); }

bool SourceBlocks::readHeader() {
    block_.displayText = Text::empty();
    block_.noEntryMarker = Text::empty();
    block_.resultMarker = Text::empty();

    Scanner s(blockText_);
    // A template carried over from the block before keeps its carry too.
    if (readPart(s, "[lank]", block_.requestTemplate)) block_.templateData = blockCarry_;
    readPart(s, "[text]", block_.displayText);
    readPart(s, "[not]", block_.noEntryMarker);
    readPart(s, "[find]", block_.resultMarker);
    // The "[tag]" stays: it opens the first entry.
    s.scanUpToString("[tag]", &block_.infoText);
    entriesAt_ = s.scanLocation();

    if (block_.displayText.isEmpty() || block_.requestTemplate.isEmpty()) {
        NSLog("RVN: Failed parser..");
        return false;
    }
    if (showAddress_ && block_.resultMarker.contains("!!-!"))
        block_.resultMarker = block_.resultMarker.split("!!-!")[1];
    return true;
}

Text SourceBlocks::requestURL(const Text& blockNumber, Text& areaPart, Text& numberPart) const {
    Text url = block_.requestTemplate.replaceAll("[who]", blockNumber);
    if (holds(url, "[N2-3]")) url = url.replaceAll("[N2-3]", blockNumber.substr(1, 2));
    if (holds(url, "[N4-]")) url = url.replaceAll("[N4-]", blockNumber.substrFrom(3));
    if (!(holds(url, "[AP]") && holds(url, "[NP]"))) {
        areaPart = Text::empty();
        numberPart = Text::empty();
    }
    url = url.replaceAll("[NP]", numberPart).replaceAll("[AP]", areaPart);
    // After the placeholders, so that a carry cannot bring its own.
    if (block_.templateData.isPresent()) url = url.replaceAll(kData, block_.templateData);
    return url.replaceAll("+", "%2B");
}

Text SourceBlocks::stopMarkers() const {
    return format("%@;!%@", block_.resultMarker, block_.noEntryMarker);
}

namespace {
Text leadingTrimmed(const Text& t) {
    std::size_t i = 0;
    while (i < t.length() && isInCharSet(t.at(i), CharSet::WhitespaceAndNewline)) ++i;
    return t.substrFrom(i);
}
}  // namespace

BlockResult SourceBlocks::treatPage(const Text& page, BlockFields& fields) {
    BlockResult result;
    if (page.isEmpty()) {
        result.pageEmpty = true;
        result.dataCarry = dataCarry_;
        return result;
    }
    dataCarry_ = Text();
    if (!block_.noEntryMarker.isEmpty() && holds(page, block_.noEntryMarker)) {
        result.noEntry = true;
        return result;
    }

    Scanner s(blockText_);
    s.setScanLocation(entriesAt_);
    while (!s.isAtEnd()) {
        const std::size_t before = s.scanLocation();
        Text name = Text::empty(), start = Text::empty(), end = Text::empty();
        // The markers are not stepped over: each part begins with the one
        // that ended the part before, and loses it below.
        s.scanUpToString("[etag]", &name);
        if (s.isAtEnd()) break;   // no "[etag]": the rest sets nothing
        s.scanUpToString("[s]", &start);
        if (s.isAtEnd()) break;   // no "[s]"
        s.scanUpToString("[e]", &end);   // no "[e]": END runs to the end of the block
        if (s.scanLocation() == before) break;
        // Line breaks between one entry's "[e]" and the next "[tag]" are the
        // white space the reader skips before a part.
        extractEntry(page, leadingTrimmed(name.replaceAll("[tag]", "").replaceAll("[e]", "")),
                     start.replaceAll("[etag]", "").replaceAll("[e]", ""), end.replaceAll("[s]", ""), fields,
                     result.foundName);
    }

    if (holds(page, "BEGIN:")) {
        vCardParser card;
        card.parseVCard(page);
        // The card decides, also when it has no name.
        result.foundName = presentOrEmpty(card.name());
        fields.lastName = presentOrEmpty(card.lastName());
        fields.adress = presentOrEmpty(card.adress());
        fields.postal = presentOrEmpty(card.postalCode());
        fields.town = presentOrEmpty(card.city());
        fields.org = presentOrEmpty(card.work());
    }
    result.dataCarry = dataCarry_;
    return result;
}

void SourceBlocks::extractEntry(const Text& page, const Text& name, const Text& start, const Text& end,
                                BlockFields& fields, Text& foundName) {
    Text value = cutField(page, start, end, kSourceBlockCut).replaceAll(start, "");
    if (value.contains("<") || value.isEmpty() || value == Text("Unpublished number")) return;
    value = cleanValue(value);
    // A tag may also arrive escaped ("%3Cb%3E").
    if (value.isAbsent() || value.contains("<")) return;

    if (name == Text("data")) {
        dataCarry_ = value;
    } else if (name == Text("name")) {
        value = value.replaceAll("+", " ");
        if (value == Text("Sökresultat") || value.contains("null") || value.contains("Failure")) return;
        foundName = value;
    } else if (name == Text("lastname")) {
        foundName = format("%@||%@", foundName, value).replaceAll("+", " ");
    } else if (name == Text("adress")) {
        fields.adress = value;
    } else if (name == Text("adressA")) {
        fields.adress = joined(fields.adress, value);
    } else if (name == Text("postal")) {
        fields.postal = value;
    } else if (name == Text("city")) {
        fields.town = value;
    } else if (name == Text("citya")) {
        fields.town = joined(fields.town, value);
    } else if (name == Text("custom")) {
        fields.custom = value;
    } else if (name == Text("org")) {
        fields.org = value;
    }
}
