/*
 * Builds the starting tool presets and paints the built-in patterns, each from a small colour
 * function of the pixel's coordinates. `generated` runs such a function over the tile, gathers the
 * colours as floats and writes them to a new surface. The colour functions depend only on
 * coordinates and fixed seeds, so repeated calls paint the same tiles. Groups hold ids found by
 * name, so the patterns have to be built before their groups. Tool names are compared only after
 * `canonical_tool_key` has reduced them to one form.
 */
#include "presets/builtin_presets.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <nlohmann/json.hpp>

#include "base/fault.hpp"
#include "doc/patterns.hpp"
#include "raster/surface.hpp"

namespace qv::presets {

nlohmann::json tool_preset_brush_json(float size, float hardness) {
  // Widening keeps the float's rounding: 0.2f goes into the JSON as about 0.200000003, not 0.2.
  return {{"brush", {{"size", static_cast<double>(size)}, {"hardness", static_cast<double>(hardness)}}}};
}

std::vector<ToolPreset> builtin_tool_presets() {
  return {
      {"Soft Round 100 px", "brush", tool_preset_brush_json(100.0f, 0.0f)},
      {"Hard Round 12 px", "brush", tool_preset_brush_json(12.0f, 1.0f)},
      {"Soft Eraser 60 px", "eraser", tool_preset_brush_json(60.0f, 0.0f)},
      {"Radial Gradient", "gradient", nlohmann::json{{"toolOptions", {{"gradient_style", "radial"}}}}},
      {"Clone Soft 40 px", "cloneStamp", tool_preset_brush_json(40.0f, 0.2f)},
  };
}

// The suffix is cut after the separators are gone, so "Brush Tool Tool" ends as "brush" and "tool"
// alone ends as an empty key.
std::string canonical_tool_key(std::string_view tool) {
  std::string out;
  out.reserve(tool.size());
  for (char c : tool) {
    if (c == ' ' || c == '_' || c == '-') continue;
    // Only A to Z are changed, by arithmetic, so the result does not depend on the locale and
    // bytes above 127 pass through.
    out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  while (out.ends_with("tool")) out.resize(out.size() - 4);
  return out;
}

bool is_painting_tool(std::string_view tool) {
  // Entries must already be in canonical form or they can't match. The array size must equal the
  // number of names: a spare slot would be an empty view and would match the empty key.
  static constexpr std::array<std::string_view, 15> kPainting{
      "blur",    "burn",       "brush",      "dodge",       "pencil",       "eraser", "smudge", "sponge",
      "healing", "sharpen",    "clonestamp", "mixerbrush",  "spothealing",  "historybrush", "colorreplacement"};
  const std::string key = canonical_tool_key(tool);
  return std::find(kPainting.begin(), kPainting.end(), key) != kPainting.end();
}

namespace {

using Rgb = std::array<float, 3>;

// The integer hash the noisy patterns share: value in 0..1 of cell (i, j) under `seed`.
float cell_hash(uint32_t i, uint32_t j, uint32_t seed) {
  // Unsigned products wrap modulo 2^32, which the mixing relies on; cell (0, 0) starts from the
  // bare seed.
  uint32_t h = (i * 0x8da6b343u) ^ (j * 0xd8163841u) ^ seed;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  h ^= h >> 15;
  // Only the low 16 bits are kept, hence the shifts above that fold high bits down. 0xffff gives
  // exactly 1.
  return static_cast<float>(h & 0xffffu) / 65535.0f;
}

// The slope is zero at 0 and 1, so neighbouring cells meet without a visible crease; 0.25 gives
// 0.15625.
float smoothstep(float f) {
  return (3.0f - 2.0f * f) * f * f;
}

// One octave of value noise over cells of `c` pixels, `m` cells per side, wrapping at the last cell.
float value_noise(uint32_t x, uint32_t y, uint32_t c, uint32_t m, uint32_t seed) {
  // The tile repeats without a seam only when `c` times `m` is its side. With cells of 8 and 8 per
  // side, x = 63 lies in cell 7 and blends towards cell 0.
  const uint32_t i0 = x / c, i1 = (i0 + 1) % m, j0 = y / c, j1 = (j0 + 1) % m;
  const float sx = smoothstep(static_cast<float>(x % c) / static_cast<float>(c));
  const float sy = smoothstep(static_cast<float>(y % c) / static_cast<float>(c));
  const float q00 = cell_hash(i0, j0, seed), q10 = cell_hash(i1, j0, seed);
  const float q01 = cell_hash(i0, j1, seed), q11 = cell_hash(i1, j1, seed);
  const float a = q00 + (q10 - q00) * sx, b = q01 + (q11 - q01) * sx;
  return a + (b - a) * sy;
}

doc::Pattern generated(std::string_view name, uint32_t w, uint32_t h, const std::function<Rgb(uint32_t, uint32_t)>& at) {
  const raster::PixelFormat format{raster::ColorMode::Rgb, raster::SampleType::U8, false};
  raster::Surface surface = raster::new_surface(format);
  // Three interleaved floats per pixel, to agree with the RGB format without alpha.
  std::vector<float> values(size_t{w} * h * 3);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const Rgb c = at(x, y);
      std::copy(c.begin(), c.end(), values.begin() + static_cast<std::ptrdiff_t>((size_t{y} * w + x) * 3));
    }
  // The sizes are the table's own, far inside every limit: a failure here is a fault of this code.
  QV_ASSERT(raster::write_region(surface, {0, 0, static_cast<int32_t>(w), static_cast<int32_t>(h)}, values).has_value(),
            "built-in pattern not written");
  return doc::make_builtin_pattern(name, std::move(surface), w, h);
}

Rgb grey(float g) {
  return {g, g, g};
}

}  // namespace

std::vector<doc::Pattern> builtin_patterns() {
  std::vector<doc::Pattern> out;
  out.push_back(generated("Checkerboard", 16, 16, [](uint32_t x, uint32_t y) {
    // Squares are 8 pixels wide, so the 16-pixel tile holds one full period: (0, 0) is 0.8 and (8,
    // 0) is 1.
    return grey(((x >> 3) + (y >> 3)) % 2 == 0 ? 0.8f : 1.0f);
  }));
  out.push_back(generated("Diagonal Lines", 8, 8, [](uint32_t x, uint32_t y) {
    // Dark where x + y modulo 8 is 0 or 1, a line two pixels wide that continues across the tile's
    // edges.
    return grey(((x + y) & 6) == 0 ? 0.2f : 1.0f);
  }));
  out.push_back(generated("Dots", 12, 12, [](uint32_t x, uint32_t y) {
    // Measured from pixel centres to the tile's centre. Distances up to 3 are black and from 4 on
    // white, with a soft edge between: pixel (9, 6) is 3.54 away and gets 0.54.
    const float dx = static_cast<float>(x) + 0.5f - 6.0f, dy = static_cast<float>(y) + 0.5f - 6.0f;
    return grey(std::clamp(std::sqrt(dx * dx + dy * dy) - 3.0f, 0.0f, 1.0f));
  }));
  // Only the top and left edges are drawn; the next tile supplies the other two.
  out.push_back(generated("Grid", 16, 16, [](uint32_t x, uint32_t y) { return grey(x == 0 || y == 0 ? 0.55f : 1.0f); }));
  out.push_back(generated("Bricks", 32, 16, [](uint32_t x, uint32_t y) -> Rgb {
    const float n = 0.08f * cell_hash(x, y, 0x8dbae5d9u);
    // Every eighth row is mortar. The upright joints stand at x = 15 and 31 in the upper course
    // and at 7 and 23 in the lower, half a brick along.
    const bool mortar = (y & 7) == 7 || (((y & 8) + x) & 15) == 15;
    if (mortar) return {0.78f + n, 0.76f + n, 0.72f + n};
    return {0.62f + n, 0.27f + n / 2.0f, 0.2f};
  }));
  out.push_back(generated("Weave", 16, 16, [](uint32_t x, uint32_t y) -> Rgb {
    // Four-pixel squares alternate between strands running across and down; `t` is the position
    // across the strand, 0 to 3.
    const uint32_t t = ((x >> 2) + (y >> 2)) % 2 == 0 ? (y & 3) : (x & 3);
    // Strand edges (t = 0 or 3) get 0.55 and the middle (1 or 2) about 0.78, which makes it look
    // rounded.
    const float j = (1.0f - std::fabs(2.0f * static_cast<float>(t) / 3.0f - 1.0f)) * 0.35f + 0.55f;
    return {j, 0.92f * j, 0.8f * j};
  }));
  out.push_back(generated("Paper Noise", 64, 64, [](uint32_t x, uint32_t y) {
    // Both octaves span the 64-pixel tile, 8 × 8 and 2 × 32, so both wrap at its edge.
    const float coarse = value_noise(x, y, 8, 8, 0xcb1ab31fu), fine = value_noise(x, y, 2, 32, 0x9635663eu);
    return grey(0.78f + 0.14f * coarse + 0.08f * fine);
  }));
  return out;
}

std::vector<PatternGroup> builtin_pattern_groups(std::span<const doc::Pattern> patterns) {
  // These names must stay the same as those passed to `generated`, since the ids are looked up by
  // them.
  const std::vector<std::string> geometric{"Checkerboard", "Diagonal Lines", "Dots", "Grid"};
  const std::vector<std::string> textures{"Bricks", "Weave", "Paper Noise"};
  return {{"Geometric", doc::pattern_ids_for_names(geometric, patterns)},
          {"Textures", doc::pattern_ids_for_names(textures, patterns)}};
}

}  // namespace qv::presets
