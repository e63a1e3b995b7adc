// Small pieces single commands hand to the shared machinery, and the fixed text forms in which model
// values appear inside messages (the debug form NoSuchLayer uses for its id).
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cms/error.hpp"
#include "compose/records.hpp"
#include "doc/document.hpp"
#include "raster/surface.hpp"

namespace qv::engine {

// LayerId(42)
std::string layer_id_text(doc::LayerId id);
// "Bitmap" ... "Duotone"
std::string_view color_mode_text(raster::ColorMode mode);
// "Rgb", "Gray", ..., Color(n), Unknown(n)
std::string icc_color_space_text(const cms::IccColorSpace& space);
// PixelFormat { mode: Rgb, sample: U8, alpha: true }
std::string pixel_format_text(raster::PixelFormat format);

// Per layer comp of the document, in order, that names layers the document no longer has:
// {"comp": id, "name": name, "missingLayers": [ids in the comp's order]}.
std::vector<nlohmann::json> comp_layer_warnings(const doc::Document& document);

inline bool layer_is_hidden(const doc::Layer& layer) {
  return !layer.visible;
}

// The composite of `rect` at the work size every engine caller passes (256).
compose::RgbaBuffer composite_region_callback(const doc::Document& document, const geom::Rect& rect);

// Consecutive pixels of `samples_per_pixel` samples each, converted to display RGBA in `format`;
// samples after the last whole pixel are ignored.
std::vector<std::array<float, 4>> pixels_to_rgba(raster::PixelFormat format, std::span<const float> samples,
                                                 size_t samples_per_pixel);

// For linear indices start..end-1 of a rectangle `width` wide with origin (x0, y0), row by row: the first
// sample of pixel (x0 + i mod width, y0 + i div width) of the surface (its default pixel where no tile is
// stored). A zero width gives nothing.
std::vector<float> first_channel_values(const raster::Surface& surface, int32_t x0, int32_t y0,
                                        uint32_t width, uint64_t start, uint64_t end);

// For each name in order, the id of the first pattern with exactly that name; unknown names are skipped.
std::vector<std::string> pattern_ids_for_names(std::span<const std::string> names,
                                               std::span<const doc::Pattern> patterns);

// Every field equal; float fields compare numerically (NaN equals nothing, -0 equals +0).
bool char_style_eq(const doc::CharStyle& a, const doc::CharStyle& b);

}  // namespace qv::engine
