// The parser list as the lookup reads it: source blocks (one per directory
// site), their query URLs and stop markers, and the fields cut out of a
// directory's reply page.
//
//   block:  template [lank] display [text] no-entry [not] result [find] info  entries
//   entry:  [tag] NAME [etag] START [s] END [e]
//   blocks end at "[endlank]"
#pragma once

#include "platform/foundation/Scanner.h"
#include "platform/foundation/Text.h"

#include <cstddef>

// The result fields a block fills (the lookup result's fields of the same names).
struct BlockFields {
    Text adress, town, postal, custom, org, lastName;
};

struct parserBlock {
    Text requestTemplate;   // query URL with placeholders, as the service wrote it; carried over from the
                            // block before when empty
    Text templateData;      // the data carry for the template's "[DATA]", or none; carried over with it
    Text displayText;       // shown while the site is searched
    Text noEntryMarker;     // only a page without an entry holds it; may be empty
    Text resultMarker;      // stands after the wanted data (ShowAddress variant applied)
    Text infoText;          // banner; carried over from the block before when empty
};

// What one block's page gave.
struct BlockResult {
    bool pageEmpty = false;   // nothing fetched
    bool noEntry = false;     // the page holds the no-entry marker
    Text foundName{Text::empty()};
    Text dataCarry;           // the value for the next block's "[DATA]", or none
};

class SourceBlocks {
public:
    SourceBlocks(const Text& parserList, bool showAddress);

    // The first block, taken as it stands; false when the list holds none.
    bool readFirstBlock();
    // The next block, which takes the data carry for its request address;
    // a block holding "[DATA]" is skipped when there is no carry. False when
    // nothing but white space is left.
    bool readNextBlock();
    // Nothing but white space left after the current block.
    bool isLastBlock() const;

    // Reads the current block's header. False for a malformed block (no
    // display text, or no request template yet), which ends the lookup.
    bool readHeader();
    const parserBlock& block() const { return block_; }
    const Text& blockText() const { return blockText_; }

    // The query URL for the block number, "[DATA]" filled by the block's
    // carry. Unless the template holds both "[AP]" and "[NP]", both parts
    // become empty, for the rest of the lookup.
    Text requestURL(const Text& blockNumber, Text& areaPart, Text& numberPart) const;
    // Where the fetcher may stop reading: "result;!no-entry".
    Text stopMarkers() const;

    // Cuts the block's entries (and a vCard) out of the fetched page.
    BlockResult treatPage(const Text& page, BlockFields& fields);

    const Text& dataCarry() const { return dataCarry_; }

private:
    void extractEntry(const Text& page, const Text& name, const Text& start, const Text& end,
                      BlockFields& fields, Text& foundName);

    Scanner list_;
    const bool showAddress_;
    Text blockText_;
    parserBlock block_;
    std::size_t entriesAt_ = 0;   // where the first "[tag]" stands in blockText_
    Text blockCarry_;             // the carry the current block took, for its template
    Text dataCarry_;
};
