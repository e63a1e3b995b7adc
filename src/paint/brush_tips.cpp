// Tip generators. Every random number comes from hash_unit with a base of (seed + salt) x M; the salts
// keep the generators' streams apart for equal seeds.
#include "paint/brush_tips.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "paint/procedural.hpp"

namespace qv::paint {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// The seed is widened before the salt is added, so large seeds do not wrap at 32 bits. The product
// may wrap in 64 bits, which is well defined.
uint64_t salted_base(uint32_t seed, uint64_t salt) {
  return (uint64_t{seed} + salt) * kSeedMultiplier;
}

// Adding 0.5 before the truncating cast rounds to nearest: 0.5 becomes 32768. The second clamp
// brings the 65535.5 of full coverage back into range.
uint16_t quantise(float v) {
  const float q = std::clamp(v, 0.0f, 1.0f) * 65535.0f + 0.5f;
  return static_cast<uint16_t>(std::clamp(q, 0.0f, 65535.0f));
}

// Geometry of one pixel: offsets from the centre c = s / 2 in pixels and normalised by c.
struct Px {
  // y grows downwards. For s = 4, dx runs -1.5, -0.5, 0.5, 1.5 and gx from -0.75 to 0.75.
  float dx, dy, gx, gy;
};

// Calls v(j, k, px) for each pixel, row by row, and stores its quantised coverage.
template <class F>
GrayTile draw(uint32_t s, F&& v) {
  // `v` is called from several threads at once, so it may only read what it captures. With s = 0
  // no row is visited, and the division by c never happens.
  GrayTile t{s, s, std::vector<uint16_t>(size_t{s} * s)};
  const float c = static_cast<float>(s) / 2;
  // Every pixel is independent of the others, so rows may be drawn in any order.
  tbb::parallel_for(tbb::blocked_range<uint32_t>(0, s, 8), [&](const tbb::blocked_range<uint32_t>& rows) {
    for (uint32_t j = rows.begin(); j < rows.end(); ++j) {
      const float dy = static_cast<float>(j) + 0.5f - c;
      for (uint32_t k = 0; k < s; ++k) {
        const float dx = static_cast<float>(k) + 0.5f - c;
        t.data[size_t{j} * s + k] = quantise(v(j, k, Px{dx, dy, dx / c, dy / c}));
      }
    }
  });
  return t;
}

// The rim value at angle coordinate t on a ring of `cells` cells: the lattice rows 0 and 1, interpolated
// along the ring and averaged.
float rim_value(float t, int32_t cells, uint64_t base) {
  const int32_t cell = noise_cell(t);
  const float st = noise_smoothstep(t - std::floor(t));
  const uint32_t a = noise_wrap(cell, cells);
  // The step to the next cell is taken unsigned, because signed overflow would be undefined at the
  // largest int32_t.
  const uint32_t b = noise_wrap(static_cast<int32_t>(static_cast<uint32_t>(cell) + 1u), cells);
  float row[2];
  for (uint32_t y = 0; y < 2; ++y) {
    const float ha = hash_unit(base, lattice_key(a, y)), hb = hash_unit(base, lattice_key(b, y));
    row[y] = ha + (hb - ha) * st;
  }
  return row[0] + (row[1] - row[0]) * 0.5f;
}

// Column in the high half and row in the low half, so no two pixels share a key.
uint64_t pixel_key(uint32_t k, uint32_t j) {
  return (uint64_t{k} << 32) | j;
}

// `m` numbers the draws of one item. An item's values thus depend only on its index, and raising a
// generator's count keeps the earlier items as they were.
uint64_t item_key(uint32_t i, uint32_t m) {
  return (uint64_t{i} << 32) | m;
}

// Centre and radius in pixels, measured from the tile's top left corner, unlike the centred
// offsets in Px.
struct Dot {
  float x, y, r;
};

// The largest clamp(r + 0.5 - distance, 0, 1) over the dots; 0 with none.
float soft_dots(const std::vector<Dot>& dots, uint32_t j, uint32_t k) {
  const float px = static_cast<float>(k) + 0.5f, py = static_cast<float>(j) + 0.5f;
  float best = 0;
  for (const Dot& d : dots) {
    const float dist = std::sqrt((px - d.x) * (px - d.x) + (py - d.y) * (py - d.y));
    // The edge is one pixel wide: a dot of radius 3 is full up to distance 2.5, half at 3 and gone
    // at 3.5. Taking the maximum keeps overlapping dots from adding up.
    best = std::max(best, std::clamp(d.r + 0.5f - dist, 0.0f, 1.0f));
  }
  return best;
}

}  // namespace

