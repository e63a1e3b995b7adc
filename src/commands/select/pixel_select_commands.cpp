// Selections made from pixels and reshaped by a radius. Every command reads its pixels once over the
// canvas (the active layer's own pixels, or the composite), builds one coverage buffer and meets it
// with the existing selection as one undo step; a failure leaves the document as it was.
#include "commands/select/pixel_select_commands.hpp"

#include <fmt/format.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "algo/color_range.hpp"
#include "algo/coverage.hpp"
#include "algo/region_mask.hpp"
#include "algo/scissors.hpp"
#include "base/json.hpp"
#include "base/json_quote.hpp"
#include "base/memory.hpp"
#include "base/numeric.hpp"
#include "color/display_convert.hpp"
#include "compose/composite.hpp"
#include "doc/tree.hpp"
#include "edit/layers/walk.hpp"
#include "edit/params/eyedropper_points.hpp"
#include "edit/params/param_errors.hpp"
#include "engine/commit.hpp"
#include "engine/engine.hpp"
#include "engine/params.hpp"
#include "engine/snapshot_job.hpp"
#include "vector/paint_json.hpp"

namespace qv::commands {

using namespace engine;
using algo::SelectionMode;
using nlohmann::json;

namespace {

// --- parameters ------------------------------------------------------------------------------------

double number_param(const json& params, const char* key, double fallback) {
  // A missing key or a value of another type gives the fallback without an error, and a number
  // comes back unclamped. Callers that need a range must check or clamp the result themselves.
  if (!params.is_object()) return fallback;
  auto it = params.find(key);
  return it != params.end() && it->is_number() ? it->get<double>() : fallback;
}

// An absent, non-string or unknown mode falls back to Replace without an error, so a misspelt "ad"
// replaces the selection instead of adding to it.
SelectionMode mode_param(const json& params) {
  if (!params.is_object()) return SelectionMode::Replace;
  auto it = params.find("mode");
  if (it == params.end() || !it->is_string()) return SelectionMode::Replace;
  const std::string& m = it->get_ref<const std::string&>();
  if (m == "add") return SelectionMode::Add;
  if (m == "subtract") return SelectionMode::Subtract;
  if (m == "intersect") return SelectionMode::Intersect;
  return SelectionMode::Replace;
}

// The edits call this after they have assigned d.selection, so the flag reports the outcome of the
// step and not the state before it.
json selected_result(const doc::Document& d) {
  return json{{"selected", d.selection.has_value()}};
}

// --- pixel sources ---------------------------------------------------------------------------------

// The active layer's own pixels when it has them and the caller does not want every layer; null
// means the composite.
const raster::Surface* own_pixels(const doc::Document& d, std::optional<doc::LayerId> active,
                                  bool sample_all_layers) {
  // No active layer, an id that is not in the tree and a layer without a pixel surface all end in
  // null, so each of them samples the composite rather than failing.
  if (sample_all_layers || !active) return nullptr;
  const doc::Layer* layer = doc::find_layer(d, *active);
  return layer ? edit::layer_pixel_surface(*layer) : nullptr;
}

// Whole-canvas buffers are what these commands work on; a canvas whose buffers would not fit is
// refused before anything is read, with their estimate when memory is what they lack, and as too large
// when it is there but one buffer would pass the largest we make.
base::expected<void, CommandError> check_canvas_buffers(std::string_view what, const geom::Rect& canvas,
                                                        uint64_t bytes_per_pixel) {
  // A product too large for 64 bits leaves `bytes` empty. It then counts as the largest possible
  // request in the memory question, and the second test below refuses it if the first did not.
  const auto bytes = base::checked_mul(canvas.area(), bytes_per_pixel);
  if (auto short_of = base::memory_shortfall(what, bytes.value_or(UINT64_MAX)))
    return base::unexpected(CommandError::failed(*short_of));
  // The whole estimate is measured as if it were one buffer. At 21 bytes per pixel a 10000 by
  // 10000 canvas is therefore tested as 2.1 billion bytes.
  if (!bytes || !base::buffer_bytes(*bytes, 1))
    return base::unexpected(CommandError::failed(fmt::format("{}: the canvas is too large", what)));
  return {};
}

// One word per pixel, with red in the lowest byte and alpha in the highest. `rect` is the canvas
// the words cover, and consumers need its width to find the rows.
struct Rgba8Source {
  geom::Rect rect;
  std::vector<uint32_t> pixels;
};

// Pixel i starts at float 4 * i, so the vector holds four times as many elements as the coverage
// buffers built from it. Loops over coverage rely on that ratio.
struct RgbaF32Source {
  geom::Rect rect;
  std::vector<float> pixels;  // 4 per pixel, display RGBA, straight alpha
};

// What sampling the canvas as 8-bit RGBA holds at once per pixel: the words, the composite's floats and
// the coverage made from them.
constexpr uint64_t kRgba8SampleBytes = 4 + 16 + 1;

// The canvas of `d` as 8-bit RGBA words: the active layer's own pixels, or the composite.
base::expected<Rgba8Source, CommandError> sample_pixels_rgba8(const doc::Document& d,
                                                              std::optional<doc::LayerId> active,
                                                              bool sample_all_layers) {
  const geom::Rect canvas = doc::canvas_rect(d);
  if (auto ok = check_canvas_buffers("Selecting by colour", canvas, kRgba8SampleBytes); !ok)
    return base::unexpected(ok.error());
  Rgba8Source out{canvas, {}};
  // The layer is read over the whole canvas, not over its own bounds, so an index means the same
  // canvas position whether the words come from the layer or from the composite.
  if (const raster::Surface* s = own_pixels(d, active, sample_all_layers)) {
    out.pixels = algo::region_to_rgba8(*s, canvas);
    return out;
  }
  const compose::RgbaBuffer c = compose::composite_region(d, canvas);
  out.pixels.resize(static_cast<size_t>(canvas.area()));
  // Each task writes only the words of its own index range and merely reads the composite, so the
  // chunks need no locking.
  tbb::parallel_for(tbb::blocked_range<size_t>(0, out.pixels.size(), 1 << 14), [&](const tbb::blocked_range<size_t>& r) {
    for (size_t i = r.begin(); i < r.end(); ++i) {
      uint32_t word = 0;
      for (int k = 0; k < 4; ++k) {
        const float v = c.pixels[4 * i + size_t(k)];
        const float clamped = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;  // NaN reads as 0
        // Adding 0.5 before the truncating cast rounds to the nearest level: 0.5 gives 128.0 and
        // so 128, while 1.0 gives 255.5 and so 255. The clamp above keeps the sum below 256, so no
        // channel spills into the next byte.
        word |= uint32_t(clamped * 255.0f + 0.5f) << (8 * k);
      }
      out.pixels[i] = word;
    }
  });
  return out;
}

// Samples the active document itself on the calling thread, for callers that do not work on a
// job's document.
base::expected<Rgba8Source, CommandError> sample_pixels_rgba8(const Engine& engine, bool sample_all_layers) {
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return base::unexpected(CommandError::no_active_document());
  return sample_pixels_rgba8(*slot->document, slot->active_layer_id, sample_all_layers);
}

// The canvas of `d` as RGBA floats: the active layer's own pixels, or the composite.
base::expected<RgbaF32Source, CommandError> sample_pixels_rgba_f32(const doc::Document& d,
                                                                   std::optional<doc::LayerId> active,
                                                                   bool sample_all_layers) {
  const geom::Rect canvas = doc::canvas_rect(d);
  // The sum is 32 bytes per pixel, of which 16 are the four floats returned, so a 4000 by 3000
  // canvas asks for 384 million bytes. slot_to_sample uses the same sum, and the two have to
  // change together, or a canvas accepted up front could be refused inside the job.
  if (auto ok = check_canvas_buffers("Selecting by colour", canvas, 16 + 4 + 4 + 8); !ok) return base::unexpected(ok.error());
  RgbaF32Source out{canvas, {}};
  if (const raster::Surface* s = own_pixels(d, active, sample_all_layers)) {
    // The vector gets its full size first because read_region_rgba is handed existing storage to
    // fill.
    out.pixels.resize(static_cast<size_t>(canvas.area()) * 4);
    color::read_region_rgba(*s, canvas, out.pixels);
    return out;
  }
  const compose::RgbaBuffer c = compose::composite_region(d, canvas);
  out.pixels.assign(c.pixels.begin(), c.pixels.end());
  return out;
}

// The active document's slot, refused before any job starts when the canvas's sampled pixels would not
// fit (the buffers sample_pixels_rgba_f32 checks again on the snapshot).
base::expected<const DocumentSlot*, CommandError> slot_to_sample(const Engine& engine) {
  // The slot stays the engine's own. Callers take the active layer id from it before the job
  // starts and let the job work on the document it is given.
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return base::unexpected(CommandError::no_active_document());
  if (auto ok =
          check_canvas_buffers("Selecting by colour", doc::canvas_rect(*slot->document), 16 + 4 + 4 + 8);
      !ok)
    return base::unexpected(ok.error());
  return slot;
}

// Meets coverage over `rect` with the selection and records the step; {"selected": bool}.
CommandResult commit_selection_coverage(Engine& engine, const std::string& label, const geom::Rect& rect,
                                        std::span<const float> coverage, SelectionMode mode) {
  // The edit borrows the label, the rectangle and the coverage by reference, so it has to run
  // before this function returns. Work that may outlive the call captures by value instead, as the
  // background commands do.
  return commit_edit(engine, [&](doc::Document& d) -> base::expected<EditResult, CommandError> {
    // A document without a selection passes null rather than an empty selection, so
    // combine_selection has to handle both cases for each mode.
    d.selection = algo::combine_selection(d.selection ? &*d.selection : nullptr, coverage, rect, mode);
    return edit_result(label, std::nullopt, selected_result(d));
  });
}

// --- lassos ----------------------------------------------------------------------------------------

std::vector<algo::PolygonPoint> read_points(const json& params) {
  // Malformed entries are dropped silently, and extra coordinates are ignored. [[0,0],[1],[5,5,9]]
  // yields the two points (0,0) and (5,5), which the callers then refuse because they count only
  // what was kept.
  std::vector<algo::PolygonPoint> out;
  if (!params.is_object()) return out;
  auto it = params.find("points");
  if (it == params.end() || !it->is_array()) return out;
  for (const json& p : *it)
    if (p.is_array() && p.size() >= 2 && p[0].is_number() && p[1].is_number())
      out.push_back({static_cast<float>(p[0].get<double>()), static_cast<float>(p[1].get<double>())});
  return out;
}

// Shared end of both lassos: it rasterises the closed outline over the whole canvas, softens it if
// asked and commits it. `label` names the undo step and opens the memory message, while `id` names
// the command in parameter errors.
CommandResult select_polygon(Engine& engine, const json& params, std::span<const algo::PolygonPoint> points,
                             const std::string& label, std::string_view id) {
  // Counted before the document is looked up, so too few points are reported as a parameter error
  // even when nothing is open.
  if (points.size() < 3) return command_error(CommandError::invalid_params(id, "needs at least 3 points"));
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  const geom::Rect canvas = doc::canvas_rect(*slot->document);
  // Eight bytes per pixel make room for two float buffers: feather_mask returns a new one while
  // the mask it reads is still alive.
  if (auto ok = check_canvas_buffers(label, canvas, 8); !ok) return command_error(ok.error());
  const auto anti_alias = read_bool(CommandParams{id, &params}, "antiAlias", true);
  if (!anti_alias) return command_error(anti_alias.error());
  std::vector<float> coverage = algo::polygon_mask(points, canvas, *anti_alias);
  // Zero, a negative number or a value that is not a number skips the softening and leaves the
  // polygon's edge as rasterised.
  const double feather = number_param(params, "feather", 0.0);
  if (feather > 0)
    coverage = algo::feather_mask(coverage, uint32_t(canvas.width()), uint32_t(canvas.height()),
                                  static_cast<float>(feather));
  return commit_selection_coverage(engine, label, canvas, coverage, mode_param(params));
}

// The outline the magnetic lasso follows: the first point moved onto the nearest edge as the anchor,
// then live-wire segments along the recorded pointer trail, each from where the last one ended to the
// edge near the trail point that closes it, and a last one back to the anchor. A segment spans about
// three lasso widths of trail, so each search stays within a small window around its stretch.
std::vector<algo::PolygonPoint> follow_edges(const Rgba8Source& src, std::span<const algo::PolygonPoint> in,
                                             float width, float contrast) {
  // The words are unpacked into three bytes per pixel and alpha is dropped. A word 0xFF102030
  // becomes the bytes 0x30, 0x20, 0x10, matching the packing with red lowest.
  std::vector<uint8_t> bytes(src.pixels.size() * 3);
  for (size_t i = 0; i < src.pixels.size(); ++i) {
    const uint32_t p = src.pixels[i];
    bytes[3 * i] = uint8_t(p & 0xFF);
    bytes[3 * i + 1] = uint8_t((p >> 8) & 0xFF);
    bytes[3 * i + 2] = uint8_t((p >> 16) & 0xFF);
  }
  const algo::LumaImage image =
      algo::build_luma_image(bytes, uint64_t(src.rect.width()), uint64_t(src.rect.height()), 3);
  bytes = {};
  // A width below 1 is raised to 1, so a segment spans at least 3 pixels of trail. The default
  // width of 10 gives a span of 30.
  const float w = std::max(width, 1.0f);
  const double span = 3.0 * double(w);
  // Reading in[0] needs a non-empty list, which run_magnetic_lasso ensures by refusing fewer than
  // 3 points before it samples anything.
  const algo::ScissorsPoint anchor = algo::snap_to_edge(image, in[0].x, in[0].y, w, contrast);
  // The outline starts out holding the anchor, so the duplicate test in `segment` can read
  // out.back() from the first call on.
  std::vector<algo::PolygonPoint> out = {{float(anchor.x), float(anchor.y)}};
  algo::ScissorsPoint from = anchor;
  std::vector<std::pair<float, float>> trail;
  double travelled = 0;
  // Runs one live-wire search from `from` to the target, appends its points without repeating the
  // previous one, and resets the trail and the distance for the next stretch. Callers must have
  // put the intermediate points into `trail` beforehand.
  const auto segment = [&](float to_x, float to_y) {
    const std::vector<algo::ScissorsPoint> path =
        algo::magnetic_lasso_path(image, from.x, from.y, trail, to_x, to_y, w, contrast);
    for (const algo::ScissorsPoint& q : path)
      if (!(float(q.x) == out.back().x && float(q.y) == out.back().y)) out.push_back({float(q.x), float(q.y)});
    // The next search starts where this path really ended, which may differ from the requested
    // target. An empty path leaves the start where it was, so the next segment covers this stretch
    // too.
    if (!path.empty()) from = path.back();
    trail.clear();
    travelled = 0;
  };
  for (size_t i = 1; i < in.size(); ++i) {
    // With a span of 30 and points 12 pixels apart the distance runs 12, 24, 36: the first two
    // points go into the trail and the third closes the segment. The last point closes one at any
    // distance, so no trail is left over.
    travelled += std::hypot(double(in[i].x) - in[i - 1].x, double(in[i].y) - in[i - 1].y);
    if (i + 1 == in.size() || travelled >= span)
      segment(in[i].x, in[i].y);
    else
      trail.emplace_back(in[i].x, in[i].y);
  }
  // Closing along the edge too: the trail ends near where it began.
  if (!(from.x == anchor.x && from.y == anchor.y)) segment(float(anchor.x), float(anchor.y));
  // The closing segment usually ends on the anchor, which is already the first point, so the
  // repeat is removed. The size test keeps the anchor itself, and select_polygon refuses an
  // outline left with fewer than 3 points.
  if (out.size() > 1 && out.back().x == out.front().x && out.back().y == out.front().y) out.pop_back();
  return out;
}

// --- Color Range -----------------------------------------------------------------------------------

CommandError range_error(std::string msg) {
  return edit::invalid_params_of(edit::ParamsOf::ColorRange, msg);
}

// Hues are degrees on the colour wheel, 60 apart. A word without a hue gives no value, and
// run_color_range uses that to tell the colour families from the tones and from sampled colours.
std::optional<float> hue_of(std::string_view s) {
  static constexpr std::pair<std::string_view, float> kHues[] = {
      {"reds", 0}, {"yellows", 60}, {"greens", 120}, {"cyans", 180}, {"blues", 240}, {"magentas", 300}};
  for (const auto& [name, hue] : kHues)
    if (name == s) return hue;
  return std::nullopt;
}

// A colour that `check_range_colours` has let through, without its alpha.
std::array<float, 3> color_param(const json& v) {
  const auto c = vector::read_color(v);
  return c ? std::array<float, 3>{c->c[0], c->c[1], c->c[2]} : std::array<float, 3>{0, 0, 0};
}

// "color" and each entry of "colors" by the commands' colour rule, refused before any pixel is sampled
// rather than read as black.
std::optional<CommandError> check_range_colours(const json& params) {
  // Entries are reported by position, such as colors[2]. A "colors" value that is not a list
  // passes here and is refused later by sampled_coverage, which is the one reader that needs it.
  constexpr std::string_view kId = "select.colorRange";
  if (auto refused = color_param_refusal(kId, params, "color", "color")) return refused;
  if (const json* list = param_value(params, "colors"); list && list->is_array())
    for (size_t i = 0; i < list->size(); ++i)
      if (auto read = rgba_from_param_value(kId, fmt::format("colors[{}]", i), (*list)[i]); !read)
        return std::move(read.error());
  return std::nullopt;
}

// Gives full coverage to pixels whose brightness lies between `lo` and `hi`, and lets it fall off
// linearly outside that band over the fuzziness. Any `select` other than midtones or shadows is
// treated as highlights, so the caller must have checked the word.
base::expected<std::vector<float>, CommandError> tone_coverage(const json& params, std::string_view select,
                                                               std::span<const float> rgba) {
  // The band starts as the full 0..255. Shadows lower only the upper end and highlights raise only
  // the lower one, so the other end stays at its extreme.
  double lo = 0, hi = 255;
  const json* tr = nullptr;
  if (params.is_object())
    if (auto it = params.find("tonalRange"); it != params.end()) tr = &*it;
  // Written as positive comparisons, so a number that is not a number fails as well. Both ends, 0
  // and 255, are accepted.
  const auto level_ok = [](const json& v) {
    return v.is_number() && v.get<double>() >= 0 && v.get<double>() <= 255;
  };
  if (select == "midtones") {
    lo = 105;
    hi = 150;
    if (tr) {
      // The size is tested before the entries are indexed, and the order of the two levels is
      // tested last. Equal levels pass and give a band of one level.
      if (!tr->is_array() || tr->size() != 2 || !level_ok((*tr)[0]) || !level_ok((*tr)[1]) ||
          (*tr)[0].get<double>() > (*tr)[1].get<double>())
        return base::unexpected(range_error("tonalRange: want [low, high] levels 0..255 (got " +
                                            base::json_for_message(*tr) + ")"));
      lo = (*tr)[0].get<double>();
      hi = (*tr)[1].get<double>();
    }
  } else {
    // Without "tonalRange" shadows cover 0..65 and highlights 190..255. One level is enough
    // because the band's other end is fixed.
    double level = select == "shadows" ? 65 : 190;
    if (tr) {
      if (!level_ok(*tr))
        return base::unexpected(
            range_error("tonalRange: want a level 0..255 (got " + base::json_for_message(*tr) + ")"));
      level = tr->get<double>();
    }
    (select == "shadows" ? hi : lo) = level;
  }
  // Here fuzziness is a percentage of the 255 levels, so the default of 20 is a falloff of 51
  // levels. sampled_coverage reads the same key with a default of 40 and without this upper bound.
  const double fuzz = std::clamp(number_param(params, "fuzziness", 20.0), 0.0, 100.0);
  // The small minimum prevents a division by zero at fuzziness 0, where the band then has a
  // practically hard edge.
  const float f = std::max(float(fuzz / 100.0 * 255.0), 0.001f);
  const float flo = float(lo), fhi = float(hi);
  std::vector<float> out(rgba.size() / 4, 0.0f);
  tbb::parallel_for(tbb::blocked_range<size_t>(0, out.size(), 1 << 14), [&](const tbb::blocked_range<size_t>& r) {
    for (size_t i = r.begin(); i < r.end(); ++i) {
      const float* p = rgba.data() + 4 * i;
      // Fully transparent pixels keep the 0 the vector was filled with, whatever colour they
      // carry. The negated test also skips an alpha that is not a number.
      if (!(p[3] > 0.0f)) continue;
      const float y = std::clamp(0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2], 0.0f, 1.0f) * 255.0f;
      // Distance in levels from the nearer end of the band, 0 inside it. For shadows up to 65 with
      // a falloff of 51, a brightness of 90.5 lies 25.5 away and gets coverage 0.5.
      const float d = y < flo ? flo - y : y > fhi ? y - fhi : 0.0f;
      out[i] = std::clamp(1.0f - d / f, 0.0f, 1.0f);
    }
  });
  return out;
}

// `foreground` is the colour sampled when the parameters name none.
base::expected<std::vector<float>, CommandError> sampled_coverage(const std::array<float, 4>& foreground,
                                                                  const json& params, const RgbaF32Source& src) {
  // Both point lists are read from the pixels the mask is built from, so a sampled colour matches
  // its own pixel. The subtracting samples stay in their own list because they form a second mask.
  auto plus = edit::parse_eyedropper_points(params, "points", src.rect, src.pixels);
  if (!plus) return base::unexpected(plus.error());
  auto minus = edit::parse_eyedropper_points(params, "subtractPoints", src.rect, src.pixels);
  if (!minus) return base::unexpected(minus.error());
  std::vector<algo::ColorSample> samples = std::move(*plus);
  if (params.is_object()) {
    if (auto it = params.find("colors"); it != params.end()) {
      if (!it->is_array()) return base::unexpected(range_error("`colors` must be a list of colours"));
      for (const json& c : *it) {
        const auto rgb = color_param(c);
        samples.push_back({0, 0, 0, rgb[0], rgb[1], rgb[2]});
      }
    }
  }
  // A null colour is no colour: the foreground's, as without one.
  const json* given = param_value(params, "color");
  // A named colour joins the eyedropper points and listed colours. The foreground is used only
  // when all of these are absent, so the sample list is never empty when the mask is built.
  if (given || samples.empty()) {
    const auto rgb =
        given ? color_param(*given) : std::array<float, 3>{foreground[0], foreground[1], foreground[2]};
    samples.push_back({0, 0, 0, rgb[0], rgb[1], rgb[2]});
  }
  const bool localized = base::json_flag(params, "localized");  // checked by the command before the job
  float range = 0;
  if (localized) {
    const auto positioned = [](const algo::ColorSample& s) { return s.positioned(); };
    // One positioned sample in either list is enough, so a request with only subtracting points
    // passes this test.
    if (std::none_of(samples.begin(), samples.end(), positioned) &&
        std::none_of(minus->begin(), minus->end(), positioned))
      return base::unexpected(range_error("localized clusters need eyedropper `points`"));
    // The percentage becomes a distance in pixels along the canvas's longer side: 25 on a 4000 by
    // 3000 canvas gives 1000. Without "localized" the distance stays 0.
    range = float(std::max(src.rect.width(), src.rect.height()) *
                  std::clamp(number_param(params, "range", 100.0), 0.0, 100.0) / 100.0);
  }
  // Only negative values are corrected here; there is no upper limit, and the number goes to
  // color_range_mask unscaled.
  const float fuzz = static_cast<float>(std::max(number_param(params, "fuzziness", 40.0), 0.0));
  const size_t width = size_t(src.rect.width());
  std::vector<float> cov = algo::color_range_mask(src.pixels, width, samples, fuzz, localized, range);
  // The subtracting mask scales the first one down instead of cutting it off, which keeps soft
  // edges: coverage 0.8 under a subtracting 0.25 becomes 0.6, and under 1 it becomes 0.
  if (!minus->empty()) {
    const std::vector<float> m = algo::color_range_mask(src.pixels, width, *minus, fuzz, localized, range);
    for (size_t i = 0; i < cov.size(); ++i) cov[i] *= 1.0f - m[i];
  }
  return cov;
}

// --- Modify ----------------------------------------------------------------------------------------

struct ModifyKind {
  // Looked up by run_modify_selection, which also appends it to "select.modify." in its error, so
  // it has to equal the last part of the command id.
  std::string_view word;
  // Largest radius accepted, inclusive, in the unit of the "radius" parameter.
  double limit;
  // Serves as the name of the undo step and as the opening of the message when memory is short.
  const char* label;
  // Takes coverage, width, height and radius, in that order, and returns a new buffer of coverage
  // for the same canvas.
  std::vector<float> (*op)(std::span<const float>, uint32_t, uint32_t, float);
};

// A new row needs its own entry in selection_command_specs as well, whose synopsis repeats the
// limit as text.
constexpr ModifyKind kModifyKinds[] = {
    {"border", 200, "Border Selection", algo::border_mask},
    {"smooth", 500, "Smooth Selection", algo::smooth_mask},
    {"expand", 500, "Expand Selection", algo::expand_mask},
    {"contract", 500, "Contract Selection", algo::contract_mask},
    {"feather", 1000, "Feather Selection", algo::feather_mask},
};

}  // namespace

