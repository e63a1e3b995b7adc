// Image Size, Canvas Size, Crop, Trim and the bit-depth commands. Work that a large document could not
// hold (new tiles of a resample, a move by odd pixels, a depth change) is estimated first and refused
// with the memory message before anything changes.
#include "commands/image/image_size.hpp"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <unordered_map>

#include "algo/resample.hpp"
#include "base/memory.hpp"
#include "base/numeric.hpp"
#include "color/display_convert.hpp"
#include "compose/composite.hpp"
#include "compose/pattern.hpp"
#include "compose/preview.hpp"
#include "doc/pixel_sizes.hpp"
#include "edit/documents/canvas_extent.hpp"
#include "edit/documents/vectors.hpp"
#include "edit/layers/walk.hpp"
#include "engine/commit.hpp"
#include "engine/engine.hpp"
#include "engine/params.hpp"
#include "engine/snapshot_job.hpp"
#include "raster/sample_depth.hpp"
#include "raster/surface_geometry.hpp"

namespace qv::commands {

using namespace engine;
using nlohmann::json;

namespace {

constexpr double kMaxSide = 300000;

// A size as the commands take it: rounded half away from zero, then within 1..300000.
uint32_t side_from(double v) {
  if (!(v == v)) return 1;
  return static_cast<uint32_t>(std::clamp(std::round(v), 1.0, kMaxSide));
}

std::optional<double> number_at(const json& params, std::string_view key) {
  const CommandParams p{"", &params};
  return json_number(p.get(key));
}

std::string_view string_at(const json& params, std::string_view key) {
  const CommandParams p{"", &params};
  const json* v = p.get(key);
  return v && v->is_string() ? std::string_view(v->get_ref<const std::string&>()) : std::string_view();
}

// Refuses work whose new memory the system cannot give, with the memory message.
std::optional<CommandError> memory_refusal(std::string_view what, uint64_t bytes) {
  if (auto short_of = base::memory_shortfall(what, bytes)) return CommandError::failed(*short_of);
  return std::nullopt;
}

// Adds `bytes` to a total from several threads, saturating.
void add_bytes(std::atomic<uint64_t>& total, uint64_t bytes) {
  uint64_t cur = total.load(std::memory_order_relaxed);
  while (!total.compare_exchange_weak(cur, cur > UINT64_MAX - bytes ? UINT64_MAX : cur + bytes,
                                      std::memory_order_relaxed)) {
  }
}

// The new memory of a move of every surface of the document by (dx, dy).
uint64_t offset_bytes(doc::Document& d, int32_t dx, int32_t dy) {
  std::atomic<uint64_t> total{0};
  edit::for_each_document_surface(
      d, [&](raster::Surface& s, bool) { add_bytes(total, raster::offset_surface_bytes(s, dx, dy)); });
  return total.load();
}

// "width" and "height" as pixels of a document of w0 × h0: as given, or under "unit": "percent" that
// share of the current sides (a recorded 50 % halves whatever document it is played on); an error for a
// unit neither.
base::expected<std::pair<std::optional<double>, std::optional<double>>, CommandError> size_args(
    std::string_view id, const json& params, double w0, double h0) {
  std::optional<double> wp = number_at(params, "width"), hp = number_at(params, "height");
  const CommandParams p{"", &params};
  const json* unit = p.get("unit");
  if (!unit || (unit->is_string() && unit->get_ref<const std::string&>() == "px")) return std::pair{wp, hp};
  if (!unit->is_string() || unit->get_ref<const std::string&>() != "percent")
    return base::unexpected(CommandError::invalid_params(id, "\"unit\" must be \"px\" or \"percent\""));
  if (wp) *wp = w0 * *wp / 100;
  if (hp) *hp = h0 * *hp / 100;
  return std::pair{wp, hp};
}

}  // namespace

std::optional<algo::ResampleMethod> resample_method_arg(const json& params) {
  const std::string_view m = string_at(params, "resample");
  if (m == "none") return std::nullopt;
  if (m == "nearest" || m == "nearestNeighbor") return algo::ResampleMethod::Nearest;
  if (m == "bilinear") return algo::ResampleMethod::Bilinear;
  if (m == "lanczos") return algo::ResampleMethod::Lanczos;
  if (m == "preserveDetails") return algo::ResampleMethod::PreserveDetails;
  return algo::ResampleMethod::Bicubic;
}

CommandResult run_image_size(Engine& engine, const json& params) {
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  const double w0 = slot->document->width, h0 = slot->document->height;
  const double w0d = w0 == 0 ? 1 : w0, h0d = h0 == 0 ? 1 : h0;
  const std::optional<algo::ResampleMethod> method = resample_method_arg(params);
  auto sides = size_args("image.imageSize", params, w0, h0);
  if (!sides) return command_error(std::move(sides.error()));
  const auto [wp, hp] = *sides;
  double tw = w0, th = h0;
  if (wp && hp) {
    tw = *wp;
    th = *hp;
  } else if (wp) {
    tw = *wp;
    th = h0 * *wp / w0d;
  } else if (hp) {
    th = *hp;
    tw = w0 * *hp / h0d;
  }
  const uint32_t W = side_from(tw), H = side_from(th);
  const std::optional<double> resolution = number_at(params, "resolution");

  // Every pixel is resampled: on a large document it runs as a job.
  return commit_edit_in_background(
      engine, "Image Size",
      [resolution, W, H, w0d, h0d, method](doc::Document& d) -> base::expected<EditResult, CommandError> {
        if (resolution) d.resolution_dpi = static_cast<float>(std::clamp(*resolution, 1.0, 10000.0));
        const double sx = W / w0d, sy = H / h0d;
        const json value = {{"width", W}, {"height", H}};
        if (!method || (std::fabs(sx - 1) < 1e-12 && std::fabs(sy - 1) < 1e-12))
          return edit_result("Image Size", std::nullopt, value);

        const geom::Rect canvas = doc::canvas_rect(d);
        // Masks, channels and the selection always go bilinearly.
        auto method_for = [&](bool is_mask) { return is_mask ? algo::ResampleMethod::Bilinear : *method; };
        std::atomic<uint64_t> need{0};
        std::atomic<uint64_t> surfaces{0};
        // The largest area a resize samples: the canvas, and content past it.
        std::mutex reach_lock;
        geom::Rect reach = canvas;
        edit::for_each_document_surface(d, [&](raster::Surface& s, bool is_mask) {
          add_bytes(need, algo::resize_surface_bytes(s, sx, sy, canvas, method_for(is_mask)));
          add_bytes(need, algo::resize_vector_table_bytes(s, sx, sy, canvas));
          surfaces.fetch_add(1, std::memory_order_relaxed);
          const geom::Rect content = raster::surface_content_bounds(s);
          const std::lock_guard lock(reach_lock);
          if (!content.empty()) reach = geom::rect_union(reach, content);
        });
        // The surfaces are resized side by side, each with workers of its own; the old tiles stay with
        // the history, so the new tiles and the workers' scratch are all the job adds.
        add_bytes(need,
                  algo::resize_working_bytes(doc::layer_pixel_format(d), sx, sy, uint64_t(reach.width()),
                                             uint64_t(reach.height()), surfaces.load()));
        if (auto refused = memory_refusal("Image Size", need.load())) return base::unexpected(*refused);

        edit::for_each_document_surface(d, [&](raster::Surface& s, bool is_mask) {
          s = algo::resize_surface(s, sx, sy, method_for(is_mask), canvas);
        });
        const float factor = static_cast<float>((sx + sy) / 2);
        // Lengths given in pixels (effect sizes, strokes, mask feathers, smart-filter radii) follow the
        // pixels, so the resized image looks like the old one resampled.
        for (doc::Layer& l : d.layers) doc::scale_layer_pixel_sizes(l, factor);
        const geom::Affine scale{{sx, 0, 0, sy, 0, 0}};
        for (doc::Layer& l : d.layers) edit::transform_layer_vectors(l, scale, true, d.resolution_dpi);
        edit::transform_document_vectors(d, scale);
        d.width = W;
        d.height = H;
        edit::refresh_live_layers(d, d.layers, true);
        return edit_result("Image Size", std::nullopt, value);
      });
}

ParamResult<Rgba> extension_color_arg(const Engine& engine, const json& params) {
  const CommandParams p{"image.canvasSize", &params};
  const json* v = p.get("extensionColor");
  if (!v) return engine.background_color;
  if (v->is_string()) {
    const std::string& c = v->get_ref<const std::string&>();
    if (c == "background") return engine.background_color;
    if (c == "foreground") return engine.foreground_color;
    if (c == "white") return Rgba{1, 1, 1, 1};
    if (c == "black") return Rgba{0, 0, 0, 1};
    if (c == "transparent") return Rgba{0, 0, 0, 0};
  }
  return rgba_from_param_value(p.id, "extensionColor", *v);
}

CommandResult run_canvas_size(Engine& engine, const json& params) {
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  const uint32_t w0 = slot->document->width, h0 = slot->document->height;
  const auto relative_read = read_bool({"image.canvasSize", &params}, "relative", false);
  if (!relative_read) return command_error(relative_read.error());
  const bool relative = *relative_read;
  auto sides = size_args("image.canvasSize", params, w0, h0);
  if (!sides) return command_error(std::move(sides.error()));
  const auto [wp, hp] = *sides;
  const uint32_t W = side_from(relative ? w0 + wp.value_or(0) : wp.value_or(w0));
  const uint32_t H = side_from(relative ? h0 + hp.value_or(0) : hp.value_or(h0));
  const std::string_view anchor = string_at(params, "anchor");
  const double fx = anchor.find("Left") != std::string_view::npos || anchor == "left"     ? 0.0
                    : anchor.find("Right") != std::string_view::npos || anchor == "right" ? 1.0
                                                                                          : 0.5;
  const double fy = anchor.starts_with("top") ? 0.0 : anchor.starts_with("bottom") ? 1.0 : 0.5;
  const int32_t dx = base::saturate_cast<int32_t>(std::round((static_cast<double>(W) - w0) * fx));
  const int32_t dy = base::saturate_cast<int32_t>(std::round((static_cast<double>(H) - h0) * fy));
  const auto extension = extension_color_arg(engine, params);
  if (!extension) return command_error(extension.error());
  const Rgba color = *extension;

  return commit_edit(engine, [&](doc::Document& d) -> base::expected<EditResult, CommandError> {
    const auto background_pixels = [&]() -> raster::Surface* {
      doc::Layer* bottom = d.layers.empty() ? nullptr : &d.layers.front();
      raster::Surface* pixels = bottom ? std::get_if<raster::Surface>(&bottom->content) : nullptr;
      const bool extends = color[3] > 0 && pixels && bottom->name == "Background" && bottom->locks.transparency;
      return extends ? pixels : nullptr;
    };
    // The moved tiles, and the background's tiles that the extension colour fills around its old canvas
    // once it has moved.
    uint64_t need = offset_bytes(d, dx, dy);
    if (const raster::Surface* pixels = background_pixels()) {
      const geom::Rect old_canvas{dx, dy, base::saturating_add_i32(dx, w0), base::saturating_add_i32(dy, h0)};
      const geom::Rect moved = geom::rect_translated(raster::surface_content_bounds(*pixels), dx, dy);
      geom::Rect keep = geom::rect_intersect(moved, old_canvas);
      if (keep.empty()) keep = {};
      const geom::Rect new_canvas{0, 0, static_cast<int32_t>(W), static_cast<int32_t>(H)};
      need = base::checked_add(need, edit::fill_canvas_outside_bytes(*pixels, new_canvas, keep, dx, dy))
                 .value_or(UINT64_MAX);
    }
    if (auto refused = memory_refusal("Canvas Size", need)) return base::unexpected(*refused);
    edit::offset_document(d, dx, dy);
    d.width = W;
    d.height = H;
    edit::refresh_live_layers(d, d.layers, false);
    if (raster::Surface* pixels = background_pixels()) {
      const color::PixelSamples px = color::rgba_to_pixel(pixels->format, color);
      const geom::Rect old_canvas{dx, dy, base::saturating_add_i32(dx, w0), base::saturating_add_i32(dy, h0)};
      geom::Rect keep = geom::rect_intersect(raster::surface_content_bounds(*pixels), old_canvas);
      if (keep.empty()) keep = {};
      edit::fill_canvas_outside(*pixels, doc::canvas_rect(d), keep, px.span());
    }
    return edit_result("Canvas Size", std::nullopt,
                       json{{"width", W}, {"height", H}, {"offset", json::array({dx, dy})}});
  });
}

namespace {

json rect_value(const geom::Rect& r) {
  return {{"x", r.x0}, {"y", r.y0}, {"width", r.width()}, {"height", r.height()}};
}

CommandResult crop_to(Engine& engine, const geom::Rect& rect, bool delete_cropped, bool drop_selection,
                      const char* label) {
  return commit_edit(engine, [&](doc::Document& d) -> base::expected<EditResult, CommandError> {
    const int32_t dx = base::saturate_i32(-int64_t{rect.x0}), dy = base::saturate_i32(-int64_t{rect.y0});
    // The tiles across the rectangle's edges that the crop cuts, then the move of what is left. A layer's
    // pixels are cut before they move, so only what the rectangle keeps moves: at most a tile under each
    // key of the new canvas (a small crop of a large document moves a few tiles, not every layer's).
    const auto keys_across = [](int64_t n) {
      return (uint64_t(n) + raster::kTileSize - 1) / raster::kTileSize;
    };
    const uint64_t kept_keys = keys_across(rect.width()) * keys_across(rect.height());
    std::atomic<uint64_t> need{0};
    edit::for_each_document_surface(d, [&](raster::Surface& s, bool is_mask) {
      uint64_t moved = raster::offset_surface_bytes(s, dx, dy);
      if (delete_cropped && !is_mask) {
        add_bytes(need, algo::crop_surface_bytes(s, rect));
        moved = std::min(moved, raster::tiles_and_keys_bytes(kept_keys, kept_keys, s.format));
      }
      add_bytes(need, moved);
    });
    if (auto refused = memory_refusal(label, need.load())) return base::unexpected(*refused);
    edit::crop_document_to_rect(d, rect, delete_cropped);
    if (drop_selection) d.selection.reset();
    return edit_result(label, std::nullopt, rect_value(rect));
  });
}

}  // namespace

CommandResult run_crop(Engine& engine, const json& params) {
  constexpr std::string_view kId = "image.crop";
  const auto delete_read = read_bool({kId, &params}, "deleteCroppedPixels", true);
  if (!delete_read) return command_error(delete_read.error());
  const bool delete_cropped = *delete_read;
  const std::optional<int64_t> x = whole_number_arg(params, "x"), y = whole_number_arg(params, "y");
  const std::optional<int64_t> w = whole_number_arg(params, "width"), h = whole_number_arg(params, "height");
  geom::Rect rect;
  if (x && y && w && h && *w > 0 && *h > 0) {
    // Sums in 64 bits: a rectangle that leaves the 32-bit plane, or a side beyond the largest canvas,
    // is refused rather than wrapped.
    constexpr int64_t lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
    // The corner must also move to the origin, so its negation must fit too.
    if (*w > kMaxSide || *h > kMaxSide || *x <= lo || *y <= lo || *x > hi - *w || *y > hi - *h)
      return command_error(CommandError::invalid_params(
          kId, "the crop rectangle must lie within the 32-bit plane and be at most 300000 pixels on a side"));
    rect = {static_cast<int32_t>(*x), static_cast<int32_t>(*y), static_cast<int32_t>(*x + *w),
            static_cast<int32_t>(*y + *h)};
  } else {
    const DocumentSlot* slot = active_slot(engine);
    const doc::Document* d = slot ? slot->document.get() : nullptr;
    if (d && d->selection)
      rect = geom::rect_intersect(raster::surface_content_bounds(*d->selection), doc::canvas_rect(*d));
    if (!d || !d->selection || rect.empty())
      return command_error(
          CommandError::failed("nothing to crop: pass x/y/width/height or make a selection"));
  }
  if (!active_slot(engine)) return command_error(CommandError::no_active_document());
  return crop_to(engine, rect, delete_cropped, true, "Crop");
}

namespace {

// Bounds of the composited pixels that count.
struct TrimScan {
  int32_t x0 = INT32_MAX, y0 = INT32_MAX, x1 = INT32_MIN, y1 = INT32_MIN;
  bool empty() const { return x1 <= x0; }
  void add(const geom::Rect& r) {
    x0 = std::min(x0, r.x0);
    y0 = std::min(y0, r.y0);
    x1 = std::max(x1, r.x1);
    y1 = std::max(y1, r.y1);
  }
  void add(const TrimScan& o) {
    if (!o.empty()) add(geom::Rect{o.x0, o.y0, o.x1, o.y1});
  }
};

// Finds which pixels of tile-grid cells count, reading tiles before compositing: where the document
// composites pixel by pixel and every surface is uniform over a cell (no tile there, or one whose
// pixels are all equal), the cell composites as any one of its pixels, and cells with the same tiles
// share that answer. Other cells are composited, a run of up to 16 at a time.
class TrimCells {
 public:
  using Counts = std::function<bool(const float*)>;

