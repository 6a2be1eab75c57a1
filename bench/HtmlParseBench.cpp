// The web view's page parse (links, forms and frames of a page) on hostile
// page shapes, in ms per MB beside one plain copy of the same page: nested
// <div>, unclosed formatting elements, nested tables, one tag with many
// attributes, a flat page of <p>, and links and fields past the depth bound,
// from 16 KiB up to the page cap: a linear parse keeps the same time per MB
// at every size.
#include "BenchSupport.h"
#include "platform/web/WebPage.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

enum Shape { Nested, Unclosed, Table, Attributes, Flat, DeepLinks };

std::string pageOf(Shape shape, std::size_t bytes) {
    std::string page;
    page.reserve(bytes + 64);
    for (std::size_t i = 0; page.size() < bytes; ++i) {
        switch (shape) {
            case Nested: page += "<div>"; break;
            case Unclosed: page.append("<b id=").append(std::to_string(i)).append(">x"); break;
            case Table: page += "<table><tr><td>"; break;
            case Attributes:
                if (i == 0) page += "<p ";
                page.append("a").append(std::to_string(i)).append("='v' ");
                break;
            case Flat: page += "<p>"; break;
            case DeepLinks:   // at the depth bound, then what is kept past it
                page += i < 600 ? "<div>" : "<a href=/x>x</a><input name=n>";
                break;
        }
    }
    if (shape == Attributes) page += ">";
    page += "<a href='/after'>after</a>";
    return page;
}

// ms per MB of the page, per iteration.
void report(benchmark::State& state, std::size_t bytes) {
    const double mb = static_cast<double>(bytes) / (1 << 20);
    state.counters["ms/MB"] = benchmark::Counter(static_cast<double>(state.iterations()) * mb / 1000,
                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Parse(benchmark::State& state) {
    const std::string page = pageOf(static_cast<Shape>(state.range(0)), static_cast<std::size_t>(state.range(1)));
    const Text url("http://127.0.0.1/page");
    for (auto _ : state) benchmark::DoNotOptimize(parseWebDocument(page, url, Text("utf-8")));
    report(state, page.size());
}

// The baseline: the same bytes copied once.
void BM_PlainCopy(benchmark::State& state) {
    const std::string page = pageOf(static_cast<Shape>(state.range(0)), static_cast<std::size_t>(state.range(1)));
    for (auto _ : state) {
        std::string copy(page);
        benchmark::DoNotOptimize(copy.data());
    }
    report(state, page.size());
}

void shapes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"shape", "bytes"});
    for (long shape : {Nested, Unclosed, Table, Attributes, Flat, DeepLinks})
        for (long bytes : {16L << 10, 64L << 10, 1L << 20, 4L << 20}) b->Args({shape, bytes});
    b->Unit(benchmark::kMillisecond)->Iterations(1);
}

BENCHMARK(BM_Parse)->Apply(shapes);
BENCHMARK(BM_PlainCopy)->Apply(shapes);

}  // namespace

int main(int argc, char** argv) { return benchmarkMain(argc, argv); }
