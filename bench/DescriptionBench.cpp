// The description reader against one TinyXML 2.6.2 parse of the same bytes, from 64 KB to the
// size limit, in three shapes: flat (many sibling elements with attributes and text inside a
// root), dense (`<b/>x` repeated: the most nodes a text can make) and one element with many
// distinct attributes. The time per MB is reported as a counter; it should stay flat across the
// sizes. TinyXML looks for each attribute's name among the element's others, so it reads the
// last shape in quadratic time and is left out of it.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <tinyxml.h>

#include <string>

#include "Render/DescriptionDocument.h"

namespace {

enum DescriptionShape { kFlat, kDense, kAttributes };

// A text of the shape, at most `bytes` long.
std::string ShapedDescription(DescriptionShape shape, std::size_t bytes) {
  std::string head = "<?xml version=\"1.0\"?>\n<car>\n";
  std::string tail = "</car>\n";
  if (shape == kAttributes) {
    head += "<wheel";
    tail = "/>\n" + tail;
  }
  std::string text = head;
  for (int i = 0;; ++i) {
    std::string unit;
    switch (shape) {
      case kFlat:
        unit = "  <wheel index=\"" + std::to_string(i) +
               "\" radius=\"0.35\" mass=15.5>spoke &amp; rim " + std::to_string(i % 97) +
               "</wheel>\n";
        break;
      case kDense:
        unit = "<b/>x";
        break;
      case kAttributes:
        unit = " n" + std::to_string(i) + "=\"" + std::to_string(i % 97) + "\"";
        break;
    }
    if (text.size() + unit.size() + tail.size() > bytes) break;
    text += unit;
  }
  return text + tail;
}

void SetPerMegabyte(benchmark::State& state, std::size_t bytes) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  // A rate inverted: seconds over (iterations x MB / 1000), milliseconds per MB.
  state.counters["ms_per_MB"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * (static_cast<double>(bytes) / (1 << 20)) / 1e3,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_DescriptionReader(benchmark::State& state, DescriptionShape shape) {
  const std::string text = ShapedDescription(shape, static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    CPDescriptionDocument document;
    const auto outcome = document.Parse(text);
    if (outcome != CPDescriptionDocument::Outcome::Read) state.SkipWithError("not read");
    benchmark::DoNotOptimize(document.RootElement());
  }
  SetPerMegabyte(state, text.size());
}

void BM_TinyXml(benchmark::State& state, DescriptionShape shape) {
  const std::string text = ShapedDescription(shape, static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    TiXmlDocument document;
    document.Parse(text.c_str());
    if (document.Error()) state.SkipWithError("not read");
    benchmark::DoNotOptimize(document.RootElement());
  }
  SetPerMegabyte(state, text.size());
}

// From 64 KB to the size limit, in steps of 4.
void Sizes(benchmark::internal::Benchmark* benchmark) {
  benchmark->RangeMultiplier(4)
      ->Range(64 << 10, static_cast<std::int64_t>(CPDescriptionDocument::kMaxBytes))
      ->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK_CAPTURE(BM_DescriptionReader, flat, kFlat)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_TinyXml, flat, kFlat)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_DescriptionReader, dense, kDense)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_TinyXml, dense, kDense)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_DescriptionReader, attributes, kAttributes)->Apply(Sizes);
// Freed blocks stay in the process, so that every size is measured on memory already touched
// (glibc would otherwise hand large blocks back and each run of a large text would pay its page
// faults anew); the first touch is measured where the player meets it, in the program's load.
int main(int argc, char** argv) {
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, -1);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
