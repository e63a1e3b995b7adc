// Proxy documents.
#include "compose/proxy.hpp"

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "base/numeric.hpp"
#include "compose/bounds.hpp"
#include "compose/coverage.hpp"

namespace qv::compose {

// Kept copies by key words (see ReducedCopies): those the build under way used, and those of the build
// before, from which a hit is moved over. What the build before kept and this one did not use goes
// when this one ends.
struct ReducedCopies::State {
  using Key = std::vector<uint64_t>;
  struct KeyHash {
    size_t operator()(const Key& k) const noexcept {
      uint64_t h = 0xcbf29ce484222325u;
      for (const uint64_t w : k) h = (h ^ w) * 0x100000001b3u ^ (h >> 29);
      return static_cast<size_t>(h);
    }
  };
  template <class T>
  struct Generations {
    std::unordered_map<Key, T, KeyHash> now, before;
    const T* find(const Key& k) {
      if (const auto it = now.find(k); it != now.end()) return &it->second;
      const auto it = before.find(k);
      if (it == before.end()) return nullptr;
      return &now.insert_or_assign(k, std::move(it->second)).first->second;
    }
    void end() {
      before = std::move(now);
      now.clear();
    }
  };
  // A whole reduced surface and the keys of the reduced tiles it holds, kept on with it: a surface
  // taken whole keeps its tiles for the next edit of it.
  struct Whole {
    raster::Surface surface;
    std::vector<Key> tiles;
  };
  Generations<Whole> surfaces;
  Generations<raster::SharedTile> tiles;
  Counts counts, last;
};

ReducedCopies::ReducedCopies() : state_(std::make_unique<State>()) {}
ReducedCopies::~ReducedCopies() = default;
ReducedCopies::ReducedCopies(ReducedCopies&&) noexcept = default;
ReducedCopies& ReducedCopies::operator=(ReducedCopies&&) noexcept = default;
ReducedCopies::Counts ReducedCopies::last() const { return state_ ? state_->last : Counts{}; }

namespace {

int64_t floor_div(int64_t a, int64_t b) {
  return a >= 0 ? a / b : -((-a + b - 1) / b);
}
int64_t ceil_div(int64_t a, int64_t b) {
  return -floor_div(-a, b);
}

using KeptState = ReducedCopies::State;

// Calls `f` with the pixel size as a constant for the usual sizes (0 for the others), so that a loop
// copying one pixel per sample moves a constant number of bytes: a call to copy a run of unknown
// length per sample costs more than the sampling.
template <class Fn>
void with_pixel_size(size_t bpp, Fn&& f) {
  switch (bpp) {
    case 1: return f(std::integral_constant<size_t, 1>{});
    case 2: return f(std::integral_constant<size_t, 2>{});
    case 4: return f(std::integral_constant<size_t, 4>{});
    case 5: return f(std::integral_constant<size_t, 5>{});
    case 8: return f(std::integral_constant<size_t, 8>{});
    case 10: return f(std::integral_constant<size_t, 10>{});
    default: return f(std::integral_constant<size_t, 0>{});
  }
}

template <size_t N>
void copy_pixel(uint8_t* to, const uint8_t* from, size_t bpp) {
  if constexpr (N != 0)
    std::memcpy(to, from, N);
  else
    std::copy_n(from, bpp, to);
}

// The words every key of a surface's reduction holds: its format and default pixel and the factor.
void push_reduction_words(KeptState::Key& k, const raster::Surface& s, uint32_t f) {
  k.push_back(uint64_t{static_cast<uint8_t>(s.format.mode)} << 16 |
              uint64_t{static_cast<uint8_t>(s.format.sample)} << 8 | uint64_t{s.format.alpha});
  k.push_back(s.default_pixel.size());
  for (size_t i = 0; i < s.default_pixel.size(); i += 8) {
    uint64_t w = 0;
    std::memcpy(&w, s.default_pixel.data() + i, std::min<size_t>(8, s.default_pixel.size() - i));
    k.push_back(w);
  }
  k.push_back(f);
}

uint64_t pair_word(int32_t a, int32_t b) {
  return uint64_t{static_cast<uint32_t>(a)} << 32 | static_cast<uint32_t>(b);
}

// The largest factor whose reduced tiles are kept one by one: each reduced tile samples up to
// (f + 1)² source tiles, at most 17 × 17 at 16: a key that is still quick to build and compare.
// Coarser reductions of a changed surface are sampled whole again (they are small).
constexpr uint32_t kTileKeptFactor = 16;

// downsample_surface with the kept copies: the same surface, tile for tile.
raster::Surface downsample_kept(const raster::Surface& surface, uint32_t f, const std::optional<geom::Rect>& only,
                                KeptState& kept) {
  // A whole surface by its map's version (never reused) and the part; a reduced tile by the source
  // tiles its samples read, where it lies and which of its pixels are sampled.
  KeptState::Key whole{surface.tiles.version(), only.has_value()};
  if (only) whole.insert(whole.end(), {pair_word(only->x0, only->y0), pair_word(only->x1, only->y1)});
  push_reduction_words(whole, surface, f);
  if (const KeptState::Whole* hit = kept.surfaces.find(whole)) {
    ++kept.counts.surfaces_kept;
    for (const KeptState::Key& k : hit->tiles) (void)kept.tiles.find(k);
    return hit->surface;
  }
  const auto keep = [&](raster::Surface out, std::vector<KeptState::Key> tiles = {}) {
    kept.surfaces.now.insert_or_assign(std::move(whole), KeptState::Whole{out, std::move(tiles)});
    return out;
  };
  geom::Rect B = raster::cached_content_bounds(surface);
  if (only) B = geom::rect_intersect(B, *only);
  constexpr int32_t kNear = int32_t{1} << 30;  // samples of the range stay far inside i32
  if (f > kTileKeptFactor || B.empty() || B.x0 < -kNear || B.y0 < -kNear || B.x1 > kNear || B.y1 > kNear)
    return keep(downsample_surface(surface, f, only));
  raster::Surface out =
      raster::new_surface_with_default(surface.format, raster::default_pixel_values(surface));
  const int32_t F = static_cast<int32_t>(f);
  const int32_t dx0 = static_cast<int32_t>(floor_div(B.x0, F)), dy0 = static_cast<int32_t>(floor_div(B.y0, F));
  const int32_t dx1 = static_cast<int32_t>(ceil_div(B.x1, F)), dy1 = static_cast<int32_t>(ceil_div(B.y1, F));
  const geom::Rect reduced{dx0, dy0, dx1, dy1};
  const size_t bpp = raster::bytes_per_pixel(surface.format);
  // Every reduced tile the range touches, as the row writes of downsample_surface make them: its part of
  // the range sampled, the rest the default pixel.
  struct Piece {
    raster::TileKey at;
    geom::Rect part;                       // reduced pixels, inside the tile
    int32_t c0 = 0, r0 = 0, cols = 0, rows = 0;  // the source tiles its samples fall in
    std::vector<const raster::Tile*> sources;    // column by column, null where none is stored
    KeptState::Key key;
    raster::SharedTile tile;
  };
  std::vector<Piece> pieces;
  const raster::TileKey k0 = raster::tile_key_of(dx0, dy0), k1 = raster::tile_key_of(dx1 - 1, dy1 - 1);
  KeptState::Key head;
  push_reduction_words(head, surface, f);
  for (int32_t tx = k0.tx; tx <= k1.tx; ++tx)
    for (int32_t ty = k0.ty; ty <= k1.ty; ++ty) {
      Piece p;
      p.at = {tx, ty};
      p.part = geom::rect_intersect(raster::tile_area(p.at), reduced);
      p.c0 = static_cast<int32_t>(floor_div(int64_t{p.part.x0} * F, raster::kTileSize));
      p.r0 = static_cast<int32_t>(floor_div(int64_t{p.part.y0} * F, raster::kTileSize));
      p.cols = static_cast<int32_t>(floor_div(int64_t{p.part.x1 - 1} * F, raster::kTileSize)) - p.c0 + 1;
      p.rows = static_cast<int32_t>(floor_div(int64_t{p.part.y1 - 1} * F, raster::kTileSize)) - p.r0 + 1;
      p.key = head;
      p.key.insert(p.key.end(), {pair_word(tx, ty), pair_word(p.part.x0, p.part.y0), pair_word(p.part.x1, p.part.y1)});
      p.sources.reserve(static_cast<size_t>(p.cols) * static_cast<size_t>(p.rows));
      for (int32_t c = 0; c < p.cols; ++c)
        for (int32_t r = 0; r < p.rows; ++r) {
          const auto it = surface.tiles.find({p.c0 + c, p.r0 + r});
          const raster::Tile* t = it != surface.tiles.end() && it->second ? it->second.get() : nullptr;
          p.sources.push_back(t);
          p.key.push_back(t ? t->id() : 0);
        }
      if (const raster::SharedTile* hit = kept.tiles.find(p.key)) {
        p.tile = *hit;
        ++kept.counts.tiles_kept;
      }
      pieces.push_back(std::move(p));
    }
  // The tiles to sample again, made here (a tile whose every pixel is sampled is not filled first), and
  // sampled in bands of rows: small tasks, so a thread the machine holds back keeps little waiting.
  struct Band {
    const Piece* piece;
    uint8_t* bytes;
    int32_t y0, y1;
  };
  constexpr int32_t kBandRows = 32;
  std::vector<Band> bands;
  for (Piece& p : pieces) {
    if (p.tile) continue;
    ++kept.counts.tiles_made;
    const geom::Rect area = raster::tile_area(p.at);
    p.tile = p.part == area ? raster::new_tile_for_overwrite(out, raster::kTileSize, raster::kTileSize)
                            : raster::new_default_tile(out);
    uint8_t* bytes = raster::unshare_tile(p.tile).data();
    for (int32_t y = p.part.y0; y < p.part.y1; y += kBandRows) bands.push_back({&p, bytes, y, std::min(y + kBandRows, p.part.y1)});
  }
  tbb::this_task_arena::isolate([&] {
    tbb::parallel_for(size_t{0}, bands.size(), [&](size_t i) {
      const Band& b = bands[i];
      const Piece& p = *b.piece;
      const geom::Rect area = raster::tile_area(p.at);
      with_pixel_size(bpp, [&](auto size) {
        constexpr size_t N = decltype(size)::value;
        const size_t n = N ? N : bpp;
        for (int32_t Y = b.y0; Y < b.y1; ++Y) {
          const int32_t y = Y * F;
          const int32_t r = (y >> raster::kTileShift) - p.r0;
          uint8_t* row = b.bytes + (static_cast<size_t>(Y - area.y0) * raster::kTileSize +
                                    static_cast<size_t>(p.part.x0 - area.x0)) * n;
          const size_t in_row = static_cast<size_t>(y & (raster::kTileSize - 1)) * raster::kTileSize;
          // A run of samples in one source tile at a time: one lookup, then a fixed step through it.
          for (int32_t X = p.part.x0; X < p.part.x1;) {
            const int32_t x = X * F;
            const int32_t column = x >> raster::kTileShift;
            const int32_t end = std::min<int32_t>(
                p.part.x1, static_cast<int32_t>(ceil_div(int64_t{column + 1} << raster::kTileShift, F)));
            const raster::Tile* t =
                p.sources[static_cast<size_t>(column - p.c0) * static_cast<size_t>(p.rows) + static_cast<size_t>(r)];
            const uint8_t* from = t ? t->data() + (in_row + static_cast<size_t>(x & (raster::kTileSize - 1))) * n
                                    : surface.default_pixel.data();
            const size_t step = t ? static_cast<size_t>(F) * n : 0;
            for (; X < end; ++X, row += n, from += step) copy_pixel<N>(row, from, n);
          }
        }
      });
    });
  });
  std::vector<KeptState::Key> keys;
  keys.reserve(pieces.size());
  for (Piece& p : pieces) {
    keys.push_back(p.key);
    kept.tiles.now.insert_or_assign(std::move(p.key), p.tile);
    raster::insert_tile(out, p.at, std::move(p.tile));
  }
  return keep(std::move(out), std::move(keys));
}

void reduce(raster::Surface& s, uint32_t f, const std::optional<geom::Rect>& only, KeptState* kept) {
  s = kept ? downsample_kept(s, f, only, *kept) : downsample_surface(s, f, only);
}

bool drawn_from_geometry(const doc::Layer& l) {
  switch (doc::layer_kind(l.content)) {
    case doc::LayerKind::Text:
      return !std::get<doc::TextContent>(l.content).cache;
    case doc::LayerKind::Smart:
      return !std::get<doc::SmartObject>(l.content).cache;
    case doc::LayerKind::Shape: {
      const auto& s = std::get<vector::ShapeContent>(l.content);
      return !s.cache || s.stroke.has_value();
    }
    default:
      return false;
  }
}

// A pattern fill drawn from its placement tiles the pattern at the page's own pixel size: on a reduced
// copy it would show `factor` times too large. A kept rendering of the same fill is pixels like any.
bool pattern_drawn_from_placement(const doc::Layer& l) {
  const auto* fill = std::get_if<vector::Fill>(&l.content);
  return fill && std::holds_alternative<vector::Fill::Pattern>(fill->value) &&
         !(l.fill_cache && vector::compare_fill(l.fill_cache->fill, *fill));
}

bool layer_safe(const doc::Layer& l) {
  if (effects_active(l)) return false;
  if (pattern_drawn_from_placement(l)) return false;
  if (l.vector_mask && l.vector_mask->enabled) return false;
  if (l.mask && l.mask->enabled && layer_mask_feathered(l)) return false;
  if (drawn_from_geometry(l)) return false;
  if (const auto* g = l.group())
    for (const auto& c : g->children)
      if (!layer_safe(c)) return false;
  return true;
}

}  // namespace

raster::Surface downsample_surface(const raster::Surface& surface, uint32_t factor,
                                   const std::optional<geom::Rect>& only) {
  if (factor < 2) return surface;
  raster::Surface out =
      raster::new_surface_with_default(surface.format, raster::default_pixel_values(surface));
  // Kept per map version: a document reduced again after an edit does not scan its unchanged layers.
  geom::Rect B = raster::cached_content_bounds(surface);
  if (only) B = geom::rect_intersect(B, *only);
  if (B.empty()) return out;
  const int64_t f = std::min<uint32_t>(factor, 1048576);
  const int64_t dx0 = floor_div(B.x0, f), dy0 = floor_div(B.y0, f);
  const int64_t dx1 = ceil_div(B.x1, f), dy1 = ceil_div(B.y1, f);
  const size_t bpp = raster::bytes_per_pixel(surface.format);
  const int64_t w = dx1 - dx0;
  // Every sample touches its own cache line of the source, so rows are gathered in parallel, a block
  // of rows at a time, and each block is written with one call. A block holds up to 64 rows but no
  // more than about 4 MiB, so sparse content far apart (a very wide row) costs no more than one row.
  const int64_t row_bytes = w * static_cast<int64_t>(bpp);
  const int64_t block_rows = std::clamp<int64_t>((int64_t{4} << 20) / std::max<int64_t>(row_bytes, 1), 1, 64);
  std::vector<uint8_t> block(static_cast<size_t>(w * std::min(block_rows, dy1 - dy0)) * bpp);
  for (int64_t by = dy0; by < dy1; by += block_rows) {
    const int64_t rows = std::min(block_rows, dy1 - by);
    tbb::this_task_arena::isolate([&] {
      tbb::parallel_for(int64_t{0}, rows, [&](int64_t r) {
        with_pixel_size(bpp, [&](auto size) {
          constexpr size_t N = decltype(size)::value;
          const int64_t Y = by + r;
          uint8_t* row = block.data() + static_cast<size_t>(r * w) * bpp;
          // Neighbouring samples mostly share a tile, so the tile found for one is kept for the next.
          std::optional<raster::TileKey> key;
          const uint8_t* tile = nullptr;
          for (int64_t X = dx0; X < dx1; ++X) {
            uint8_t* to = row + static_cast<size_t>(X - dx0) * bpp;
            const int64_t sx = X * f, sy = Y * f;
            if (sx >= INT32_MIN && sx <= INT32_MAX && sy >= INT32_MIN && sy <= INT32_MAX) {
              const int32_t x = static_cast<int32_t>(sx), y = static_cast<int32_t>(sy);
              const raster::TileKey k = raster::tile_key_of(x, y);
              if (!key || !(*key == k)) {
                key = k;
                const auto it = surface.tiles.find(k);
                tile = it != surface.tiles.end() && it->second ? it->second->data() : nullptr;
              }
              if (tile) {
                const size_t off = (static_cast<size_t>(y & (raster::kTileSize - 1)) * raster::kTileSize +
                                    static_cast<size_t>(x & (raster::kTileSize - 1))) *
                                   bpp;
                copy_pixel<N>(to, tile + off, bpp);
                continue;
              }
            }
            copy_pixel<N>(to, surface.default_pixel.data(), bpp);
          }
        });
      });
    });
    (void)raster::write_region_raw(
        out,
        {base::saturate_i32(dx0), base::saturate_i32(by), base::saturate_i32(dx1),
         base::saturate_i32(by + rows)},
        std::span<const uint8_t>(block.data(), static_cast<size_t>(rows * w) * bpp));
  }
  return out;
}

namespace {

void proxy_layer_kept(doc::Layer& layer, uint32_t f, const std::optional<geom::Rect>& only, KeptState* kept) {
  if (layer.mask) reduce(layer.mask->surface, f, only, kept);
  if (layer.fill_cache) reduce(layer.fill_cache->surface, f, only, kept);
  std::visit(
      [&](auto& c) {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, raster::Surface>) {
          reduce(c, f, only, kept);
        } else if constexpr (std::is_same_v<T, doc::GroupContent>) {
          if (c.artboard) {
            geom::Rect& r = c.artboard->rect;
            r = {base::saturate_i32(ceil_div(r.x0, f)), base::saturate_i32(ceil_div(r.y0, f)),
                 base::saturate_i32(ceil_div(r.x1, f)), base::saturate_i32(ceil_div(r.y1, f))};
          }
          for (auto& child : c.children) proxy_layer_kept(child, f, only, kept);
        } else if constexpr (std::is_same_v<T, doc::TextContent> || std::is_same_v<T, vector::ShapeContent> ||
                             std::is_same_v<T, doc::SmartObject>) {
          if (c.cache) reduce(*c.cache, f, only, kept);
        }
      },
      layer.content);
}

}  // namespace

void proxy_layer(doc::Layer& layer, uint32_t f, const std::optional<geom::Rect>& only) {
  proxy_layer_kept(layer, f, only, nullptr);
}

doc::Document build_proxy_document(const doc::Document& document, uint32_t f,
                                   const std::optional<geom::Rect>& only, ReducedCopies* kept) {
  doc::Document d = document;
  if (f < 2) return d;
  KeptState* state = kept ? kept->state_.get() : nullptr;
  if (state) state->counts = {};
  d.width = static_cast<uint32_t>(ceil_div(document.width, f));
  d.height = static_cast<uint32_t>(ceil_div(document.height, f));
  for (auto& l : d.layers) proxy_layer_kept(l, f, only, state);
  for (auto& ch : d.channels) reduce(ch.surface, f, only, state);
  d.selection.reset();
  if (state) {
    state->last = state->counts;
    state->surfaces.end();
    state->tiles.end();
  }
  return d;
}

bool is_proxy_safe(const doc::Document& document) {
  for (const auto& l : document.layers)
    if (!layer_safe(l)) return false;
  return true;
}

}  // namespace qv::compose
