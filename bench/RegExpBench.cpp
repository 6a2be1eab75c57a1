// The pattern matcher under patterns and pages from outside, beside glibc's
// regcomp/regexec (the engine it replaced) in the same run:
//  - a plain field pattern over a page of 16 MB (the page cap is 32 MB): the
//    matcher takes only the head of it;
//  - the crafted pages: a field pattern that cannot match over a head made of
//    its own start, and the page made to match late;
//  - the worst ms per 128 K of text over the fuzz corpora's patterns and over
//    the largest patterns the bounds accept, and the compile time of those;
//  - back-references and counts above 255: refused before they cost anything.
// glibc runs in a child process, stopped after some seconds: on some of these
// it takes minutes.
#include "BenchSupport.h"

#include "common/RegExp.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <locale.h>
#include <regex.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::size_t kMB = 1024 * 1024;
constexpr std::size_t kHead = RegExp::kMaxMatchedUnits;

std::string repeated(const std::string& piece, std::size_t bytes) {
    std::string out;
    out.reserve(bytes + piece.size());
    if (piece.empty()) return std::string(bytes, 'a');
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

double onceMs(const RegExp& re, const Text& page) {
    const auto t0 = std::chrono::steady_clock::now();
    auto result = re.match(page);
    benchmark::DoNotOptimize(result);
    return secondsSince(t0) * 1e3;
}

std::string memory(long kib) { return kib < 0 ? "peak n/a" : "peak +" + fixed(kib / 1024.0, 1) + " MB"; }

std::unique_ptr<RegExp> compiled(benchmark::State& state, const std::string& pattern) {
    auto re = RegExp::RegExpWithString(Text::fromLatin1(pattern), nullptr, RegExpBytes::Latin1);
    if (!re) failBenchmark(state, "does not compile: " + pattern);
    return re;
}

// glibc's compile and match of `pattern` on `text` (bytes, the "C" locale),
// in a child stopped after `seconds`: milliseconds, or a negative figure
// when it was stopped (or failed).
struct GlibcTimes {
    double compileMs = -1;
    double matchMs = -1;
};
GlibcTimes glibcTimes(const std::string& pattern, const std::string& text, unsigned seconds) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        alarm(seconds);
        uselocale(newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr)));
        GlibcTimes t;
        regex_t re;
        auto t0 = std::chrono::steady_clock::now();
        const int rc = regcomp(&re, pattern.c_str(), REG_EXTENDED);
        t.compileMs = secondsSince(t0) * 1e3;
        if (rc == 0) {
            std::vector<regmatch_t> m(re.re_nsub + 1);
            t0 = std::chrono::steady_clock::now();
            regexec(&re, text.c_str(), m.size(), m.data(), 0);
            t.matchMs = secondsSince(t0) * 1e3;
        }
        (void)!write(fds[1], &t, sizeof t);
        _exit(0);
    }
    close(fds[1]);
    GlibcTimes t;
    if (child < 0 || read(fds[0], &t, sizeof t) != static_cast<ssize_t>(sizeof t)) t = {};
    close(fds[0]);
    if (child > 0) waitpid(child, nullptr, 0);
    return t;
}

std::string glibcFigure(double ms, unsigned seconds) {
    return ms < 0 ? "glibc over " + std::to_string(seconds) + " s (stopped)" : "glibc " + fixed(ms, 1) + " ms";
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
                 "unbounded: 8.8 s and 624 MB over 16 MB (glibc)");
}
BENCHMARK(BM_FieldPatternOnAHugePage)->ArgName("early")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(0.2);

// The crafted pages over the 128 K head: a page that repeats a field
// pattern's head without its end (no match), and the page made to match late.
struct Crafted {
    const char* pattern;
    std::string page;
    bool matches;
};
Crafted crafted(int k) {
    const std::string tail = "<xNamn: Bo</td>";
    switch (k) {
        case 0: return {"Namn: ([^<]+)</td>", repeated("Namn: x", kHead), false};
        case 1: return {"Namn: (.+)</td>", repeated("Namn: ", kHead), false};
        case 2: return {"(.+)x", repeated("abc", kHead), false};
        default: return {"Namn: ([^<]+)</td>", repeated("Namn: ", kHead - tail.size()) + tail, true};
    }
}

