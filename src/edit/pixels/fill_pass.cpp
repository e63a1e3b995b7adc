// Tile fill and bucket fill passes.
#include "edit/pixels/fill_pass.hpp"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <optional>

#include "base/memory.hpp"
#include "color/display_convert.hpp"
#include "color/display_transform.hpp"
#include "edit/pixels/color.hpp"
#include "raster/byte_lookup.hpp"
#include "raster/surface_geometry.hpp"

namespace qv::edit {
namespace {

using raster::kTileSize;

// Up to this many pixels of plain copies (row copies and copies of shared tiles) a fill runs on the
// calling thread: measured, waking the pool and faulting tile memory in on many threads costs more.
constexpr uint64_t kSerialCopyPixels = uint64_t{1} << 23;

// Coverage of a one-channel selection, read tile by tile: the first sample of each pixel.
class SelectionTile {
 public:
  SelectionTile(const raster::Surface* selection, raster::TileKey key) {
    if (!selection) return;
    selected_ = true;
    sample_ = selection->format.sample;
    bpp_ = raster::bytes_per_pixel(selection->format);
    auto it = selection->tiles.find(key);
    if (it != selection->tiles.end()) {
      bytes_ = it->second->bytes();
    } else {
      bytes_ = selection->default_pixel;
      bpp_ = 0;  // the default pixel stands for every pixel of the tile
    }
  }
  // True when every pixel of the tile has the same coverage (no selection, or an absent tile).
  bool uniform() const { return !selected_ || bpp_ == 0; }
  // Coverage of pixel `index` of the tile (row-major, 256 a row).
  float at(size_t index) const {
    if (!selected_) return 1.0f;
    const size_t off = index * bpp_;
    if (off >= bytes_.size()) return 0.0f;
    return raster::decode_sample(bytes_.subspan(off), sample_, 0);
  }