// Splits the work into `fill`, which only reads a document and finds the region, and `select`,
// which commits it. The same two steps serve the immediate path and the background path, so both
// give the same selection.
CommandResult run_magic_wand(Engine& engine, const json& params) {
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  // Rounds down rather than toward zero, so 12.7 is pixel 12 and -0.5 is pixel -1, outside the
  // canvas instead of in its first column. Saturation keeps a huge coordinate from overflowing the
  // integer.
  const auto coord = [&](const char* key) {
    const float v = static_cast<float>(number_param(params, key, 0.0));
    return base::saturate_cast<int32_t>(std::floor(v));
  };
  const int32_t x = coord("x"), y = coord("y");
  bool all_layers = false, contiguous = true, anti_alias = true;
  if (auto refused = read_flags(
          {"select.magicWand", &params},
          {{"sampleAllLayers", &all_layers}, {"contiguous", &contiguous}, {"antiAlias", &anti_alias}}))
    return command_error(std::move(*refused));
  const float tolerance = static_cast<float>(number_param(params, "tolerance", 32.0));
  const SelectionMode mode = mode_param(params);
  const geom::Rect canvas = doc::canvas_rect(*slot->document);
  // Refused before any job starts when the sampled canvas cannot fit (checked again on the snapshot).
  if (auto ok = check_canvas_buffers("Selecting by colour", canvas, kRgba8SampleBytes); !ok)
    return command_error(ok.error());
  using Found = std::optional<algo::RegionMask>;
  // Captures its inputs by value and takes the document as an argument, because it may run after
  // this function has returned. It must not reach for the slot or the engine.
  const auto fill = [=, active = slot->active_layer_id](const doc::Document& d,
                                                         JobProgress& progress) -> base::expected<Found, CommandError> {
    auto src = sample_pixels_rgba8(d, active, all_layers);
    if (!src) return base::unexpected(src.error());
    Found region = algo::flood_fill_mask(src->pixels, src->rect, x, y, tolerance, contiguous, anti_alias);
    // Asked after the fill and before anything is committed, so a cancelled job leaves the
    // selection unchanged.
    if (progress.cancelled()) return base::unexpected(CommandError::cancelled());
    return region;
  };
  // Meets the region with the selection of the document being committed, not with the one `fill`
  // sampled. An absent region is passed on for apply_mask_to_selection to settle together with the
  // mode.
  const auto select = [mode](Engine& e, Found region) -> CommandResult {
    return commit_edit(e, [&](doc::Document& d) -> base::expected<EditResult, CommandError> {
      d.selection = algo::apply_mask_to_selection(d.selection ? &*d.selection : nullptr, region, mode);
      return edit_result("Magic Wand", std::nullopt, selected_result(d));
    });
  };
  // A click on an ordinary canvas selects before the next frame. On a large canvas the sampling and the
  // fill take up to seconds: a background job when the caller allows one, whose selection shows when it
  // ends.
  if (canvas.area() < kMagicWandJobPixels) {
    // On this path the progress object is local and no other code can reach it, so the fill runs
    // to its end on the live document.
    JobProgress progress;
    auto region = fill(*slot->document, progress);
    if (!region) return command_error(std::move(region.error()));
    return select(engine, std::move(*region));
  }
  return run_snapshot_work<Found>(engine, "Magic Wand", fill, select);
}

