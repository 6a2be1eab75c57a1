#include "common/Replacements.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The rows must keep their sequential meaning: row after row, each on the
// result of the one before, one left-to-right pass per row. Run literally,
// that is one whole-text pass per row. Instead, the text is cut into pieces
// at every unit that can start a match of some row (an anchor): when no
// search text holds an anchor after its first unit, a match never reaches
// past the anchor's piece and the plain text that follows it, so each row
// only looks at the pieces whose first units are its own, and a replacement
// edits a few pieces in place. Tables where a search text holds an anchor
// further in are run row by row.

namespace {

inline char16_t fold(char16_t c) {
    if (c < 0x80) return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
    return foldedUnit(c);
}

// The longest prefix of a search text that picks the rows to try on a piece.
constexpr std::size_t kKeyUnits = 6;
constexpr std::uint32_t kNone = 0xFFFFFFFFu;

std::uint64_t extendKey(std::uint64_t h, char16_t folded) { return (h ^ folded) * 0x100000001B3ull; }
std::uint64_t finishKey(std::uint64_t h, std::size_t units) { return h * 31 + units; }
constexpr std::uint64_t kKeySeed = 0xCBF29CE484222325ull;
// The key's high bits, well mixed, pick its slot (slotCount a power of two).
std::size_t slotOf(std::uint64_t key, std::size_t slotCount) {
    return static_cast<std::size_t>(((key ^ (key >> 29)) * 0x9E3779B97F4A7C15ull) >> 40) & (slotCount - 1);
}

struct Row {
    std::uint32_t needleAt, needleLength;   // in Table::needles; folded for any-case rows
    bool anyCase;
    std::uint32_t withAt, withLength;         // in Table::source_
    std::uint32_t segmentsAt, segmentCount;   // the replacement cut at its anchors
    std::uint32_t nextWithKey = kNone;        // the next row (in order) of the same key
};

// A part of the replacement text; an anchor segment starts with an anchor.
struct Segment {
    std::uint32_t at, length;
    bool anchor;
};

class Table {
public:
    explicit Table(std::span<const Replacement> table);

    bool isAnchor(char16_t c) const {
        if (c < 0x80) return asciiAnchor_[c];
        for (char16_t e : highExact_)
            if (c == e) return true;
        if (!foldHigh_) return false;
        const char16_t f = fold(c);
        if (f < 0x80) return asciiFoldedAnchor_[f];
        for (char16_t h : highFolded_)
            if (f == h) return true;
        return false;
    }
    // True when every unit that can match a search text after its first unit
    // is no anchor: then pieces hold every match.
    bool piecewise() const { return piecewise_; }
    bool anyRow() const { return !rows_.empty(); }
    // Whether a unit beyond ASCII can be an anchor at all.
    bool highAnchors() const { return foldHigh_ || !highExact_.empty(); }

    // The first of the rows whose search text begins with `units` folded
    // units of hash `key`; kNone when there is none.
    std::uint32_t firstRowWithKey(std::uint64_t key) const;
    unsigned keyLengths() const { return keyLengths_; }

    const std::vector<Row>& rows() const { return rows_; }
    const char16_t* needle(const Row& r) const { return needles_.data() + r.needleAt; }
    std::u16string_view with(const Row& r) const { return {source_.data() + r.withAt, r.withLength}; }
    // Whether this was compiled from these rows, as they stand now.
    bool describes(std::span<const Replacement> table) const;
    const Segment* segments(const Row& r) const { return segments_.data() + r.segmentsAt; }

private:
    struct Key {
        std::uint64_t key;
        std::uint32_t first, last;   // rows, linked by Row::nextWithKey
    };

    // The rows as given, texts included: a compiled table is kept for its
    // next use, and is used only for rows that still read the same.
    const Replacement* origin_;
    std::vector<std::uint32_t> sourceAt_;   // per given row: its search text, then its replacement
    std::vector<bool> anyCase_;
    std::u16string source_;

    std::vector<Row> rows_;
    std::u16string needles_;
    std::vector<Segment> segments_;
    std::vector<Key> keys_;
    std::vector<std::uint32_t> slots_;   // open addressing over keys_
    unsigned keyLengths_ = 0;            // bit k: some row's key has k units

