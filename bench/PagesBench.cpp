// The page fetcher and the field extraction on large directory pages, each
// beside its floor from the same run:
//  - field extraction and the replacement table on 1 MB and 10 MB pages,
//    against one plain pass over the same page; the table on a small page;
//  - bytes taken off the socket past the stop marker, against what the
//    server wrote;
//  - the stop-marker test over pages read in 300-byte pieces, 1 MB and 10 MB;
//  - bytes read before the fetcher stops, against the marker's position.
#include "BenchSupport.h"

#include "common/PageReader.h"
#include "library/LibraryTables.h"
#include "library/SourceBlocks.h"
#include "library/htmlclass.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <dlfcn.h>
#include <malloc.h>
#include <sys/socket.h>
#include <tuple>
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

// The median of `samples` timings of `work`, in milliseconds per call; each
// sample times `batch` calls in a row (small pages take a microsecond).
template <class Work>
double medianMs(benchmark::State& state, std::size_t batch, Work&& work) {
    std::vector<double> ms;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        for (std::size_t i = 0; i < batch; ++i) work();
        ms.push_back(secondsSince(t0) * 1e3 / static_cast<double>(batch));
    }
    return spreadOf(ms).p50;
}

// The floor beside each figure: one plain pass over the same page's units.
std::map<long, double> scanMs;
void BM_PlainScan(benchmark::State& state) {
    const Text page = Text::fromUTF8(directoryPage(static_cast<std::size_t>(state.range(0)) * kMB));
    std::size_t seen = 0;
    scanMs[state.range(0)] = medianMs(state, 1, [&] {
        const std::u16string& u = page.units();
        seen = static_cast<std::size_t>(std::count(u.begin(), u.end(), u'<'));
        benchmark::DoNotOptimize(seen);
    });
}
BENCHMARK(BM_PlainScan)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->MinTime(0.3);

std::string besideScan(double ms, long mb) {
    if (!scanMs.count(mb)) return "";
    return " (" + fixed(ms / scanMs.at(mb), 1) + "x one plain pass, " + fixed(scanMs.at(mb), 2) + " ms)";
}

// A figure on an `mb` MB page beside the plain pass, the target on 1 MB, and
// once both sizes ran, the cost per MB at 10 MB against 1 MB.
void recordPageSize(const std::string& number, const std::string& what, long mb, double ms, double targetMs,
                    std::map<long, double>& msPerMB) {
    msPerMB[mb] = ms / static_cast<double>(mb);
    char label[160], note[64];
    std::snprintf(label, sizeof label, "%s%s %s, %ld MB page", number.c_str(), mb == 1 ? "a" : "b", what.c_str(), mb);
    std::snprintf(note, sizeof note, "target < %.0f ms: %s", targetMs, ms < targetMs ? "met" : "MISSED");
    recordFigure(label, fixed(ms, 2) + " ms" + besideScan(ms, mb), mb == 1 ? note : "");
    if (msPerMB.count(1) && msPerMB.count(10)) {
        const double ratio = msPerMB.at(10) / msPerMB.at(1);
        std::snprintf(label, sizeof label, "%sc %s, per MB at 10 MB against 1 MB", number.c_str(), what.c_str());
        char value[32];
        std::snprintf(value, sizeof value, "x%.2f", ratio);
        recordFigure(label, value, ratio <= 1.2 ? "the same per MB" : "per-MB cost grows with the page");
    }
}

std::map<long, double> replacementMsPerMB;
void BM_ReplacementTable(benchmark::State& state) {
    const long mb = state.range(0);
    const Text page = Text::fromUTF8(directoryPage(static_cast<std::size_t>(mb) * kMB));
    const double ms = medianMs(state, 1, [&] {
        Text out = htmlclass::applyReplacementTable(page);
        benchmark::DoNotOptimize(out);
    });
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * mb * static_cast<std::int64_t>(kMB));
    recordPageSize("5", "replacement table (56 rows)", mb, ms, 5, replacementMsPerMB);
}
BENCHMARK(BM_ReplacementTable)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->MinTime(0.5);

void BM_ReplacementTableSmallPage(benchmark::State& state) {
    const Text page = Text::fromUTF8(readFile(std::string(BENCH_FIXTURES) + "/dir/solsken/0846500400.html"));
    const double ms = medianMs(state, 256, [&] {
        Text out = htmlclass::applyReplacementTable(page);
        benchmark::DoNotOptimize(out);
    });
    const double us = ms * 1e3;
    recordFigure("5d replacement table (56 rows), the " + std::to_string(page.length()) + "-character hit page",
                 fixed(us, 2) + " us", us < 2 ? "target < 2 us: met" : "target < 2 us: MISSED");
}
BENCHMARK(BM_ReplacementTableSmallPage)->Unit(benchmark::kMicrosecond)->MinTime(0.3);