// Both commands build a box of channel ranges from the selected pixels and add pixels that lie
// inside it. With `grow` only pixels connected to the selection are added; otherwise matching
// pixels are taken from the whole canvas.
CommandResult run_grow_or_similar(Engine& engine, const json& params, bool grow) {
  // Tolerance is given in 8-bit levels while the samples are floats around 0..1, so the default of
  // 32 becomes about 0.125.
  const float tol = static_cast<float>(number_param(params, "tolerance", 32.0) / 255.0);
  const auto all_layers_read =
      read_bool(CommandParams{grow ? "select.grow" : "select.similar", &params}, "sampleAllLayers", false);
  if (!all_layers_read) return command_error(all_layers_read.error());
  const bool all_layers = *all_layers_read;
  auto sampled = slot_to_sample(engine);
  if (!sampled) return command_error(sampled.error());
  const DocumentSlot* slot = *sampled;
  const char* label = grow ? "Grow" : "Similar";
  // A walk over every pixel of the canvas, many seconds on a large one: a background job when the caller
  // allows one.
  return commit_edit_in_background(
      engine, label, [=, active = slot->active_layer_id](doc::Document& d) -> EditOutcome {
        auto src = sample_pixels_rgba_f32(d, active, all_layers);
        if (!src) return base::unexpected(src.error());
        // The selection is read over the same rectangle as the pixels, so index i means the same
        // pixel in both.
        const std::vector<float> old =
            algo::mask_region_f32(d.selection ? &*d.selection : nullptr, src->rect);
        // The loops below read src->pixels at 4 * i for each index of `old`, so differing sizes
        // have to stop here or they would read past the end.
        if (old.size() != src->pixels.size() / 4)
          return base::unexpected(CommandError::failed("the canvas is too large"));
        std::array<float, 4> lo, hi;
        // Starting from infinities lets the first selected pixel set both ends of each channel,
        // with no special case.
        lo.fill(std::numeric_limits<float>::infinity());
        hi.fill(-std::numeric_limits<float>::infinity());
        bool any = false;
        for (size_t i = 0; i < old.size(); ++i) {
          // A pixel counts as selected from half coverage up, and the negated test leaves out a
          // coverage that is not a number. Faintly covered edge pixels therefore do not widen the
          // colour range.
          if (!(old[i] >= 0.5f)) continue;
          any = true;
          for (size_t k = 0; k < 4; ++k) {
            const float v = src->pixels[4 * i + k];
            if (std::isnan(v)) continue;
            lo[k] = std::min(lo[k], v);
            hi[k] = std::max(hi[k], v);
          }
        }
        if (!any) return base::unexpected(CommandError::failed("selection is empty"));
        for (size_t k = 0; k < 4; ++k) {
          // Selected values of 0.40 to 0.60 with a tolerance of 32 accept about 0.2745 to 0.7255.
          // The tiny extra margin keeps the selected colours inside the box despite rounding when
          // the tolerance is 0.
          lo[k] = lo[k] - tol - 0.000001f;
          hi[k] = hi[k] + tol + 0.000001f;
        }
        // All four channels must fit, alpha included, so a transparent pixel does not match an
        // opaque selection merely by its colour. A value that is not a number never matches.
        const auto similar = [&](size_t i) {
          for (size_t k = 0; k < 4; ++k) {
            const float v = src->pixels[4 * i + k];
            if (!(v >= lo[k] && v <= hi[k])) return false;
          }
          return true;
        };
        std::vector<float> cov(old.size());
        // The old selection enters as fully on or fully off. A pixel at 0.4 starts at 0 but can
        // still be taken up if its colour matches.
        for (size_t i = 0; i < cov.size(); ++i) cov[i] = old[i] >= 0.5f ? 1.0f : 0.0f;
        const size_t w = size_t(src->rect.width()), h = size_t(src->rect.height());
        if (grow) {
          // Fills from all the selected pixels at once, with an explicit stack in place of
          // recursion, which a large region could drive too deep.
          std::vector<size_t> stack;
          for (size_t i = 0; i < cov.size(); ++i)
            if (cov[i] == 1.0f) stack.push_back(i);
          while (!stack.empty()) {
            const size_t i = stack.back();
            stack.pop_back();
            const size_t x = i % w, y = i / w;
            // SIZE_MAX marks a neighbour beyond the canvas. Without the column tests, pixel 99 of
            // a 100-pixel-wide canvas would take pixel 100, the start of the next row, for its
            // right neighbour.
            const size_t next[4] = {x > 0 ? i - 1 : SIZE_MAX, x + 1 < w ? i + 1 : SIZE_MAX,
                                    y > 0 ? i - w : SIZE_MAX, y + 1 < h ? i + w : SIZE_MAX};
            for (size_t n : next)
              if (n != SIZE_MAX && cov[n] == 0.0f && similar(n)) {
                // Marked before it is pushed, so a pixel enters the stack at most once and the
                // loop must end.
                cov[n] = 1.0f;
                stack.push_back(n);
              }
          }
        } else {
          // Connection does not matter here, so pixels are judged independently, and each task
          // writes only its own range of `cov`.
          tbb::parallel_for(tbb::blocked_range<size_t>(0, cov.size(), 1 << 14),
                            [&](const tbb::blocked_range<size_t>& r) {
                              for (size_t i = r.begin(); i < r.end(); ++i)
                                if (similar(i)) cov[i] = 1.0f;
                            });
        }
        const geom::Rect rect = src->rect;
        // The samples are gone from here on, so `similar` must not be called again; the rectangle
        // was copied out beforehand.
        src->pixels = {};
        // Replace loses nothing of the selected area, because `cov` already holds the old
        // selection's pixels along with the added ones.
        d.selection =
            algo::combine_selection(d.selection ? &*d.selection : nullptr, cov, rect, SelectionMode::Replace);
        return edit_result(label, std::nullopt, selected_result(d));
      });
}

