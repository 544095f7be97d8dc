// The description reader against one TinyXML 2.6.2 parse of the same bytes: flat descriptions
// (many sibling elements with attributes and text inside a root) from 64 KB to 16 MB. The time
// per MB is reported as a counter; it should stay flat across the sizes.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <tinyxml.h>

#include <string>

#include "Render/DescriptionDocument.h"

namespace {

std::string FlatDescription(std::size_t bytes) {
  std::string text = "<?xml version=\"1.0\"?>\n<car>\n";
  for (int i = 0; text.size() < bytes; ++i)
    text += "  <wheel index=\"" + std::to_string(i) +
            "\" radius=\"0.35\" mass=15.5>spoke &amp; rim " + std::to_string(i % 97) + "</wheel>\n";
  return text + "</car>\n";
}

void SetPerMegabyte(benchmark::State& state, std::size_t bytes) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  // A rate inverted: seconds over (iterations x MB / 1000), milliseconds per MB.
  state.counters["ms_per_MB"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * (static_cast<double>(bytes) / (1 << 20)) / 1e3,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_DescriptionReader(benchmark::State& state) {
  const std::string text = FlatDescription(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    CPDescriptionDocument document;
    const auto outcome = document.Parse(text);
    if (outcome != CPDescriptionDocument::Outcome::Read) state.SkipWithError("not read");
    benchmark::DoNotOptimize(document.RootElement());
  }
  SetPerMegabyte(state, text.size());
}

void BM_TinyXml(benchmark::State& state) {
  const std::string text = FlatDescription(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    TiXmlDocument document;
    document.Parse(text.c_str());
    if (document.Error()) state.SkipWithError("not read");
    benchmark::DoNotOptimize(document.RootElement());
  }
  SetPerMegabyte(state, text.size());
}

}  // namespace

BENCHMARK(BM_DescriptionReader)
    ->RangeMultiplier(4)
    ->Range(64 << 10, 16 << 20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TinyXml)->RangeMultiplier(4)->Range(64 << 10, 16 << 20)->Unit(benchmark::kMillisecond);
// Freed blocks stay in the process, so that every size is measured on memory already touched
// (glibc would otherwise hand large blocks back and each run of a 16 MB text would pay its page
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