    bool asciiAnchor_[0x80] = {};         // by the unit as it stands
    bool asciiFoldedAnchor_[0x80] = {};   // by the folded unit (any-case rows)
    std::vector<char16_t> exactFirst_;    // the first units of the exact rows
    std::vector<char16_t> highExact_, highFolded_;
    bool foldHigh_ = false;   // a unit beyond ASCII may fold onto an anchor
    bool piecewise_ = true;
};

Table::Table(std::span<const Replacement> table) : origin_(table.data()) {
    rows_.reserve(table.size());
    for (const Replacement& r : table) {
        const std::u16string_view search(r.search), with(r.with);
        sourceAt_.push_back(static_cast<std::uint32_t>(source_.size()));
        anyCase_.push_back(r.anyCase);
        source_.append(search);
        source_.push_back(0);
        const auto withAt = static_cast<std::uint32_t>(source_.size());
        source_.append(with);
        source_.push_back(0);
        if (search.empty()) continue;   // an empty search text changes nothing
        const char16_t first = search[0];
        if (r.anyCase) {
            const char16_t f = fold(first);
            if (f < 0x80) {
                asciiFoldedAnchor_[f] = true;
                asciiAnchor_[f] = true;
                if (f >= u'a' && f <= u'z') {
                    asciiAnchor_[f - 32] = true;
                    foldHigh_ = true;   // the Kelvin sign folds onto "k", the long s onto "s"
                }
            } else {
                highFolded_.push_back(f);
                foldHigh_ = true;
            }
        } else if (std::find(exactFirst_.begin(), exactFirst_.end(), first) == exactFirst_.end()) {
            exactFirst_.push_back(first);
            if (first < 0x80)
                asciiAnchor_[first] = true;
            else
                highExact_.push_back(first);
        }
        Row row{};
        row.needleAt = static_cast<std::uint32_t>(needles_.size());
        row.needleLength = static_cast<std::uint32_t>(search.size());
        row.anyCase = r.anyCase;
        row.withAt = withAt;
        row.withLength = static_cast<std::uint32_t>(with.size());
        for (char16_t c : search) needles_.push_back(r.anyCase ? fold(c) : c);
        rows_.push_back(row);
    }
    // With the anchors known: can a search text's later units meet one?
    for (const Row& row : rows_) {
        const char16_t* n = needle(row);
        for (std::uint32_t k = 1; k < row.needleLength && piecewise_; ++k) {
            if (!row.anyCase) {
                piecewise_ = !isAnchor(n[k]);
                continue;
            }
            // Any unit of n[k]'s folding matches it.
            const char16_t f = n[k];
            bool meets = f < 0x80 ? asciiFoldedAnchor_[f] : false;
            for (char16_t h : highFolded_) meets = meets || f == h;
            for (char16_t e : exactFirst_) meets = meets || fold(e) == f;
            piecewise_ = !meets;
        }
    }
    if (!piecewise_) return;

    for (Row& row : rows_) {
        row.segmentsAt = static_cast<std::uint32_t>(segments_.size());
        const std::u16string_view w = with(row);
        for (std::size_t i = 0; i < w.size(); ++i) {
            const bool anchor = isAnchor(w[i]);
            if (i == 0 || anchor)
                segments_.push_back({static_cast<std::uint32_t>(i), 0, anchor});
            ++segments_.back().length;
        }
        row.segmentCount = static_cast<std::uint32_t>(segments_.size()) - row.segmentsAt;
    }

    // Rows by the folded units their search texts begin with.
    std::size_t slotCount = 16;
    while (slotCount < 2 * rows_.size()) slotCount *= 2;
    slots_.assign(slotCount, kNone);
    for (std::uint32_t i = 0; i < rows_.size(); ++i) {
        Row& row = rows_[i];
        const std::size_t units = row.needleLength < kKeyUnits ? row.needleLength : kKeyUnits;
        keyLengths_ |= 1u << units;
        const char16_t* n = needle(row);
        std::uint64_t h = kKeySeed;
        for (std::size_t k = 0; k < units; ++k) h = extendKey(h, row.anyCase ? n[k] : fold(n[k]));
        const std::uint64_t key = finishKey(h, units);
        std::size_t s = slotOf(key, slotCount);
        while (slots_[s] != kNone && keys_[slots_[s]].key != key) s = (s + 1) & (slotCount - 1);
        if (slots_[s] == kNone) {
            slots_[s] = static_cast<std::uint32_t>(keys_.size());
            keys_.push_back({key, i, i});
        } else {
            Key& k = keys_[slots_[s]];
            rows_[k.last].nextWithKey = i;
            k.last = i;
        }
    }
}

bool Table::describes(std::span<const Replacement> table) const {
    if (table.data() != origin_ || table.size() != sourceAt_.size()) return false;
    // Unit by unit up to the stored NUL: no unit past a given text's end is read.
    auto same = [](const char16_t*& stored, const char16_t* given) {
        for (;; ++stored, ++given) {
            if (*stored != *given) return false;
            if (*stored == 0) break;
        }
        ++stored;
        return true;
    };
    for (std::size_t i = 0; i < table.size(); ++i) {
        const char16_t* stored = source_.data() + sourceAt_[i];
        if (table[i].anyCase != anyCase_[i] || !same(stored, table[i].search) || !same(stored, table[i].with))
            return false;
    }
    return true;
}

std::uint32_t Table::firstRowWithKey(std::uint64_t key) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t s = slotOf(key, slots_.size()); slots_[s] != kNone; s = (s + 1) & mask) {
        if (keys_[slots_[s]].key == key) return keys_[slots_[s]].first;
    }
    return kNone;
}