void BM_CraftedPage(benchmark::State& state) {
    const Crafted c = crafted(static_cast<int>(state.range(0)));
    auto re = compiled(state, c.pattern);
    if (!re) return;
    const Measured m = measure(state, *re, Text::fromLatin1(c.page));
    if (m.matched != c.matches) {
        failBenchmark(state, c.matches ? "the late name was not found" : "matched");
        return;
    }
    const GlibcTimes g = glibcTimes(c.pattern, c.page, 30);
    recordFigure(std::string("crafted page over the 128 K head, ") + (c.matches ? "matching late: " : "no match: ") +
                     c.pattern,
                 fixed(m.ms, 2) + " ms", glibcFigure(g.matchMs, 30) + " on the same page");
}
BENCHMARK(BM_CraftedPage)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->MinTime(0.2);

// Every pattern of the fuzz corpora, in both byte forms, on pages of 128 K
// made of its input's text and of the pattern itself: the slowest match.
void BM_CorpusPatternsPer128K(benchmark::State& state) {
    struct Input {
        std::string pattern, text;
    };
    std::vector<Input> inputs;
    for (const char* corpus : {"regex", "app_regex"}) {
        const std::filesystem::path dir = std::filesystem::path(BENCH_SOURCE_DIR) / "fuzz" / "corpus" / corpus;
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            std::ifstream in(entry.path(), std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            const std::size_t nul = bytes.find('\0');
            inputs.push_back({bytes.substr(0, nul), nul == std::string::npos ? "" : bytes.substr(nul + 1)});
        }
    }
    double worst = 0, worstGlibc = 0;
    int compiled = 0, glibcStopped = 0;
    std::string worstPattern;
    for (auto _ : state) {
        for (const Input& in : inputs) {
            auto re = RegExp::RegExpWithString(Text::fromLatin1(in.pattern), nullptr, RegExpBytes::Latin1);
            if (!re) continue;
            ++compiled;
            for (const std::string& page : {repeated(in.text, kHead), repeated(in.pattern, kHead)}) {
                const double ms = onceMs(*re, Text::fromLatin1(page));
                if (ms > worst) {
                    worst = ms;
                    worstPattern = in.pattern;
                }
            }
        }
    }
    // glibc on the same patterns and their text's page, once: its slowest,
    // and how many it could not finish in 2 s.
    for (const Input& in : inputs) {
        if (!RegExp::RegExpWithString(Text::fromLatin1(in.pattern), nullptr, RegExpBytes::Latin1)) continue;
        const GlibcTimes g = glibcTimes(in.pattern, repeated(in.text, kHead), 2);
        if (g.compileMs < 0 || g.matchMs < 0) ++glibcStopped;
        else worstGlibc = std::max(worstGlibc, g.matchMs);
    }
    recordFigure("the slowest match per 128 K over the fuzz corpora's " + std::to_string(inputs.size()) +
                     " patterns (those accepted, on pages of their text and of themselves)",
                 fixed(worst, 1) + " ms (" + worstPattern.substr(0, 30) + ")",
                 "glibc: " + fixed(worstGlibc, 0) + " ms at worst on their text, " + std::to_string(glibcStopped) +
                     " not done in 2 s");
}
BENCHMARK(BM_CorpusPatternsPer128K)->Iterations(1)->Unit(benchmark::kMillisecond);

// The largest patterns the bounds accept, each on its worst page: compile
// time (with the first match's window pattern) and match time per 128 K.
struct Largest {
    std::string pattern, piece;
};
std::vector<Largest> largest() {
    std::string groups;
    for (int i = 0; i < 40; ++i) groups += "(a)";
    std::string optional;
    for (int i = 0; i < 20; ++i) optional += "a?";
    return {
        {".{255}x", "a"},
        {"[[:alpha:]]{127}[[:alpha:]]{127}!", "a"},
        {"(.{0,100})x", "a"},
        {optional + "x", "a"},
        {groups, std::string(39, 'a') + "b"},
        {"(.*)(.*)(.*)(.*)(.*)(.*)(.*)(.*)x", "abc"},
    };
}