CommandResult run_lasso(Engine& engine, const json& params) {
  return select_polygon(engine, params, read_points(params), "Lasso", "select.lasso");
}

CommandResult run_magnetic_lasso(Engine& engine, const json& params) {
  const std::vector<algo::PolygonPoint> points = read_points(params);
  // Checked ahead of select_polygon's own test, because follow_edges reads the first point
  // unconditionally and sampling the canvas for a hopeless request would be wasted work.
  if (points.size() < 3)
    return command_error(CommandError::invalid_params("select.magneticLasso", "needs at least 3 points"));
  // Edges are searched in the composite whatever layer is active; this command reads no
  // "sampleAllLayers" key.
  auto src = sample_pixels_rgba8(engine, true);
  if (!src) return command_error(src.error());
  // The tool's width in pixels and its contrast in percent; what is not a finite number counts as the
  // defaults, and a width is kept to a corridor the search can afford.
  const double width = number_param(params, "width", 10.0);
  const double contrast = number_param(params, "contrast", 10.0);
  // The finite test is needed because std::clamp hands back a value that is not a number
  // unchanged. A width of 500 becomes 256 and a contrast of 10 becomes 0.1.
  const float w = std::isfinite(width) ? float(std::clamp(width, 1.0, 256.0)) : 10.0f;
  const float c = std::isfinite(contrast) ? float(std::clamp(contrast, 1.0, 100.0) / 100.0) : 0.1f;
  const std::vector<algo::PolygonPoint> snapped = follow_edges(*src, points, w, c);
  src->pixels = {};
  // The snapped outline takes the plain lasso's path, so "antiAlias", "feather" and "mode" act the
  // same in both commands.
  return select_polygon(engine, params, snapped, "Magnetic Lasso", "select.magneticLasso");
}

