// The page fetcher and the field extraction on large directory pages:
//  - field extraction and the replacement table on a 1 MB page;
//  - the stop-marker test over pages read in 300-byte pieces, 1 MB and 10 MB;
//  - bytes read before the fetcher stops, against the marker's position.
#include "BenchSupport.h"

#include "common/PageReader.h"
#include "library/LibraryTables.h"
#include "library/SourceBlocks.h"
#include "library/htmlclass.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kMB = 1024 * 1024;
constexpr std::size_t kReadPiece = 300;   // the fetcher's read size

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

// The first directory of the stand-in's Swedish parser list.
const Text& parserList() {
    static const Text list(
        replaceAll(readFile(std::string(BENCH_FIXTURES) + "/parsers/sv_SE.txt"), "{HOST}", "127.0.0.1:9"));
    return list;
}

// Listing rows as directory pages carry them before the hit: entities and
// escapes for the replacement table, and near misses of the stop markers.
const std::string kFillerRow =
    "<div class=\"row\"><span class=\"fnx\">Annons</span> S&ouml;k &auml;ven p&aring; kartan &amp; "
    "n&#228;ra dig \\u00c3\\u00a4 &nbsp; <!--/hi--> <div class=\"noresul\"></div></div>\n";

std::string filler(std::size_t bytes) {
    std::string out;
    out.reserve(bytes + kFillerRow.size());
    while (out.size() < bytes) out += kFillerRow;
    out.resize(bytes);
    return out;
}

// The stand-in's hit page for the caller, grown to `bytes` by listing rows
// before the hit: the wanted part comes at the end.
std::string directoryPage(std::size_t bytes) {
    const std::string hit = readFile(std::string(BENCH_FIXTURES) + "/dir/solsken/0846500400.html");
    const std::size_t split = hit.find("<div class=\"hit\">");
    if (split == std::string::npos) throw std::runtime_error("the fixture page has no hit");
    const std::string head = hit.substr(0, split), tail = hit.substr(split);
    if (bytes < head.size() + tail.size()) return hit;
    return head + filler(bytes - head.size() - tail.size()) + tail;
}

// What the fetcher is told to stop at for the first directory.
Text stopMarkers() {
    SourceBlocks blocks(parserList(), false);
    if (!blocks.readFirstBlock() || !blocks.readHeader()) throw std::runtime_error("the parser list has no block");
    return blocks.stopMarkers();
}

// ------------------------------------------------------------ field extraction, replacement table

void BM_ReplacementTable1MB(benchmark::State& state) {
    const Text page = Text::fromUTF8(directoryPage(kMB));
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        Text out = htmlclass::applyReplacementTable(page);
        benchmark::DoNotOptimize(out);
    }
    const double ms = secondsSince(t0) * 1e3 / static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kMB));
    recordFigure("3a replacement table (56 rows), 1 MB page", fixed(ms, 2) + " ms", "");
}
BENCHMARK(BM_ReplacementTable1MB)->Unit(benchmark::kMillisecond)->MinTime(0.5);

void BM_TreatPage1MB(benchmark::State& state) {
    // As the run hands it over: after the replacement table.
    const Text page = htmlclass::applyReplacementTable(Text::fromUTF8(directoryPage(kMB)));
    SourceBlocks blocks(parserList(), false);
    if (!blocks.readFirstBlock() || !blocks.readHeader()) {
        failBenchmark(state, "the parser list has no block");
        return;
    }
    BlockResult last;
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        BlockFields fields;
        last = blocks.treatPage(page, fields);
        benchmark::DoNotOptimize(fields);
    }
    const double ms = secondsSince(t0) * 1e3 / static_cast<double>(state.iterations());
    if (last.foundName != Text("Linnea Gransj\u00F6")) {
        failBenchmark(state, "the fields were not found");
        return;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kMB));
    recordFigure("3b field extraction (treatPage, 7 entries), 1 MB page", fixed(ms, 2) + " ms", "");
}
BENCHMARK(BM_TreatPage1MB)->Unit(benchmark::kMillisecond)->MinTime(0.5);

// ------------------------------------------------------------ stop-marker test, 300-byte pieces

std::map<long, double> watchMsPerMB, watchGrowingMsPerMB, fetchMsPerMB;

void recordLinearity(const char* what, const std::map<long, double>& perMB) {
    if (perMB.count(1) && perMB.count(10))
        recordFigure(what,
                     fixed(perMB.at(1), 2) + " ms/MB at 1 MB, " + fixed(perMB.at(10), 2) + " ms/MB at 10 MB (p50, x" +
                         fixed(perMB.at(10) / perMB.at(1), 2) + ")",
                     perMB.at(10) / perMB.at(1) <= 1.2 ? "linear" : "per-MB cost grows with the page");
}

