/*
 * Turns frame settings and a canvas rectangle into a flat list of ellipses and segments, and draws
 * no pixels itself. The settings are first clamped and reduced to a few shared lengths: the motif
 * size S, the spacing step and the line radius sw. Walk then maps a distance along the inset
 * rectangle to a point and tangent, and one of four branches, picked by style, places its shapes
 * there. Shapes use the Over operation, so their order in the list matters. A last pass scales the
 * alphas for the fade, which is why it runs once the list is complete.
 */
#include "algo/frame_generator.hpp"

#include <algorithm>
#include <cmath>

namespace qv::algo {

namespace {

constexpr float kPi = 3.14159265f;
using Colour = std::array<float, 4>;
using Point = std::array<float, 2>;

// The result is opaque whatever alpha c has, so a parameter colour keeps its own alpha only where
// it is passed on unscaled. Factors above 1 brighten until a channel reaches 1.
Colour times(const Colour& c, float f) {
  return {std::clamp(c[0] * f, 0.0f, 1.0f), std::clamp(c[1] * f, 0.0f, 1.0f), std::clamp(c[2] * f, 0.0f, 1.0f), 1.0f};
}

RenderPrimitive paint(RenderPrimitive p, const Colour& c0, const Colour& c1) {
  p.color0 = {c0[0], c0[1], c0[2]};
  p.alpha0 = c0[3];
  p.color1 = {c1[0], c1[1], c1[2]};
  p.alpha1 = c1[3];
  p.softness = 1;
  p.op = PrimitiveOp::Over;
  return p;
}

// The caller has to set perimeter to 2 * (w + h) before calling at(), since the wrap and the last
// side rely on it.
struct Walk {
  float left, top, w, h, perimeter;