// Words, colours and flags are checked first, then the canvas size, and only then does the job
// start. Errors in "tonalRange", "points" and "colors" that depend on the chosen branch surface
// from inside the job.
CommandResult run_color_range(Engine& engine, const json& params) {
  std::string select = "sampledColors";
  if (params.is_object())
    if (auto it = params.find("select"); it != params.end()) {
      if (!it->is_string()) return command_error(range_error("`select` must be a string"));
      select = it->get<std::string>();
    }
  const bool tone = select == "shadows" || select == "midtones" || select == "highlights";
  const std::optional<float> hue = hue_of(select);
  // The accepted words are gathered from three places: the tones above, the table in hue_of and
  // the two names here. A new word also has to be added to the message and the synopsis.
  if (!tone && !hue && select != "sampledColors" && select != "outOfGamut")
    return command_error(range_error(fmt::format(
        "unknown select `{}` (sampledColors, reds, yellows, greens, cyans, blues, magentas, highlights, midtones, "
        "shadows, outOfGamut)",
        select)));
  if (auto refused = check_range_colours(params)) return command_error(std::move(*refused));
  bool localized = false, all_layers = true, invert = false;  // `localized` is read again where it is used
  // The defaults are those set just above, so this command samples the composite unless told
  // otherwise, while the magic wand and Grow start from the active layer.
  if (auto refused =
          read_flags({"select.colorRange", &params},
                     {{"localized", &localized}, {"sampleAllLayers", &all_layers}, {"invert", &invert}}))
    return command_error(std::move(*refused));
  if (select == "outOfGamut") {
    // The proof gamut test needs the document's proof setup, which no command keeps yet.
    return command_error(CommandError::failed("selecting out-of-gamut colours is not available"));
  }
  auto sampled = slot_to_sample(engine);
  if (!sampled) return command_error(sampled.error());
  const DocumentSlot* slot = *sampled;
  const SelectionMode mode = mode_param(params);
  // Every pixel of the canvas sampled and measured against the colours, seconds on a large canvas: a
  // background job when the caller allows one.
  return commit_edit_in_background(
      engine, "Color Range",
      [params, select, tone, hue, invert, mode, all_layers, active = slot->active_layer_id,
       foreground = engine.foreground_color](doc::Document& d) -> EditOutcome {
        // The parameters and the foreground colour were copied into the job, so a colour changed
        // while it runs does not affect the result.
        auto src = sample_pixels_rgba_f32(d, active, all_layers);
        if (!src) return base::unexpected(src.error());
        // A hue wins over a tone, and what remains is sampled colours. The hue mask is wrapped by
        // hand so that all three branches share one type, as the other two can return an error.
        base::expected<std::vector<float>, CommandError> cov =
            hue    ? base::expected<std::vector<float>, CommandError>(algo::hue_range_mask(src->pixels, *hue))
            : tone ? tone_coverage(params, select, src->pixels)
                   : sampled_coverage(foreground, params, *src);
        if (!cov) return base::unexpected(cov.error());
        // Inverted before it meets the existing selection, so the mode acts on the inverted mask.
        // Coverage 0.3 becomes 0.7, and transparent pixels that a tone left at 0 become fully
        // covered.
        if (invert)
          for (float& v : *cov) v = 1.0f - v;
        const geom::Rect rect = src->rect;
        src->pixels = {};
        d.selection = algo::combine_selection(d.selection ? &*d.selection : nullptr, *cov, rect, mode);
        return edit_result("Color Range", std::nullopt, selected_result(d));
      });
}