 private:
  // A flag beside a plain sample type rather than an optional: gcc 12 reports the optional's engaged
  // byte as maybe uninitialised once the tile is reassigned in a loop.
  bool selected_ = false;
  raster::SampleType sample_ = raster::SampleType::U8;
  std::span<const uint8_t> bytes_;
  size_t bpp_ = 0;
};

Rgba4 source_pixel(const FillSource& source, int32_t x, int32_t y) {
  if (const Rgba4* c = std::get_if<Rgba4>(&source)) return *c;
  const auto& img = std::get<compose::RgbaBuffer>(source);
  const geom::Rect& r = img.rect;
  if (x < r.x0 || x >= r.x1 || y < r.y0 || y >= r.y1) return {0, 0, 0, 0};
  const uint64_t index = static_cast<uint64_t>(int64_t{y} - r.y0) * static_cast<uint64_t>(r.width()) +
                         static_cast<uint64_t>(int64_t{x} - r.x0);
  if (index >= img.pixel_count()) return {0, 0, 0, 0};
  const float* p = img.px(index);
  return {p[0], p[1], p[2], p[3]};
}

// The same position always dissolves the same way, so repeated fills pick the same pixels.
float dissolve_threshold(int32_t x, int32_t y) {
  uint32_t h = (static_cast<uint32_t>(x) * 0x9E3779B1u) ^ (static_cast<uint32_t>(y) * 0x85EBCA77u);
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  return static_cast<float>(h % 65536u) / 65535.0f;
}

// Source over backdrop with coverage `a` (already multiplied by the source alpha), straight alpha.
Rgba4 blend_pixel(color::BlendMode mode, const Rgba4& d, const Rgba4& s, float a) {
  if (mode == color::BlendMode::Dissolve) mode = color::BlendMode::Normal;
  // Normal's blend function is the source itself.
  const auto b = mode == color::BlendMode::Normal
                     ? std::array<float, 3>{s[0], s[1], s[2]}
                     : color::blend_rgb(mode, {d[0], d[1], d[2]}, {s[0], s[1], s[2]});
  const float ao = a + (1.0f - a) * d[3];
  if (ao <= 0.0f) return {0, 0, 0, 0};
  Rgba4 out;
  for (int i = 0; i < 3; ++i)
    out[i] = (a * d[3] * b[i] + (a * (1.0f - d[3]) * s[i] + (1.0f - a) * d[3] * d[i])) / ao;
  out[3] = ao;
  return out;
}

// Per-thread memo of one fill's 8-bit results: rows[alpha][value] holds the pixel bytes a backdrop of
// that value in every colour channel and that alpha becomes. Valid for one fill call and one coverage.
using TableRow = std::array<std::array<uint8_t, 4>, 256>;
static_assert(sizeof(TableRow) == 1024, "a table row is 256 x 4 contiguous bytes");

struct FillTable {
  uint64_t call = 0;
  float coverage = 0.0f;
  std::array<bool, 256> ready{};
  std::array<TableRow, 256> rows{};
  // Each RGBA row's arithmetic form, made with the row where the vector lookup computes rather than
  // gathers (see raster::fit_affine_row).
  std::array<raster::AffineByteRow, 256> fits{};
};

FillTable& thread_fill_table() {
  thread_local std::unique_ptr<FillTable> table = std::make_unique<FillTable>();
  return *table;
}

uint64_t next_fill_call() {
  static std::atomic<uint64_t> calls{0};
  return calls.fetch_add(1, std::memory_order_relaxed) + 1;
}

// Pixels of `Colour` channels then alpha through the table; the row is looked up again only where the
// alpha changes, which on most layers is rarely, and runs of one alpha go through the vector lookup
// (`fit_for` gives the row's arithmetic form, made after the row).
template <size_t Colour, typename RowFor, typename FitFor>
void apply_alpha_rows(uint8_t* p, size_t count, RowFor&& row_for, FitFor&& fit_for) {
  if (count == 0) return;
  if constexpr (Colour == 3) {
    while (count > 0) {
      const uint8_t alpha = p[3];
      const auto* row = reinterpret_cast<const uint8_t*>(row_for(alpha).data());
      const size_t done = raster::lookup_rgb_run(p, count, alpha, row, fit_for(alpha));
      p += 4 * done;
      count -= done;
    }
  } else {
    uint8_t alpha = p[1];
    const TableRow* row = &row_for(alpha);
    for (size_t i = 0; i < count; ++i, p += 2) {
      if (p[1] != alpha) {
        alpha = p[1];
        row = &row_for(alpha);
      }
      const uint8_t v = (*row)[p[0]][0];
      p[0] = v, p[1] = (*row)[0][1];
    }
  }
}

// Pixels of `Colour` channels and no alpha through the one row.
template <size_t Colour>
void apply_opaque_rows(uint8_t* p, size_t count, const TableRow& row) {
  for (size_t i = 0; i < count; ++i, p += Colour)
    for (size_t k = 0; k < Colour; ++k) p[k] = row[p[k]][k];
}

bool rgb_like(raster::ColorMode m) {
  return m == raster::ColorMode::Rgb || m == raster::ColorMode::Indexed ||
         m == raster::ColorMode::Multichannel;
}

// Display RGBA of one pixel's samples; RGB-like and grey modes read directly, the others convert.
Rgba4 backdrop_rgba(raster::PixelFormat format, const float* v, size_t n) {
  const bool grey = format.mode == raster::ColorMode::Grayscale || format.mode == raster::ColorMode::Bitmap ||
                    format.mode == raster::ColorMode::Duotone;
  if (rgb_like(format.mode)) return {v[0], v[1], v[2], format.alpha ? v[3] : 1.0f};
  if (grey) return {v[0], v[0], v[0], format.alpha ? v[1] : 1.0f};
  const color::Rgba c = color::pixel_to_rgba(format, std::span<const float>(v, n));
  return {c[0], c[1], c[2], c[3]};
}

// The result's channel values in the target's mode (up to eight, alpha last when the target has it).
size_t encode_result(raster::PixelFormat format, const Rgba4& c, std::array<float, 8>& out) {
  // RGB-like modes store the colour as it is; only the other modes need a conversion.
  if (rgb_like(format.mode)) {
    std::copy_n(c.begin(), 4, out.begin());
    return format.alpha ? 4 : 3;
  }
  return encode_color_for_mode(format.alpha, format.mode, c[0], c[1], c[2], c[3], out);
}

}  // namespace

bool fill_can_share_solid_tile(raster::PixelFormat format, const FillSource& source,
                               const FillSettings& settings) {
  const Rgba4* c = std::get_if<Rgba4>(&source);
  return c && settings.opacity >= 1.0f && settings.mode == color::BlendMode::Normal && (*c)[3] >= 1.0f &&
         !(settings.preserve_transparency && format.alpha);
}

std::vector<FillTile> fill_tiles(std::vector<FillTile> tiles, const geom::Rect& rect,
                                 const raster::Surface* selection, const raster::SharedTile& solid,
                                 raster::PixelFormat format, const FillSource& source,
                                 const FillSettings& settings) {
  const size_t n = raster::samples_per_pixel(format);
  const size_t bps = raster::bytes_per_sample(format.sample);
  const size_t bpp = raster::bytes_per_pixel(format);
  const Rgba4* solid_color = std::get_if<Rgba4>(&source);

  // Fully covered pixels of an opaque Normal colour are a byte copy of one pre-encoded pixel.
  std::vector<uint8_t> fast_pixel;
  size_t fast_len = 0;
  if (settings.mode == color::BlendMode::Normal && solid_color && (*solid_color)[3] >= 1.0f) {
    std::array<float, 8> v{};
    const size_t count = encode_result(format, *solid_color, v);
    fast_pixel.assign(bpp, 0);
    raster::encode_samples(format, std::span<const float>(v.data(), std::min(n, count)), fast_pixel);
    fast_len = settings.preserve_transparency && format.alpha ? bpp - bps : bpp;
  }
  const bool full_rows = fast_len == bpp && !selection && settings.opacity >= 1.0f;
  std::vector<uint8_t> fast_row;
  if (full_rows)
    for (int32_t i = 0; i < kTileSize; ++i)
      fast_row.insert(fast_row.end(), fast_pixel.begin(), fast_pixel.end());

  // Without a selection the whole-tile shortcut needs no pixel scan: take it here, so the pool only
  // sees the tiles that have pixels to write (a full-canvas fill is then a few edge tiles).
  std::vector<size_t> work;
  work.reserve(tiles.size());
  for (size_t i = 0; i < tiles.size(); ++i) {
    if (solid && !selection &&
        geom::rect_intersect(raster::tile_area(tiles[i].first), rect) == raster::tile_area(tiles[i].first)) {
      tiles[i].second = solid;
    } else {
      work.push_back(i);
    }
  }

  // One pixel composited with coverage `c` (> 0) and encoded back in place; a pixel nothing of the
  // source reaches keeps its bytes.
  auto paint_pixel = [&](uint8_t* px, int32_t x, int32_t y, float c) {
    std::array<float, 5> samples{};
    std::array<float, 8> encoded{};
    raster::decode_run(format.sample, px, samples.data(), n);
    const Rgba4 d = backdrop_rgba(format, samples.data(), n);
    Rgba4 s = source_pixel(source, x, y);
    color::BlendMode mode = settings.mode;
    if (mode == color::BlendMode::Dissolve) {
      if (c * s[3] <= dissolve_threshold(x, y)) return;
      c = 1.0f;
      s[3] = 1.0f;
      mode = color::BlendMode::Normal;
    }
    Rgba4 result;
    if (settings.restore && mode == color::BlendMode::Normal) {
      const float ao = s[3] * c + (1.0f - c) * d[3];
      if (ao <= 0.0f) {
        result = {0, 0, 0, 0};
      } else {
        for (int k = 0; k < 3; ++k) result[k] = (c * (s[3] * s[k]) + (1.0f - c) * (d[3] * d[k])) / ao;
        result[3] = ao;
      }
    } else {
      const float a = s[3] * c;
      // Nothing of the source reaches the pixel: its stored bytes stay exactly as they are rather
      // than making a round trip through display RGB.
      if (!(a > 0.0f)) return;
      result = blend_pixel(mode, d, s, a);
    }
    if (settings.preserve_transparency || !format.alpha) result[3] = d[3];
    const size_t count = encode_result(format, result, encoded);
    raster::encode_run(format.sample, encoded.data(), px, std::min(n, count));
  };

  // 8-bit RGB and grey pixels under a solid Normal colour: each output channel depends only on that
  // channel's stored byte and the pixel's alpha byte (grey has one channel), so the per-pixel result is
  // looked up in a table of (alpha, value) rows that paint_pixel itself fills in, on first use, on the
  // thread that meets the alpha. Bytes come out exactly as the per-pixel path gives them.
  const bool lut_ok =
      solid_color && format.sample == raster::SampleType::U8 &&
      (format.mode == raster::ColorMode::Rgb || format.mode == raster::ColorMode::Grayscale) &&
      settings.mode == color::BlendMode::Normal;
  const size_t colour_channels = format.mode == raster::ColorMode::Rgb ? 3 : 1;
  const uint64_t call = next_fill_call();
  const bool fit_rows = raster::affine_rows_pay();
  auto fill_table = [&](float c) -> FillTable& {
    FillTable& t = thread_fill_table();
    if (t.call != call || t.coverage != c) {
      t.call = call;
      t.coverage = c;
      t.ready.fill(false);
    }
    return t;
  };
  auto apply_table = [&](FillTable& t, uint8_t* p, size_t count) {
    const auto build = [&](uint8_t alpha) {
      TableRow& row = t.rows[alpha];
      for (int v = 0; v < 256; ++v) {
        std::array<uint8_t, 8> px{};
        for (size_t k = 0; k < colour_channels; ++k) px[k] = static_cast<uint8_t>(v);
        if (bpp > colour_channels) px[colour_channels] = alpha;
        paint_pixel(px.data(), 0, 0, t.coverage);
        std::copy_n(px.begin(), 4, row[v].begin());
      }
      t.fits[alpha] = colour_channels == 3 && bpp == 4 && fit_rows
                          ? raster::fit_affine_row(reinterpret_cast<const uint8_t*>(row.data()))
                          : raster::AffineByteRow{};
      t.ready[alpha] = true;
    };
    const auto row_for = [&](uint8_t alpha) -> const TableRow& {
      if (!t.ready[alpha]) build(alpha);
      return t.rows[alpha];
    };
    const auto fit_for = [&](uint8_t alpha) -> const raster::AffineByteRow& { return t.fits[alpha]; };
    if (colour_channels == 3 && bpp == 4) {
      apply_alpha_rows<3>(p, count, row_for, fit_for);
    } else if (colour_channels == 3) {
      apply_opaque_rows<3>(p, count, row_for(0));
    } else if (bpp == 2) {
      apply_alpha_rows<1>(p, count, row_for, fit_for);
    } else {
      apply_opaque_rows<1>(p, count, row_for(0));
    }
  };

  // CMYK pixels convert through the caller's display transform on every worker, not the worker's own.
  const color::DisplayTransformRef display = color::current_display_transform();
  auto fill_one = [&](size_t w) {
    const color::DisplayTransformScope scope(display);
    const size_t i = work[w];
    auto& [key, tile] = tiles[i];
    const geom::Rect area = raster::tile_area(key);
    const geom::Rect clip = geom::rect_intersect(area, rect);
    const SelectionTile sel(selection, key);

    if (solid && clip == area) {
      bool all = true;
      if (selection)
        for (size_t p = 0; p < raster::kTilePixels && all; ++p) all = sel.at(p) >= 1.0f;
      if (all) {
        tile = solid;
        return;
      }
    }
    std::span<uint8_t> bytes = raster::unshare_tile(tile);
    if (clip.empty()) return;

    const size_t clip_w = static_cast<size_t>(clip.width());
    // A tile of uniform coverage composited over a position-independent source takes the table path.
    if (!full_rows && lut_ok && sel.uniform()) {
      const float c = sel.at(0) * settings.opacity;
      if (!(c > 0.0f)) return;
      if (!(c >= 1.0f && fast_len)) {
        FillTable& table = fill_table(c);
        if (clip.x0 == area.x0 && clip.x1 == area.x1) {  // whole rows are contiguous: one run
          apply_table(table, bytes.data() + static_cast<size_t>(clip.y0 - area.y0) * kTileSize * bpp,
                      clip_w * static_cast<size_t>(clip.height()));
          return;
        }
        for (int32_t y = clip.y0; y < clip.y1; ++y) {
          uint8_t* row =
              bytes.data() +
              (static_cast<size_t>(y - area.y0) * kTileSize + static_cast<size_t>(clip.x0 - area.x0)) * bpp;
          apply_table(table, row, clip_w);
        }
        return;
      }
    }

    for (int32_t y = clip.y0; y < clip.y1; ++y) {
      const size_t row0 =
          static_cast<size_t>(y - area.y0) * kTileSize + static_cast<size_t>(clip.x0 - area.x0);
      // Unselected-free opaque rows are one copy of the pre-encoded row.
      if (full_rows) {
        std::memcpy(bytes.data() + row0 * bpp, fast_row.data(), clip_w * bpp);
        continue;
      }
      for (int32_t x = clip.x0; x < clip.x1; ++x) {
        const size_t index = static_cast<size_t>(y - area.y0) * kTileSize + static_cast<size_t>(x - area.x0);
        const float c = sel.at(index) * settings.opacity;
        if (!(c > 0.0f)) continue;
        uint8_t* px = bytes.data() + index * bpp;
        if (c >= 1.0f && fast_len) {
          std::memcpy(px, fast_pixel.data(), fast_len);
          continue;
        }
        paint_pixel(px, x, y, c);
      }
    }
  };
  // Tiles that only take row copies (the edges of an opaque fill) cost less than waking the pool.
  uint64_t copy_pixels = 0;
  for (size_t i : work) {
    copy_pixels += geom::rect_intersect(raster::tile_area(tiles[i].first), rect).area();
    if (!tiles[i].second.unique()) copy_pixels += raster::kTilePixels;  // copied before it is written
  }
  if (full_rows && copy_pixels <= kSerialCopyPixels) {
    for (size_t w = 0; w < work.size(); ++w) fill_one(w);
  } else {
    tbb::parallel_for(size_t{0}, work.size(), fill_one);
  }
  return tiles;
}

namespace {

// What one group of a layer tile and a selection tile becomes under a fill.
enum class FilledTile : uint8_t { Keep, Solid, Compute };

// The selection's coverage over the whole group's tile when it is one value there (1 without a
// selection), else none.
std::optional<float> uniform_coverage(const raster::Surface* selection, const raster::TilePartGroup& g) {
  if (!selection) return 1.0f;
  const raster::SharedTile& tile = g.sources[1];
  const size_t bpp = raster::bytes_per_pixel(selection->format);
  std::span<const uint8_t> pixel = selection->default_pixel;
  if (tile) {
    if (!raster::tile_is_uniform(tile, bpp)) return std::nullopt;
    pixel = tile->bytes().first(bpp);
  }
  if (pixel.empty()) return 0.0f;
  return raster::decode_sample(pixel, selection->format.sample, 0);
}

FilledTile filled_tile_kind(const raster::Surface* selection, const raster::TilePartGroup& g, bool solid,
                            float opacity) {
  const std::optional<float> c = uniform_coverage(selection, g);
  if (!c) return FilledTile::Compute;
  // Nothing of the fill reaches the tile: every pixel keeps its stored bytes, so the tile stays shared.
  if (!(*c * opacity > 0.0f)) return FilledTile::Keep;
  const geom::Rect whole{0, 0, raster::kTileSize, raster::kTileSize};
  if (solid && *c >= 1.0f && g.part == whole) return FilledTile::Solid;
  return FilledTile::Compute;
}

}  // namespace

std::optional<std::string> fill_surface(raster::Surface& surface, const geom::Rect& rect,
                                        const raster::Surface* selection, const FillSource& source,
                                        const FillSettings& settings, std::string_view what) {
  if (rect.empty()) return std::nullopt;
  const raster::PixelFormat format = surface.format;
  const bool share_solid = fill_can_share_solid_tile(format, source, settings);
  // An image source paints each position its own pixels and Dissolve picks pixels by position: there
  // the result of a group is different at each of its keys.
  const bool per_key = !std::holds_alternative<Rgba4>(source) || settings.mode == color::BlendMode::Dissolve;

  std::vector<raster::TilePartGroup> groups;
  if (selection) {
    const raster::Surface* inputs[] = {&surface, selection};
    groups = raster::group_tile_parts(inputs, rect);
  } else {
    groups = raster::group_tile_parts(surface, rect);
  }
  std::vector<FilledTile> kinds(groups.size());
  tbb::parallel_for(size_t{0}, groups.size(), [&](size_t k) {
    kinds[k] = filled_tile_kind(selection, groups[k], share_solid, settings.opacity);
  });

  // What is made: one tile per computed group (per computed key where the result depends on position),
  // the one solid tile, and a map node for each key given a tile (counted high, as if none were held).
  uint64_t tiles = 0, nodes = 0;
  bool any_solid = false;
  for (size_t k = 0; k < groups.size(); ++k) {
    if (kinds[k] == FilledTile::Keep) continue;
    nodes += groups[k].keys.size();
    if (kinds[k] == FilledTile::Solid) any_solid = true;
    if (kinds[k] == FilledTile::Compute) tiles += per_key ? groups[k].keys.size() : 1;
  }
  tiles += any_solid ? 1 : 0;
  const uint64_t need = raster::tiles_and_keys_bytes(tiles, nodes, format);
  if (auto short_of = base::memory_shortfall(what, need)) return short_of;

  raster::SharedTile solid;
  if (share_solid) {
    const Rgba4& c = std::get<Rgba4>(source);
    std::array<float, 8> v{};
    const size_t k = encode_color_for_mode(format.alpha, format.mode, c[0], c[1], c[2], c[3], v);
    solid = raster::solid_tile(format, std::span<const float>(v.data(), k));
  }
  // The tiles to compute, each with the group it stands for; a key with no stored tile starts from a
  // default tile of its own, which the pass then writes in place.
  std::vector<FillTile> work;
  std::vector<std::pair<size_t, size_t>> owner;  // (group, key index), key index SIZE_MAX for the group
  for (size_t k = 0; k < groups.size(); ++k) {
    if (kinds[k] != FilledTile::Compute) continue;
    const raster::TilePartGroup& g = groups[k];
    const auto start = [&](raster::TileKey key) {
      return FillTile{key, g.sources[0] ? g.sources[0] : raster::new_default_tile(surface)};
    };
    if (per_key) {
      for (size_t i = 0; i < g.keys.size(); ++i) {
        work.push_back(start(g.keys[i]));
        owner.emplace_back(k, i);
      }
    } else {
      work.push_back(start(g.keys.front()));
      owner.emplace_back(k, SIZE_MAX);
    }
  }
  work = fill_tiles(std::move(work), rect, selection, solid, format, source, settings);
  for (size_t w = 0; w < work.size(); ++w) {
    const auto [k, i] = owner[w];
    if (i == SIZE_MAX)
      raster::store_group_result(surface, groups[k], work[w].second);
    else
      raster::insert_tile(surface, groups[k].keys[i], std::move(work[w].second));
  }
  for (size_t k = 0; k < groups.size(); ++k)
    if (kinds[k] == FilledTile::Solid) raster::store_group_result(surface, groups[k], solid);
  return std::nullopt;
}

std::vector<BucketPiece> apply_bucket_fill(std::span<const geom::Rect> pieces, const RegionMask& region,
                                           float opacity, const raster::Surface* selection,
                                           const raster::Surface& target, color::BlendMode mode,
                                           const FillImage& source, bool preserve_transparency) {
  const raster::PixelFormat format = target.format;
  const size_t n = raster::samples_per_pixel(format);
  const int64_t mw = region.rect.width();
  const uint64_t source_pixels = source.pixels.size() / 4;
  std::vector<std::optional<BucketPiece>> done(pieces.size());

  const color::DisplayTransformRef display = color::current_display_transform();
  tbb::parallel_for(size_t{0}, pieces.size(), [&](size_t i) {
    const color::DisplayTransformScope scope(display);
    const geom::Rect& piece = pieces[i];
    if (piece.empty()) return;
    const int64_t pw = piece.width();
    std::optional<BucketPiece> out;
    std::array<float, 8> encoded{};
    std::array<float, 8> memo_in{}, memo_out{};
    float memo_a = 0.0f;
    bool memo_ok = false;
    // A piece lies in one tile cell; the selection tile is looked up once per cell it touches.
    raster::TileKey sel_key = raster::tile_key_of(piece.x0, piece.y0);
    SelectionTile sel(selection, sel_key);
    for (int32_t y = piece.y0; y < piece.y1; ++y) {
      for (int32_t x = piece.x0; x < piece.x1; ++x) {
        float t = 0.0f;
        if (region.rect.contains(x, y)) {
          const uint64_t mi = static_cast<uint64_t>(int64_t{y} - region.rect.y0) * static_cast<uint64_t>(mw) +
                              static_cast<uint64_t>(int64_t{x} - region.rect.x0);
          if (mi < region.coverage.size()) t = static_cast<float>(region.coverage[mi]) / 255.0f;
        }
        if (!(t > 0.0f)) continue;
        const raster::TileKey key = raster::tile_key_of(x, y);
        if (!(key == sel_key)) {
          sel = SelectionTile(selection, key);
          sel_key = key;
        }
        const float e = sel.at(static_cast<size_t>(y & (kTileSize - 1)) * kTileSize +
                                static_cast<size_t>(x & (kTileSize - 1)));
        const float c = (t * opacity) * e;
        if (!(c > 0.0f)) continue;
        Rgba4 s;
        if (source.solid) {
          s = *source.solid;
        } else {
          // The source covers the canvas; a position it does not hold paints nothing.
          const int64_t sx = int64_t{x} - source.x0, sy = int64_t{y} - source.y0;
          if (sx < 0 || sy < 0 || sx >= source.width ||
              static_cast<uint64_t>(sy) > source_pixels / static_cast<uint64_t>(source.width))
            continue;
          const uint64_t si =
              static_cast<uint64_t>(sy) * static_cast<uint64_t>(source.width) + static_cast<uint64_t>(sx);
          if (si >= source_pixels) continue;
          const float* sp = source.pixels.data() + 4 * si;
          s = {sp[0], sp[1], sp[2], sp[3]};
        }
        if (!out) {
          auto values = raster::read_region(target, piece);
          if (!values) return;  // a tile cell always fits; nothing is painted otherwise
          out.emplace(BucketPiece{piece, std::move(*values)});
        }
        float* px = out->values.data() + (static_cast<size_t>(y - piece.y0) * static_cast<size_t>(pw) +
                                          static_cast<size_t>(x - piece.x0)) *
                                             n;
        const float a = c * s[3];
        if (!(a > 0.0f)) continue;  // the result is the backdrop: its values stay as read
        // A solid paint over a flat backdrop repeats one computation: a pixel whose stored values and
        // paint amount are bit for bit the last one's takes the last result.
        if (memo_ok && a == memo_a && std::memcmp(px, memo_in.data(), n * sizeof(float)) == 0) {
          std::copy_n(memo_out.begin(), n, px);
          continue;
        }
        const bool remember = source.solid && n <= memo_in.size();
        if (remember) std::copy_n(px, n, memo_in.begin());
        const Rgba4 d = backdrop_rgba(format, px, n);
        Rgba4 result = blend_pixel(mode, d, s, a);
        if (preserve_transparency) result[3] = d[3];
        const size_t count = encode_result(format, result, encoded);
        std::copy_n(encoded.begin(), std::min(n, count), px);
        if (remember) {
          std::copy_n(px, n, memo_out.begin());
          memo_a = a;
        }
        memo_ok = remember;
      }
    }
    done[i] = std::move(out);
  });

  std::vector<BucketPiece> result;
  for (auto& d : done)
    if (d) result.push_back(std::move(*d));
  return result;
}

bool paint_bucket_bytes(raster::Surface& target, const RegionMask& region, float opacity, const Rgba4& solid,
                        bool preserve_transparency) {
  constexpr raster::PixelFormat kRgba8{raster::ColorMode::Rgb, raster::SampleType::U8, true};
  if (target.format != kRgba8 || region.rect.empty()) return false;
  const geom::Rect& m = region.rect;
  const size_t mw = static_cast<size_t>(m.width());
  if (region.coverage.size() < mw * static_cast<size_t>(m.height())) return false;
  std::vector<raster::TileKey> keys;
  const raster::TileKey first = raster::tile_key_of(m.x0, m.y0), last = raster::tile_key_of(m.x1 - 1, m.y1 - 1);
  for (int32_t ty = first.ty; ty <= last.ty; ++ty)
    for (int32_t tx = first.tx; tx <= last.tx; ++tx) keys.push_back({tx, ty});
  std::vector<std::optional<raster::SharedTile>> done(keys.size());
  const color::DisplayTransformRef display = color::current_display_transform();
  tbb::parallel_for(size_t{0}, keys.size(), [&](size_t i) {
    const color::DisplayTransformScope scope(display);
    const geom::Rect area = raster::tile_area(keys[i]);
    const geom::Rect clip = geom::rect_intersect(area, m);
    raster::SharedTile tile;
    std::span<uint8_t> bytes;
    // The result of a pixel depends only on its stored bytes and its coverage byte, so a run of equal
    // pairs (a flat backdrop inside the region) is worked out once.
    uint32_t memo_in = 0, memo_out = 0;
    uint8_t memo_cov = 0;
    bool memo_ok = false;
    for (int32_t y = clip.y0; y < clip.y1; ++y) {
      const uint8_t* cov = region.coverage.data() + static_cast<size_t>(y - m.y0) * mw + static_cast<size_t>(clip.x0 - m.x0);
      for (int32_t x = clip.x0; x < clip.x1; ++x) {
        const uint8_t k = cov[x - clip.x0];
        if (!k) continue;
        const float c = (static_cast<float>(k) / 255.0f * opacity) * 1.0f;
        if (!(c > 0.0f)) continue;
        if (bytes.empty()) {
          auto it = target.tiles.find(keys[i]);
          tile = it != target.tiles.end() ? it->second : raster::new_default_tile(target);
          bytes = raster::unshare_tile(tile);
        }
        const float a = c * solid[3];
        if (!(a > 0.0f)) continue;  // the backdrop stays as stored
        uint8_t* px = bytes.data() + (static_cast<size_t>(y - area.y0) * kTileSize + static_cast<size_t>(x - area.x0)) * 4;
        uint32_t in;
        std::memcpy(&in, px, 4);
        if (!(memo_ok && in == memo_in && k == memo_cov)) {
          std::array<float, 4> v;
          raster::decode_run(raster::SampleType::U8, px, v.data(), 4);
          const Rgba4 d = backdrop_rgba(kRgba8, v.data(), 4);
          Rgba4 result = blend_pixel(color::BlendMode::Normal, d, solid, a);
          if (preserve_transparency) result[3] = d[3];
          std::array<float, 8> encoded{};
          encode_result(kRgba8, result, encoded);
          uint8_t out[4];
          raster::encode_run(raster::SampleType::U8, encoded.data(), out, 4);
          memo_in = in, memo_cov = k, memo_ok = true;
          std::memcpy(&memo_out, out, 4);
        }
        std::memcpy(px, &memo_out, 4);
      }
    }
    if (!bytes.empty()) done[i] = std::move(tile);
  });
  for (size_t i = 0; i < keys.size(); ++i)
    if (done[i]) raster::insert_tile(target, keys[i], std::move(*done[i]));
  return true;
}

}  // namespace qv::edit