  // What a scan holds at most besides the document: the grids of distinct-tile indices (as the
  // constructor makes them), the indices of one line of cells, and the composite of one run of mixed
  // cells (up to 4096 pixels along the line) with the compositor's tile buffers.
  static uint64_t working_bytes(const doc::Document& d) {
    const geom::Rect canvas = doc::canvas_rect(d);
    const uint64_t columns = (uint64_t(std::max(canvas.x1, 0)) + raster::kTileSize - 1) >> raster::kTileShift;
    const uint64_t rows = (uint64_t(std::max(canvas.y1, 0)) + raster::kTileSize - 1) >> raster::kTileShift;
    std::vector<const raster::Surface*> surfaces;
    compose::composite_sources(d.layers, surfaces);
    const uint64_t cells = columns * rows, n = surfaces.size();
    uint64_t grids = 0;
    for (uint64_t k = 0; k < n && cells * (k + 1) <= (uint64_t{32} << 20); ++k) grids += cells * sizeof(uint32_t);
    const uint64_t line = std::max(columns, rows) * (n + 1) * sizeof(uint32_t) * 2;
    const uint64_t run = uint64_t{4096} * raster::kTileSize * 4 * sizeof(float);
    return grids + line + run + compose::composite_working_bytes(4);
  }

  TrimCells(const doc::Document& d, const compose::CompositeContext& ctx, Counts counts)
      : d_(d), ctx_(ctx), counts_(std::move(counts)), canvas_(doc::canvas_rect(d)) {
    columns_ = (int64_t{canvas_.x1} + raster::kTileSize - 1) >> raster::kTileShift;
    rows_ = (int64_t{canvas_.y1} + raster::kTileSize - 1) >> raster::kTileShift;
    if (!compose::composites_pixel_by_pixel(d)) return;
    pointwise_ = true;
    compose::composite_sources(d.layers, surfaces_);
    distinct_.push_back({nullptr, 0});  // index 0: no tile
    uniform_.push_back(1);
    // Each surface's tiles over the canvas as one dense grid of distinct-tile indices, read in one walk
    // of its map, while the grids stay within about 128 MB; other surfaces are looked up by key.
    const uint64_t cells = static_cast<uint64_t>(columns_ * rows_);
    grids_.resize(surfaces_.size());
    for (size_t k = 0; k < surfaces_.size(); ++k) {
      if (cells * (k + 1) > (uint64_t{32} << 20)) break;
      std::vector<uint32_t>& grid = grids_[k];
      grid.assign(cells, 0);
      uint64_t last_id = 0;
      uint32_t last_index = 0;
      for (const auto& [key, tile] : surfaces_[k]->tiles) {
        if (!tile || key.tx < 0 || key.ty < 0 || key.tx >= columns_ || key.ty >= rows_) continue;
        const uint64_t id = raster::tile_id(tile);
        if (id != last_id) {
          last_index = intern(tile, raster::bytes_per_pixel(surfaces_[k]->format));
          last_id = id;
        }
        grid[static_cast<size_t>(key.ty * columns_ + key.tx)] = last_index;
      }
    }
  }

