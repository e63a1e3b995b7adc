// The text-layer edits the type commands and Find and Replace are made of, each beside the work it
// should stay close to: the render it ends in, a plain copy of the data it rewrites, and ICU's
// lower-casing of the texts it searches.
#include <benchmark/benchmark.h>
#include <unicode/ucasemap.h>

#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "doc/document.hpp"
#include "edit/type_edits.hpp"

namespace {

using namespace qv;

// `chars` characters of words in `runs` runs of alternating sizes.
doc::TextContent sample_text(size_t chars, size_t runs) {
  doc::TextContent t;
  const std::string words = "The quick brown fox jumps over the lazy dog. ";
  while (t.text.size() < chars) t.text += words;
  t.text.resize(chars);
  const uint64_t len = chars / runs;
  for (size_t i = 0; i < runs; ++i) {
    doc::CharStyle s;
    s.font_family = "Inter";
    s.size_pt = i % 2 ? 14.0f : 12.0f;
    t.runs.push_back({i + 1 == runs ? chars - len * (runs - 1) : len, s});
  }
  t.paragraphs = {{chars, {}}};
  t.shape = doc::TextShape::Box{0, 0, 600, 2000};
  return t;
}

doc::Document canvas() {
  return doc::new_document("B", 800, 600, raster::ColorMode::Rgb, raster::SampleType::U8);
}

void BM_TypeSetStyle(benchmark::State& state) {
  const doc::Document d = canvas();
  const doc::TextContent base = sample_text(1000, 50);
  const nlohmann::json params{{"fauxBold", true}, {"color", "#ff8000"}};
  for (auto _ : state) {
    doc::TextContent t = base;
    edit::restyle_char_range(t, 100, 900, [&](doc::CharStyle& s) { edit::char_style_from_args(s, params); });
    benchmark::DoNotOptimize(edit::render_text_layer(d, t));
  }
}
BENCHMARK(BM_TypeSetStyle)->Unit(benchmark::kMillisecond);

// The render of the restyled layer by itself: what the edit adds to it is the restyle.
void BM_TypeSetStyle_RenderAlone(benchmark::State& state) {
  const doc::Document d = canvas();
  doc::TextContent base = sample_text(1000, 50);
  const nlohmann::json params{{"fauxBold", true}, {"color", "#ff8000"}};
  edit::restyle_char_range(base, 100, 900, [&](doc::CharStyle& s) { edit::char_style_from_args(s, params); });
  for (auto _ : state) {
    doc::TextContent t = base;
    benchmark::DoNotOptimize(edit::render_text_layer(d, t));
  }
}
BENCHMARK(BM_TypeSetStyle_RenderAlone)->Unit(benchmark::kMillisecond);

void BM_ReplaceTextRange(benchmark::State& state) {
  const doc::TextContent base = sample_text(100000, 10000);
  for (auto _ : state) {
    state.PauseTiming();
    doc::TextContent t = base;
    state.ResumeTiming();
    edit::replace_text_range(t, 50000, 50010, "replacement");
    benchmark::DoNotOptimize(t.runs.data());
  }
}
BENCHMARK(BM_ReplaceTextRange)->Unit(benchmark::kMicrosecond);

// The floor: copying the text's bytes and the run records once.
void BM_ReplaceTextRange_Memcpy(benchmark::State& state) {
  const doc::TextContent base = sample_text(100000, 10000);
  std::string text(base.text.size(), '\0');
  std::vector<doc::TextRun> runs(base.runs.size());
  for (auto _ : state) {
    std::memcpy(text.data(), base.text.data(), base.text.size());
    std::copy(base.runs.begin(), base.runs.end(), runs.begin());
    benchmark::DoNotOptimize(text.data());
    benchmark::DoNotOptimize(runs.data());
  }
}
BENCHMARK(BM_ReplaceTextRange_Memcpy)->Unit(benchmark::kMicrosecond);

std::vector<std::string> find_texts() {
  std::vector<std::string> texts;
  for (int i = 0; i < 200; ++i) texts.push_back(sample_text(10000, 1).text);
  return texts;
}

void BM_FindAll(benchmark::State& state) {
  const auto texts = find_texts();
  for (auto _ : state) {
    size_t found = 0;
    for (const std::string& t : texts) found += edit::find_text_matches(t, "LAZY dog", false, false).size();
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_FindAll)->Unit(benchmark::kMillisecond);

void BM_FindAll_IcuLower(benchmark::State& state) {
  const auto texts = find_texts();
  UErrorCode status = U_ZERO_ERROR;
  UCaseMap* map = ucasemap_open("", 0, &status);
  std::string out(20000, '\0');
  for (auto _ : state) {
    for (const std::string& t : texts) {
      status = U_ZERO_ERROR;
      benchmark::DoNotOptimize(
          ucasemap_utf8ToLower(map, out.data(), int32_t(out.size()), t.data(), int32_t(t.size()), &status));
    }
  }
  ucasemap_close(map);
}
BENCHMARK(BM_FindAll_IcuLower)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
