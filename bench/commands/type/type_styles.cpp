// The cost of changing a named style in a document of many text layers, against what it cannot avoid:
// a copy of the document and the drawing of the one layer that uses the style.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>

#include "commands/catalogue.hpp"
#include "doc/document.hpp"
#include "doc/tree.hpp"
#include "edit/type_edits.hpp"
#include "engine/dispatch.hpp"
#include "engine/engine.hpp"

namespace {

using namespace qv;

doc::TextContent fifty_runs(bool uses_style) {
  doc::TextContent t;
  const std::string words = "The quick brown fox jumps over the lazy dog. ";
  while (t.text.size() < 1000) t.text += words;
  t.text.resize(1000);
  for (int i = 0; i < 50; ++i) {
    doc::CharStyle s;
    s.font_family = "Inter";
    s.size_pt = i % 2 ? 14.0f : 12.0f;
    if (uses_style && i == 0) s.style_sheet = 1;
    t.runs.push_back({20, s});
  }
  t.paragraphs = {{1000, {}}};
  t.shape = doc::TextShape::Box{0, 0, 600, 2000};
  return t;
}

doc::Document two_hundred_layers() {
  doc::Document d = doc::new_document("S", 800, 600, raster::ColorMode::Rgb, raster::SampleType::U8);
  d.text_styles.character = {{1, "Used", {}}};
  for (int i = 0; i < 200; ++i) {
    doc::TextContent t = fifty_runs(i == 100);
    (void)edit::render_text_layer(d, t);
    d.layers.push_back(doc::new_layer("T" + std::to_string(i), std::move(t)));
  }
  return d;
}

void BM_StyleOptions200(benchmark::State& state) {
  engine::Engine e = commands::new_full_engine();
  engine::add_document(e, two_hundred_layers());
  int n = 0;
  for (auto _ : state) {
    auto r = engine::execute_command(e, "type.characterStyle.set",
                                     {{"id", 1}, {"attrs", {{"size_pt", 10 + (n++ % 2)}}}}, false);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_StyleOptions200)->Unit(benchmark::kMillisecond);

// The floor: the document copied and the one layer that uses the style drawn.
void BM_StyleOptions200_CloneAndOneRender(benchmark::State& state) {
  const doc::Document d = two_hundred_layers();
  for (auto _ : state) {
    doc::Document copy = d;
    auto& t = std::get<doc::TextContent>(copy.layers[100].content);
    benchmark::DoNotOptimize(edit::render_text_layer(copy, t));
  }
}
BENCHMARK(BM_StyleOptions200_CloneAndOneRender)->Unit(benchmark::kMillisecond);

// The same floor with the layer's text at the size the command sets each time (10 and 11 points in
// turn): the drawing of the text as it changes, not of the text as it was.
void BM_StyleOptions200_CloneAndOneRenderAtNewSize(benchmark::State& state) {
  const doc::Document d = two_hundred_layers();
  int n = 0;
  for (auto _ : state) {
    doc::Document copy = d;
    auto& t = std::get<doc::TextContent>(copy.layers[100].content);
    const float size = float(10 + (n++ % 2));
    for (doc::TextRun& r : t.runs)
      if (r.style.style_sheet) r.style.size_pt = size;
    benchmark::DoNotOptimize(edit::render_text_layer(copy, t));
  }
}
BENCHMARK(BM_StyleOptions200_CloneAndOneRenderAtNewSize)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