// One body for all the radius commands; `kind` picks the row of kModifyKinds that supplies the
// limit, the label and the operation.
CommandResult run_modify_selection(Engine& engine, const json& params, std::string_view kind) {
  const ModifyKind* k = nullptr;
  for (const ModifyKind& m : kModifyKinds)
    if (m.word == kind) k = &m;
  if (!k) return command_error(CommandError::failed(fmt::format("unknown selection change `{}`", kind)));
  const float radius = static_cast<float>(number_param(params, "radius", 1.0));
  // Refuses what is not finite or lies above the row's limit, so exactly 200 passes for a border.
  // A negative radius gets through and is raised to 0 where the operation is called.
  if (!std::isfinite(radius) || radius > k->limit)
    return command_error(CommandError::invalid_params(fmt::format("select.modify.{}", kind),
                                                      fmt::format("radius must be a number in 0..{}", k->limit)));
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  const geom::Rect canvas = doc::canvas_rect(*slot->document);
  // The coverage, the operation's own buffers (distance planes) and the result.
  if (auto ok = check_canvas_buffers(k->label, canvas, 20); !ok) return command_error(ok.error());
  // Distance planes over the whole canvas, a second or more on a large one: a background job when the
  // caller allows one.
  return commit_edit_in_background(
      engine, k->label, [k, canvas, radius](doc::Document& d) -> base::expected<EditResult, CommandError> {
        // The rectangle and radius were captured by value, and `k` points into a constant table
        // that lives as long as the program, so all three stay valid in a background job.
        const std::vector<float> cov = algo::mask_region_f32(d.selection ? &*d.selection : nullptr, canvas);
        const std::vector<float> out =
            k->op(cov, uint32_t(canvas.width()), uint32_t(canvas.height()), std::max(radius, 0.0f));
        // The operation has already taken the old selection as its input, so its result stands in
        // for it and is not combined a second time.
        d.selection = algo::combine_selection(d.selection ? &*d.selection : nullptr, out, canvas, SelectionMode::Replace);
        return edit_result(k->label, std::nullopt, selected_result(d));
      });
}