// Whether the search text of `row` stands at `at`.
bool matchesAt(const Table& table, const Row& row, const char16_t* at) {
    const char16_t* n = table.needle(row);
    for (std::uint32_t k = 0; k < row.needleLength; ++k) {
        if ((row.anyCase ? fold(at[k]) : at[k]) != n[k]) return false;
    }
    return true;
}

// Row by row over the whole text.
std::u16string replaceRowByRow(const std::u16string& text, const Table& table) {
    std::u16string cur = text, next;
    for (const Row& row : table.rows()) {
        const std::size_t m = row.needleLength;
        if (cur.size() < m) continue;
        std::size_t from = 0, copied = 0;
        bool any = false;
        while (from + m <= cur.size()) {
            if (!matchesAt(table, row, cur.data() + from)) {
                ++from;
                continue;
            }
            if (!any) {
                next.clear();
                next.reserve(cur.size());
                any = true;
            }
            next.append(cur, copied, from - copied);
            next.append(table.with(row));
            from += m;
            copied = from;
        }
        if (!any) continue;
        next.append(cur, copied, std::u16string::npos);
        cur.swap(next);
    }
    return cur;
}

// ------------------------------------------------------------ pieces

// The text as a list of pieces, each pointing into the text or into a
// replacement text (which lives as long as the table). An anchor piece begins
// with an anchor; the pieces after it up to the next anchor piece continue
// it, and together they are one run: every match lies within one run and
// begins at its start. Pieces hold no anchor but at their start.
struct Piece {
    const char16_t* units;
    std::uint32_t length;
    std::uint32_t prev, next;
    std::uint32_t triedRow = kNone;   // the last row whose search text was tried here
    bool anchor;
    bool alive = true;
};

// What the runs at the front of a stretch of the text gave up, row by row,
// to the run before them (the last one of the stretch before) when they lost
// their anchor.
struct Handover {
    std::uint32_t row;
    struct Part {
        const char16_t* units;
        std::uint32_t length;
    };
    std::vector<Part> parts;
};

// The pieces of one stretch of the text: from an anchor (or the text's
// start) up to the next stretch. A stretch is small enough to stay in the
// cache while every row runs over it; what crosses to the stretch before is
// only what its front runs hand over, which the stretch before takes in at
// the row it was handed over.
struct Candidate {
    std::uint32_t piece, next;   // next: the row's next candidate; while cutting, the row
};

// The lists of the stretches of one text, handed from each stretch to the
// next, so that they take memory touched once instead of fresh memory for
// every stretch.
struct PieceStorage {
    std::vector<Piece> pieces;
    std::vector<std::uint32_t> firstOffers, firstOffersAt, candidates;
    std::vector<Candidate> offered;
};