  // The counting pixels of the cells `keys`, which lie along one tile row or one tile column.
  TrimScan scan(const std::vector<raster::TileKey>& keys) {
    const size_t n = surfaces_.size();
    std::vector<uint32_t> sig(keys.size() * n, 0);
    if (pointwise_) indices(keys, sig);
    TrimScan box;
    std::vector<geom::Rect> mixed;
    const std::vector<uint32_t>* previous = nullptr;
    bool previous_counts = false;
    std::vector<uint32_t> key_sig(n);
    for (size_t i = 0; i < keys.size(); ++i) {
      const geom::Rect cell = geom::rect_intersect(raster::tile_area(keys[i]), canvas_);
      if (cell.empty()) continue;
      const auto first = sig.begin() + static_cast<std::ptrdiff_t>(i * n);
      bool uniform = pointwise_;
      for (size_t k = 0; k < n && uniform; ++k) uniform = uniform_[first[k]] == 1;
      if (!uniform) {
        mixed.push_back(cell);
        continue;
      }
      // Runs of cells with the same tiles are the common case: the last answer is checked first.
      if (!previous || !std::equal(first, first + static_cast<std::ptrdiff_t>(n), previous->begin())) {
        key_sig.assign(first, first + static_cast<std::ptrdiff_t>(n));
        auto known = answers_.find(key_sig);
        if (known == answers_.end()) {
          const compose::RgbaBuffer one = compose::composite_with_context(
              d_, {cell.x0, cell.y0, cell.x0 + 1, cell.y0 + 1}, compose::kCompositeTileEdge, ctx_);
          known = answers_.emplace(key_sig, counts_(one.px(0))).first;
        }
        previous = &known->first;
        previous_counts = known->second;
      }
      if (previous_counts) box.add(cell);
    }
    // Neighbouring mixed cells of the line composite together, up to 4096 pixels along it.
    for (size_t i = 0; i < mixed.size();) {
      geom::Rect run = mixed[i++];
      while (i < mixed.size() && run.width() <= 4096 - raster::kTileSize &&
             run.height() <= 4096 - raster::kTileSize &&
             ((mixed[i].x0 == run.x1 && mixed[i].y0 == run.y0) ||
              (mixed[i].y0 == run.y1 && mixed[i].x0 == run.x0)))
        run = geom::rect_union(run, mixed[i++]);
      box.add(scan_composite(run));
    }
    return box;
  }

