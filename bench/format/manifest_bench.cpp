// The manifest of a large document: 5,000 raster layers holding 50,000 tile references, layer styles
// on every tenth layer and a colour lookup adjustment with a 65³ table; and two of many tiles, 1,000
// layers of 200 tile references (200,000) and 1,000 of 450 (a text of about 100 MB). Writing is read beside
// nlohmann's dump(2) of the same tree, parsing (the editor's own reader, as an open does) plus the
// record readers beside nlohmann's parse alone, and the f32 text beside bare std::to_chars. The counter `peak_extra_per_text` is the peak
// of heap bytes held during parse plus records, over the text's length.
#include <benchmark/benchmark.h>

#include <atomic>
#include <charconv>
#include <cstdlib>
#include <memory>
#include <new>
#include <nlohmann/json.hpp>
#include <random>

#include "base/float_text.hpp"
#include "base/json_text.hpp"
#include "format/document_m.hpp"

namespace {

// Heap bytes in use and their peak since the last reset; malloc_usable_size would tie this to glibc,
// so each block carries its size in front.
std::atomic<int64_t> g_in_use{0};
std::atomic<int64_t> g_peak{0};

void note_alloc(int64_t n) {
  const int64_t now = g_in_use.fetch_add(n, std::memory_order_relaxed) + n;
  int64_t peak = g_peak.load(std::memory_order_relaxed);
  while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
}

}  // namespace

[[gnu::noinline]] void* operator new(std::size_t n) {
  auto* p = static_cast<std::max_align_t*>(std::malloc(n + sizeof(std::max_align_t)));
  if (!p) throw std::bad_alloc();
  *reinterpret_cast<std::size_t*>(p) = n;
  note_alloc(static_cast<int64_t>(n));
  return p + 1;
}
[[gnu::noinline]] void operator delete(void* q) noexcept {
  if (!q) return;
  auto* p = static_cast<std::max_align_t*>(q) - 1;
  g_in_use.fetch_sub(static_cast<int64_t>(*reinterpret_cast<std::size_t*>(p)), std::memory_order_relaxed);
  std::free(p);
}
[[gnu::noinline]] void operator delete(void* q, std::size_t) noexcept { operator delete(q); }

