// Lookups in the Russian catalogue (the largest): a text it holds, one it lacks, a formatted status
// text and a plural; and parsing that catalogue from its text, which each language pays once.
#include <benchmark/benchmark.h>

#include "i18n/i18n.hpp"

namespace {

using namespace qv::i18n;

const Language& russian() {
  const Language& l = *language_from_code("ru");
  (void)catalog(l);
  set_language(l);
  return l;
}

void BM_TrHit(benchmark::State& st) {
  russian();
  const std::string_view text = "Merge Visible";
  for (auto _ : st) benchmark::DoNotOptimize(tr(text));
}
BENCHMARK(BM_TrHit);

void BM_TrMiss(benchmark::State& st) {
  russian();
  const std::string_view text = "A text no catalogue has yet";
  for (auto _ : st) benchmark::DoNotOptimize(tr(text));
}
BENCHMARK(BM_TrMiss);

void BM_TrFormat(benchmark::State& st) {
  russian();
  for (auto _ : st) benchmark::DoNotOptimize(tr_format("Opened {name}", {{"name", "holiday_photo_0042.png"}}));
}
BENCHMARK(BM_TrFormat);

void BM_TrPlural(benchmark::State& st) {
  const Language& l = russian();
  for (auto _ : st) benchmark::DoNotOptimize(tr_plural(l, 22, "{n} layer", "{n} layers"));
}
BENCHMARK(BM_TrPlural);

void BM_ParseCatalog(benchmark::State& st) {
  const std::string_view text = catalog_text(*language_from_code("ru"));
  for (auto _ : st) benchmark::DoNotOptimize(parse_catalog(text));
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * text.size()));
}
BENCHMARK(BM_ParseCatalog)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
