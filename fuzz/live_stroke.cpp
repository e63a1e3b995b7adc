// Drags a live stroke with pointer positions straight from the input: the first line is the JSON
// parameters of "paint.stroke" (or of "paint.pencil" when it starts with "pencil "), the rest is read
// as batches of raw points (NaN, infinities, huge coordinates and pressures included), as a tablet
// driver could deliver them. Whatever arrives, nothing crashes, every batch ends in bounded time and
// reports a redraw area inside the canvas, and the engine's document is never touched.
#include "commands/paint/live_stroke.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

#include "doc/document.hpp"
#include "engine/engine.hpp"
#include "raster/surface.hpp"

using namespace qv;
using namespace qv::engine;
using namespace qv::commands;

namespace {

constexpr size_t kMaxBatches = 16;
constexpr size_t kMaxBatchPoints = 64;
// Two points a million pixels apart walk a segment's whole budget of samples (about a second under the
// sanitizers); more than this many per input would only find that again.
constexpr size_t kMaxPoints = 96;

Engine small_engine() {
  Engine e = new_engine();
  doc::Document d = doc::new_document("A", 96, 64, raster::ColorMode::Rgb, raster::SampleType::U8);
  const raster::PixelFormat rgba8{raster::ColorMode::Rgb, raster::SampleType::U8, true};
  d.layers.push_back(doc::new_layer("Layer", raster::new_surface(rgba8)));
  const doc::LayerId id = d.layers.back().id;
  add_document(e, std::move(d));
  e.active_document = 0;
  e.slots[0].active_layer_id = id;
  return e;
}

template <typename T>
T take(std::string_view& bytes) {
  T v{};
  const size_t n = std::min(sizeof v, bytes.size());
  std::memcpy(&v, bytes.data(), n);
  bytes.remove_prefix(n);
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  const size_t eol = text.find('\n');
  std::string_view line = text.substr(0, eol);
  std::string_view rest = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
  const char* id = "paint.stroke";
  if (line.starts_with("pencil ")) {
    id = "paint.pencil";
    line.remove_prefix(7);
  }
  nlohmann::json params = nlohmann::json::parse(line, nullptr, false);
  if (!params.is_object()) return 0;
  // Keeps the fuzzer on the pointer path: the brush settings' own bounds are covered by the command.
  if (auto it = params.find("size"); it != params.end() && !(it->is_number() && it->get<double>() <= 200))
    *it = 200;

  const Engine engine = small_engine();
  const doc::Document* before = engine.slots[0].document.get();
  auto live = begin_live_stroke(engine, id, params);
  if (!live) return 0;
  const geom::Rect canvas{0, 0, 96, 64};
  std::vector<paint::StrokePoint> batch;
  size_t budget = kMaxPoints;
  for (size_t b = 0; b < kMaxBatches && !rest.empty(); ++b) {
    const size_t n = std::min<size_t>(take<uint8_t>(rest) % (kMaxBatchPoints + 1), budget);
    budget -= n;
    batch.clear();
    for (size_t i = 0; i < n && !rest.empty(); ++i) {
      paint::StrokePoint p;
      p.x = take<double>(rest);
      p.y = take<double>(rest);
      p.time_ms = take<double>(rest);
      p.pressure = take<float>(rest);
      p.tilt_x = take<float>(rest);
      p.tilt_y = take<float>(rest);
      p.rotation = take<float>(rest);
      p.wheel = take<float>(rest);
      batch.push_back(p);
    }
    auto changed = extend_live_stroke(*live, batch);
    if (changed && !changed->empty() && geom::rect_intersect(*changed, canvas) != *changed) __builtin_trap();
  }
  if (engine.slots[0].document.get() != before) __builtin_trap();
  return 0;
}