// Lists the selection commands in the order they are added. The synopses are plain text, so their
// ranges and defaults have to be kept in step with the handlers by hand.
std::vector<CommandSpec> selection_command_specs() {
  std::vector<CommandSpec> out;
  // Fills in what these commands have in common: no key shortcut and the same final flag. An empty
  // menu list is passed for the tools, which have no menu path.
  const auto add = [&](std::string id, std::string label, std::vector<std::string> menu, std::string synopsis,
                       AvailableFn available, RunFn run) {
    out.push_back(CommandSpec{std::move(id), std::move(label), std::move(menu), std::move(synopsis), available, run,
                              std::nullopt, true});
  };
  add("select.magicWand", "Magic Wand", {},
      R"({"x":px,"y":px,"tolerance":0..255=32,"contiguous":bool=true,"antiAlias":bool=true,"sampleAllLayers":bool=false,"mode":"replace|add|subtract|intersect"="replace"})",
      require_document, run_magic_wand);
  add("select.colorRange", "Color Range\u2026", {"Select"},
      R"({"select":"sampledColors|reds|yellows|greens|cyans|blues|magentas|highlights|midtones|shadows|outOfGamut"="sampledColors","color":"#rrggbb"=foreground,"colors":["#rrggbb",…]?,"points":[[x,y],…]? (eyedropper samples),"subtractPoints":[[x,y],…]? (minus eyedropper),"fuzziness":0..200=40 (tones: 0..100 %=20),"localized":bool=false,"range":0..100=100 (% of the longer side),"tonalRange":level|[lo,hi] (shadows 65, highlights 190, midtones [105,150]),"invert":bool=false,"sampleAllLayers":bool=true,"mode":"replace|add|subtract|intersect"="replace"})",
      require_document, run_color_range);
  // The lambda supplies the word that selects the table row. A word missing from kModifyKinds
  // would still compile and show up only as an error when the command runs.
  add("select.modify.border", "Border\u2026", {"Select", "Modify"}, R"({"radius":1..200=1})", require_selection,
      [](Engine& e, const json& p) { return run_modify_selection(e, p, "border"); });
  add("select.modify.smooth", "Smooth\u2026", {"Select", "Modify"}, R"({"radius":1..500=1})", require_selection,
      [](Engine& e, const json& p) { return run_modify_selection(e, p, "smooth"); });
  add("select.modify.expand", "Expand\u2026", {"Select", "Modify"}, R"({"radius":1..500=1})", require_selection,
      [](Engine& e, const json& p) { return run_modify_selection(e, p, "expand"); });
  add("select.modify.contract", "Contract\u2026", {"Select", "Modify"}, R"({"radius":1..500=1})",
      require_selection, [](Engine& e, const json& p) { return run_modify_selection(e, p, "contract"); });
  add("select.modify.feather", "Feather\u2026", {"Select", "Modify"}, R"({"radius":0.1..1000=1})",
      require_selection, [](Engine& e, const json& p) { return run_modify_selection(e, p, "feather"); });
  // Grow and Similar differ only in the boolean passed on. Both need a selection to be available,
  // and the job still checks for pixels of at least half coverage.
  add("select.grow", "Grow", {"Select"}, R"({"tolerance":0..255=32,"sampleAllLayers":bool=false})", require_selection,
      [](Engine& e, const json& p) { return run_grow_or_similar(e, p, true); });
  add("select.similar", "Similar", {"Select"}, R"({"tolerance":0..255=32,"sampleAllLayers":bool=false})",
      require_selection, [](Engine& e, const json& p) { return run_grow_or_similar(e, p, false); });
  add("select.lasso", "Lasso", {},
      R"({"points":[[x,y],…],"mode":"replace|add|subtract|intersect"="replace","antiAlias":bool=true,"feather":px=0})",
      require_document, run_lasso);
  add("select.magneticLasso", "Magnetic Lasso", {},
      R"({"points":[[x,y],…],"width":2..64=10,"mode":"replace|add|subtract|intersect"="replace","antiAlias":bool=true,"feather":px=0})",
      require_document, run_magnetic_lasso);
  return out;
}

}  // namespace qv::commands
