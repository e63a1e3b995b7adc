// Glyph side profiles and the optical kerning formula.
#include "text/optical.hpp"

#include <algorithm>
#include <cmath>

#include "base/hash.hpp"
#include "text/coverage.hpp"
#include "text/outline.hpp"
#include "text/shaping_font.hpp"

namespace qv::text {

namespace {

// Measures the white space beside a glyph's ink on fixed rows and turns the gaps of a pair into a
// kerning value. optical_kern_pair gets both profiles through the cache, reduces their gaps to a
// minimum and a mean excess, and compares these with the same two numbers of a reference letter
// set against itself. Profiles and reference values are kept under the key from font_instance_key,
// failures included. Lengths are in ems until the last step scales them to thousandths.
float row_height(int i) { return (float(i) + 0.5f) * 1.25f / 48.0f - 0.25f; }

// Rows whose height lies in -0.1 .. 1.0 em.
bool pair_row(int i) {
  // With 48 rows this drops rows 0 to 5 (row 5 lies at about -0.107) and keeps rows 6 to 47 (row
  // 47 lies at about 0.987).
  const float y = row_height(i);
  return y >= -0.1f && y <= 1.0f;
}

}  // namespace

uint64_t font_instance_key(uint64_t font_id, uint32_t face_index, std::span<const int16_t> coords) {
  base::SipHasher13 h(0, 0);
  h.write_u64(font_id);
  const uint8_t index[4] = {uint8_t(face_index), uint8_t(face_index >> 8), uint8_t(face_index >> 16),
                            uint8_t(face_index >> 24)};
  h.write(index, 4);
  // The coordinates are part of the key, so different variation settings of one face do not share
  // profiles. Their order matters too.
  for (int16_t c : coords) {
    const uint8_t b[2] = {uint8_t(uint16_t(c)), uint8_t(uint16_t(c) >> 8)};
    h.write(b, 2);
  }
  return h.finish();
}

std::optional<GlyphProfile> compute_glyph_profile(const ShapingFont& font, uint32_t glyph) {
  const float upem = float(hb_face_get_upem(font.face));
  if (upem == 0) return std::nullopt;
  hb_glyph_extents_t ext{};
  if (!hb_font_get_glyph_extents(font.font, glyph, &ext)) return std::nullopt;  // no such glyph
  const float advance = float(hb_font_get_glyph_h_advance(font.font, glyph));
  EdgeListPen pen;
  draw_glyph_outline(font.font, glyph, pen);
  // A glyph without edges but with a non-zero extent still gets a profile, with its advance set
  // and its rows empty.
  if (pen.edges.empty() && ext.width == 0 && ext.height == 0) return std::nullopt;  // no outline
  GlyphProfile p;
  for (int i = 0; i < kProfileRows; ++i) {
    const float y = row_height(i) * upem;
    std::optional<float> lo, hi;
    for (const EdgeListPen::Edge& e : pen.edges) {
      // Each edge takes in its lower end and leaves out its upper one, so a row through a point
      // joining two rising edges meets just one of them. A horizontal edge never passes, which
      // keeps the division below from dividing by zero.
      if (!((e.y0 <= y && y < e.y1) || (e.y1 <= y && y < e.y0))) continue;
      const float x = (y - e.y0) * (e.x1 - e.x0) / (e.y1 - e.y0) + e.x0;
      if (std::isnan(x)) continue;
      lo = lo ? std::min(*lo, x) : x;
      hi = hi ? std::max(*hi, x) : x;
    }
    // A row that no edge crosses stays empty, which is different from a gap of 0.
    if (lo && hi && std::isfinite(*lo) && std::isfinite(*hi)) {
      p.left[size_t(i)] = *lo / upem;
      p.right[size_t(i)] = advance / upem - *hi / upem;
    }
  }
  p.advance = advance / upem;
  return p;
}

// Returns a copy because a later call may empty the map while the caller still holds the profile.
// A glyph without a profile is cached as nothing, so it is not measured again.
std::optional<GlyphProfile> glyph_profile_cached(OpticalKerningCache& cache, uint64_t key, const ShapingFont& font,
                                                 uint32_t glyph) {
  if (cache.profiles.size() >= kMaxCachedProfiles) cache.profiles.clear();
  const auto k = std::make_pair(key, glyph);
  if (auto it = cache.profiles.find(k); it != cache.profiles.end()) return it->second;
  std::optional<GlyphProfile> p = compute_glyph_profile(font, glyph);
  cache.profiles.emplace(k, p);
  return p;
}

std::optional<float> optical_kern_pair(OpticalKerningCache& cache, uint64_t font_id, const ShapingFont& font,
                                       uint32_t left_glyph, uint32_t right_glyph) {
  const uint64_t key = font_instance_key(font_id, font.face_index, font.coords);
  const std::optional<GlyphProfile> L = glyph_profile_cached(cache, key, font, left_glyph);
  const std::optional<GlyphProfile> Rp = glyph_profile_cached(cache, key, font, right_glyph);
  if (!L || !Rp) return std::nullopt;
  std::vector<float> gaps;
  // A row's gap is the space right of the left glyph's ink plus the space left of the right
  // glyph's; rows where either has no ink are skipped.
  for (int i = 0; i < kProfileRows; ++i)
    if (pair_row(i) && L->right[size_t(i)] && Rp->left[size_t(i)])
      gaps.push_back(*L->right[size_t(i)] + *Rp->left[size_t(i)]);
  if (gaps.empty()) return std::nullopt;
  const float u = *std::min_element(gaps.begin(), gaps.end());
  float excess = 0;
  // Each row adds at most 0.04 em, so a few very open rows cannot dominate the mean. Gaps of 0.10,
  // 0.12 and 0.20 give 0, 0.02 and 0.04, a mean of 0.02.
  for (float g : gaps) excess += std::min(g - u, 0.04f);
  const float m = excess / float(gaps.size());

  auto ref = cache.references.find(key);
  if (ref == cache.references.end()) {
    ReferenceMetrics metrics;
    for (char32_t c : {U'o', U'O', U'n', U'H'}) {
      hb_codepoint_t g = 0;
      if (!hb_font_get_nominal_glyph(font.font, c, &g)) continue;
      const std::optional<GlyphProfile> p = glyph_profile_cached(cache, key, font, g);
      if (!p) continue;
      std::vector<float> self;
      for (int i = 0; i < kProfileRows; ++i)
        if (pair_row(i) && p->left[size_t(i)] && p->right[size_t(i)])
          self.push_back(*p->left[size_t(i)] + *p->right[size_t(i)]);
      if (self.empty()) continue;
      metrics.has_reference = true;
      metrics.min_gap = *std::min_element(self.begin(), self.end());
      float e = 0;
      for (float s : self) e += std::min(s - metrics.min_gap, 0.04f);
      metrics.mean_excess = e / float(self.size());
      break;
    }
    // Stored even when no letter was usable, so the search runs once per key.
    ref = cache.references.emplace(key, metrics).first;
  }
  if (!ref->second.has_reference) return std::nullopt;
  const float R = ref->second.min_gap, U = ref->second.mean_excess;
  // A pair that matches the reference gives -3.3. With R = 0.10, u = 0.15 and U equal to m, the
  // first step gives -0.03022, the other two add nothing, and the result is about -30.2, drawing
  // the looser pair together.
  float v = 0.5384f * (R - u) - 0.0033f;
  v = 0.5526f * (U - m) + v;
  v = -0.1612f * (std::min(R, 0.1f) - std::min(u, 0.1f)) + v;
  v = 1000.0f * v;
  if (!std::isfinite(v)) return 0.0f;
  return std::clamp(v, -400.0f, 400.0f);
}

}  // namespace qv::text
