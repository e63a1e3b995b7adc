// Whole-pixel moves of a document and crops of its canvas.
#include "edit/documents/canvas_extent.hpp"

#include <tbb/parallel_for.h>
#include <tbb/parallel_invoke.h>

#include <cstring>
#include <unordered_map>

#include "algo/resample.hpp"
#include "base/numeric.hpp"
#include "edit/documents/vectors.hpp"
#include "edit/layers/walk.hpp"
#include "edit/type_edits.hpp"
#include "raster/surface_geometry.hpp"

namespace qv::edit {

void for_each_document_surface(doc::Document& d, const std::function<void(raster::Surface&, bool)>& fn) {
  tbb::parallel_invoke([&] { for_each_layer_surface(d.layers, true, fn); },
                       [&] {
                         for (doc::Channel& c : d.channels) fn(c.surface, true);
                         if (d.quick_mask) fn(d.quick_mask->surface, true);
                         if (d.selection) fn(*d.selection, true);
                       });
}

void offset_document(doc::Document& d, int32_t dx, int32_t dy) {
  if (dx == 0 && dy == 0) return;
  for_each_document_surface(d, [&](raster::Surface& s, bool) { s = raster::offset_surface(s, dx, dy); });
  const geom::Affine t{{1, 0, 0, 1, static_cast<double>(dx), static_cast<double>(dy)}};
  for (doc::Layer& layer : d.layers) transform_layer_vectors(layer, t, true, d.resolution_dpi, relayout_text_descriptor);
  transform_document_vectors(d, t);
}

void crop_document_to_rect(doc::Document& d, const geom::Rect& rect, bool delete_cropped) {
  if (delete_cropped)
    for_each_layer_surface(d.layers, false,
                           [&](raster::Surface& s, bool) { s = algo::crop_surface(s, rect); });
  std::vector<float> vertical = guides_after_crop(d.guides.vertical, rect.x0, rect.width());
  std::vector<float> horizontal = guides_after_crop(d.guides.horizontal, rect.y0, rect.height());
  offset_document(d, base::saturate_i32(-int64_t{rect.x0}), base::saturate_i32(-int64_t{rect.y0}));
  d.guides.vertical = std::move(vertical);
  d.guides.horizontal = std::move(horizontal);
  d.width = static_cast<uint32_t>(rect.width());
  d.height = static_cast<uint32_t>(rect.height());
  refresh_live_layers(d, d.layers, false);
}

std::vector<float> guides_after_crop(std::span<const float> positions, int64_t origin, int64_t size) {
  std::vector<float> out;
  for (float p : positions) {
    const double moved = static_cast<double>(p) - static_cast<double>(origin);
    if (moved > 0.0 && moved < static_cast<double>(size)) out.push_back(static_cast<float>(moved));
  }
  return out;
}

namespace {

// What each tile of the canvas becomes depends only on the tile it holds and where the canvas and `keep`
// cross it, so the long runs of like tiles along the edges are built once and shared.
struct FillJob {
  const raster::SharedTile* held = nullptr;
  geom::Rect c, k;  // relative to the tile's corner
  size_t origin = 0;
};

struct FillPlan {
  std::vector<raster::TileKey> keys;
  std::vector<FillJob> jobs;
  std::vector<uint8_t> action;  // per key: 0 untouched, 1 the full tile, 2 built
  size_t built = 0;             // distinct tiles to build
};

// `shift` plans the fill of `s` as it will be after a move by (dx, dy) that has not been made yet: a
// tile of the moved surface is the one tile it moves onto that key when the move is by whole tiles or
// all it reads is one tile; else one of its own, like no other (the jobs then hold no tile to copy).
struct Shift {
  int32_t dx = 0, dy = 0;
};

FillPlan plan_fill_outside(const raster::Surface& s, const geom::Rect& canvas, const geom::Rect& keep,
                           Shift shift = {}) {
  // The identity of the tile the moved surface holds at `key`: its address, 0 for none, or a value
  // no tile has (odd, as tiles are aligned) for one made of several.
  uintptr_t unique = 1;
  const auto held_at = [&](raster::TileKey key) -> std::pair<uintptr_t, const raster::SharedTile*> {
    if (shift.dx == 0 && shift.dy == 0) {
      auto it = s.tiles.find(key);
      return it == s.tiles.end() ? std::pair<uintptr_t, const raster::SharedTile*>{0, nullptr}
                                 : std::pair{reinterpret_cast<uintptr_t>(it->second.get()), &it->second};
    }
    const geom::Rect from = geom::rect_translated(raster::tile_area(key), -int64_t{shift.dx}, -int64_t{shift.dy});
    const raster::Tile* one = nullptr;
    bool several = false, gap = false;
    for (const raster::TileKey k : raster::tile_keys_of(from)) {
      auto it = s.tiles.find(k);
      const raster::Tile* t = it == s.tiles.end() ? nullptr : it->second.get();
      if (!t) gap = true;
      else if (one && t != one) several = true;
      else one = t;
    }
    if (!one) return {0, nullptr};
    if (several || gap) return {unique += 2, nullptr};
    return {reinterpret_cast<uintptr_t>(one), nullptr};
  };
  struct Signature {
    uintptr_t held;
    geom::Rect c, k;
    bool operator==(const Signature&) const = default;
  };
  struct SignatureHash {
    size_t operator()(const Signature& g) const {
      size_t h = std::hash<uintptr_t>()(g.held);
      for (int32_t v : {g.c.x0, g.c.y0, g.c.x1, g.c.y1, g.k.x0, g.k.y0, g.k.x1, g.k.y1})
        h = h * 1000003u ^ static_cast<size_t>(static_cast<uint32_t>(v));
      return h;
    }
  };
  FillPlan p;
  p.keys = raster::tile_keys_of(canvas);
  const std::vector<raster::TileKey>& keys = p.keys;
  p.jobs.resize(keys.size());
  p.action.assign(keys.size(), 0);
  std::unordered_map<Signature, size_t, SignatureHash> first_with;
  for (size_t i = 0; i < keys.size(); ++i) {
    const geom::Rect area = raster::tile_area(keys[i]);
    const geom::Rect c = geom::rect_intersect(area, canvas);
    geom::Rect k = geom::rect_intersect(c, keep);
    if (k.empty()) k = {};
    if (k == c) continue;
    if (k.empty() && c == area && area.width() == raster::kTileSize && area.height() == raster::kTileSize) {
      p.action[i] = 1;
      continue;
    }
    p.action[i] = 2;
    const auto [held, tile] = held_at(keys[i]);
    FillJob& j = p.jobs[i];
    j.held = tile;
    j.c = geom::rect_translated(c, -int64_t{area.x0}, -int64_t{area.y0});
    j.k = k.empty() ? k : geom::rect_translated(k, -int64_t{area.x0}, -int64_t{area.y0});
    j.origin = first_with.try_emplace(Signature{held, j.c, j.k}, i).first->second;
    if (j.origin == i) ++p.built;
  }
  return p;
}

}  // namespace

uint64_t fill_canvas_outside_bytes(const raster::Surface& s, const geom::Rect& canvas, const geom::Rect& keep,
                                   int32_t dx, int32_t dy) {
  if (canvas.empty()) return 0;
  // The plan's lists per key of the canvas, besides the tiles it builds and the one filled tile.
  constexpr uint64_t kPlanBytesPerKey = sizeof(raster::TileKey) + sizeof(FillJob) + 1 + sizeof(raster::SharedTile);
  const FillPlan p = plan_fill_outside(s, canvas, keep, Shift{dx, dy});
  return raster::tiles_and_keys_bytes(p.built + 1, p.keys.size(), s.format) + p.keys.size() * kPlanBytesPerKey;
}

void fill_canvas_outside(raster::Surface& s, const geom::Rect& canvas, const geom::Rect& keep,
                         std::span<const float> values) {
  if (canvas.empty()) return;
  const size_t bpp = raster::bytes_per_pixel(s.format);
  const size_t row = static_cast<size_t>(raster::kTileSize) * bpp;
  std::vector<uint8_t> px(bpp);
  raster::encode_samples(s.format, values, px);
  const raster::SharedTile full = raster::new_filled_tile(s, values);
  const FillPlan plan = plan_fill_outside(s, canvas, keep);
  const std::vector<raster::TileKey>& keys = plan.keys;
  const std::vector<FillJob>& jobs = plan.jobs;
  const std::vector<uint8_t>& action = plan.action;

  std::vector<raster::SharedTile> made(keys.size());
  tbb::parallel_for(tbb::blocked_range<size_t>(0, keys.size(), 64), [&](const auto& range) {
    for (size_t i = range.begin(); i != range.end(); ++i) {
      const FillJob& j = jobs[i];
      if (action[i] != 2 || j.origin != i) continue;
      raster::SharedTile t =
          j.held ? raster::SharedTile::from_bytes((*j.held)->bytes()) : raster::new_default_tile(s);
      uint8_t* b = raster::unshare_tile(t).data();
      auto fill = [&](int32_t y, int32_t x0, int32_t x1) {
        uint8_t* p = b + static_cast<size_t>(y) * row + static_cast<size_t>(x0) * bpp;
        for (int32_t x = x0; x < x1; ++x, p += bpp) std::memcpy(p, px.data(), bpp);
      };
      for (int32_t y = j.c.y0; y < j.c.y1; ++y) {
        if (j.k.empty() || y < j.k.y0 || y >= j.k.y1) {
          fill(y, j.c.x0, j.c.x1);
        } else {
          fill(y, j.c.x0, j.k.x0);
          fill(y, j.k.x1, j.c.x1);
        }
      }
      made[i] = std::move(t);
    }
  });
  for (size_t i = 0; i < keys.size(); ++i) {
    if (action[i] == 1) s.tiles.insert_or_assign(keys[i], full);
    if (action[i] == 2) s.tiles.insert_or_assign(keys[i], made[jobs[i].origin]);
  }
}

}  // namespace qv::edit