class Pieces {
public:
    // leading: the stretch at the text's start, which hands nothing over.
    Pieces(const Table& table, const char16_t* text, std::size_t begin, std::size_t end, bool leading,
           PieceStorage& storage)
        : table_(table), leading_(leading), storage_(storage) {
        swapStorage();
        pieces_.clear();
        firstOffers_.clear();
        offered_.clear();
        candidates_.assign(table.rows().size(), kNone);
        cut(text, begin, end);
    }
    ~Pieces() { swapStorage(); }
    Pieces(const Pieces&) = delete;
    Pieces& operator=(const Pieces&) = delete;

    // Runs every row, taking in what the next stretch handed over; false
    // when nothing changed.
    bool run(const std::vector<Handover>& takenIn, std::vector<Handover>& handedOver);
    void appendTo(std::u16string& out) const;

private:
    void cut(const char16_t* text, std::size_t begin, std::size_t end);
    std::uint32_t add(const char16_t* units, std::uint32_t length, bool anchor, std::uint32_t after);
    void unlink(std::uint32_t p);
    // Offers the run of anchor piece p to the rows after `row` whose search
    // texts begin as it does.
    void offer(std::uint32_t p, std::uint32_t row);
    // The anchor piece of the run that ends with piece `last`, when the run
    // is shorter than a key, so that what comes to follow it changes its
    // key; kNone otherwise.
    std::uint32_t shortRunEndingAt(std::uint32_t last) const;
    bool matchesRun(std::uint32_t p, const Row& row) const;
    void replaceAt(std::uint32_t p, std::uint32_t rowIndex);

    const Table& table_;
    const bool leading_;
    std::vector<Piece> pieces_;   // pieces_[0]: the text before the first anchor; never removed
    std::uint32_t tail_ = 0;       // the last piece
    std::uint32_t handedOver_ = 0;   // the last piece of the front run that went to the stretch before
    // The runs offered to each row: those of the text, in text order (so
    // that a row walks the page front to back), then those that
    // replacements made, in a list per row.
    std::vector<std::uint32_t> firstOffers_, firstOffersAt_;
    std::vector<Candidate> offered_;
    std::vector<std::uint32_t> candidates_;   // per row: the head of its list in offered_
    bool cutting_ = true;
    PieceStorage& storage_;

    void swapStorage() {
        pieces_.swap(storage_.pieces);
        firstOffers_.swap(storage_.firstOffers);
        firstOffersAt_.swap(storage_.firstOffersAt);
        offered_.swap(storage_.offered);
        candidates_.swap(storage_.candidates);
    }
};

std::uint32_t Pieces::add(const char16_t* units, std::uint32_t length, bool anchor, std::uint32_t after) {
    const auto p = static_cast<std::uint32_t>(pieces_.size());
    const std::uint32_t next = after == kNone ? kNone : pieces_[after].next;
    pieces_.push_back(Piece{units, length, after, next, kNone, anchor});
    if (after != kNone) pieces_[after].next = p;
    if (next != kNone) pieces_[next].prev = p;
    if (after == tail_) tail_ = p;
    return p;
}

void Pieces::unlink(std::uint32_t p) {
    Piece& piece = pieces_[p];
    piece.alive = false;
    if (piece.prev != kNone) pieces_[piece.prev].next = piece.next;
    if (piece.next != kNone) pieces_[piece.next].prev = piece.prev;
    if (tail_ == p) tail_ = piece.prev;
}