  // Point and tangent at arc position s, clockwise from the top-left corner.
  std::pair<Point, Point> at(float s) const {
    s = std::fmod(s, perimeter);
    if (s < 0) s += perimeter;
    // fmod gives NaN for a zero perimeter or an infinite s; such positions fall back to the
    // top-left corner.
    if (!(s == s)) s = 0;
    const float right = left + w, bottom = top + h;
    // With w = 100 and h = 50, s = 120 is 20 down the right side, 170 is 20 in from the right
    // along the bottom, and 260 is 10 up the left side.
    if (s < w) return {{left + s, top}, {1, 0}};
    if (s < w + h) return {{right, top + s - w}, {0, 1}};
    if (s < 2 * w + h) return {{right - (s - w - h), bottom}, {-1, 0}};
    return {{left, bottom - (s - 2 * w - h)}, {0, -1}};
  }
};

Point plus(const Point& p, const Point& d, float k) {
  return {p[0] + d[0] * k, p[1] + d[1] * k};
}

}  // namespace

// The centre lies half a length out along angle, equal to the first radius, so the leaf starts at
// (x, y) and grows away from it.
void add_frame_leaf(std::vector<RenderPrimitive>& list, float x, float y, float angle, float length, const Colour& color) {
  list.push_back(paint(RenderPrimitive::ellipse(0.5f * length, 0.22f * length, angle, x + std::cos(angle) * length / 2,
                                                y + std::sin(angle) * length / 2),
                       times(color, 1.12f), times(color, 0.8f)));
}

// Petals are spread evenly from rotation, 72 degrees apart for five. The centre is appended after
// them so that it covers their inner ends. A petal count of zero or less leaves just the centre.
void add_frame_flower(std::vector<RenderPrimitive>& list, float x, float y, float size, int petals, float rotation,
                      const Colour& petal, const Colour& centre) {
  for (int i = 0; i < petals; ++i) {
    const float a = static_cast<float>(i) / static_cast<float>(petals) * 2 * kPi + rotation;
    list.push_back(paint(RenderPrimitive::ellipse(0.5f * size, 0.26f * size, a, x + std::cos(a) * 0.55f * size,
                                                  y + std::sin(a) * 0.55f * size),
                         petal, times(petal, 0.8f)));
  }
  list.push_back(paint(RenderPrimitive::ellipse(0.28f * size, 0.28f * size, 0, x, y), centre, times(centre, 0.75f)));
}

std::vector<RenderPrimitive> generate_picture_frame(const FrameParams& params, const geom::Rect& canvas) {
  // std::clamp would let NaN through, because its comparisons are all false, so NaN is caught
  // first and becomes the lower bound.
  const auto clamp_or = [](float v, float lo, float hi) { return v == v ? std::clamp(v, lo, hi) : lo; };
  const uint32_t style = params.frame == 0 ? 1 : std::min<uint32_t>(params.frame, 16);
  const float margin = clamp_or(params.margin, 0, 30);
  const float size = clamp_or(params.size, 1, 100), arrangement = clamp_or(params.arrangement, 1, 100);
  const float thickness = clamp_or(params.thickness, 1, 100);
  const uint32_t lines = params.lines == 0 ? 1 : std::min<uint32_t>(params.lines, 5);
  const float W = static_cast<float>(std::max<int64_t>(canvas.width(), 0));
  const float H = static_cast<float>(std::max<int64_t>(canvas.height(), 0));
  // The floor of 8 keeps S, and the divisions by it, above zero on an empty or tiny canvas.
  const float m = std::max(std::min(W, H), 8.0f);
  const float S = (0.008f + 0.05f * size / 100) * m;
  // Insetting by S on top of the margin leaves room for motifs that reach outwards. With m = 1000,
  // margin 4 and size 50, S is 33 and d is 73.
  const float d = margin * m / 100 + S;
  // The floor of 1 matters only when the short side is under 8, and keeps the later divisions by
  // walk.w and walk.h valid.
  Walk walk{static_cast<float>(canvas.x0) + d, static_cast<float>(canvas.y0) + d, std::max(W - 2 * d, 1.0f),
            std::max(H - 2 * d, 1.0f), 0};
  walk.perimeter = 2 * (walk.w + walk.h);
  const float P = walk.perimeter;
  // Spacing in units of S: 2.4 at arrangement 50, and 0.8 at 100, where motifs crowd together.
  const float q = 4 - 3.2f * arrangement / 100;
  const int N = std::max(static_cast<int>(std::round(P / (q * S))), 4);
  // Dividing by the rounded count makes the motifs close up evenly at the start. A perimeter of
  // 3416 with q * S = 79.2 gives 43 motifs, 79.44 apart.
  const float step = P / static_cast<float>(N);
  const float sw = std::max(0.04f * S + 0.00012f * m * thickness, 0.6f);
  // The unclamped frame number goes into the state, so frame 0 draws style 1 but with other random
  // values than frame 1. Styles 8 to 16 draw no random numbers, so the seed does not alter them.
  RenderRandom rng{(uint64_t{params.seed} << 32) ^ (uint64_t{params.frame} * 0x9E3779B97F4A7C15ull + 0x5AEBEEE840285F16ull) ^
                   0x2545F4914F6CDD1Dull};
  const Colour& vine = params.vine_color;
  const Colour& flower = params.flower_color;
  const Colour& leafc = params.leaf_color;
  const Colour gold{0.98f, 0.82f, 0.2f, 1};
  std::vector<RenderPrimitive> list;
  const auto seg = [&](const Point& a, const Point& b, float r0, float r1, const Colour& c0, const Colour& c1) {
    list.push_back(paint(RenderPrimitive::segment(r0, r1, a[0], a[1], b[0], b[1]), c0, c1));
  };
  const auto disc = [&](const Point& c, float rx, float ry, float angle, const Colour& c0, const Colour& c1) {
    list.push_back(paint(RenderPrimitive::ellipse(rx, ry, angle, c[0], c[1]), c0, c1));
  };
  // y grows downwards here, so turning the clockwise tangent this way points into the frame: (1,
  // 0) on the top side gives (0, 1).
  const auto normal = [](const Point& t) { return Point{-t[1], t[0]}; };
  if (style <= 6) {
    const int K = std::max(static_cast<int>(std::round(P / 3)), 8);
    // One wave spans two steps, so the motifs below, at half steps, sit on its crests: inwards for
    // even k, outwards for odd. At s = P the sine is back at about zero, so the vine closes for
    // odd N too.
    const auto sway = [&](float s) { return std::sin(s / (2 * step) * 2 * kPi) * 0.5f * S; };
    Point prev{};
    // The K + 1 samples include both ends. The first only sets prev, and the last wraps to the
    // starting corner and closes the loop.
    for (int a = 0; a <= K; ++a) {
      const float s = static_cast<float>(a) / static_cast<float>(K) * P;
      const auto [p, t] = walk.at(s);
      const Point cur = plus(p, normal(t), sway(s));
      if (a > 0) seg(prev, cur, sw, sw, vine, vine);
      prev = cur;
    }
    for (int k = 0; k < N; ++k) {
      const float s = std::fmod(static_cast<float>(k) * step + step / 2, P);
      const auto [p, t] = walk.at(s);
      const Point n = normal(t);
      const float theta = std::atan2(t[1], t[0]);
      const Point at = plus(p, n, sway(s));
      // A positive turn leans the leaf inwards and a negative one outwards, matching the crest
      // that this k sits on.
      const float side = k % 2 == 0 ? 0.9f : -0.9f;
      // Random values are drawn into named variables in a fixed order. Adding, removing or
      // reordering a draw changes the shapes after it for the same seed.
      const float u1 = rng.next_unit(), u2 = rng.next_unit();
      const float tl = theta + side + (2 * u1 - 1) * 0.3f;
      const float L = (0.9f + 0.30000007f * u2) * S;
      switch (style) {
        case 3:
          for (int i = 0; i < 3; ++i)
            add_frame_leaf(list, at[0], at[1], tl + static_cast<float>(i - 1) * 0.7f, 0.75f * L,
                           times(leafc, 0.75f + 0.15f * static_cast<float>(i)));
          break;
        case 2:
          add_frame_leaf(list, at[0], at[1], tl, L, leafc);
          add_frame_leaf(list, at[0], at[1], theta - side, 0.8f * L, leafc);
          break;
        case 1:
          add_frame_leaf(list, at[0], at[1], tl, L, leafc);
          if (k % 2 == 0) {
            const float u3 = rng.next_unit();
            // Even motifs are already on an inward crest, so the flower ends up about 1.2 S inside
            // the walked line.
            const Point f = plus(at, n, 0.7f * S);
            add_frame_flower(list, f[0], f[1], 0.65f * S, 5, 6.3f * u3, flower, gold);
          }
          break;
        case 5:
          add_frame_leaf(list, at[0], at[1], tl, 0.8f * L, leafc);
          if (k % 2 == 1) {
            const float u3 = rng.next_unit();
            add_frame_flower(list, at[0], at[1], 0.6f * S, 12, u3, {1, 1, 1, 1}, gold);
          }
          break;
        case 4:
          add_frame_leaf(list, at[0], at[1], tl, L, leafc);
          if (k % 3 == 0) {
            static constexpr std::array<float, 4> kF{1, 0.75f, 0.5f, 0.28f};
            // Discs go from largest to smallest, so each inner, lighter one stays visible on top
            // of the last.
            for (int j = 0; j < 4; ++j) {
              const float u = rng.next_unit();
              const float rx = kF[static_cast<size_t>(j)] * 0.7f * S;
              disc(at, rx, 0.9f * rx, 3 * u, times(flower, 0.75f + 0.1f * static_cast<float>(j)), times(flower, 0.55f));
            }
          }
          break;
        default:  // berries
          add_frame_leaf(list, at[0], at[1], tl, L, leafc);
          for (int b = 0; b < 3; ++b) {
            const float ua = rng.next_unit(), ub = rng.next_unit();
            disc({at[0] + (2 * ua - 1) * 0.4f * S, at[1] + (2 * ub - 1) * 0.4f * S}, 0.2f * S, 0.2f * S, 0,
                 times(flower, 1.2f), times(flower, 0.6f));
          }
          break;
      }
    }
  } else if (style == 7) {
    // Bamboo is fitted to each side separately, with pieces about two motif spacings long, so a
    // joint always falls on the corners.
    const float D = 2 * q * S;
    const std::array<std::array<float, 2>, 4> sides{{{0, walk.w}, {walk.w, walk.h}, {walk.w + walk.h, walk.w},
                                                     {2 * walk.w + walk.h, walk.h}}};
    for (const auto& sd : sides) {
      // The small offsets put both lookups within this side instead of on a corner shared with its
      // neighbour.
      const Point A = walk.at(sd[0] + 0.01f).first, B = walk.at(sd[0] + sd[1] - 0.01f).first;
      const int n = std::max(static_cast<int>(std::round(sd[1] / D)), 1);
      const auto along = [&](float f) { return Point{A[0] + (B[0] - A[0]) * f, A[1] + (B[1] - A[1]) * f}; };
      for (int i = 0; i < n; ++i) {
        const Point a = along(static_cast<float>(i) / static_cast<float>(n));
        const Point b = along(static_cast<float>(i + 1) / static_cast<float>(n));
        seg(a, b, 0.35f * S, 0.35f * S, vine, times(vine, 0.8f));
        const Colour node = times(vine, 0.7f);
        // The joint is slightly wider than the stem and is added at the far end alone; the near
        // end has the joint of the previous piece or side.
        disc(b, 0.4f * S, 0.4f * S, 0, node, node);
      }
      const int leaves = std::max(n / 2, 1);
      for (int k = 0; k < leaves; ++k) {
        const float u1 = rng.next_unit(), u2 = rng.next_unit();
        const Point at = along(u1);
        add_frame_leaf(list, at[0], at[1], u2 * 6.3f, 1.4f * S, leafc);
      }
    }
  } else if (style == 8 || style == 9 || style == 11 || style == 13) {
    const int K = std::max(static_cast<int>(std::round(P * 0.5f)), 8);
    for (uint32_t r = 0; r < lines; ++r) {
      // Centres the lines on the walked path, 4 * sw apart: three lines lie at -4 sw, 0 and 4 sw,
      // two at -2 sw and 2 sw.
      const float off = (static_cast<float>(r) - (static_cast<float>(lines) - 1) / 2) * 4 * sw;
      Point prev{};
      for (int a = 0; a <= K; ++a) {
        const float s = static_cast<float>(a) / static_cast<float>(K) * P;
        const auto [p, t] = walk.at(s);
        float v = 0;
        // The wave repeats once per step, so it closes after N waves. Each further line is shifted
        // by a quarter wave.
        if (style == 8) v = std::sin((static_cast<float>(r) * step * 0.25f + s) / step * 2 * kPi) * 0.4f * S;
        if (style == 9) {
          const float x = s / step;
          // A triangle wave between 0.4 S and -0.4 S: the fraction of x gives the top at 0 and the
          // bottom at 0.5.
          v = (std::fabs(x - std::floor(x) - 0.5f) * 4 - 1) * 0.4f * S;
        }
        const Point cur = plus(p, normal(t), off + v);
        // The rope is made of tilted ellipses at every other sample, with no segments joining
        // them.
        if (style == 11) {
          if (a % 2 == 0) disc(cur, 0.45f * S, 0.2f * S, std::atan2(t[1], t[0]) + 0.7f, times(vine, 1.1f), times(vine, 0.65f));
        } else if (a > 0) {
          seg(prev, cur, sw, sw, vine, vine);
        }
        prev = cur;
      }
    }
    if (style == 13)
      for (const float s : {0.0f, walk.w, walk.w + walk.h, 2 * walk.w + walk.h})
        disc(walk.at(s).first, 0.45f * S, 0.45f * S, kPi / 4, flower, flower);
  } else {
    // Styles 10, 12, 14, 15 and 16 arrive here. Motifs start on the top-left corner itself,
    // without the half step used for the vines.
    for (int k = 0; k < N; ++k) {
      const float s = static_cast<float>(k) * step;
      const auto [p, t] = walk.at(s);
      const Point n = normal(t);
      const float theta = std::atan2(t[1], t[0]);
      switch (style) {
        case 10: {
          const float r = k % 2 == 0 ? 0.4f * S : 0.22f * S;
          disc(p, r, r, 0, times(flower, 1.15f), times(flower, 0.75f));
          break;
        }
        case 15: {
          const Colour c = k % 2 == 0 ? gold : flower;
          for (int j = 0; j < 5; ++j) {
            // The quarter turn back from the tangent aims the first ray outwards, so stars stand
            // upright on the top side.
            const float a = theta - kPi / 2 + static_cast<float>(j) * 2 * kPi / 5;
            seg(p, {p[0] + std::cos(a) * 0.55f * S, p[1] + std::sin(a) * 0.55f * S}, 0.154f * S, 0.4f, c, c);
          }
          break;
        }
        case 14: {
          const Colour ice{0.85f, 0.92f, 1.0f, 1};
          for (int i = 0; i < 6; ++i) {
            const float a = theta + static_cast<float>(i) * kPi / 3;
            const Point tip{p[0] + std::cos(a) * 0.6f * S, p[1] + std::sin(a) * 0.6f * S};
            seg(p, tip, std::max(0.6f * sw, 0.6f), std::max(0.4f * sw, 0.5f), ice, ice);
            const Point fork{p[0] + std::cos(a) * 0.36f * S, p[1] + std::sin(a) * 0.36f * S};
            for (const float turn : {0.7f, -0.7f})
              seg(fork, {fork[0] + std::cos(a + turn) * 0.18f * S, fork[1] + std::sin(a + turn) * 0.18f * S},
                  std::max(0.4f * sw, 0.5f), 0.4f, ice, ice);
          }
          break;
        }
        case 16: {
          // Two tapered strokes share this inward tip and start from round lobes 0.24 S to either
          // side, set slightly outwards, which together form the heart.
          const Point tip = plus(p, n, 0.48f * S);
          for (const float sgn : {1.0f, -1.0f}) {
            const Point lobe = plus(plus(p, t, sgn * 0.24f * S), n, -0.09f * S);
            seg(lobe, tip, 0.3f * S, 0.6f, flower, flower);
          }
          break;
        }
        default: {  // scallops: a half circle bulging outwards to the next motif
          // For the last motif this position wraps to the start, so the final arc joins the first.
          const auto [p1, t1] = walk.at(s + step);
          (void)t1;
          const Point mid{(p[0] + p1[0]) / 2, (p[1] + p1[1]) / 2};
          const float rad = std::hypot(p1[0] - p[0], p1[1] - p[1]) / 2;
          // On the top side p is left of mid, so base is pi and dir is 1. The arc then runs from
          // pi to 2 pi by way of 3/2 pi, which is upwards, and ends on the next point.
          const float base = std::atan2(p[1] - mid[1], p[0] - mid[0]);
          // Outwards is against the inward normal: the arc runs through mid - n x radius.
          const float dir = (std::cos(base + kPi / 2) * -n[0] + std::sin(base + kPi / 2) * -n[1]) >= 0 ? 1.0f : -1.0f;
          Point prev = p;
          for (int i = 1; i <= 8; ++i) {
            const float a = base + dir * kPi * static_cast<float>(i) / 8;
            const Point cur{mid[0] + std::cos(a) * rad, mid[1] + std::sin(a) * rad};
            seg(prev, cur, sw, sw, vine, vine);
            prev = cur;
          }
          break;
        }
      }
    }
  }
  const float f = clamp_or(params.fade, 0, 100) / 100;
  if (f > 0) {
    const float cx = static_cast<float>(canvas.x0) + W / 2, cy = static_cast<float>(canvas.y0) + H / 2;
    for (RenderPrimitive& p : list) {
      // u is 1 on or outside the walked rectangle and falls towards 0 at the centre. One point, x0
      // and y0, decides for the whole primitive.
      const float u = std::min(std::max(std::fabs(p.x0 - cx) / (walk.w / 2), std::fabs(p.y0 - cy) / (walk.h / 2)), 1.0f);
      // At fade 50 a shape with u = 0.9 keeps 1 - 8 * 0.1 * 0.5 = 0.6 of its alpha; at fade 100
      // anything with u up to 0.875 vanishes.
      const float k = std::clamp(1 - 8 * (1 - u) * f, 0.0f, 1.0f);
      p.alpha0 *= k;
      p.alpha1 *= k;
    }
  }
  return list;
}

}  // namespace qv::algo
