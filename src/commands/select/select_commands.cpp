// "select.all", "select.deselect", "select.inverse" and "select.rect": each replaces the document's
// pixel selection as one undo step. Work runs in bands of tile rows so a large canvas never needs a
// whole-canvas buffer, except for feathering, whose blur reaches across bands.
#include "commands/select/select_commands.hpp"

#include <fmt/format.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "base/numeric.hpp"
#include "compose/mask_blur.hpp"
#include "algo/coverage.hpp"
#include "edit/selection/selection.hpp"
#include "engine/commit.hpp"
#include "engine/engine.hpp"
#include "engine/params.hpp"
#include "geom/geom.hpp"
#include "raster/surface_geometry.hpp"
#include "raster/uniform_tiles.hpp"

namespace qv::commands {

using namespace engine;
using namespace edit;
using algo::SelectionMode;

using nlohmann::json;

namespace {

// A selection over `rect` built tile by tile, so a canvas of any size costs only the tiles that hold
// something: `uniform(key, part)` gives the one value of a tile's part when it is known without
// reading pixels (a tile no source stores), `values(part, out)` the coverage of each pixel otherwise.
// Tiles left at 0 are not stored; whole tiles at 1 share one tile.
template <typename Uniform, typename Values>
raster::Surface selection_by_tiles(const geom::Rect& rect, Uniform&& uniform, Values&& values) {
  // The surface starts with no stored tiles, and an absent tile reads as unselected, so an empty
  // rect returns a valid empty selection.
  raster::Surface out = new_selection_surface();
  if (rect.empty()) return out;
  const std::vector<raster::TileKey> keys = raster::tile_keys_of(rect);
  const float one = 1.0f;
  // One fully selected tile is made before the parallel loop, so workers only take another
  // reference to it. A large canvas that is wholly selected then costs a single tile of pixels.
  const raster::SharedTile solid = raster::new_filled_tile(out, std::span<const float>(&one, 1));
  // One slot per key lets each worker write only its own entries without a lock. A slot left null
  // means that the tile selects nothing.
  std::vector<raster::SharedTile> made(keys.size());
  tbb::parallel_for(tbb::blocked_range<size_t>(0, keys.size(), 16), [&](const tbb::blocked_range<size_t>& r) {
    std::vector<float> v;
    for (size_t i = r.begin(); i != r.end(); ++i) {
      const geom::Rect area = raster::tile_area(keys[i]);
      const geom::Rect part = geom::rect_intersect(area, rect);
      const size_t n = static_cast<size_t>(part.area());
      const int64_t w = part.width();
      // Finds the first byte of row y of the part inside its tile, at one byte per pixel. For a
      // part that begins 3 rows down and 5 columns in, row 0 starts at byte 3 * kTileSize + 5.
      auto row_of = [&](std::span<uint8_t> bytes, int64_t y) {
        return bytes.data() + (part.y0 - area.y0 + y) * raster::kTileSize + (part.x0 - area.x0);
      };
      // The cheap question comes first: values() is called only for parts whose coverage varies or
      // isn't known in advance.
      if (std::optional<float> u = uniform(keys[i], part)) {
        // One value over the whole part: no pixel is looked at.
        const uint8_t q = raster::encode_u8(*u);
        // The test is on the quantised byte, so a tiny coverage that encodes to 0 is dropped just
        // like a true 0.
        if (q == 0) continue;
        // The shared tile fits only when the part fills its tile. A tile cut by the edge of rect
        // needs its own bytes, or pixels outside rect would become selected.
        if (q == 255 && part == area) {
          made[i] = solid;
          continue;
        }
        // Starting from zeroes keeps the pixels of the tile outside the part unselected, since
        // only the part's rows are written below.
        raster::SharedTile tile = raster::SharedTile::zeroed(raster::tile_byte_size(out.format));
        std::span<uint8_t> bytes = raster::unshare_tile(tile);
        for (int64_t y = 0; y < part.height(); ++y) std::memset(row_of(bytes, y), q, static_cast<size_t>(w));
        made[i] = std::move(tile);
        continue;
      }
      // The buffer belongs to the worker's range and is reused from tile to tile, so values() must
      // set all n entries rather than rely on what is there.
      v.resize(n);
      values(part, v);
      // Both flags are judged on encoded bytes, so they agree with what would be stored. A part
      // smaller than its tile starts with full at false and can't take the shared tile.
      bool any = false, full = part == area;
      for (float x : v) {
        const uint8_t q = raster::encode_u8(x);
        any |= q != 0;
        full &= q == 255;
      }
      if (!any) continue;
      if (full) {
        made[i] = solid;
        continue;
      }
      // Only a tile with mixed or partial coverage gets this far and pays for its own storage.
      raster::SharedTile tile = raster::SharedTile::zeroed(raster::tile_byte_size(out.format));
      std::span<uint8_t> bytes = raster::unshare_tile(tile);
      for (int64_t y = 0; y < part.height(); ++y) {
        uint8_t* row = row_of(bytes, y);
        for (int64_t x = 0; x < w; ++x) row[x] = raster::encode_u8(v[static_cast<size_t>(y * w + x)]);
      }
      made[i] = std::move(tile);
    }
  });
  // The map is filled on one thread once the workers are done, because they write only to made.
  // Null slots are skipped, which keeps unselected tiles out of the surface.
  for (size_t i = 0; i < keys.size(); ++i)
    if (made[i]) out.tiles.emplace_hint(out.tiles.end(), keys[i], std::move(made[i]));
  return out;
}

}  // namespace

// Ignores its parameters. The canvas is filled through fill_rect_shared at full coverage and
// replaces whatever selection there was.
CommandResult run_select_all(Engine& engine, const json&) {
  return commit_edit(engine, [&](doc::Document& d) -> base::expected<EditResult, CommandError> {
    raster::Surface s = new_selection_surface();
    fill_rect_shared(s, doc::canvas_rect(d), 1.0f);
    d.selection = std::move(s);
    return edit_result("Select All");
  });
}

// Clears the optional itself instead of storing an empty surface, so the document afterwards
// reports no selection at all.
CommandResult run_select_deselect(Engine& engine, const json&) {
  return commit_edit(engine, [&](doc::Document& d) -> base::expected<EditResult, CommandError> {
    d.selection.reset();
    return edit_result("Deselect");
  });
}

// Turns each canvas pixel's coverage u into 1 - u, tile by tile, so a soft edge of 0.25 becomes
// 0.75. Coverage outside the canvas isn't carried over, because the result is built over the
// canvas rect only.
CommandResult run_select_inverse(Engine& engine, const json&) {
  return commit_edit(engine, [&](doc::Document& d) -> base::expected<EditResult, CommandError> {
    // This points into the document's current selection, so d.selection must stay untouched until
    // the result is complete. The result is therefore built in a separate surface and moved in
    // last.
    const raster::Surface* source = d.selection ? &*d.selection : nullptr;
    const raster::UniformTiles uniform(source);
    raster::Surface out = selection_by_tiles(
        doc::canvas_rect(d),
        [&](raster::TileKey key, const geom::Rect&) -> std::optional<float> {
          // A tile with one known value is inverted without reading pixels: 0 becomes 1, which
          // takes the shared solid tile when the tile lies wholly on the canvas, and 1 becomes 0,
          // which isn't stored.
          if (auto u = uniform.at(key)) return 1.0f - *u;
          return std::nullopt;
        },
        [&](const geom::Rect& part, std::vector<float>& v) {
          v = algo::mask_region_f32(source, part);
          for (float& x : v) x = 1.0f - x;
        });
    d.selection = std::move(out);  // present even when it selects nothing
    return edit_result("Inverse");
  });
}

namespace {

// The members' initial values are the defaults for parameters that a caller leaves out. Only the
// four rectangle numbers are required.
struct RectRequest {
  geom::Rect rect;  // requested, unclamped
  SelectionMode mode = SelectionMode::Replace;
  bool ellipse = false;
  bool anti_alias = true;
  float feather = 0;
};

// Gathers and limits the parameters before any edit starts, so a bad request fails without
// touching the document.
base::expected<RectRequest, CommandError> read_rect_request(const json& params) {
  int64_t v[4];
  const char* keys[4] = {"x", "y", "width", "height"};
  for (int i = 0; i < 4; ++i) {
    auto n = required_int_param(params, keys[i], "select.rect");
    if (!n) return base::unexpected(std::move(n.error()));
    v[i] = *n;
  }
  RectRequest r;
  // Values beyond 32 bits are pinned to the nearest end of the range instead of wrapping round to
  // the other side of the canvas.
  const int32_t x = base::saturate_i32(v[0]), y = base::saturate_i32(v[1]);
  // A negative size becomes 0, which gives an empty rectangle rather than an error or swapped
  // edges.
  const int32_t w = base::saturate_i32(std::max<int64_t>(v[2], 0));
  const int32_t h = base::saturate_i32(std::max<int64_t>(v[3], 0));
  // The far edges are also added with saturation: x = 2000000000 with width 1000000000 ends at
  // 2147483647, where a plain 32-bit sum would overflow.
  r.rect = {x, y, base::saturating_add_i32(x, w), base::saturating_add_i32(y, h)};
  auto it = params.find("mode");
  // A mode that is missing, not a string or not one of the names below falls back to replace
  // without an error.
  const std::string mode = it != params.end() && it->is_string() ? it->get<std::string>() : "replace";
  if (mode == "add")
    r.mode = SelectionMode::Add;
  else if (mode == "subtract")
    r.mode = SelectionMode::Subtract;
  else if (mode == "intersect")
    r.mode = SelectionMode::Intersect;
  if (auto refused =
          read_flags({"select.rect", &params}, {{"ellipse", &r.ellipse}, {"antiAlias", &r.anti_alias}}))
    return base::unexpected(std::move(*refused));
  if (auto f = params.find("feather"); f != params.end() && f->is_number()) {
    const double fv = f->get<double>();
    // NaN is tested first because std::clamp would hand it straight back. Other values are held to
    // 0 to 1000, and 0 selects the path without feathering in run_select_rect.
    r.feather = std::isnan(fv) ? 0.0f : static_cast<float>(std::clamp(fv, 0.0, 1000.0));
  }
  return r;
}

// The shape's own coverage over `band` (a part of the drawing area).
void shape_coverage(const RectRequest& req, const geom::Rect& band, std::vector<float>& out) {
  const int64_t w = band.width(), h = band.height();
  // A rectangle covers the band completely, so its ones are the final answer. The ellipse starts
  // from zeroes and is worked out pixel by pixel.
  out.assign(static_cast<size_t>(w * h), req.ellipse ? 0.0f : 1.0f);
  if (!req.ellipse) return;
  const geom::Rect& q = req.rect;
  // The sum is made in double, since adding two 32-bit edges could overflow. Edges 10 and 20 give
  // a centre of 15 and, below, a radius of 5.
  const float cx = static_cast<float>((static_cast<double>(q.x0) + q.x1) / 2.0);
  const float cy = static_cast<float>((static_cast<double>(q.y0) + q.y1) / 2.0);
  const float rx = static_cast<float>(std::max<int64_t>(int64_t{q.x1} - q.x0, 0) / 2.0);
  const float ry = static_cast<float>(std::max<int64_t>(int64_t{q.y1} - q.y0, 0) / 2.0);
  // Divides by the radii, so both must be above zero. ellipse_uniform answers 0 for a flat ellipse
  // first, which keeps such a shape from reaching this function through selection_by_tiles.
  auto inside = [&](float px, float py) {
    const float dx = (px - cx) / rx, dy = (py - cy) / ry;
    return dx * dx + dy * dy <= 1.0f;
  };
  // These are the centres of a 4 by 4 grid of cells inside one pixel, used on both axes for 16
  // samples.
  static constexpr float kOffsets[4] = {0.125f, 0.375f, 0.625f, 0.875f};
  // Each row is written by one worker only, so the rows can run in parallel without locking.
  tbb::parallel_for(tbb::blocked_range<int64_t>(0, h), [&](const tbb::blocked_range<int64_t>& rows) {
    for (int64_t r = rows.begin(); r != rows.end(); ++r) {
      const float j = static_cast<float>(band.y0 + r);
      float* row = out.data() + r * w;
      for (int64_t c = 0; c < w; ++c) {
        const float i = static_cast<float>(band.x0 + c);
        // Without anti-aliasing the pixel's centre alone decides, so the coverage is either 0 or
        // 1.
        if (!req.anti_alias) {
          row[c] = inside(i + 0.5f, j + 0.5f) ? 1.0f : 0.0f;
          continue;
        }
        // An ellipse is convex: when all four corners of a pixel lie inside it, so does the whole
        // pixel, and the 16 samples can be skipped.
        if (inside(i, j) && inside(i + 1, j) && inside(i, j + 1) && inside(i + 1, j + 1)) {
          row[c] = 1.0f;
          continue;
        }
        int count = 0;
        for (float oy : kOffsets)
          for (float ox : kOffsets) count += inside(i + ox, j + oy) ? 1 : 0;
        // The share of samples inside is the coverage, so 5 hits out of 16 give 0.3125.
        row[c] = static_cast<float>(count) / 16.0f;
      }
    }
  });
}

// The coverage of a whole part of the drawing area when the ellipse holds all of it (1) or none of it
// (0); nothing when the edge may pass through. The margins keep the per-pixel rule's rounding on the
// safe side.
std::optional<float> ellipse_uniform(const RectRequest& req, const geom::Rect& part) {
  const geom::Rect& q = req.rect;
  const double cx = (static_cast<double>(q.x0) + q.x1) / 2.0, cy = (static_cast<double>(q.y0) + q.y1) / 2.0;
  const double rx = std::max<int64_t>(int64_t{q.x1} - q.x0, 0) / 2.0;
  const double ry = std::max<int64_t>(int64_t{q.y1} - q.y0, 0) / 2.0;
  // An ellipse without width or height covers nothing. Returning here also avoids dividing by zero
  // in dist.
  if (rx <= 0 || ry <= 0) return 0.0f;
  auto dist = [&](double x, double y) {
    const double dx = (x - cx) / rx, dy = (y - cy) / ry;
    return dx * dx + dy * dy;
  };
  const double x0 = part.x0, y0 = part.y0, x1 = part.x1, y1 = part.y1;
  // The point of a rectangle farthest from the centre is one of its corners, so if all four are
  // inside, the whole part is.
  if (std::max({dist(x0, y0), dist(x1, y0), dist(x0, y1), dist(x1, y1)}) < 0.999) return 1.0f;
  // Clamping the centre into the part gives the part's nearest point. With the centre at x = 50, a
  // radius of 40 and a part starting at x = 100, dx is 1.25 and its square 1.5625, so the part
  // lies outside.
  if (dist(std::clamp(cx, x0, x1), std::clamp(cy, y0, y1)) > 1.001) return 0.0f;
  return std::nullopt;
}

}  // namespace

// Builds the new shape as its own surface, then merges it by one of two routes: through a float
// buffer when feathering, or tile by tile when the edge stays as drawn.
CommandResult run_select_rect(Engine& engine, const json& params) {
  auto req = read_rect_request(params);
  if (!req) return command_error(req.error());
  const char* label = req->ellipse ? "Elliptical Marquee" : "Rectangular Marquee";
  return commit_edit(engine, [&](doc::Document& d) -> base::expected<EditResult, CommandError> {
    const geom::Rect canvas = doc::canvas_rect(d);
    // Only the area to draw is clipped to the canvas. The ellipse is still computed from the
    // unclipped request, so one that hangs over the edge keeps its curve instead of being squeezed
    // into the visible part.
    const geom::Rect area = geom::rect_intersect(req->rect, canvas);
    raster::Surface shape = new_selection_surface();
    if (!area.empty()) {
      if (!req->ellipse) {
        fill_rect_shared(shape, area, 1.0f);
      } else {
        shape = selection_by_tiles(
            area, [&](raster::TileKey, const geom::Rect& part) { return ellipse_uniform(*req, part); },
            [&](const geom::Rect& part, std::vector<float>& v) { shape_coverage(*req, part, v); });
      }
    }

    const raster::Surface* existing = d.selection ? &*d.selection : nullptr;
    if (req->feather > 0) {
      // Only the shape grown by the blur's reach can change, plus what the existing selection keeps
      // when adding or subtracting; the canvas elsewhere ends up unselected either way.
      const int64_t reach = int64_t{algo::feather_reach(req->feather)} + 1;
      geom::Rect work =
          area.empty() ? geom::Rect{} : geom::rect_intersect(geom::rect_grown(area, reach), canvas);
      if (existing && (req->mode == SelectionMode::Add || req->mode == SelectionMode::Subtract))
        work =
            geom::rect_union(work, geom::rect_intersect(raster::surface_content_bounds(*existing), canvas));
      // Nothing to draw and nothing to keep means no selection, and no buffer is made for an empty
      // area.
      if (work.empty()) {
        d.selection.reset();
        return edit_result(label);
      }
      // The buffer holds one float per pixel of the work area, so its byte size is checked before
      // the allocation is tried.
      if (!base::buffer_bytes(work.area(), sizeof(float)))
        return base::unexpected(CommandError::failed("the selection is too large to feather"));
      std::vector<float> values = algo::mask_region_f32(&shape, work);
      // feather_mask is given the width and height of the work area, so a buffer of any other
      // length must not reach it.
      if (values.size() != work.area())
        return base::unexpected(CommandError::failed("the selection is too large to feather"));
      // The work area's edge stands for the canvas edge only where they meet; elsewhere it lies beyond
      // the blur's reach, so counting its outside as unselected changes nothing.
      values = algo::feather_mask(values, static_cast<uint32_t>(work.width()), static_cast<uint32_t>(work.height()),
                                  req->feather);
      d.selection = algo::combine_selection(existing, values, work, req->mode);
      return edit_result(label);
    }
    // Without an existing selection the mode isn't consulted here, and the shape itself becomes
    // the selection.
    if (!existing || req->mode == SelectionMode::Replace) {
      d.selection = nonempty_selection(std::move(shape));
      return edit_result(label);
    }
    // Works on coverages from 0 to 1 so that soft edges combine smoothly. With old and add both at
    // 0.5, Add gives 0.5, Subtract gives 0.25 and Intersect gives 0.5.
    const auto combine = [&](float old, float add) {
      switch (req->mode) {
        case SelectionMode::Add:
          return std::max(old, add);
        case SelectionMode::Subtract:
          return old * (1.0f - add);
        default:
          return std::min(old, add);
      }
    };
    const raster::UniformTiles old_uniform(existing), add_uniform(&shape);
    raster::Surface out = selection_by_tiles(
        canvas,
        [&](raster::TileKey key, const geom::Rect&) -> std::optional<float> {
          auto old = old_uniform.at(key);
          auto add = add_uniform.at(key);
          // Only when both sides have one known value can the tile be settled without pixels. For
          // example, old 1 and add 0 under Subtract stay 1.
          if (old && add) return combine(*old, *add);
          return std::nullopt;
        },
        [&](const geom::Rect& part, std::vector<float>& v) {
          v = algo::mask_region_f32(existing, part);
          const std::vector<float> add = algo::mask_region_f32(&shape, part);
          // If the two reads differ in length, v restarts as zeroes at the part's full size,
          // because selection_by_tiles indexes it as y * w + x.
          if (add.size() != v.size()) v.assign(static_cast<size_t>(part.area()), 0.0f);
          for (size_t i = 0; i < v.size() && i < add.size(); ++i) v[i] = combine(v[i], add[i]);
        });
    // The result is a complete new surface, so existing stays readable until this assignment
    // replaces it.
    d.selection = nonempty_selection(std::move(out));
    return edit_result(label);
  });
}

}  // namespace qv::commands