std::map<long, double> treatMsPerMB;
void BM_TreatPage(benchmark::State& state) {
    const long mb = state.range(0);
    // As the run hands it over: after the replacement table.
    const Text page =
        htmlclass::applyReplacementTable(Text::fromUTF8(directoryPage(static_cast<std::size_t>(mb) * kMB)));
    SourceBlocks blocks(parserList(), false);
    if (!blocks.readFirstBlock() || !blocks.readHeader()) {
        failBenchmark(state, "the parser list has no block");
        return;
    }
    BlockResult last;
    const double ms = medianMs(state, 1, [&] {
        BlockFields fields;
        last = blocks.treatPage(page, fields);
        benchmark::DoNotOptimize(fields);
    });
    if (last.foundName != Text("Linnea Gransj\u00F6")) {
        failBenchmark(state, "the fields were not found");
        return;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * mb * static_cast<std::int64_t>(kMB));
    recordPageSize("4", "field extraction (treatPage, 7 entries)", mb, ms, 3, treatMsPerMB);
}
BENCHMARK(BM_TreatPage)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->MinTime(0.5);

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
        recordLinearity("9a stop-marker test alone, 300-byte pieces", watchMsPerMB);
    else
        recordLinearity("9b the same with the text growing as the fetcher's", watchGrowingMsPerMB);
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
    recordLinearity("9c fetcher read loop (getPublicLine, loopback)", fetchMsPerMB);
}
BENCHMARK(BM_GetPublicLine)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->MinTime(0.5)->UseRealTime();

// The read loop on a page of a real directory's size (45 KB, the hit at its
// end), against a bare GET of the same page (16 KB reads, nothing decoded or
// tested), one after the other on the same server.
void BM_GetPublicLineDirectoryPage(benchmark::State& state) {
    constexpr std::size_t kBytes = 45 * 1024;
    PageServer server;
    server.setPage(directoryPage(kBytes));
    const Text url(server.url("/dir/solsken?who=0846500400"));
    const Text markers = stopMarkers();
    std::size_t length = 0;
    std::vector<double> fetched, bare;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        {
            htmlclass fetcher;
            length = fetcher.getPublicLine(url, markers).length();
        }
        fetched.push_back(secondsSince(t0) * 1e3);
        t0 = std::chrono::steady_clock::now();
        {
            HTTPMessage request(Text("GET"), url, Text(kCFHTTPVersion1_1));
            ReadStream stream(request);
            unsigned char buf[16384];
            long n = 0, total = 0;
            if (stream.open())
                while ((n = stream.read(buf, sizeof buf)) > 0) total += n;
            if (total < static_cast<long>(kBytes)) {
                failBenchmark(state, "the bare GET did not bring the page");
                return;
            }
        }
        bare.push_back(secondsSince(t0) * 1e3);
    }
    if (length + 2 * kReadPiece < kBytes) {
        failBenchmark(state, "the page was not read up to its marker");
        return;
    }
    const Spread f = spreadOf(fetched), b = spreadOf(bare);
    const double ratio = f.p50 / b.p50;
    recordFigure("9d fetcher read loop, 45 KB directory page",
                 "p50 " + fixed(f.p50 * 1e3, 0) + " us, p99 " + fixed(f.p99 * 1e3, 0) + "; x" + fixed(ratio, 2) +
                     " its bare GET (p50 " + fixed(b.p50 * 1e3, 0) + " us, p99 " + fixed(b.p99 * 1e3, 0) + ")",
                 ratio <= 1.5 ? "target <= x1.5: met" : "target <= x1.5: NOT met");
}
BENCHMARK(BM_GetPublicLineDirectoryPage)->Iterations(500)->Unit(benchmark::kMillisecond)->UseRealTime();

// ------------------------------------------------------------ where the fetcher stops

// Listing rows with the first directory's result marker at `position`.
const std::string kHitEnd = "<!--/hit-->";
constexpr std::size_t kMarkedPageBytes = 2 * kMB;
std::string markedPage(std::size_t position) {
    std::string page = filler(kMarkedPageBytes);
    page.replace(position, kHitEnd.size(), kHitEnd);
    return page;
}

