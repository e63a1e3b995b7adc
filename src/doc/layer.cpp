#include "doc/layer.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include "base/fault.hpp"

namespace qv::doc {

uint64_t IdCounter::take() {
  uint64_t c = next_.load(std::memory_order_seq_cst);
  for (;;) {
    QV_ASSERT(c != kExhausted, "layer id counter exhausted");
    if (next_.compare_exchange_weak(c, c + 1, std::memory_order_seq_cst)) return c;
  }
}

void IdCounter::raise(uint64_t id) {
  // id + 1 would wrap for the largest id; saturating there leaves nothing to issue instead of
  // starting again at 0.
  const uint64_t target = id == UINT64_MAX ? kExhausted : id + 1;
  uint64_t c = next_.load(std::memory_order_seq_cst);
  while (c < target && !next_.compare_exchange_weak(c, target, std::memory_order_seq_cst)) {
  }
}

namespace {
IdCounter& process_counter() {
  static IdCounter counter;
  return counter;
}
}  // namespace

uint64_t next_layer_id() { return process_counter().take(); }
void raise_layer_id_counter(uint64_t id) { process_counter().raise(id); }

const char* layer_label_name(LayerLabel label) {
  const auto i = static_cast<size_t>(label);
  return i < kLayerLabelNames.size() ? kLayerLabelNames[i].data() : "";  // literals: NUL-terminated
}

const char* stack_mode_name(StackMode mode) {
  const auto i = static_cast<size_t>(mode);
  return i < kStackModeNames.size() ? kStackModeNames[i].data() : "";  // literals: NUL-terminated
}

const char* layer_kind_name(LayerKind kind) {
  static_assert(kLayerKindNames.size() == std::variant_size_v<LayerContent>);
  const auto i = static_cast<size_t>(kind);
  return i < kLayerKindNames.size() ? kLayerKindNames[i].data() : "";
}

Layer new_layer(std::string name, LayerContent content) {
  Layer l;
  l.id = next_layer_id();
  l.name = std::move(name);
  l.blend = std::holds_alternative<GroupContent>(content) ? color::BlendMode::PassThrough : color::BlendMode::Normal;
  l.content = std::move(content);
  return l;
}

raster::PixelFormat layer_format_for(raster::ColorMode mode, raster::SampleType depth) {
  using M = raster::ColorMode;
  M m = mode;
  switch (mode) {
    case M::Bitmap:
    case M::Duotone: m = M::Grayscale; break;
    case M::Indexed:
    case M::Multichannel: m = M::Rgb; break;
    default: break;
  }
  return {m, depth, true};
}

namespace {

// Below this many tiles a serial drop beats handing work to the pool.
constexpr size_t kParallelDropTiles = 4096;

// Tiles in maps this layer holds alone. Dropping the layer frees those maps node by node; a map still
// shared with another copy of the layer only loses one holder.
size_t owned_tile_count(const Layer& l) {
  auto owned = [](const raster::Surface& s) { return s.tiles.use_count() == 1 ? s.tiles.size() : 0; };
  size_t n = l.mask ? owned(l.mask->surface) : 0;
  if (const auto* s = std::get_if<raster::Surface>(&l.content)) n += owned(*s);
  if (const auto* g = l.group())
    for (const Layer& c : g->children) n += owned_tile_count(c);
  return n;
}

bool worth_parallel_drop(const std::vector<Layer>& list) {
  if (list.size() < 2) return false;
  size_t tiles = 0;
  for (const Layer& l : list) tiles += owned_tile_count(l);
  return tiles >= kParallelDropTiles;
}

}  // namespace

LayerList::~LayerList() {
  if (!worth_parallel_drop(*this)) return;
  try {
    tbb::this_task_arena::isolate([this] {
      tbb::parallel_for(tbb::blocked_range<size_t>(0, size(), 1), [this](const tbb::blocked_range<size_t>& r) {
        for (size_t i = r.begin(); i != r.end(); ++i) Layer gone = std::move((*this)[i]);
      });
    });
  } catch (...) {
    // The pool could not take the work; whatever is left is released by the vector itself.
  }
}

void renumber_layer_ids(Layer& layer) {
  layer.id = next_layer_id();
  layer.psd_id.reset();
  if (auto* g = layer.group())
    for (Layer& child : g->children) renumber_layer_ids(child);
}

void set_effects_visible(std::span<Layer> layers, bool visible) {
  for (Layer& layer : layers) {
    if (!layer.effects.items.empty()) layer.effects.enabled = visible;
    if (auto* g = layer.group()) set_effects_visible(g->children, visible);
  }
}

std::string layer_id_text(LayerId id) {
  return "LayerId(" + std::to_string(id) + ")";
}

}  // namespace qv::doc