 private:
  uint32_t intern(const raster::SharedTile& tile, size_t bpp) {
    const auto [it, fresh] = index_.emplace(raster::tile_id(tile), static_cast<uint32_t>(distinct_.size()));
    if (fresh) {
      distinct_.push_back({&tile, bpp});
      uniform_.push_back(-1);
    }
    return it->second;
  }

  // The distinct-tile index of every surface at every cell, with each tile not yet measured found
  // uniform or not once, in parallel, however many cells share it.
  void indices(const std::vector<raster::TileKey>& keys, std::vector<uint32_t>& out) {
    const size_t n = surfaces_.size();
    for (size_t k = 0; k < n; ++k) {
      const raster::Surface& s = *surfaces_[k];
      for (size_t i = 0; i < keys.size(); ++i) {
        const raster::TileKey key = keys[i];
        if (!grids_[k].empty()) {
          out[i * n + k] = grids_[k][static_cast<size_t>(key.ty * columns_ + key.tx)];
          continue;
        }
        const auto it = s.tiles.find(key);
        if (it != s.tiles.end() && it->second)
          out[i * n + k] = intern(it->second, raster::bytes_per_pixel(s.format));
      }
    }
    std::vector<uint32_t> unknown;
    for (const uint32_t index : out)
      if (uniform_[index] == -1) {
        uniform_[index] = -2;  // queued
        unknown.push_back(index);
      }
    tbb::parallel_for(size_t{0}, unknown.size(), [&](size_t u) {
      const auto& [tile, bpp] = distinct_[unknown[u]];
      uniform_[unknown[u]] = raster::tile_is_uniform(*tile, bpp) ? 1 : 0;
    });
  }