// Positions of the anchors, eight units at a time where the anchors are a
// few plain units.
void Pieces::cut(const char16_t* text, std::size_t begin, std::size_t end) {
    const char16_t* u = text + begin;
    const std::size_t n = end - begin;
    pieces_.reserve(n / 32 + 16);
    pieces_.push_back(Piece{u, 0, kNone, kNone, kNone, false});
    std::uint32_t last = 0;
    std::size_t start = 0;   // of the piece being cut
    auto anchorAt = [&](std::size_t i) {
        pieces_[last].length = static_cast<std::uint32_t>(i - start);
        last = add(u + i, 0, true, last);
        start = i;
    };
    std::size_t i = 0;
#if defined(__SSE2__)
    char16_t plain[4];
    std::size_t plainCount = 0;
    bool fits = true;
    for (char16_t c = 0; c < 0x80 && fits; ++c) {
        if (!table_.isAnchor(c)) continue;
        if (plainCount == 4) fits = false;
        else plain[plainCount++] = c;
    }
    // Blocks that hold a unit beyond ASCII that may be an anchor are looked
    // at one unit at a time.
    if (fits && plainCount > 0) {
        const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
        const __m128i zero = _mm_setzero_si128();
        const __m128i ones = _mm_set1_epi16(-1);
        const bool highToo = table_.highAnchors();
        __m128i want[4];
        for (std::size_t k = 0; k < plainCount; ++k) want[k] = _mm_set1_epi16(static_cast<short>(plain[k]));
        for (; i + 8 <= n; i += 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + i));
            __m128i hit = highToo ? _mm_andnot_si128(_mm_cmpeq_epi16(_mm_and_si128(v, high), zero), ones) : zero;
            for (std::size_t k = 0; k < plainCount; ++k) hit = _mm_or_si128(hit, _mm_cmpeq_epi16(v, want[k]));
            unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
            // Without units beyond ASCII in play, every unit found is an anchor.
            while (mask) {
                const unsigned bit = static_cast<unsigned>(__builtin_ctz(mask));
                mask &= ~(3u << bit);   // a unit is two bits of the mask
                const std::size_t j = i + bit / 2;
                if (!highToo || table_.isAnchor(u[j])) anchorAt(j);
            }
        }
    }
#endif
    for (; i < n; ++i)
        if (table_.isAnchor(u[i])) anchorAt(i);
    pieces_[last].length = static_cast<std::uint32_t>(n - start);

    offered_.reserve(2 * pieces_.size());
    for (std::uint32_t p = 1; p < pieces_.size(); ++p) offer(p, kNone);
    const std::size_t rows = table_.rows().size();
    firstOffersAt_.assign(rows + 1, 0);
    for (const Candidate& c : offered_) ++firstOffersAt_[c.next + 1];
    for (std::size_t r = 0; r < rows; ++r) firstOffersAt_[r + 1] += firstOffersAt_[r];
    firstOffers_.resize(offered_.size());
    std::vector<std::uint32_t> fill(firstOffersAt_.begin(), firstOffersAt_.end() - 1);
    for (const Candidate& c : offered_) firstOffers_[fill[c.next]++] = c.piece;
    offered_.clear();
    cutting_ = false;
}

void Pieces::offer(std::uint32_t p, std::uint32_t row) {
    char16_t head[kKeyUnits];
    std::size_t got = 0;
    for (std::uint32_t q = p; q != kNone && got < kKeyUnits; q = pieces_[q].next) {
        if (q != p && pieces_[q].anchor) break;
        for (std::uint32_t k = 0; k < pieces_[q].length && got < kKeyUnits; ++k) head[got++] = pieces_[q].units[k];
    }
    std::uint64_t h = kKeySeed;
    for (std::size_t units = 1; units <= got; ++units) {
        h = extendKey(h, fold(head[units - 1]));
        if (!(table_.keyLengths() & (1u << units))) continue;
        for (std::uint32_t r = table_.firstRowWithKey(finishKey(h, units)); r != kNone;
             r = table_.rows()[r].nextWithKey) {
            if (cutting_) {
                offered_.push_back({p, r});
                continue;
            }
            if (r <= row) continue;
            offered_.push_back({p, candidates_[r]});
            candidates_[r] = static_cast<std::uint32_t>(offered_.size() - 1);
        }
    }
}

std::uint32_t Pieces::shortRunEndingAt(std::uint32_t last) const {
    std::size_t units = 0;
    for (std::uint32_t q = last; q != kNone; q = pieces_[q].prev) {
        units += pieces_[q].length;
        if (units >= kKeyUnits) return kNone;
        if (pieces_[q].anchor) return q;
    }
    return kNone;
}

