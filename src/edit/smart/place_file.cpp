// Place Embedded and Place Linked.
#include "edit/smart/place_file.hpp"

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "algo/resample.hpp"
#include "base/memory.hpp"
#include "compose/preview.hpp"
#include "doc/tree.hpp"
#include "edit/files/helpers.hpp"
#include "edit/smart/object.hpp"
#include "engine/commit.hpp"
#include "engine/engine.hpp"
#include "engine/params.hpp"
#include "io/open_save.hpp"
#include "raster/surface_geometry.hpp"

namespace qv::edit {

using namespace engine;
using nlohmann::json;

namespace {

// The largest side and pixel count a placed rendering may have: what a document may hold and what the
// decoders will allocate.
constexpr double kMaxPlacedSide = 300000;
// Held as a double so the product of the two sides can be compared with it before anything is cast
// to an integer.
constexpr double kMaxPlacedPixels = static_cast<double>(uint64_t{1} << 30);

double placement_scale(const json& params, double w, double h, double canvas_w, double canvas_h) {
  if (auto it = params.find("scale"); it != params.end() && it->is_number()) {
    const double p = it->get<double>();
    if (std::isfinite(p)) return std::max(p / 100.0, 0.0001);
  }
  // Only an explicit false turns fitting off; a missing or non-boolean "fit" counts as true.
  if (auto it = params.find("fit"); it != params.end() && it->is_boolean() && !it->get<bool>()) return 1.0;
  // Fitting only shrinks: a 4000 × 1000 file on a 1000 × 500 canvas gets min(0.25, 0.5) = 0.25,
  // and a smaller file stays at 1.0.
  if (w > canvas_w || h > canvas_h) {
    const double by_width = canvas_w / w, by_height = canvas_h / h;
    // Zero over zero heights give NaN, which std::min can't order, so the width decides alone.
    return std::isnan(by_height) ? by_width : std::min(by_width, by_height);
  }
  return 1.0;
}

// Each coordinate falls back on its own: [100, null] gives x = 100 and the canvas middle for y.
// Anything but a two-element array leaves both in the middle.
std::pair<double, double> placement_center(const json& params, double canvas_w, double canvas_h) {
  double cx = canvas_w * 0.5, cy = canvas_h * 0.5;
  if (auto it = params.find("center"); it != params.end() && it->is_array() && it->size() == 2) {
    if ((*it)[0].is_number()) cx = (*it)[0].get<double>();
    if ((*it)[1].is_number()) cy = (*it)[1].get<double>();
  }
  return {cx, cy};
}

// Halves away from zero, saturated to the 32-bit range; NaN gives 0.
int32_t round_offset(double v) {
  // NaN fails both range comparisons below and would reach the cast, which is undefined for it.
  if (std::isnan(v)) return 0;
  const double r = std::round(v);
  // Casting a double outside the int32_t range is undefined, so both ends are caught before the
  // cast.
  if (r <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  if (r >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(r);
}

// JSON has no number for infinity or NaN, so such a result is reported as null.
json finite_or_null(double v) { return std::isfinite(v) ? json(v) : json(nullptr); }

}  // namespace

base::expected<std::vector<uint8_t>, CommandError> read_document_file(const std::string& path) {
  auto bytes = read_smart_file(path);
  if (!bytes) return base::unexpected(CommandError::failed(fmt::format("{}: {}", path, bytes.error())));
  return std::move(*bytes);
}

// Everything up to commit_edit works on locals and only reads the engine, so an early return
// leaves the document as it was. The size and memory checks must stay ahead of the compositing,
// which is where pixels are first allocated here.
CommandResult place_file(Engine& engine, std::string_view path, std::span<const uint8_t> bytes,
                         const std::optional<std::string>& link, const json& params) {
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  const doc::Document& target = *slot->document;

  auto opened = io::open_document(path, bytes);
  if (!opened) return command_error(CommandError::failed(fmt::format("{}: {}", path, opened.error().text())));
  const doc::Document& placed = opened->document;

  const double w = placed.width, h = placed.height;
  const double canvas_w = target.width, canvas_h = target.height;
  const double s = placement_scale(params, w, h, canvas_w, canvas_h);
  const auto [cx, cy] = placement_center(params, canvas_w, canvas_h);
  // The top-left corner is the centre less half the scaled size: a 400-pixel-wide file at scale 1
  // on a 1000-pixel canvas starts at 500 - 200 = 300. Rounding to whole pixels lets the rendering
  // be shifted without resampling.
  const int32_t x = round_offset(cx - s * w * 0.5);
  const int32_t y = round_offset(cy - s * h * 0.5);

  // A chosen percentage can ask for any size: refuse what no document could hold before a pixel is made.
  const double out_w = std::ceil(s * w), out_h = std::ceil(s * h);
  if (out_w > kMaxPlacedSide || out_h > kMaxPlacedSide)
    return command_error(CommandError::failed(fmt::format(
        "the placed image would be {:.0f} × {:.0f} pixels, more than 300000 on a side", out_w, out_h)));
  // The side limit alone isn't enough: 100000 × 100000 passes it but holds 10^10 pixels.
  if (out_w * out_h > kMaxPlacedPixels)
    return command_error(CommandError::failed(fmt::format(
        "the placed image would be {:.0f} × {:.0f} pixels, more than {} in all", out_w, out_h,
        uint64_t{1} << 30)));

  const raster::PixelFormat format = doc::layer_pixel_format(target);
  // Counts the scaled result and the flattened original together, because both exist while
  // resizing. The casts are in range thanks to the limits above.
  const uint64_t out_bytes = static_cast<uint64_t>(out_w * out_h) * raster::bytes_per_pixel(format) +
                             static_cast<uint64_t>(w * h) * raster::bytes_per_pixel(format);
  if (auto short_of = base::memory_shortfall(link ? "Place Linked" : "Place Embedded", out_bytes))
    return command_error(CommandError::failed(*short_of));

  raster::Surface pixels = compose::composite_to_surface(placed, format);
  // At a scale of 1 the bicubic pass is skipped, so the composited samples are kept as they are.
  if (std::abs(s - 1.0) > 1e-9)
    pixels = algo::resize_surface(pixels, s, s, algo::ResampleMethod::Bicubic, doc::canvas_rect(placed));
  // Must follow the resize: x and y are already document pixels and would otherwise be scaled too.
  pixels = raster::offset_surface(pixels, x, y);

  doc::SmartObject smart;
  // The span belongs to the caller, so an embedded source takes its own copy of the bytes; a
  // linked one keeps just the path.
  if (link)
    smart.source = doc::SmartSource::Linked{*link};
  else
    smart.source = doc::SmartSource::Embedded{
        file_name_of_path(path), std::make_shared<const std::vector<uint8_t>>(bytes.begin(), bytes.end())};
  // Uses the same scale and rounded offset as the cached pixels, so transform and cache agree.
  // With s = 0.5 and an offset of (300, 200), contents point (100, 100) lands on (350, 250).
  smart.transform = geom::Affine{{s, 0, 0, s, static_cast<double>(x), static_cast<double>(y)}};
  smart.cache = std::move(pixels);

  doc::Layer layer = doc::new_layer(file_stem(path), std::move(smart));
  // Read now because the layer is moved away inside the commit.
  const doc::LayerId id = layer.id;
  const std::optional<doc::LayerId> anchor = slot->active_layer_id;
  // The far corner adds the unrounded size and can be fractional: x = 300 with 401 pixels at 0.5
  // gives 500.5.
  const json result{{"bounds", json::array({x, y, finite_or_null(x + s * w), finite_or_null(y + s * h)})},
                    {"layer", id},
                    {"scale", finite_or_null(s * 100.0)}};
  // The lambda moves the layer out, so it can insert it only once.
  return commit_edit(engine, [&](doc::Document& copy) -> base::expected<EditResult, CommandError> {
    doc::insert_layer(copy, anchor, std::move(layer));
    return edit_result(link ? "Place Linked" : "Place Embedded", id, result);
  });
}

// The bytes are read for a linked placement as well, since place_file decodes them for the first
// rendering.
CommandResult place_from_path(Engine& engine, const json& params, bool linked) {
  const std::string_view id = linked ? "file.placeLinked" : "file.placeEmbedded";
  auto path = required_str_arg(params, "path", id);
  if (!path) return command_error(std::move(path.error()));
  const std::string p(*path);
  auto bytes = read_document_file(p);
  if (!bytes) return command_error(std::move(bytes.error()));
  return place_file(engine, p, *bytes, linked ? std::optional<std::string>(p) : std::nullopt, params);
}

}  // namespace qv::edit
