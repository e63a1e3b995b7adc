/*
 * Walks, searches and edits the layer tree, and answers questions about it such as which layers
 * cover a point. The walks go depth first, a layer before its children, and name a place by a path
 * of indexes, one per level. Edits find the path of an id, get the list that holds it from
 * parent_list and change that list in place. Paths and layer pointers obtained before an edit may
 * be stale after it and must be looked up again. Where an id occurs twice, the searches take the
 * first in walk order.
 */
#include "doc/tree.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <unordered_set>

namespace qv::doc {

namespace {

// One prefix is shared by the whole walk: each index pushed is popped again, so the caller gets it
// back unchanged.
void collect(const std::vector<Layer>& list, LayerPath& prefix, std::vector<LayerEntry>& out) {
  for (size_t i = 0; i < list.size(); ++i) {
    prefix.push_back(i);
    // The middle value is the depth: 0 at the top level, 1 for path {2, 0}. The pointer aims into
    // the document's own list.
    out.push_back({prefix, prefix.size() - 1, &list[i]});
    if (const auto* g = list[i].group()) collect(g->children, prefix, out);
    prefix.pop_back();
  }
}

bool find_path(const std::vector<Layer>& list, LayerId id, LayerPath& path) {
  for (size_t i = 0; i < list.size(); ++i) {
    path.push_back(i);
    // Returns without popping, so the indexes gathered so far are the answer. On failure every
    // push has been undone and path is as it was.
    if (list[i].id == id) return true;
    if (const auto* g = list[i].group())
      if (find_path(g->children, id, path)) return true;
    path.pop_back();
  }
  return false;
}

const Layer* find_in(const std::vector<Layer>& list, LayerId id) {
  for (const Layer& l : list) {
    if (l.id == id) return &l;
    if (const auto* g = l.group())
      if (const Layer* f = find_in(g->children, id)) return f;
  }
  return nullptr;
}

// The list holding the layer at `path` (all but the last index), or null.
std::vector<Layer>* parent_list(Document& doc, const LayerPath& path) {
  if (path.empty()) return nullptr;
  std::vector<Layer>* list = &doc.layers;
  // Stops before the last index, which is not checked against the list; remove_layer does that
  // itself. For path {2, 0, 1} the result is the children of layer 0 inside layer 2.
  for (size_t k = 0; k + 1 < path.size(); ++k) {
    if (path[k] >= list->size()) return nullptr;
    auto* g = (*list)[path[k]].group();
    if (!g) return nullptr;
    list = &g->children;
  }
  return list;
}

// The set holds views of the layers' names, not copies, so the layers must not be renamed or moved
// while it is in use.
void collect_names(const std::vector<Layer>& list, std::unordered_set<std::string_view>& names) {
  for (const Layer& l : list) {
    names.insert(l.name);
    if (const auto* g = l.group()) collect_names(g->children, names);
  }
}

void collect_ids(const std::vector<Layer>& list, std::unordered_set<LayerId>& ids) {
  for (const Layer& l : list) {
    ids.insert(l.id);
    if (const auto* g = l.group()) collect_ids(g->children, ids);
  }
}

}  // namespace

std::vector<LayerEntry> collect_layer_paths(const Document& doc) {
  std::vector<LayerEntry> out;
  LayerPath prefix;
  collect(doc.layers, prefix, out);
  return out;
}

std::optional<LayerPath> find_layer_path(const Document& doc, LayerId id) {
  LayerPath path;
  if (find_path(doc.layers, id, path)) return path;
  return std::nullopt;
}

const Layer* find_layer(const Document& doc, LayerId id) { return find_in(doc.layers, id); }
// The cast is allowed because the document passed in is not const.
Layer* find_layer(Document& doc, LayerId id) { return const_cast<Layer*>(find_in(doc.layers, id)); }

const Layer* layer_at_path(const Document& doc, const LayerPath& path) {
  const std::vector<Layer>* list = &doc.layers;
  const Layer* layer = nullptr;
  for (size_t idx : path) {
    if (!list || idx >= list->size()) return nullptr;
    layer = &(*list)[idx];
    const auto* g = layer->group();
    // A layer that is no group leaves a null list, so a path that goes deeper fails on the next
    // index. An empty path never enters the loop and gives null.
    list = g ? &g->children : nullptr;
  }
  return layer;
}

Layer* layer_at_path(Document& doc, const LayerPath& path) {
  // The cast to const picks the other overload; without it this function would call itself without
  // end.
  return const_cast<Layer*>(layer_at_path(static_cast<const Document&>(doc), path));
}

LayerId insert_layer(Document& doc, std::optional<LayerId> anchor, Layer layer) {
  // Read first, because the layer is moved from before the return.
  const LayerId id = layer.id;
  if (anchor) {
    if (auto path = find_layer_path(doc, *anchor)) {
      if (auto* list = parent_list(doc, *path)) {
        // Goes directly behind the anchor in the anchor's own list, so the layer joins the same
        // group: an anchor at index 1 puts it at 2.
        list->insert(list->begin() + static_cast<std::ptrdiff_t>(path->back() + 1), std::move(layer));
        return id;
      }
    }
  }
  // Reached without an anchor or when its id is not found: the layer goes to the end of the top
  // level.
  doc.layers.push_back(std::move(layer));
  return id;
}

std::optional<Layer> remove_layer(Document& doc, LayerId id) {
  auto path = find_layer_path(doc, id);
  if (!path) return std::nullopt;
  auto* list = parent_list(doc, *path);
  if (!list || path->back() >= list->size()) return std::nullopt;
  auto it = list->begin() + static_cast<std::ptrdiff_t>(path->back());
  // Moved out before erase, which shifts later layers down over this place.
  Layer out = std::move(*it);
  list->erase(it);
  return out;
}

bool move_layer_by(Document& doc, LayerId id, int32_t delta) {
  auto path = find_layer_path(doc, id);
  if (!path) return false;
  auto* list = parent_list(doc, *path);
  if (!list) return false;
  const int64_t k = static_cast<int64_t>(path->back());
  // Added in 64 bits so that a large delta cannot overflow. A target outside the list is refused,
  // not clamped, and a delta of 0 succeeds with no change.
  const int64_t t = k + delta;
  if (t < 0 || t >= static_cast<int64_t>(list->size())) return false;
  // Rotating keeps the order of the layers passed over. Moving index 1 to 3 in A B C D gives A C D
  // B; the other branch does the mirror image.
  if (t > k)
    std::rotate(list->begin() + k, list->begin() + k + 1, list->begin() + t + 1);
  else if (t < k)
    std::rotate(list->begin() + t, list->begin() + k, list->begin() + k + 1);
  return true;
}

std::string unique_layer_name(const Document& doc, std::string_view base) {
  std::unordered_set<std::string_view> names;
  collect_names(doc.layers, names);
  // m distinct names occupy at most m of the m + 1 candidates.
  for (uint64_t n = 1;; ++n) {
    // The number is added even when the base name itself is free. With "Layer 1" and "Layer 3"
    // present, "Layer" gives "Layer 2".
    std::string candidate = std::string(base) + " " + std::to_string(n);
    if (!names.contains(candidate)) return candidate;
  }
}

std::optional<LayerId> artboard_of_layer(const Document& doc, LayerId id) {
  auto path = find_layer_path(doc, id);
  if (!path) return std::nullopt;
  // Only the top-level ancestor is examined, so a nested group with an artboard does not count. A
  // found path has at least one index, and an artboard's own id returns itself.
  const Layer& top = doc.layers[path->front()];
  const auto* g = top.group();
  if (g && g->artboard) return top.id;
  return std::nullopt;
}

std::vector<ArtboardEntry> artboard_list(const Document& doc) {
  std::vector<ArtboardEntry> out;
  for (const Layer& l : doc.layers)
    if (const auto* g = l.group(); g && g->artboard) out.push_back({l.name, l.id, &*g->artboard});
  return out;
}

std::vector<LayerId> missing_layer_ids(const Document& doc, const LayerComp& comp) {
  std::unordered_set<LayerId> ids;
  collect_ids(doc.layers, ids);
  std::vector<LayerId> out;
  // Keeps the order of the comp's states, and an id repeated there is repeated in the result.
  for (const auto& s : comp.states)
    if (!ids.contains(s.layer)) out.push_back(s.layer);
  return out;
}

uint32_t next_slice_id(const Slices& slices) {
  if (slices.list.empty()) return 1;
  uint32_t max = 0;
  for (const auto& s : slices.list) max = std::max(max, s.id);
  if (max != std::numeric_limits<uint32_t>::max()) return max + 1;
  // Wrapping to 0 could land on an id in use; take the smallest free one instead.
  std::vector<uint32_t> used;
  used.reserve(slices.list.size());
  for (const auto& s : slices.list) used.push_back(s.id);
  std::sort(used.begin(), used.end());
  uint32_t candidate = 1;
  // Walks the sorted ids until a gap shows: 1, 2, 4 and the maximum give 3. Duplicates and 0 are
  // below the candidate and are skipped.
  for (uint32_t u : used) {
    if (u < candidate) continue;
    if (u > candidate) break;
    ++candidate;
  }
  return candidate;
}

bool affects_layers_below(const Layer& layer) {
  if (std::holds_alternative<Adjustment>(layer.content)) return !layer.clipped;
  // A pass-through group answers for its children, at any depth. A group with another blend mode
  // answers false whatever it holds.
  if (const auto* g = layer.group(); g && layer.blend == color::BlendMode::PassThrough)
    return std::any_of(g->children.begin(), g->children.end(), [](const Layer& c) { return affects_layers_below(c); });
  return false;
}

bool is_background_layer(std::span<const Layer> top_level, const Layer& layer) {
  return !top_level.empty() && top_level.front().id == layer.id && layer.name == "Background" &&
         layer.locks.transparency && layer.locks.position && layer_kind(layer.content) == LayerKind::Raster;
}

// Judges by name and position lock alone. Place in the list, transparency lock and kind are not
// tested, so this can be true where the two-argument form is false.
bool is_background_layer(const Layer& layer) {
  return layer.name == "Background" && layer.locks.position;
}

bool is_locked_background(LayerId id, const Layer& layer) {
  return layer.id == id && layer.name == "Background" && layer.locks.transparency && layer.locks.position;
}

bool is_background_layer(const Document& doc) {
  return !doc.layers.empty() && is_background_layer(doc.layers, doc.layers.front());
}

void promote_background_layer(std::vector<Layer>& top_level, LayerId id) {
  // Changes nothing unless the id is that of the front layer and it passes the full background
  // test. Afterwards its name and locks no longer pass, so a second call does nothing.
  if (top_level.empty() || top_level.front().id != id || !is_background_layer(top_level, top_level.front())) return;
  Layer& l = top_level.front();
  l.name = "Layer 0";
  l.locks.transparency = false;
  l.locks.position = false;
}

size_t remove_layers_where(std::vector<Layer>& layers, const std::function<bool(const Layer&)>& test) {
  const size_t before = layers.size();
  // Matches at this level go first, and only the survivors' children are searched. A removed group
  // takes its children along and counts as 1.
  std::erase_if(layers, [&](const Layer& l) { return test(l); });
  size_t removed = before - layers.size();
  for (Layer& l : layers)
    if (GroupContent* g = l.group()) removed += remove_layers_where(g->children, test);
  return removed;
}

void set_layer_effects_enabled(std::vector<Layer>& layers, bool enabled) {
  for (Layer& l : layers) {
    // Layers without effects keep their flag as it is.
    if (!l.effects.items.empty()) l.effects.enabled = enabled;
    if (GroupContent* g = l.group()) set_layer_effects_enabled(g->children, enabled);
  }
}

// The pointer belongs to the layer. It is null for a missing cache and for kinds without pixels,
// such as groups and fills.
const raster::Surface* layer_pixels(const Layer& layer) {
  if (const auto* r = std::get_if<raster::Surface>(&layer.content)) return r;
  if (const auto* t = std::get_if<TextContent>(&layer.content)) return t->cache ? &*t->cache : nullptr;
  if (const auto* sh = std::get_if<vector::ShapeContent>(&layer.content)) return sh->cache ? &*sh->cache : nullptr;
  if (const auto* so = std::get_if<SmartObject>(&layer.content)) return so->cache ? &*so->cache : nullptr;
  return nullptr;
}

namespace {

// The coverage of one layer at a pixel, before its mask: the alpha of its pixels (opaque formats cover
// wherever they are), 1 for a fill, 0 for what has no pixels.
float layer_coverage(const Layer& layer, int32_t x, int32_t y) {
  if (std::holds_alternative<vector::Fill>(layer.content)) return 1.0f;
  const raster::Surface* pixels = layer.video ? nullptr : layer_pixels(layer);
  if (!pixels) return 0.0f;
  if (!pixels->format.alpha) return 1.0f;
  std::array<float, 8> samples{};
  const size_t n = raster::samples_per_pixel(pixels->format);
  raster::sample_pixel(*pixels, x, y, std::span<float>(samples.data(), std::min(n, samples.size())));
  // Alpha is the last sample, index 3 when a pixel has four. With more than 8 samples it lies
  // outside the buffer, and the layer counts as covering.
  return n <= samples.size() ? samples[n - 1] : 1.0f;
}

}  // namespace

std::vector<LayerId> layers_at_point(const Document& doc, int32_t x, int32_t y) {
  std::vector<LayerId> hits;
  // The one-pixel rectangle x..x+1 at the top of the range would overflow.
  if (x == std::numeric_limits<int32_t>::max() || y == std::numeric_limits<int32_t>::max()) return hits;
  const std::vector<LayerEntry> entries = collect_layer_paths(doc);
  // Backwards through the walk, so the last layer in the tree is the first hit.
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    const Layer& layer = *it->layer;
    if (layer.is_group() || std::holds_alternative<Adjustment>(layer.content)) continue;
    bool shown = true;
    LayerPath prefix;
    // Checks each enclosing group, stopping short of the layer's own index: one hidden group hides
    // all it contains.
    for (size_t i = 0; i + 1 < it->path.size() && shown; ++i) {
      prefix.push_back(it->path[i]);
      const Layer* group = layer_at_path(doc, prefix);
      shown = group && group->visible;
    }
    if (!shown || !layer.visible) continue;
    float c = layer_coverage(layer, x, y);
    if (c > 0 && layer.mask && layer.mask->enabled) {
      std::array<float, 1> m{};
      raster::sample_pixel(layer.mask->surface, x, y, m);
      // The mask scales the coverage, so a mask value of 0 removes the hit, while any part left
      // above 0 keeps it.
      c *= m[0];
    }
    if (c > 0) hits.push_back(layer.id);
  }
  return hits;
}

bool layer_is_empty(const Layer& layer) {
  if (const GroupContent* g = layer.group())
    return std::all_of(g->children.begin(), g->children.end(), [](const Layer& c) { return layer_is_empty(c); });
  const auto* pixels = std::get_if<raster::Surface>(&layer.content);
  // Among non-groups only raster layers can be empty, and a mask or an effect is enough to make
  // one count as not empty.
  return pixels && !layer.mask && layer.effects.items.empty() && raster::surface_content_bounds(*pixels).empty();
}

bool measurement_scale_is_default(const MeasurementScale& s) {
  // The comparison is exact, so a length that differs from 1 by mere rounding is not the default.
  return s.pixel_length == 1.0 && s.logical_length == 1.0 && s.units == "pixels";
}

}  // namespace qv::doc
