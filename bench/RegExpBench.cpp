// The pattern matcher under patterns and pages from outside:
//  - a plain field pattern over a page of 16 MB (the page cap is 32 MB): the
//    matcher takes only the head of it;
//  - a field pattern that cannot match, over a head made of its own start:
//    one pass, where glibc's search alone is quadratic;
//  - the page made to match late (a bounded class that the page cuts short
//    again and again): the quadratic rest, bounded by the head;
//  - back-references and "{,n}": refused before they cost anything.
#include "BenchSupport.h"

#include "common/RegExp.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kMB = 1024 * 1024;

std::string repeated(const std::string& piece, std::size_t bytes) {
    std::string out;
    out.reserve(bytes + piece.size());
    while (out.size() < bytes) out += piece;
    out.resize(bytes);
    return out;
}

const std::string kRow = "<div class=\"row\"><span>Annons</span> S\xF6k p\xE5 kartan</div>\n";

struct Measured {
    double ms = 0;
    long peakGrowthKiB = -1;
    bool matched = false;
};

Measured measure(benchmark::State& state, const RegExp& re, const Text& page) {
    Measured m;
    std::vector<double> ms;
    for (auto _ : state) {
        const long before = residentKiB();
        const bool reset = resetPeakResident();
        const auto t0 = std::chrono::steady_clock::now();
        auto result = re.match(page);
        ms.push_back(secondsSince(t0) * 1e3);
        if (reset) m.peakGrowthKiB = std::max(m.peakGrowthKiB, peakResidentKiB() - before);
        m.matched = result.has_value();
        benchmark::DoNotOptimize(result);
    }
    m.ms = spreadOf(ms).p50;
    return m;
}

std::string memory(long kib) { return kib < 0 ? "peak n/a" : "peak +" + fixed(kib / 1024.0, 1) + " MB"; }

std::unique_ptr<RegExp> compiled(benchmark::State& state, const char* pattern) {
    auto re = RegExp::RegExpWithString(Text::fromLatin1(pattern), nullptr, RegExpBytes::Latin1);
    if (!re) failBenchmark(state, std::string("does not compile: ") + pattern);
    return re;
}

// The wanted part near the start or beyond the head of a 16 MB page.
void BM_FieldPatternOnAHugePage(benchmark::State& state) {
    const bool early = state.range(0) != 0;
    const std::size_t at = early ? 64 * 1024 : 8 * kMB;
    const Text page = Text::fromLatin1(repeated(kRow, at) + "<b>Linnea Gransj\xF6</b>" + repeated(kRow, 16 * kMB - at));
    auto re = compiled(state, "<b>(.+)</b>");
    if (!re) return;
    const Measured m = measure(state, *re, page);
    if (m.matched != early) {
        failBenchmark(state, early ? "the name in the head was not found" : "a name past the head was found");
        return;
    }
    recordFigure(std::string("<b>(.+)</b> over a 16 MB page, name at ") + (early ? "64 KB" : "8 MB (past the head)"),
                 fixed(m.ms, 1) + " ms, " + memory(m.peakGrowthKiB),
                 "unbounded: 8.8 s and 624 MB over 16 MB");
}
BENCHMARK(BM_FieldPatternOnAHugePage)->ArgName("early")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(0.2);

// No match anywhere: the page repeats the pattern's head without its end.
void BM_NoMatchOverTheHead(benchmark::State& state) {
    const char* const patterns[] = {"Namn: (.+)</td>", "(.+)x"};
    const char* pattern = patterns[state.range(0)];
    const Text page = Text::fromLatin1(repeated(state.range(0) == 0 ? "Namn: " : "abc", RegExp::kMaxMatchedUnits));
    auto re = compiled(state, pattern);
    if (!re) return;
    const Measured m = measure(state, *re, page);
    if (m.matched) {
        failBenchmark(state, "matched");
        return;
    }
    recordFigure(std::string("no match over the 128 KB head: ") + pattern, fixed(m.ms, 2) + " ms",
                 "one pass (glibc's search alone: about 3 ns x n^2, ~50 s here)");
}
BENCHMARK(BM_NoMatchOverTheHead)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(0.2);

// The slowest page known for a field pattern: every start but the last is
// cut short only at the one "<" far behind it.
void BM_PageMadeToMatchLate(benchmark::State& state) {
    const std::string tail = "<xNamn: Bo</td>";
    const Text page =
        Text::fromLatin1(repeated("Namn: ", RegExp::kMaxMatchedUnits - tail.size()) + tail + std::string(kMB, 'y'));
    auto re = compiled(state, "Namn: ([^<]+)</td>");
    if (!re) return;
    const Measured m = measure(state, *re, page);
    if (!m.matched) {
        failBenchmark(state, "the late name was not found");
        return;
    }
    recordFigure("page made to match late over the 128 KB head: Namn: ([^<]+)</td>", fixed(m.ms, 0) + " ms",
                 "quadratic in the head; the bound keeps it");
}
BENCHMARK(BM_PageMadeToMatchLate)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_RefusedPatterns(benchmark::State& state) {
    const char* const patterns[] = {"name[etag](.+)\\1[s]x[e]", "(.+)a{,10000}"};
    const char* pattern = patterns[state.range(0)];
    bool refused = true;
    const long before = residentKiB();
    const bool reset = resetPeakResident();
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        auto re = RegExp::RegExpWithString(Text(pattern), nullptr, RegExpBytes::Latin1);
        refused = refused && !re;
    }
    const double us = secondsSince(t0) * 1e6 / static_cast<double>(state.iterations());
    if (!refused) {
        failBenchmark(state, std::string("compiled: ") + pattern);
        return;
    }
    recordFigure(std::string("refused: ") + pattern,
                 fixed(us, 1) + " us, " + memory(reset ? peakResidentKiB() - before : -1),
                 "unbounded: 817 MB matching on 10 KB / 1.26 GB to compile");
}
BENCHMARK(BM_RefusedPatterns)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->MinTime(0.1);

}  // namespace

int main(int argc, char** argv) { return benchmarkMain(argc, argv); }