GrayTile chalk_tip(uint32_t size, uint32_t seed) {
  const uint64_t b = salted_base(seed, 101);
  return draw(size, [&](uint32_t j, uint32_t k, const Px& p) {
    const float r = std::sqrt(p.dx * p.dx + p.dy * p.dy) / (static_cast<float>(size) / 2);
    // The angle spans 0 to 6 pi, about 18.85, which nearly fills the 19 rim cells.
    const float t = (std::atan2(p.dy, p.dx) + kPi) * 3;
    const float e = rim_value(t, 19, b);
    // The rim lies at 0.8 + 0.15 e of the half side and fades inwards over an eighth of it. With e
    // = 0.5, coverage is full up to r = 0.75 and zero from 0.875.
    const float l = std::clamp((e * 0.15f + 0.8f - r) * 8, 0.0f, 1.0f);
    const float q = hash_unit(b, pixel_key(k, j));
    // Speckles drop to a flat 0.2; the other pixels start at 0.76, so the two groups stay clearly
    // apart.
    const float intensity = q < 0.2f ? 0.2f : q * 0.3f + 0.7f;
    return intensity * l;
  });
}

GrayTile spatter_tip(uint32_t size, uint32_t seed, uint32_t count) {
  const uint64_t b = salted_base(seed, 202);
  const float s = static_cast<float>(size), c = s / 2;
  std::vector<Dot> dots;
  dots.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    const float a = hash_unit(b, item_key(i, 0)) * (2 * kPi);
    // The square root spreads the dots evenly over the disc's area; without it they would crowd
    // the centre.
    const float rho = std::sqrt(hash_unit(b, item_key(i, 1))) * 0.38f * s;
    const float q = hash_unit(b, item_key(i, 2));
    // Squaring q favours small dots: q = 0.5 gives a radius of 0.0525 s. At the extremes, 0.38 s
    // of offset plus 0.12 s of radius just reaches the tile's edge.
    dots.push_back({c + std::cos(a) * rho, c + std::sin(a) * rho, (q * q * 0.09f + 0.03f) * s});
  }
  return draw(size, [&](uint32_t j, uint32_t k, const Px&) { return soft_dots(dots, j, k); });
}

GrayTile bristle_tip(uint32_t size, uint32_t seed) {
  const uint64_t b = salted_base(seed, 303);
  return draw(size, [&](uint32_t j, uint32_t, const Px& p) {
    const int32_t band = noise_cell(static_cast<float>(j) / 1.5f);
    // The key holds only the band, so a streak keeps one strength across the whole width.
    const float w = hash_unit(b, static_cast<uint64_t>(static_cast<uint32_t>(band)));
    // Weak bands become gaps; the rest start at 0.625.
    const float intensity = w < 0.25f ? 0.0f : 0.5f + 0.5f * w;
    // The factor flattens the ellipse to a half height of 1 / 1.8, about 0.56 of the half side.
    const float gy = p.gy * 1.8f;
    const float rho = std::sqrt(p.gx * p.gx + gy * gy);
    if (rho > 1) return 0.0f;
    const float r2 = rho * rho;
    // The fourth power keeps the middle nearly flat: at rho = 0.5 the factor is still 0.9375.
    return (1 - r2 * r2) * intensity;
  });
}

