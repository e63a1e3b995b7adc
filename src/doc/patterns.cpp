/*
 * Works out and checks the area a pattern is defined from, looks patterns up by id or name, and
 * builds patterns whose ids are derived from their content. Lookups compare ids and names, never
 * pixels, and adding to a document compares ids alone. That makes the id computation the part to
 * keep stable: the same name, size, pixels and format must give the same id each time.
 */
#include "doc/patterns.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cstring>

#include "base/hash.hpp"
#include "base/text.hpp"
#include "doc/text_style_json.hpp"
#include "raster/surface.hpp"
#include "raster/surface_geometry.hpp"

namespace qv::doc {

geom::Rect default_pattern_area(const Document& document) {
  const geom::Rect canvas = canvas_rect(document);
  const geom::Rect r = document.selection ? raster::cached_content_bounds(*document.selection) : canvas;
  // Intersects with the canvas: a selection from x = 10 to 50 on a canvas 40 wide gives 10 to 40.
  // A selection wholly outside yields inverted edges, which pattern_area_refusal reports as empty.
  return {std::max(r.x0, canvas.x0), std::max(r.y0, canvas.y0), std::min(r.x1, canvas.x1), std::min(r.y1, canvas.y1)};
}

std::string_view pattern_area_refusal(const geom::Rect& area) {
  if (area.x1 <= area.x0 || area.y1 <= area.y0) return "the area is empty";
  // Widening to 64 bits first keeps the subtraction from overflowing when the edges lie far apart.
  if (int64_t{area.x1} - area.x0 > kMaxDefinedPatternSide || int64_t{area.y1} - area.y0 > kMaxDefinedPatternSide)
    return "patterns are limited to 4000 × 4000 px";
  return {};
}

std::string_view strip_zstring_key(std::string_view s) {
  while (!s.empty() && s.back() == '\0') s.remove_suffix(1);
  if (s.size() > 3 && s.starts_with("$$$/")) {
    // The search starts just past the four-character prefix. "$$$/Patterns/Dots=Dots" gives
    // "Dots"; a string without an equals sign is returned whole, prefix included.
    const size_t eq = s.find('=', 4);
    if (eq != std::string_view::npos) return s.substr(eq + 1);
  }
  return s;
}

const Pattern* find_preset_by_id_or_name(std::span<const Pattern> patterns, std::string_view id,
                                         std::string_view name) {
  // An id match wins over any name, and an exact name over the looser comparison further down,
  // which ignores key prefixes and ASCII case. Within each pass the first match in the list is
  // taken.
  if (!id.empty())
    for (const Pattern& p : patterns)
      if (p.id == id) return &p;
  if (name.empty() || patterns.empty()) return nullptr;
  for (const Pattern& p : patterns)
    if (p.name == name) return &p;
  const std::string_view wanted = strip_zstring_key(name);
  for (const Pattern& p : patterns)
    if (base::ascii_iequal(strip_zstring_key(p.name), wanted)) return &p;
  return nullptr;
}

std::vector<std::string> pattern_ids_for_names(std::span<const std::string> names,
                                               std::span<const Pattern> patterns) {
  std::vector<std::string> out;
  for (const std::string& name : names) {
    auto it =
        std::find_if(patterns.begin(), patterns.end(), [&](const Pattern& p) { return p.name == name; });
    // Names without a match are skipped, so the result can be shorter than the input and its
    // places need not line up with the names.
    if (it != patterns.end()) out.push_back(it->id);
  }
  return out;
}

void add_pattern_once(Document& document, const Pattern& pattern) {
  for (const Pattern& p : document.patterns)
    if (p.id == pattern.id) return;
  document.patterns.push_back(pattern);
}

Pattern make_builtin_pattern(std::string_view name, raster::Surface surface, uint32_t width, uint32_t height) {
  auto bytes_of = [](std::string_view s) {
    return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(s.data()), s.size());
  };
  // The size goes through the same FNV-1a chain as little-endian bytes: ids written by other builds of
  // the pattern library are made this way, and a document names its patterns by id.
  const uint8_t size_le[8] = {static_cast<uint8_t>(width),        static_cast<uint8_t>(width >> 8),
                              static_cast<uint8_t>(width >> 16),  static_cast<uint8_t>(width >> 24),
                              static_cast<uint8_t>(height),       static_cast<uint8_t>(height >> 8),
                              static_cast<uint8_t>(height >> 16), static_cast<uint8_t>(height >> 24)};
  uint64_t h = base::fnv1a64(bytes_of(name));
  h = base::fnv1a64(size_le, h);
  // The pixels in strips of one tile row, so a large pattern never needs one buffer for all of it; the
  // values run row by row either way.
  const geom::Rect area{0, 0, static_cast<int32_t>(std::min<uint32_t>(width, INT32_MAX)),
                        static_cast<int32_t>(std::min<uint32_t>(height, INT32_MAX))};
  if (!area.empty())
    raster::for_each_tile_row_band(area, [&](const geom::Rect& band) {
      auto values = raster::read_region(surface, band);
      if (!values) return;
      std::vector<uint8_t> le(values->size() * 4);
      for (size_t i = 0; i < values->size(); ++i) {
        const uint32_t bits = std::bit_cast<uint32_t>((*values)[i]);
        // Bytes are taken by shifting, lowest first, so the hash does not depend on the machine's
        // byte order.
        for (size_t b = 0; b < 4; ++b) le[i * 4 + b] = static_cast<uint8_t>(bits >> (8 * b));
      }
      h = base::fnv1a64(le, h);
    });
  const uint64_t p = h;
  // The second half is seeded from the first, so it depends on name, size and pixels as well as on
  // the pixel format text.
  const uint64_t q = base::fnv1a64(bytes_of(raster::pixel_format_text(surface.format)), p ^ 0x9e3779b97f4a7c15ull);
  Pattern out;
  // The first three groups spell out p and the last two q: a p of 0x0123456789abcdef starts the id
  // with 01234567-89ab-cdef.
  out.id = fmt::format("{:08x}-{:04x}-{:04x}-{:04x}-{:012x}", p >> 32, (p >> 16) & 0xffff, p & 0xffff, q >> 48,
                       q & 0xffffffffffffull);
  out.name = std::string(name);
  out.width = width;
  out.height = height;
  // The surface is moved only now, since the hashing above still reads its pixels and format.
  out.surface = std::move(surface);
  return out;
}

}  // namespace qv::doc
