/*
 * Turns polylines into a flat list of drawing primitives, either one flame bent along a whole
 * path, rows of straight flames standing on it, or a candle at its first point. Each flame is a
 * few soft ellipses that add light plus a fan of tapering segment chains, all displaced sideways
 * from an arc by noise. One random state runs through every flame of a call, so the number and
 * order of draws is part of the result: a flame culled by the clip must still advance that state
 * exactly as if it had been built. Noise keys are derived from draws already made, so segment
 * counts and quality never shift the sequence.
 */
#include "algo/flame_generator.hpp"

#include <algorithm>
#include <cmath>

namespace qv::algo {

namespace {

// The amount skip_flame_draws takes each draw to add to the generator state; it has to match the
// step of RenderRandom, or culling would change the flames that follow.
constexpr uint64_t kGolden = 0x9E3779B97F4A7C15ull;
// Positions along one path beyond this are refused before any is visited.
constexpr uint64_t kMostFlamesPerPath = uint64_t{1} << 24;
constexpr float kPi = 3.14159265f;

// Between 4 and 63 lines: the default 20 gives round(0.6 * 20 + 3) = 15. Both the drawing and the
// draw skipping use it, so they agree on the count.
uint32_t line_count(const FlameParams& p) {
  return static_cast<uint32_t>(std::round(0.6f * std::clamp(p.flame_lines, 1.0f, 100.0f) + 3.0f));
}

// The draws build_flame takes, so a flame left out keeps the random sequence of those after it.
void skip_flame_draws(RenderRandom& rng, const FlameParams& p) {
  // Mirrors build_flame: one draw for a random shape, one for the noise key, three per line. With
  // 15 lines and a fixed shape that is 1 + 45 = 46 draws. A draw added there must be added here
  // too.
  const uint64_t draws = (p.randomize_shapes ? 1u : 0u) + 1u + 3u * uint64_t{line_count(p)};
  rng.state += draws * kGolden;
}

// Whether a flame from `base` along `dir` of `length` and `width` can reach into the clip: its lines
// bend and fan out by a few half-widths at most, its glow by about one.
bool flame_meets(const std::array<float, 2>& base, const std::array<float, 2>& dir, float length, float width,
                 const geom::Rect& clip) {
  // A width of 40 widens the base-to-tip box by 512 on every side. Too small a margin would drop
  // flames that still show inside the clip.
  const double reach = 12.0 * static_cast<double>(width) + 32.0;
  const double tx = base[0] + static_cast<double>(dir[0]) * length, ty = base[1] + static_cast<double>(dir[1]) * length;
  const double x0 = std::min<double>(base[0], tx) - reach, x1 = std::max<double>(base[0], tx) + reach;
  const double y0 = std::min<double>(base[1], ty) - reach, y1 = std::max<double>(base[1], ty) + reach;
  // A non-finite box counts as a miss, so such a flame is skipped instead of built.
  if (!(std::isfinite(x0) && std::isfinite(x1) && std::isfinite(y0) && std::isfinite(y1))) return false;
  return x1 > clip.x0 && x0 < clip.x1 && y1 > clip.y0 && y0 < clip.y1;
}

std::array<float, 3> lerp3(const std::array<float, 3>& a, const std::array<float, 3>& b, float t) {
  return {a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t};
}

}  // namespace

// Colour comes from x clamped to 0..1, while brightness falls from 1 at the base to 0 at the tip,
// about 0.60 at x = 0.5.
std::array<float, 4> flame_color(float x, const FlameParams& params) {
  const float c = std::clamp(x, 0.0f, 1.0f);
  float brightness = 0.1f * (1.0f - x) + 0.9f * std::pow(std::max(1.0f - x, 0.0f), 0.7f);
  std::array<float, 3> rgb{};
  if (params.use_custom_color) {
    const std::array<float, 3> col{params.color[0], params.color[1], params.color[2]};
    const std::array<float, 3> pale{0.4f * col[0] + 0.6f, 0.4f * col[1] + 0.6f, 0.4f * col[2] + 0.6f};
    const std::array<float, 3> deep{0.6f * col[0], 0.6f * col[1], 0.6f * col[2]};
    // Both ramps give the plain custom colour at 0.35, so there is no jump where they meet.
    rgb = c < 0.35f ? lerp3(pale, col, c / 0.35f) : lerp3(col, deep, (c - 0.35f) / 0.65f);
    brightness *= params.color[3];
  } else {
    static constexpr std::array<std::array<float, 4>, 5> kStops{{{0.0f, 1.0f, 0.98f, 0.85f},
                                                                 {0.2f, 1.0f, 0.86f, 0.35f},
                                                                 {0.45f, 1.0f, 0.55f, 0.08f},
                                                                 {0.75f, 0.9f, 0.25f, 0.02f},
                                                                 {1.0f, 0.6f, 0.08f, 0.0f}}};
    // The search stops at index 3 at the latest, so stop i + 1 exists. For c = 0.5 it settles on
    // the 0.45 stop with t = 0.05 / 0.3, giving a green of about 0.50.
    size_t i = 0;
    while (i + 2 < kStops.size() && c > kStops[i + 1][0]) ++i;
    const auto& a = kStops[i];
    const auto& b = kStops[i + 1];
    const float t = std::clamp((c - a[0]) / (b[0] - a[0]), 0.0f, 1.0f);
    rgb = lerp3({a[1], a[2], a[3]}, {b[1], b[2], b[3]}, t);
  }
  return {rgb[0], rgb[1], rgb[2], brightness};
}

void build_flame(std::vector<RenderPrimitive>& list, const ArcPolyline& arc, float width, const FlameParams& params,
                 RenderRandom& rng) {
  if (arc.lengths.empty()) return;
  const float L = arc.lengths.back();
  // Written as a negated comparison so that a NaN length is turned away along with arcs shorter
  // than 1.
  if (!(L >= 1.0f)) return;
  const float hw = std::max(width, 1.0f) / 2.0f;
  const uint32_t lines = line_count(params);
  static constexpr std::array<uint32_t, 5> kMinSteps{6, 10, 16, 24, 36};
  const uint32_t min_steps = kMinSteps[std::min<size_t>(params.quality, 4)];
  // One segment per 12 units of length, but no fewer than the quality's minimum and no more than
  // 160: at quality 2 a length of 150 gives 16, a length of 600 gives 50.
  const uint32_t segs = static_cast<uint32_t>(std::min(std::max(std::trunc(L / 12.0f), static_cast<float>(min_steps)), 160.0f));
  float turb = std::clamp(params.turbulent, 0.0f, 100.0f) / 100.0f;
  float jag = std::clamp(params.jag, 0.0f, 100.0f) / 100.0f;
  // Violent lifts even zero settings (25 percent turbulence becomes 0.65), and Flat cuts them to
  // about a third.
  if (params.style == FlameStyle::Violent) {
    turb = std::min(1.8f * turb + 0.2f, 2.0f);
    jag = std::min(1.8f * jag + 0.15f, 2.0f);
  } else if (params.style == FlameStyle::Flat) {
    turb *= 0.35f;
    jag *= 0.35f;
  }
  const FlameShape shape =
      params.randomize_shapes ? static_cast<FlameShape>(rng.next_u64() % 5) : params.shape;
  const uint64_t v = rng.next_u64();
  const uint64_t key_a = v ^ 0x5A5A, key_b = v ^ 0xFFFF;
  const float op = std::clamp(params.opacity, 0.0f, 100.0f) / 100.0f;
  // Sideways sway shared by the glow and all lines, so they lean together. It is zero at s = 0,
  // which keeps the base in place, and grows towards the tip.
  const auto bend = [&](float s) {
    return fractal_noise(1.7f * s, key_a, key_b) * 1.6f * hw * turb * std::pow(std::max(s, 0.0f), 1.4f);
  };
  // Six glows from 5 to 67.5 percent of the arc, shrinking as they climb and fading to a redder,
  // fully transparent second colour.
  for (int i = 0; i < 6; ++i) {
    const float t = 0.05f + 0.75f * static_cast<float>(i) / 6.0f;
    const ArcSample at = sample_arc_polyline(arc, L * t);
    const float nx = -at.tangent[1], ny = at.tangent[0];
    const float b = bend(t);
    const float rx = (1.25f - t) * hw + 2.0f;
    RenderPrimitive e = RenderPrimitive::ellipse(rx, 1.2f * rx, std::atan2(at.tangent[1], at.tangent[0]),
                                                 at.point[0] + nx * b, at.point[1] + ny * b);
    const std::array<float, 4> c = flame_color(t, params);
    e.color0 = {c[0], c[1], c[2]};
    e.alpha0 = 0.16f * op;
    e.color1 = {c[0], 0.6f * c[1], 0.3f * c[2]};
    e.alpha1 = 0.0f;
    e.softness = std::max(rx, 2.0f);
    e.op = PrimitiveOp::Add;
    list.push_back(e);
  }
  const float bottom = std::clamp(params.bottom_alignment, 0.0f, 100.0f) / 100.0f;
  const float base_width = std::clamp(2.2f * hw / static_cast<float>(lines), 0.8f, 10.0f);
  for (uint32_t j = 0; j < lines; ++j) {
    // All three values are drawn for every line, even when bottom alignment is 0 and u0 has no
    // effect, because skip_flame_draws counts on three.
    const float u0 = rng.next_unit(), u1 = rng.next_unit(), u2 = rng.next_unit();
    const float start = u0 * bottom * 0.4f;
    const float p = lines == 1 ? 0.0f : 2.0f * static_cast<float>(j) / static_cast<float>(lines - 1) - 1.0f;
    // Outer lines end lower: with start 0 and u1 = 0.5 the middle line reaches 0.85 and the
    // outermost about 0.38. Since start stays below 0.4, the lower clamp bound never passes 1, and
    // each line spans about 0.05 or more.
    const float end = std::clamp((1.0f - start) * (0.7f + 0.3f * u1) * (1.0f - 0.55f * std::pow(std::fabs(p), 1.5f)) + start,
                                 start + 0.05f, 1.0f);
    const float span = end - start;
    const uint64_t m = v ^ (uint64_t{j} * 0x517CC1B727220Aull);
    const uint64_t k_t = m ^ 0xA5A5, k_j = m ^ 0x77;
    const float wj = (0.6f + 0.7f * u2) * base_width;
    const float softness = 0.6f * wj + 1.0f;
    // Scales a line's distance from the centre by height. Oval opens from about 0.59 to 1.3 near s
    // = 0.41 and closes at the tip; Parallel leaves the switch for the gentle taper below.
    const auto shape_factor = [&](float s) {
      switch (shape) {
        case FlameShape::ToCenter:
          return 1.0f - s;
        case FlameShape::Spread:
          return 1.0f + s;
        case FlameShape::Oval:
          return 1.3f * std::sin((0.85f * s + 0.15f) * kPi);
        case FlameShape::Pointed:
          return (1.0f - s) * (1.0f - s);
        case FlameShape::Parallel:
          break;
      }
      return 1.0f - 0.6f * s;
    };
    struct Point {
      float x, y, r, s;
    };
    Point prev{};
    for (uint32_t k = 0; k <= segs; ++k) {
      const float s = start + static_cast<float>(k) * span / static_cast<float>(segs);
      const float a = L * s;
      const ArcSample at = sample_arc_polyline(arc, a);
      // Jitter and turbulence are multiplied by s, so at the base only the even spread p * hw is
      // left and the roots stay in order while the tips flicker.
      const float d = value_noise(a / 5.0f, k_j) * 0.25f * jag * hw * s +
                      fractal_noise(a / (0.2f * L + 6.0f) + 0.37f * static_cast<float>(j), m, k_t) * 0.5f * hw * turb * s +
                      bend(s) + p * hw * shape_factor(s);
      const Point cur{at.point[0] - at.tangent[1] * d, at.point[1] + at.tangent[0] * d, wj * (1.0f - 0.75f * s), s};
      if (k >= 1) {
        RenderPrimitive seg = RenderPrimitive::segment(prev.r, cur.r, prev.x, prev.y, cur.x, cur.y);
        const std::array<float, 4> c0 = flame_color(prev.s, params), c1 = flame_color(s, params);
        const float u = (s - start) / std::max(span, 0.001f);
        const float uc = std::clamp(u, 0.0f, 1.0f);
        // Cubic fade towards the line's end, still 0.875 halfway up. One value serves both ends of
        // a segment, so the last one all but vanishes.
        const float fade = 1.0f - uc * uc * uc;
        seg.color0 = {c0[0], c0[1], c0[2]};
        seg.color1 = {c1[0], c1[1], c1[2]};
        // Square-root fade-in over the first 0.08 of the arc above the line's start: 0.02 above it
        // the factor is 0.5.
        seg.alpha0 = std::sqrt(std::clamp((prev.s - start) / 0.08f, 0.0f, 1.0f)) * c0[3] * op * fade;
        seg.alpha1 = std::sqrt(std::clamp((s - start) / 0.08f, 0.0f, 1.0f)) * c1[3] * op * fade;
        seg.softness = softness;
        seg.op = PrimitiveOp::Lighten;
        list.push_back(seg);
      }
      prev = cur;
    }
  }
}

base::expected<std::vector<RenderPrimitive>, std::string> generate_flames(
    const FlameParams& input, std::span<const std::vector<std::array<float, 2>>> polylines, const geom::Rect& clip) {
  FlameParams params = input;
  params.opacity = std::clamp(params.opacity, 0.0f, 100.0f);
  params.interval = std::clamp(params.interval, 1.0f, 1000.0f);
  params.width = std::clamp(params.width, 1.0f, 1000.0f);
  params.length = std::clamp(params.length, 1.0f, 1000.0f);
  // NaN sizes take the smallest value rather than travel on.
  if (!(params.interval == params.interval)) params.interval = 1.0f;
  if (!(params.width == params.width)) params.width = 1.0f;
  if (!(params.length == params.length)) params.length = 1.0f;
  // The seed fills the upper 32 bits. The state is shared by all polylines, so their order affects
  // the result.
  RenderRandom rng{(uint64_t{params.seed} << 32) ^ 0xD3AFD56064501B42ull};
  std::vector<RenderPrimitive> list;
  // Tested after whole flames, so the list may pass the budget by one flame before the call is
  // refused.
  const auto over_budget = [&] { return list.size() > kFlamePrimitiveBudget; };
  const std::string budget_text =
      "the flames need more than " + std::to_string(kFlamePrimitiveBudget) + " drawing primitives";
  const auto candle = [&](const std::array<float, 2>& at) {
    const float h = std::min(params.length, 400.0f);
    FlameParams soft = params;
    soft.turbulent *= 0.3f;
    soft.jag *= 0.2f;
    // Takes effect only while randomize_shapes is off, since build_flame otherwise draws its own
    // shape.
    soft.shape = FlameShape::Oval;
    const std::array<float, 2> tip{at[0], at[1] - h};
    const ArcPolyline arc = build_arc_polyline(std::vector<std::array<float, 2>>{at, tip});
    build_flame(list, arc, std::max(0.6f * params.width, 4.0f), soft, rng);
    RenderPrimitive glow =
        RenderPrimitive::ellipse(std::max(0.12f * params.width, 1.5f), 0.22f * h, 0.0f, at[0], at[1] - 0.28f * h);
    const std::array<float, 4> c = flame_color(0.05f, params);
    glow.color0 = glow.color1 = {c[0], c[1], c[2]};
    glow.alpha0 = 0.9f * params.opacity / 100.0f;
    glow.alpha1 = 0.0f;
    glow.softness = 2.0f;
    glow.op = PrimitiveOp::Add;
    list.push_back(glow);
  };
  for (const std::vector<std::array<float, 2>>& line : polylines) {
    if (line.empty()) continue;
    const ArcPolyline arc = build_arc_polyline(line);
    // A path through non-finite points has no length to walk: its flames stand at its start.
    const float D = arc.lengths.back() == arc.lengths.back() ? arc.lengths.back() : 0.0f;
    if (params.type == FlameType::OneFlameAlongPath && line.size() > 1 && D >= 1.0f) {
      build_flame(list, arc, params.width, params, rng);
    } else if (params.type == FlameType::OneFlameAlongPath || params.type == FlameType::CandleLight) {
      candle(line.front());
    } else {
      const bool closed = line.size() > 2 && std::fabs(line.front()[0] - line.back()[0]) < 1.0f &&
                          std::fabs(line.front()[1] - line.back()[1]) < 1.0f;
      // Counts in double precision, saturated: a path of astronomical length must not wrap the count.
      const double ratio = static_cast<double>(D) / params.interval;
      double count = 0, spacing = params.interval;
      // For D = 290 and interval 60, a loop takes round(4.83) = 5 flames spaced 58 apart, so the
      // gap across the seam matches the others. An open path keeps the spacing of 60 and counts
      // the flame at its start: 4 + 1 = 5.
      if (params.adjust_interval_for_loops && closed) {
        count = std::max(std::round(ratio), 1.0);
        spacing = static_cast<double>(D) / count;
      } else {
        count = std::floor(ratio) + 1.0;
      }
      // The negated test refuses a NaN count too, and runs before the cast, which is undefined for
      // values too large for the integer.
      if (!(count <= static_cast<double>(kMostFlamesPerPath)))
        return base::unexpected("flames along the path would number more than " + std::to_string(kMostFlamesPerPath) +
                                "; use a larger interval");
      const uint64_t n = static_cast<uint64_t>(count);
      const bool various = params.type == FlameType::MultipleFlamesVariousLength;
      // Length factors run from 0.3 to 1.35 for a spread of 0.7, and from 0.6 to 1.2 for 0.4.
      const float spread = various ? 0.7f : (params.randomize_length ? 0.4f : 0.0f);
      for (uint64_t i = 0; i < n; ++i) {
        const ArcSample at = sample_arc_polyline(arc, static_cast<float>(static_cast<double>(i) * spacing));
        // The path tangent turned a quarter: a path running right, (1, 0), gives flames pointing
        // to negative y, (0, -1). Angle 0 below gives that same direction.
        std::array<float, 2> dir{at.tangent[1], -at.tangent[0]};
        if (params.type == FlameType::MultipleFlamesPathDirections) dir = at.tangent;
        if (params.type == FlameType::MultipleFlamesOneDirection) {
          const float a = params.angle * kPi / 180.0f;
          dir = {std::sin(a), -std::cos(a)};
        }
        float length = params.length;
        // Drawn before the clip test, so culled and built flames both consume it; skip_flame_draws
        // does not count it.
        if (spread > 0.0f) length *= (1.0f - spread) + 1.5f * spread * rng.next_unit();
        if (!flame_meets(at.point, dir, length, params.width, clip)) {
          skip_flame_draws(rng, params);
          continue;
        }
        const std::array<float, 2> tip{at.point[0] + dir[0] * length, at.point[1] + dir[1] * length};
        build_flame(list, build_arc_polyline(std::vector<std::array<float, 2>>{at.point, tip}), params.width, params,
                    rng);
        if (over_budget()) return base::unexpected(budget_text);
      }
    }
    // Catches the single flames and candles, which do not pass the check inside the loop.
    if (over_budget()) return base::unexpected(budget_text);
  }
  return list;
}

}  // namespace qv::algo