  TrimScan scan_composite(const geom::Rect& rect) const {
    const compose::RgbaBuffer buf =
        compose::composite_with_context(d_, rect, compose::kCompositeTileEdge, ctx_);
    const int64_t w = rect.width();
    TrimScan box;
    for (int64_t row = 0; row < rect.height(); ++row)
      for (int64_t col = 0; col < w; ++col)
        if (counts_(buf.px(static_cast<size_t>(row * w + col)))) {
          const int32_t px = static_cast<int32_t>(rect.x0 + col), py = static_cast<int32_t>(rect.y0 + row);
          box.add(geom::Rect{px, py, px + 1, py + 1});
        }
    return box;
  }

  const doc::Document& d_;
  const compose::CompositeContext& ctx_;
  Counts counts_;
  geom::Rect canvas_;
  int64_t columns_ = 0, rows_ = 0;
  bool pointwise_ = false;
  std::vector<const raster::Surface*> surfaces_;
  std::vector<std::vector<uint32_t>> grids_;      // per surface; empty: looked up by key
  std::unordered_map<uint64_t, uint32_t> index_;  // tile id -> distinct index
  std::vector<std::pair<const raster::SharedTile*, size_t>> distinct_;  // tile and bytes per pixel
  std::vector<int8_t> uniform_;  // per distinct index: 1 uniform, 0 not, -1 not yet measured
  std::map<std::vector<uint32_t>, bool> answers_;
};

// The box of the counting pixels, found from the edges inward: tile rows from the top until one holds
// a counting pixel, then from the bottom, then tile columns from each side within the rows between. A
// document whose edges count answers after reading its outer tiles, whatever its size.
base::expected<geom::Rect, CommandError> trim_box(TrimCells& cells, const geom::Rect& canvas,
                                                  const JobProgress& progress) {
  const int32_t cols =
      static_cast<int32_t>((int64_t{canvas.x1} + raster::kTileSize - 1) >> raster::kTileShift);
  const int32_t rows =
      static_cast<int32_t>((int64_t{canvas.y1} + raster::kTileSize - 1) >> raster::kTileShift);
  const auto cancelled = [&] { return base::unexpected(CommandError::cancelled()); };
  auto row = [&](int32_t ty) {
    std::vector<raster::TileKey> keys;
    for (int32_t tx = 0; tx < cols; ++tx) keys.push_back({tx, ty});
    return cells.scan(keys);
  };
  auto column = [&](int32_t tx, int32_t ty0, int32_t ty1) {
    std::vector<raster::TileKey> keys;
    for (int32_t ty = ty0; ty <= ty1; ++ty) keys.push_back({tx, ty});
    return cells.scan(keys);
  };
  TrimScan box;
  int32_t top = 0, bottom = rows - 1, left = 0;
  for (; top < rows; ++top) {
    if (progress.cancelled()) return cancelled();
    const TrimScan s = row(top);
    if (!s.empty()) {
      box.add(s);
      break;
    }
  }
  if (box.empty()) return base::unexpected(CommandError::failed("nothing to trim to"));
  for (; bottom > top; --bottom) {
    if (progress.cancelled()) return cancelled();
    const TrimScan s = row(bottom);
    if (!s.empty()) {
      box.add(s);
      break;
    }
  }
  for (int32_t tx = 0; tx < cols; ++tx) {
    if (progress.cancelled()) return cancelled();
    const TrimScan s = column(tx, top, bottom);
    if (!s.empty()) {
      box.add(s);
      left = tx;
      break;
    }
  }
  for (int32_t tx = cols - 1; tx > left; --tx) {
    if (progress.cancelled()) return cancelled();
    const TrimScan s = column(tx, top, bottom);
    if (!s.empty()) {
      box.add(s);
      break;
    }
  }
  return geom::Rect{box.x0, box.y0, box.x1, box.y1};
}

}  // namespace

CommandResult run_trim(Engine& engine, const json& params) {
  const std::string based_on(string_at(params, "basedOn"));
  bool left = true, top = true, right = true, bottom = true;
  if (auto refused = read_flags({"image.trim", &params},
                                {{"left", &left}, {"top", &top}, {"right", &right}, {"bottom", &bottom}}))
    return command_error(std::move(*refused));
  // The scan composites what it cannot answer from the tiles: on a large document it runs as a job.
  return run_snapshot_work<geom::Rect>(
      engine, "Trim",
      [based_on](const doc::Document& d, JobProgress& progress) -> base::expected<geom::Rect, CommandError> {
        const geom::Rect canvas = doc::canvas_rect(d);
        if (canvas.empty()) return base::unexpected(CommandError::failed("nothing to trim to"));
        if (auto refused = memory_refusal("Trim", TrimCells::working_bytes(d))) return base::unexpected(*refused);
        const compose::PatternCache patterns = compose::new_pattern_cache(d.patterns);
        const compose::CompositeContext ctx = compose::new_composite_context(d, &patterns);

        std::optional<std::array<float, 4>> reference;
        if (based_on == "topLeft" || based_on == "bottomRight") {
          const int32_t px = based_on == "topLeft" ? 0 : canvas.x1 - 1,
                        py = based_on == "topLeft" ? 0 : canvas.y1 - 1;
          const compose::RgbaBuffer one =
              compose::composite_with_context(d, {px, py, px + 1, py + 1}, compose::kCompositeTileEdge, ctx);
          reference = std::array<float, 4>{one.pixels[0], one.pixels[1], one.pixels[2], one.pixels[3]};
        }
        constexpr float eps = 0.5f / 255.0f;
        auto counts = [reference](const float* p) {
          if (!reference) return p[3] > 0;
          const auto& r = *reference;
          return std::fabs(p[3] - r[3]) > eps || std::fabs(p[0] * p[3] - r[0] * r[3]) > eps ||
                 std::fabs(p[1] * p[3] - r[1] * r[3]) > eps || std::fabs(p[2] * p[3] - r[2] * r[3]) > eps ||
                 std::fabs(p[3] * p[3] - r[3] * r[3]) > eps;
        };
        TrimCells cells(d, ctx, counts);
        return trim_box(cells, canvas, progress);
      },
      [left, top, right, bottom](Engine& e, geom::Rect box) -> CommandResult {
        const DocumentSlot* slot = active_slot(e);
        if (!slot) return command_error(CommandError::no_active_document());
        const geom::Rect canvas = doc::canvas_rect(*slot->document);
        const geom::Rect rect{left ? box.x0 : 0, top ? box.y0 : 0, right ? box.x1 : canvas.x1,
                              bottom ? box.y1 : canvas.y1};
        return crop_to(e, rect, true, false, "Trim");
      });
}

CommandResult convert_bit_depth(Engine& engine, raster::SampleType target) {
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  if (slot->document->depth == target) return json(nullptr);
  // Every sample of every surface is converted: on a large document it runs as a job.
  return commit_edit_in_background(
      engine, "Bit Depth", [target](doc::Document& d) -> base::expected<EditResult, CommandError> {
        // The selection keeps its own 8-bit form; every other surface takes the new sample type.
        std::optional<raster::Surface> selection = std::move(d.selection);
        d.selection.reset();
        std::atomic<uint64_t> need{0};
        edit::for_each_document_surface(d, [&](raster::Surface& s, bool) {
          add_bytes(need, raster::convert_sample_type_bytes(s, target));
        });
        if (auto refused = memory_refusal("Bit Depth", need.load())) return base::unexpected(*refused);
        edit::for_each_document_surface(
            d, [&](raster::Surface& s, bool) { s = raster::convert_sample_type(s, target); });
        d.selection = std::move(selection);
        d.depth = target;
        return edit_result("Bit Depth");
      });
}

CommandResult run_bits8(Engine& engine, const json&) {
  return convert_bit_depth(engine, raster::SampleType::U8);
}
CommandResult run_bits16(Engine& engine, const json&) {
  return convert_bit_depth(engine, raster::SampleType::U16);
}
CommandResult run_bits32(Engine& engine, const json&) {
  return convert_bit_depth(engine, raster::SampleType::F32);
}

}  // namespace qv::commands