GrayTile charcoal_tip(uint32_t size, uint32_t seed) {
  const uint64_t r = uint64_t{seed} + 404;
  // Three bases from one seed keep the rows and rim, the grain and the dropouts on separate
  // streams.
  const uint64_t b = r * kSeedMultiplier, g = (r ^ 0x77) * kSeedMultiplier, pb = (r ^ 0x13) * kSeedMultiplier;
  return draw(size, [&](uint32_t j, uint32_t k, const Px& p) {
    const float row = hash_unit(b, j) * 0.65f + 0.35f;
    const float ey = p.gy * 6 + 9;
    const float rho = std::sqrt(p.gx * p.gx + (1.6f * p.gy) * (1.6f * p.gy));
    // Scaling by 6 and adding 9 moves -1..1 to 3..15, so the noise coordinates stay positive and
    // below 64.
    const float rim = lattice_noise(p.gx * 6 + 9, ey, b, 64, 64) * 0.15f + 0.85f;
    if (rho > rim) return 0.0f;
    const float edge = std::min(std::max((rim - rho) * 6, 0.0f), 1.0f);
    // Grain cells are 6 pixels wide but 1.5 high, which draws the grain out sideways.
    const float n = lattice_noise(static_cast<float>(k) / 6, static_cast<float>(j) / 1.5f, g, 4096, 4096);
    const float z = (n * 0.6f + 0.4f) * row;
    const float q = hash_unit(pb, pixel_key(k, j));
    return edge * (q < 0.15f ? 0.2f * z : z);
  });
}

GrayTile grass_tip(uint32_t size, uint32_t seed, uint32_t count) {
  const uint64_t b = salted_base(seed, 505);
  const float s = static_cast<float>(size);
  struct Blade {
    // x0, h and w are in pixels; bend is a fraction of h, from -0.45 to 0.45.
    float x0, h, bend, w;
  };
  std::vector<Blade> blades;
  blades.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    float u[4];
    for (uint32_t m = 0; m < 4; ++m) u[m] = hash_unit(b, item_key(i, m));
    blades.push_back({(u[0] * 0.4f + 0.3f) * s, (u[1] * 0.42f + 0.55f) * s, (u[2] - 0.5f) * 0.9f,
                      (u[3] * 0.025f + 0.025f) * s});
  }
  return draw(size, [&](uint32_t j, uint32_t k, const Px&) {
    // Height above the bottom edge, since rows count downwards and blades grow up.
    const float e = s - (static_cast<float>(j) + 0.5f);
    const float px = static_cast<float>(k) + 0.5f;
    float best = 0;
    for (const Blade& bl : blades) {
      if (e > bl.h) continue;
      const float t = e / bl.h;
      // The shift grows with the square of t, so the root stays in place: halfway up, a blade has
      // a quarter of its final bend.
      const float centre = bl.x0 + bl.h * bl.bend * t * t;
      // The half width tapers to nothing, and the added 0.3 leaves a faint point of at most 0.3 at
      // the tip.
      best = std::max(best, std::clamp((1 - t) * bl.w + 0.3f - std::abs(px - centre), 0.0f, 1.0f));
    }
    return best;
  });
}

GrayTile sponge_tip(uint32_t size, uint32_t seed) {
  const uint64_t b0 = salted_base(seed, 606), b1 = salted_base(seed, 606 + 7919),
                 b2 = salted_base(seed, 606 + 2 * 7919);
  const float s = static_cast<float>(size), c = s / 2;
  return draw(size, [&](uint32_t j, uint32_t k, const Px& p) {
    const float u = static_cast<float>(k) / s, v = static_cast<float>(j) / s;
    const float coarse = lattice_noise(u * 6, v * 6, b0, 6, 6);
    const float middle = lattice_noise(u * 12, v * 12, b1, 12, 12);
    const float fine = lattice_noise(u * 24, v * 24, b2, 24, 24);
    // Dividing by 1.75, the sum of the weights, keeps the mix in the range of a single layer.
    const float f = (coarse + 0.5f * middle + 0.25f * fine) / 1.75f;
    // Values up to 0.42 become holes, and from about 0.587 the sponge is solid.
    const float porous = std::clamp((f - 0.42f) * 6, 0.0f, 1.0f);
    // 2.5 per radian leaves the last of the 16 rim cells short, so the rim jumps where the angle wraps.
    const float t = (std::atan2(p.dy, p.dx) + kPi) * 2.5f;
    const float e = rim_value(t, 16, b0);
    const float rim =
        std::clamp((e * 0.2f + 0.78f - std::sqrt(p.dx * p.dx + p.dy * p.dy) / c) * 6, 0.0f, 1.0f);
    return std::clamp(porous * rim, 0.0f, 1.0f);
  });
}