void BM_LargestAcceptedPattern(benchmark::State& state) {
    const Largest l = largest()[static_cast<std::size_t>(state.range(0))];
    const std::string page = repeated(l.piece, kHead);
    double compileMs = 0, matchMs = 0;
    double steps = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        auto re = RegExp::RegExpWithString(Text::fromLatin1(l.pattern), nullptr, RegExpBytes::Latin1);
        if (!re) {
            failBenchmark(state, "refused: " + l.pattern);
            return;
        }
        re->match(Text("x"));   // the window pattern, compiled on first use
        compileMs = secondsSince(t0) * 1e3;
        steps = re->steps() * (1 + static_cast<double>(re->groupCount()) / 8);
        matchMs = onceMs(*re, Text::fromLatin1(page));
    }
    const GlibcTimes g = glibcTimes(l.pattern, page, 10);
    recordFigure("a pattern at the bound (" + fixed(steps, 0) + " of " + fixed(RegExp::kMaxSteps, 0) +
                     "): " + l.pattern.substr(0, 32),
                 "compile " + fixed(compileMs, 2) + " ms, match " + fixed(matchMs, 0) + " ms per 128 K",
                 "glibc: compile " + (g.compileMs < 0 ? "stopped" : fixed(g.compileMs, 2) + " ms") + ", " +
                     glibcFigure(g.matchMs, 10));
}
BENCHMARK(BM_LargestAcceptedPattern)->DenseRange(0, 5)->Iterations(1)->Unit(benchmark::kMillisecond);

// Ordinary patterns on ordinary texts, the matcher and glibc compiled once:
// the stand-in's regular-expression field on its hit page, the lookup's area
// pattern on a national number, a field pattern on a row.
void BM_OrdinaryPatterns(benchmark::State& state) {
    struct Case {
        const char* pattern;
        std::string text;
    };
    std::ifstream in(std::string(BENCH_SOURCE_DIR) + "/tools/lookup-service/fixtures/dir/solsken/0846500400.html");
    const std::string hit((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const Case cases[] = {
        {"<span class=\"zip\">(.+)</span><span class=\"town\">", hit},
        {"^[0-9]{1,3}[^0-9]", "8 46500400"},
        {"Namn: (.+)<", "<tr><td>Namn: Linnea Gransj\xF6</td></tr>"},
        {"<span class=\"zip\">.+</span><span class=\"town\">", hit},
    };
    const Case& c = cases[state.range(0)];
    auto re = compiled(state, c.pattern);
    if (!re) return;
    const Text text = Text::fromLatin1(c.text);
    if (!re->match(text)) {
        failBenchmark(state, std::string("no match: ") + c.pattern);
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(re->match(text));
    // The fastest of 20 rounds of 1000: the machine is shared.
    constexpr int kRounds = 1000;
    auto fastest = [&](const auto& one) {
        double best = 1e30;
        for (int r = 0; r < 20; ++r) {
            const auto t0 = std::chrono::steady_clock::now();
            for (int i = 0; i < kRounds; ++i) one();
            best = std::min(best, secondsSince(t0) * 1e6 / kRounds);
        }
        return best;
    };
    const double us = fastest([&] { benchmark::DoNotOptimize(re->match(text)); });
    // glibc in this process: these compile and match at once.
    uselocale(newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr)));
    regex_t g;
    regcomp(&g, c.pattern, REG_EXTENDED);
    std::vector<regmatch_t> m(g.re_nsub + 1);
    const double glibcUs = fastest([&] { benchmark::DoNotOptimize(regexec(&g, c.text.c_str(), m.size(), m.data(), 0)); });
    regfree(&g);
    recordFigure(std::string("an ordinary match: ") + c.pattern + " on " + std::to_string(c.text.size()) + " characters",
                 fixed(us, 2) + " us", "glibc " + fixed(glibcUs, 2) + " us (its match only; the matcher's from the text)");
}
BENCHMARK(BM_OrdinaryPatterns)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond)->MinTime(0.1);

void BM_RefusedPatterns(benchmark::State& state) {
    const char* const patterns[] = {"name[etag](.+)\\1[s]x[e]", "(.+)a{,10000}", "((a{255}){255}){255}"};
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
                 "glibc: 817 MB matching on 10 KB / 1.26 GB to compile; TRE: 5.7 GB or a crash");
}
BENCHMARK(BM_RefusedPatterns)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond)->MinTime(0.1);

}  // namespace

int main(int argc, char** argv) { return benchmarkMain(argc, argv); }