// The marker-watch class alone, fed as the fetcher feeds it: the text grows
// by one read at a time and is tested after each. Second argument 1: the
// text's storage is reserved up front, which leaves the test alone; 0: the
// text grows as the fetcher's does, reallocations included.
void BM_MarkerWatch(benchmark::State& state) {
    const std::size_t bytes = static_cast<std::size_t>(state.range(0)) * kMB;
    const bool reserved = state.range(1) != 0;
    const std::u16string page = Text::fromUTF8(directoryPage(bytes)).units();
    const Text markers = stopMarkers();
    std::size_t stoppedAt = 0;
    std::vector<double> ms;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        MarkerWatch watch(markers, Text(kStopMarkerSeparator));
        std::u16string text;
        if (reserved) text.reserve(page.size());
        stoppedAt = 0;
        for (std::size_t at = 0; at < page.size(); at += kReadPiece) {
            text.append(page, at, kReadPiece);
            if (watch.test(text)) {
                stoppedAt = text.size();
                break;
            }
        }
        benchmark::DoNotOptimize(text);
        ms.push_back(secondsSince(t0) * 1e3);
    }
    if (stoppedAt + 2 * kReadPiece < page.size() || stoppedAt == 0) {
        failBenchmark(state, "the marker near the end was not where the reading stopped");
        return;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    auto& perMB = reserved ? watchMsPerMB : watchGrowingMsPerMB;
    perMB[state.range(0)] = spreadOf(ms).p50 / static_cast<double>(state.range(0));
    if (reserved)
        recordLinearity("4a stop-marker test alone, 300-byte pieces", watchMsPerMB);
    else
        recordLinearity("4b the same with the text growing as the fetcher's", watchGrowingMsPerMB);
}
BENCHMARK(BM_MarkerWatch)
    ->ArgNames({"MB", "reserved"})
    ->Args({1, 1})
    ->Args({10, 1})
    ->Args({1, 0})
    ->Args({10, 0})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.3);

// The whole read loop of the fetcher against a local server: network,
// decoding, the growing text and the marker test.
void BM_GetPublicLine(benchmark::State& state) {
    const std::size_t bytes = static_cast<std::size_t>(state.range(0)) * kMB;
    PageServer server;
    server.setPage(directoryPage(bytes));
    const Text url(server.url("/dir/solsken?who=0846500400"));
    const Text markers = stopMarkers();
    std::size_t length = 0;
    std::vector<double> ms;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        htmlclass fetcher;
        const Text text = fetcher.getPublicLine(url, markers);
        length = text.length();
        ms.push_back(secondsSince(t0) * 1e3);
    }
    if (length + 2 * kReadPiece < bytes) {
        failBenchmark(state, "the page was not read up to its marker");
        return;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    fetchMsPerMB[state.range(0)] = spreadOf(ms).p50 / static_cast<double>(state.range(0));
    recordLinearity("4c fetcher read loop (getPublicLine, loopback)", fetchMsPerMB);
}
BENCHMARK(BM_GetPublicLine)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->MinTime(0.5)->UseRealTime();

// ------------------------------------------------------------ where the fetcher stops

// The server sends 300-byte pieces with a short pause, so that what it
// counts is what the connection took before the fetcher hung up, not what
// the socket buffers would swallow from a server that writes at full speed.
void BM_BytesReadBeforeStop(benchmark::State& state) {
    const std::size_t position = static_cast<std::size_t>(state.range(0));
    const std::string marker = "<!--/hit-->";
    const std::size_t pageBytes = 2 * kMB;
    std::string page = filler(pageBytes);
    page.replace(position, marker.size(), marker);

    PageServer server(PageServer::Options{kReadPiece, 50});
    server.setPage(page);
    const Text url(server.url("/dir/solsken?who=0846500400"));
    const Text markers = stopMarkers();
    long read = 0, sent = 0;
    for (auto _ : state) {
        // The server may finish before the fetcher does (all sent, the rest
        // still in the socket buffers), so count from before the fetch.
        const std::size_t answered = server.answers();
        htmlclass fetcher;
        read = static_cast<long>(fetcher.getPublicLine(url, markers).length());
        sent = server.waitForAnswers(answered + 1, 10);
    }
    const long markerEnd = static_cast<long>(position + marker.size());
    const long limit = markerEnd + static_cast<long>(kReadPiece);
    if (sent < 0) {
        failBenchmark(state, "the server did not finish its answer");
        return;
    }
    state.counters["marker_end"] = static_cast<double>(markerEnd);
    state.counters["limit"] = static_cast<double>(limit);
    state.counters["fetcher_read"] = static_cast<double>(read);
    state.counters["server_sent"] = static_cast<double>(sent);
    char what[96];
    std::snprintf(what, sizeof what, "5 marker at byte %8zu (ends %8ld, limit %8ld)", position, markerEnd, limit);
    recordFigure(what,
                 "fetcher read " + std::to_string(read) + " B, server sent " + std::to_string(sent) + " B of " +
                     std::to_string(pageBytes),
                 read > limit                               ? "OVER THE LIMIT"
                 : sent == static_cast<long>(pageBytes)     ? "within the limit (the server outran the fetcher)"
                                                            : "within the limit");
}
BENCHMARK(BM_BytesReadBeforeStop)
    ->Arg(100)
    ->Arg(1190)   // the marker runs across two reads
    ->Arg(20000)
    ->Arg(300000)
    ->Arg(1000000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return benchmarkMain(argc, argv); }