bool Pieces::matchesRun(std::uint32_t p, const Row& row) const {
    const char16_t* n = table_.needle(row);
    std::uint32_t k = 0;
    for (std::uint32_t q = p; q != kNone && k < row.needleLength; q = pieces_[q].next) {
        if (q != p && pieces_[q].anchor) return false;
        const Piece& piece = pieces_[q];
        for (std::uint32_t j = 0; j < piece.length && k < row.needleLength; ++j, ++k) {
            const char16_t c = piece.units[j];
            if ((row.anyCase ? fold(c) : c) != n[k]) return false;
        }
    }
    return k == row.needleLength;
}

void Pieces::replaceAt(std::uint32_t p, std::uint32_t rowIndex) {
    const Row& row = table_.rows()[rowIndex];
    // Take the search text off the front of the run.
    std::uint32_t left = row.needleLength;
    for (std::uint32_t q = p; left > 0;) {
        Piece& piece = pieces_[q];
        const std::uint32_t take = piece.length < left ? piece.length : left;
        piece.units += take;
        piece.length -= take;
        left -= take;
        const std::uint32_t next = piece.next;
        if (piece.length == 0 && q != p) unlink(q);
        q = next;
    }
    // The replacement text goes in front of what is left, cut at its own
    // anchors; what is left continues it. A replacement text that does not
    // begin with an anchor continues the run before.
    pieces_[p].anchor = false;
    const std::uint32_t before = pieces_[p].prev;
    std::uint32_t after = before;
    const Segment* seg = table_.segments(row);
    for (std::uint32_t s = 0; s < row.segmentCount; ++s)
        after = add(table_.with(row).data() + seg[s].at, seg[s].length, seg[s].anchor, after);
    if (pieces_[p].length == 0) unlink(p);
    // Later rows see the new runs, and the run before when its head changed.
    if (row.segmentCount == 0 || !seg[0].anchor) {
        if (const std::uint32_t q = shortRunEndingAt(before); q != kNone) offer(q, rowIndex);
    }
    for (std::uint32_t s = 0, q = pieces_[before].next; s < row.segmentCount; ++s, q = pieces_[q].next)
        if (seg[s].anchor) offer(q, rowIndex);
}

bool Pieces::run(const std::vector<Handover>& takenIn, std::vector<Handover>& handedOver) {
    bool any = !takenIn.empty();
    auto nextIn = takenIn.begin();
    std::vector<std::uint32_t> hits;
    const auto& rows = table_.rows();
    for (std::uint32_t r = 0; r < rows.size(); ++r) {
        hits.clear();
        auto tryAt = [&](std::uint32_t p) {
            Piece& piece = pieces_[p];
            if (!piece.alive || !piece.anchor || piece.triedRow == r) return;
            piece.triedRow = r;
            if (matchesRun(p, rows[r])) hits.push_back(p);
        };
        // The runs lie all over the page: ask for them a little ahead.
        constexpr std::size_t kAhead = 8;
        const std::uint32_t from = firstOffersAt_[r], to = firstOffersAt_[r + 1];
        for (std::uint32_t i = from; i < to; ++i) {
            if (i + 2 * kAhead < to) __builtin_prefetch(&pieces_[firstOffers_[i + 2 * kAhead]]);
            if (i + kAhead < to) __builtin_prefetch(pieces_[firstOffers_[i + kAhead]].units);
            tryAt(firstOffers_[i]);
        }
        for (std::uint32_t c = candidates_[r]; c != kNone; c = offered_[c].next) tryAt(offered_[c].piece);
        // All matches of a row are found before any is replaced: a row does
        // not see its own replacements.
        for (std::uint32_t p : hits) replaceAt(p, r);
        any = any || !hits.empty();

        // What the next stretch handed over in this row continues the last run.
        for (; nextIn != takenIn.end() && nextIn->row == r; ++nextIn) {
            const std::uint32_t end = tail_;
            for (const Handover::Part& part : nextIn->parts) add(part.units, part.length, false, tail_);
            if (const std::uint32_t q = shortRunEndingAt(end); q != kNone) offer(q, r);
        }
        // What joined the front run in this row goes to the stretch before.
        if (leading_) continue;
        Handover out{r, {}};
        for (std::uint32_t q = pieces_[handedOver_].next; q != kNone && !pieces_[q].anchor; q = pieces_[q].next) {
            out.parts.push_back({pieces_[q].units, pieces_[q].length});
            handedOver_ = q;
        }
        if (!out.parts.empty()) handedOver.push_back(std::move(out));
    }
    return any;
}