namespace {

using namespace qv;

constexpr uint32_t kLutSide = 65;

// The shapes measured, by benchmark argument: layers and tile references per layer.
struct Shape {
  int layers;
  int tiles_per_layer;
};
constexpr Shape kShapes[] = {{5000, 10}, {1000, 200}, {1000, 450}};

format::Manifest large_manifest(Shape shape) {
  const int layer_count = shape.layers, tiles_per_layer = shape.tiles_per_layer;
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  format::Manifest m;
  format::DocM& d = m.document;
  d.id = 1;
  d.name = "Large";
  d.size = {20000, 20000};
  const std::string hash(64, 'c');
  for (int l = 0; l < layer_count; ++l) {
    format::LayerM layer;
    layer.id = static_cast<uint64_t>(l + 2);
    layer.name = "Layer " + std::to_string(l + 1);
    layer.opacity = unit(rng);
    format::RasterContentM raster;
    raster.surface.format = {raster::ColorMode::Rgb, raster::SampleType::U8, true};
    raster.surface.default_pixel = "00000000";
    for (int t = 0; t < tiles_per_layer; ++t) raster.surface.tiles.push_back({t, l, hash});
    layer.content.value = std::move(raster);
    if (l % 10 == 0) {
      doc::DropShadow shadow;
      shadow.distance = unit(rng) * 20;
      layer.effects.items.push_back(shadow);
      layer.effects.items.push_back(doc::StrokeFx{});
    }
    d.layers.push_back(std::move(layer));
  }
  std::vector<float> lut(size_t{kLutSide} * kLutSide * kLutSide * 3);
  for (float& v : lut) v = unit(rng);
  doc::ColorLookup lookup{"Film", std::make_shared<const std::vector<float>>(std::move(lut)), kLutSide, true, false};
  format::LayerM adjustment;
  adjustment.id = layer_count + 2;
  adjustment.name = "Look";
  adjustment.content.value = format::AdjustmentContentM{doc::Adjustment(std::move(lookup))};
  d.layers.push_back(std::move(adjustment));
  return m;
}

// One shape's manifest and text at a time: the largest text alone holds about a gigabyte as records.
struct Loaded {
  int64_t shape = -1;
  std::unique_ptr<format::Manifest> manifest;
  std::string text;
};

Loaded& loaded(int64_t shape) {
  static Loaded l;
  if (l.shape != shape) {
    l.manifest.reset();
    l.text.clear();
    l.text.shrink_to_fit();
    l.manifest = std::make_unique<format::Manifest>(large_manifest(kShapes[shape]));
    l.text = *format::write_manifest(*l.manifest);
    l.shape = shape;
  }
  return l;
}

const format::Manifest& manifest(const benchmark::State& state) { return *loaded(state.range(0)).manifest; }
const std::string& manifest_text(const benchmark::State& state) { return loaded(state.range(0)).text; }

void shape_counters(benchmark::State& state) {
  const Shape shape = kShapes[state.range(0)];
  state.counters["layers"] = shape.layers;
  state.counters["tiles"] = static_cast<double>(shape.layers) * shape.tiles_per_layer;
  state.counters["text_MB"] = static_cast<double>(manifest_text(state).size()) / 1e6;
}

void BM_WriteManifest(benchmark::State& state) {
  const format::Manifest& m = manifest(state);
  for (auto _ : state) {
    auto text = format::write_manifest(m);
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(manifest_text(state).size()));
  shape_counters(state);
}

// Peer: nlohmann's own dump(2) of the tree parsed from the same text (floats as doubles).
void BM_NlohmannDump(benchmark::State& state) {
  const nlohmann::json tree = nlohmann::json::parse(manifest_text(state));
  for (auto _ : state) {
    std::string text = tree.dump(2);
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(manifest_text(state).size()));
  shape_counters(state);
}

void BM_ParseAndReadManifest(benchmark::State& state) {
  const std::string& text = manifest_text(state);
  int64_t peak = 0;
  for (auto _ : state) {
    const int64_t base = g_in_use.load();
    g_peak.store(base);
    const auto tree = base::parse_json_text(text, 400);
    if (!tree) state.SkipWithError(tree.error().text().c_str());
    auto m = format::ManifestCodec::read(base::tree_value(*tree));
    if (!m) state.SkipWithError(m.error().c_str());
    benchmark::DoNotOptimize(m);
    peak = std::max(peak, g_peak.load() - base);
  }
  state.counters["peak_extra_per_text"] = static_cast<double>(peak) / static_cast<double>(text.size());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
  shape_counters(state);
}

// Peer: nlohmann's parse of the same text alone.
void BM_NlohmannParse(benchmark::State& state) {
  const std::string& text = manifest_text(state);
  int64_t peak = 0;
  for (auto _ : state) {
    const int64_t base = g_in_use.load();
    g_peak.store(base);
    nlohmann::json tree = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(tree);
    peak = std::max(peak, g_peak.load() - base);
  }
  state.counters["peak_extra_per_text"] = static_cast<double>(peak) / static_cast<double>(text.size());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
  shape_counters(state);
}

std::vector<float> table_floats() {
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> unit(-1000.0f, 1000.0f);
  std::vector<float> v(1 << 20);
  for (float& f : v) f = unit(rng);
  return v;
}

void BM_F32Text(benchmark::State& state) {
  const std::vector<float> v = table_floats();
  char buf[64];
  for (auto _ : state) {
    for (float f : v) benchmark::DoNotOptimize(base::write_float_text(buf, f));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(v.size()));
}

// Peer: the bare shortest conversion, without the fixed layout rules.
void BM_ToChars(benchmark::State& state) {
  const std::vector<float> v = table_floats();
  char buf[64];
  for (auto _ : state) {
    for (float f : v) benchmark::DoNotOptimize(std::to_chars(buf, buf + sizeof buf, f).ptr);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(v.size()));
}

}  // namespace

// Each shape's four benchmarks run together, so that only one shape is held at a time. Writing times
// are wall-clock: a colour lookup table's numbers are formatted on the task pool.
BENCHMARK(BM_WriteManifest)->UseRealTime()->ArgName("shape")->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NlohmannDump)->UseRealTime()->ArgName("shape")->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseAndReadManifest)->ArgName("shape")->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NlohmannParse)->ArgName("shape")->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteManifest)->UseRealTime()->ArgName("shape")->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NlohmannDump)->UseRealTime()->ArgName("shape")->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseAndReadManifest)->ArgName("shape")->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NlohmannParse)->ArgName("shape")->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteManifest)->UseRealTime()->ArgName("shape")->Arg(2)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NlohmannDump)->UseRealTime()->ArgName("shape")->Arg(2)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseAndReadManifest)->ArgName("shape")->Arg(2)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NlohmannParse)->ArgName("shape")->Arg(2)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_F32Text)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToChars)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