// The server sends 300-byte pieces with a short pause, so that what it
// counts is what the connection took before the fetcher hung up, not what
// the socket buffers would swallow from a server that writes at full speed.
void BM_BytesReadBeforeStop(benchmark::State& state) {
    const std::size_t position = static_cast<std::size_t>(state.range(0));
    const std::string& marker = kHitEnd;
    const std::size_t pageBytes = kMarkedPageBytes;
    PageServer server(PageServer::Options{kReadPiece, 50});
    server.setPage(markedPage(position));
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
    std::snprintf(what, sizeof what, "8 marker at byte %8zu (ends %8ld, limit %8ld)", position, markerEnd, limit);
    recordFigure(what,
                 "fetcher read " + std::to_string(read) + " B, server sent " + std::to_string(sent) + " B of " +
                     std::to_string(pageBytes),
                 read > limit                               ? "OVER THE LIMIT"
                 : sent == static_cast<long>(pageBytes)     ? "within the limit (the server outran the fetcher)"
                                                            : "within the limit");
}
// Where the marker stands; at 1190 it runs across two reads.
void markerPositions(benchmark::internal::Benchmark* b) {
    for (long position : {100, 1190, 20000, 300000, 1000000}) b->Arg(position);
    b->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
}
BENCHMARK(BM_BytesReadBeforeStop)->Apply(markerPositions);

// ------------------------------------------------------------ bytes taken off the socket

// What the socket gave this thread: every recv() of the process passes
// here (libcurl's too), and counts while the fetching thread asks it to.
thread_local bool tCountReceived = false;
thread_local long tReceived = 0;

// The server writes the page as fast as the socket takes it, so what the
// kernel's buffers hold is not what the fetcher took: that is what recv()
// handed to the fetcher's process before it hung up.
void BM_BytesOffTheSocket(benchmark::State& state) {
    const std::size_t position = static_cast<std::size_t>(state.range(0));
    const std::string& marker = kHitEnd;
    const std::size_t pageBytes = kMarkedPageBytes;
    PageServer server(PageServer::Options{64 * 1024, 0});
    server.setPage(markedPage(position));
    const Text url(server.url("/dir/solsken?who=0846500400"));
    const Text markers = stopMarkers();

    auto fetch = [&](const Text& stopAt, long& read) {
        const std::size_t answered = server.answers();
        tReceived = 0;
        tCountReceived = true;
        htmlclass fetcher;
        read = static_cast<long>(fetcher.getPublicLine(url, stopAt).length());
        tCountReceived = false;
        return std::make_pair(tReceived, server.waitForAnswers(answered + 1, 10));
    };
    // The response head: what a whole read takes beyond the page.
    long whole = 0;
    const auto [wholeTaken, wholeSent] = fetch(Text("never on the page"), whole);
    const long head = wholeTaken - static_cast<long>(pageBytes);
    if (wholeSent != static_cast<long>(pageBytes) || whole != static_cast<long>(pageBytes) || head <= 0) {
        failBenchmark(state, "the whole page did not come through");
        return;
    }
    long taken = 0, sent = 0, read = 0;
    for (auto _ : state) std::tie(taken, sent) = fetch(markers, read);
    if (sent < 0) {
        failBenchmark(state, "the server did not finish its answer");
        return;
    }
    const long markerEnd = static_cast<long>(position + marker.size());
    const long past = taken - head - markerEnd;
    state.counters["marker_end"] = static_cast<double>(markerEnd);
    state.counters["client_took"] = static_cast<double>(taken - head);
    state.counters["server_wrote"] = static_cast<double>(sent);
    char what[96];
    std::snprintf(what, sizeof what, "6 bytes off the socket past the marker's end, marker at byte %7zu", position);
    recordFigure(what,
                 std::to_string(past) + " B (client took " + std::to_string(taken - head) + " B of the body, server wrote " +
                     std::to_string(sent) + " B)",
                 past <= 16 * 1000 ? "target <= 16 KB: met" : "target <= 16 KB: MISSED");
}
BENCHMARK(BM_BytesOffTheSocket)->Apply(markerPositions);

}  // namespace

extern "C" ssize_t recv(int fd, void* buf, size_t n, int flags) {
    using Recv = ssize_t (*)(int, void*, size_t, int);
    static const auto real = reinterpret_cast<Recv>(dlsym(RTLD_NEXT, "recv"));
    const ssize_t got = real(fd, buf, n, flags);
    if (got > 0 && tCountReceived) tReceived += got;
    return got;
}

int main(int argc, char** argv) {
    // Every page-sized buffer comes fresh from the system, as in a phone
    // process whose lookups come minutes apart: without this glibc raises its
    // threshold after the first large free and hands a 1 MB page's buffers
    // out of memory already touched, while a 10 MB page's stay fresh.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    return benchmarkMain(argc, argv);
}