void Pieces::appendTo(std::u16string& out) const {
    std::uint32_t p = 0;
    // The front run of a stretch went to the stretch before.
    if (!leading_)
        while (p != kNone && !pieces_[p].anchor) p = pieces_[p].next;
    for (; p != kNone; p = pieces_[p].next) out.append(pieces_[p].units, pieces_[p].length);
}

// The deliverables' tables are constants used over and over: each is
// compiled once, and kept while its rows read the same.
std::shared_ptr<const Table> compiled(std::span<const Replacement> table) {
    constexpr std::size_t kKept = 8;
    // Never destroyed: a worker may still fetch while the process exits.
    static auto& mu = *new std::mutex;
    static auto& kept = *new std::vector<std::shared_ptr<const Table>>;
    {
        std::lock_guard<std::mutex> lock(mu);
        for (const auto& t : kept)
            if (t->describes(table)) return t;
    }
    auto made = std::make_shared<const Table>(table);
    std::lock_guard<std::mutex> lock(mu);
    if (kept.size() == kKept) kept.erase(kept.begin());
    kept.push_back(made);
    return made;
}

// The pass over the units into `out`; false (and `out` untouched) when the
// text came through as it stands.
bool replaceInto(const std::u16string& u, const Table& compiled, std::u16string& out) {
    if (!compiled.piecewise()) {
        out = replaceRowByRow(u, compiled);
        return true;
    }
    // Stretches begin at anchors, and are run from the last to the first, so
    // that each takes in what the one after it handed over.
    constexpr std::size_t kStretchUnits = 32 * 1024;
    std::vector<Handover> takenIn, handedOver;
    PieceStorage storage;
    if (u.size() <= kStretchUnits) {
        Pieces pieces(compiled, u.data(), 0, u.size(), true, storage);
        if (!pieces.run(takenIn, handedOver)) return false;
        out.clear();
        out.reserve(u.size());
        pieces.appendTo(out);
        return true;
    }
    std::vector<std::size_t> starts{0};
    for (std::size_t at = kStretchUnits; at < u.size(); at += kStretchUnits) {
        while (at < u.size() && !compiled.isAnchor(u[at])) ++at;
        if (at < u.size()) starts.push_back(at);
    }
    // Each stretch's text is made while the stretch is in the cache, and the
    // result joined from them.
    std::vector<std::u16string> done(starts.size());
    bool any = false;
    for (std::size_t k = starts.size(); k-- > 0;) {
        const std::size_t end = k + 1 < starts.size() ? starts[k + 1] : u.size();
        Pieces pieces(compiled, u.data(), starts[k], end, k == 0, storage);
        handedOver.clear();
        any = pieces.run(takenIn, handedOver) || any;
        done[k].reserve(end - starts[k]);
        pieces.appendTo(done[k]);
        takenIn.swap(handedOver);
    }
    if (!any) return false;
    std::size_t length = 0;
    for (const std::u16string& d : done) length += d.size();
    out.clear();
    out.reserve(length);
    for (std::u16string& d : done) {
        out += d;
        std::u16string().swap(d);   // given back as it is copied
    }
    return true;
}

// The same for a text and a table as given; false when nothing is to change.
bool replaceInto(const Text& text, std::span<const Replacement> table, std::u16string& out) {
    if (text.isEmpty() || table.empty()) return false;
    const std::shared_ptr<const Table> t = compiled(table);
    return t->anyRow() && replaceInto(text.units(), *t, out);
}

}  // namespace

Text applyReplacements(const Text& text, std::span<const Replacement> table) {
    std::u16string out;
    return replaceInto(text, table, out) ? Text(std::move(out)) : text;
}

std::u16string replacedUnits(const Text& text, std::span<const Replacement> table) {
    std::u16string out;
    if (replaceInto(text, table, out)) return out;   // moved, not copied
    return text.units();
}
