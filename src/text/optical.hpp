// Optical kerning: each glyph described by the white space between its ink and its advance box on 48
// rows, a pair's gaps compared with those of a reference glyph of the same font (o, else O, n, H) set
// against itself, and a fixed linear formula turning the differences into thousandths of an em. Glyph
// profiles and per-font reference values are cached in the layout context.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>

namespace qv::text {

struct ShapingFont;

inline constexpr int kProfileRows = 48;

struct GlyphProfile {
  std::array<std::optional<float>, kProfileRows> left{};   // leftmost ink from the origin, em
  std::array<std::optional<float>, kProfileRows> right{};  // advance minus the rightmost ink, em
  float advance = 0;                                        // em
};

struct ReferenceMetrics {
  bool has_reference = false;
  float min_gap = 0;
  float mean_excess = 0;
};

struct OpticalKerningCache {
  struct KeyHash {
    size_t operator()(const std::pair<uint64_t, uint32_t>& k) const { return size_t(k.first ^ (uint64_t(k.second) * 0x9E3779B97F4A7C15ull)); }
  };
  std::unordered_map<std::pair<uint64_t, uint32_t>, std::optional<GlyphProfile>, KeyHash> profiles;
  std::unordered_map<uint64_t, ReferenceMetrics> references;
};

// The profile cache is emptied whole before a lookup once it holds this many entries.
inline constexpr size_t kMaxCachedProfiles = 50001;

// SipHash-1-3 (zero keys) over the font identity, the face index and the coordinates, little-endian.
uint64_t font_instance_key(uint64_t font_id, uint32_t face_index, std::span<const int16_t> coords);

// The glyph's profile from its unscaled outline; nothing without units per em or an outline.
std::optional<GlyphProfile> compute_glyph_profile(const ShapingFont& font, uint32_t glyph);
std::optional<GlyphProfile> glyph_profile_cached(OpticalKerningCache& cache, uint64_t key, const ShapingFont& font,
                                                 uint32_t glyph);

// The optical adjustment of a pair in thousandths of an em, -400..400; nothing when the pair has no
// common inked row or the font no reference glyph.
std::optional<float> optical_kern_pair(OpticalKerningCache& cache, uint64_t font_id, const ShapingFont& font,
                                       uint32_t left_glyph, uint32_t right_glyph);

}  // namespace qv::text
