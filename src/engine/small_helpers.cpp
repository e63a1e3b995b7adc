// Text forms of model values and small command helpers.
#include "engine/small_helpers.hpp"

#include <algorithm>

#include "base/numeric.hpp"
#include "color/display_convert.hpp"
#include "compose/composite.hpp"
#include "doc/text_style_json.hpp"
#include "doc/tree.hpp"

namespace qv::engine {

// Id 7 gives "LayerId(7)".
std::string layer_id_text(doc::LayerId id) {
  return "LayerId(" + std::to_string(id) + ")";
}

std::string_view color_mode_text(raster::ColorMode mode) {
  return doc::color_mode_name(mode);
}

std::string icc_color_space_text(const cms::IccColorSpace& space) {
  return cms::debug_text(space);
}

std::string pixel_format_text(raster::PixelFormat format) {
  static constexpr const char* kSamples[] = {"U8", "U16", "F32"};
  // A sample value outside the table, such as 3, is shown as "U8" instead of reading past its
  // three entries.
  const auto s = static_cast<uint8_t>(format.sample);
  return "PixelFormat { mode: " + std::string(color_mode_text(format.mode)) +
         ", sample: " + (s < 3 ? kSamples[s] : "U8") + ", alpha: " + (format.alpha ? "true" : "false") + " }";
}

// One entry per layer comp that refers to layers the document lacks, in the document's comp order;
// comps with nothing missing are left out, so an empty list means no warnings.
std::vector<nlohmann::json> comp_layer_warnings(const doc::Document& document) {
  std::vector<nlohmann::json> out;
  for (const doc::LayerComp& comp : document.layer_comps) {
    const std::vector<doc::LayerId> missing = doc::missing_layer_ids(document, comp);
    if (missing.empty()) continue;
    out.push_back({{"comp", comp.id}, {"name", comp.name}, {"missingLayers", missing}});
  }
  return out;
}

compose::RgbaBuffer composite_region_callback(const doc::Document& document, const geom::Rect& rect) {
  return compose::composite_region(document, rect, 256);
}

std::vector<std::array<float, 4>> pixels_to_rgba(raster::PixelFormat format, std::span<const float> samples,
                                                 size_t samples_per_pixel) {
  std::vector<std::array<float, 4>> out;
  // A pixel must hold at least what the format reads.
  if (samples_per_pixel == 0 || samples_per_pixel < raster::samples_per_pixel(format)) return out;
  // Whole pixels only: 10 samples at 4 per pixel give 2 pixels, and the last 2 samples are
  // dropped. The stride may exceed what the format reads.
  const size_t n = samples.size() / samples_per_pixel;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    const color::Rgba c =
        color::pixel_to_rgba(format, samples.subspan(i * samples_per_pixel, samples_per_pixel));
    out.push_back({c[0], c[1], c[2], c[3]});
  }
  return out;
}

// Reads the first channel of pixels `start` up to but not including `end`, counted row by row in a
// region `width` wide whose corner is (x0, y0). With width 4 and corner (10, 20), index 6 is x =
// 10 + 2, y = 20 + 1.
std::vector<float> first_channel_values(const raster::Surface& surface, int32_t x0, int32_t y0,
                                        uint32_t width, uint64_t start, uint64_t end) {
  std::vector<float> out;
  // The order matters: `end <= start` is ruled out before the unsigned subtraction, which would
  // otherwise wrap to a huge count. The zero width test guards the division and remainder below.
  if (width == 0 || end <= start || !base::buffer_bytes(end - start, sizeof(float))) return out;
  out.reserve(static_cast<size_t>(end - start));
  std::vector<float> px(raster::samples_per_pixel(surface.format));
  for (uint64_t i = start; i < end; ++i) {
    const int64_t x = int64_t{x0} + static_cast<int64_t>(i % width);
    const int64_t y = int64_t{y0} + static_cast<int64_t>(i / width);
    // The sums are made in 64 bits so that a coordinate past the 32-bit range shows up here
    // instead of wrapping in the cast. Such a pixel takes the surface's default value, which keeps
    // one output per index.
    if (x > INT32_MAX || y > INT32_MAX) {
      out.push_back(raster::default_pixel_values(surface)[0]);
      continue;
    }
    raster::sample_pixel(surface, static_cast<int32_t>(x), static_cast<int32_t>(y), px);
    out.push_back(px[0]);
  }
  return out;
}

// The first pattern with an equal name wins, and a name without a match is skipped, so the result
// can be shorter than `names` and its positions need not line up. A repeated name repeats its id.
std::vector<std::string> pattern_ids_for_names(std::span<const std::string> names,
                                               std::span<const doc::Pattern> patterns) {
  std::vector<std::string> out;
  for (const std::string& name : names) {
    auto it =
        std::find_if(patterns.begin(), patterns.end(), [&](const doc::Pattern& p) { return p.name == name; });
    if (it != patterns.end()) out.push_back(it->id);
  }
  return out;
}

bool char_style_eq(const doc::CharStyle& a, const doc::CharStyle& b) {
  return a == b;
}

}  // namespace qv::engine