GrayTile rake_tip(uint32_t size, uint32_t seed, uint32_t count) {
  const uint64_t b = salted_base(seed, 707);
  // A count of 0 draws one bristle, which also avoids dividing by zero in the pitch.
  const uint32_t m = std::max<uint32_t>(count, 1);
  const float s = static_cast<float>(size), pitch = s / static_cast<float>(m);
  std::vector<Dot> dots;
  dots.reserve(m);
  // Bristles sit in the middle of equal slots: size 100 and count 4 put them at x = 12.5, 37.5,
  // 62.5 and 87.5. Radii stay within 0.4 of the pitch, so neighbouring circles do not touch.
  for (uint32_t i = 0; i < m; ++i)
    dots.push_back({(static_cast<float>(i) + 0.5f) * s / static_cast<float>(m),
                    (hash_unit(b, item_key(i, 0)) - 0.5f) * s * 0.08f + 0.5f * s,
                    (hash_unit(b, item_key(i, 1)) * 0.18f + 0.22f) * pitch});
  return draw(size, [&](uint32_t j, uint32_t k, const Px&) { return soft_dots(dots, j, k) * 0.9f; });
}

GrayTile leaf_tip(uint32_t size) {
  const float c = static_cast<float>(size) / 2;
  return draw(size, [&](uint32_t, uint32_t, const Px& p) {
    const float a = std::abs(p.gy);
    const float dist = a * c;
    // The midrib darkens the axis to 0.55 and fades out 1.2 pixels away, whatever the tile's size.
    const float midrib = 1 - 0.45f * (1 - std::min(dist / 1.2f, 1.0f));
    const float m = std::clamp((p.gx + 1) * 0.5f, 0.0f, 1.0f);
    // The sine closes the leaf at both ends, and the first factor makes the left half fuller. At m
    // = 0.5 the half width is 0.3675.
    const float hw = (1 - 0.25f * m) * 0.42f * std::sin(kPi * m);
    const float body = std::clamp((hw - a) * c, 0.0f, 1.0f);
    const float t = 7 * p.gx - 5 * a;
    const float phi = t - std::trunc(t);
    // Veins need t >= 0, which confines them to the right half. Each is darkest at phi = 0.5 and
    // ends 0.125 either side.
    const float vein = t >= 0 ? -0.2f * (1 - std::min(std::abs(phi - 0.5f) * 8, 1.0f)) : 0.0f;
    const float leaf = body * midrib * (1 + vein);
    const float stem = p.gx < -0.75f && dist < 0.9f ? 1.0f : 0.0f;
    return std::min(std::max(leaf, stem), 1.0f);
  });
}

GrayTile sparkle_tip(uint32_t size) {
  return draw(size, [&](uint32_t, uint32_t, const Px& p) {
    const float ax = std::abs(p.gx), ay = std::abs(p.gy);
    const float rho = std::sqrt(p.gx * p.gx + p.gy * p.gy);
    // Half thickness of the horizontal ray, from 0.085 at the centre down to 0.005. That remainder
    // keeps the divisor below above zero.
    const float th = (1 - ax) * 0.08f + 0.005f;
    const float rh = std::max((1 - ax) * (1 - std::min(ay / th, 1.0f)), 0.0f);
    const float tv = (1 - ay) * 0.08f + 0.005f;
    const float rv = std::max((1 - ay) * (1 - std::min(ax / tv, 1.0f)), 0.0f);
    // The halo ends at rho = 0.4, and squaring it softens the fall-off. The strongest of halo and
    // rays wins, so the centre does not exceed 1.
    const float q = std::max(1 - 2.5f * rho, 0.0f);
    return std::min(std::max({q * q, rh, rv}), 1.0f);
  });
}

}  // namespace qv::paint
