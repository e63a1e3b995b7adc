/*
 * Builds the shapes shown during a transform, replacing whatever the list held. A warp gets its
 * picture as a bent textured mesh, then its grid lines, then control handles if the style is
 * custom; without a warp, the picture is projected into the session's quad and the box, handles
 * and pivot follow. Pictures are appended before the lines and handles that belong on top. The
 * preview's texture is created on first need and kept in the preview for later calls.
 */
#include "ui/canvas/overlays/transform_overlay.hpp"

#include <algorithm>
#include <cmath>

#include "format/content_m.hpp"
#include "geom/project_quad.hpp"
#include "geom/warp.hpp"
#include "ui/canvas/render/transform_preview.hpp"
#include "ui/state/app_state.hpp"

namespace qv::ui {

namespace {

constexpr Rgba8 kWhite{255, 255, 255, 255}, kBlack{0, 0, 0, 255};

ScreenPoint screen(const CanvasMapping& map, double x, double y) {
  // In 32-bit floats, as the painter takes them.
  const float dx = (static_cast<float>(x) - map.center.first) * map.zoom;
  const float dy = (static_cast<float>(y) - map.center.second) * map.zoom;
  const float cx = (map.rect.left + map.rect.right) / 2, cy = (map.rect.top + map.rect.bottom) / 2;
  // Mirroring happens about the canvas centre: in a canvas 800 wide, a point 100 right of the
  // centre lands at x 500, or at 300 when flipped.
  return {cx + (map.flip ? -dx : dx), cy + dy};
}

Rgba8 scaled(Rgba8 c, float f) {
  // Alpha shrinks with the colour channels, so a premultiplied colour stays consistent; f has to
  // lie within 0 to 1 to fit a byte.
  const auto m = [&](uint8_t v) { return static_cast<uint8_t>(std::lround(v * f)); };
  return {m(c.r), m(c.g), m(c.b), m(c.a)};
}


// The textured grid of n × n vertices at positions pos(u, v), one colour for all.
template <class F>
void textured_grid(OverlayShapes& out, const TransformTexture& tex, size_t n, Rgba8 tint, F pos) {
  // Without a texture nothing is appended. n must be at least 2, because the coordinates below
  // divide by n - 1.
  if (!tex.texture) return;
  OverlayShape s;
  s.kind = OverlayShape::Kind::TexturedMesh;
  s.texture = tex.texture;
  s.points.reserve(n * n);
  for (size_t i = 0; i < n; ++i)
    for (size_t k = 0; k < n; ++k) {
      const double u = double(k) / double(n - 1), v = double(i) / double(n - 1);
      s.points.push_back(pos(u, v));
      // Texture coordinates are scaled by tex.uv, so the mesh samples only that share of the
      // texture.
      s.uvs.push_back({static_cast<float>(u) * tex.uv[0], static_cast<float>(v) * tex.uv[1]});
    }
  s.colours.assign(s.points.size(), tint);
  for (size_t i = 0; i + 1 < n; ++i)
    for (size_t k = 0; k + 1 < n; ++k) {
      const auto e = static_cast<uint32_t>(n * i + k), w = static_cast<uint32_t>(n);
      // Two triangles per cell sharing a diagonal: for n = 33 the first cell uses vertices 0, 1,
      // 34 and 0, 34, 33.
      s.indices.insert(s.indices.end(), {e, e + 1, e + w + 1, e, e + w + 1, e + w});
    }
  out.push_back(std::move(s));
}

TransformTexture preview_texture(TransformPreview& p, CanvasTextureStore& store, float scale, float stretch,
                                 bool nearest) {
  // Needs p.image only until the texture exists. If neither is there, the empty result makes
  // textured_grid add nothing.
  if (!p.texture && p.image)
    p.texture = new_transform_textures(store, transform_texture_name(p.session), *p.image, p.uv);
  if (!p.texture) return {};
  return transform_texture_for_scale(*p.texture, store, scale, stretch, nearest);
}

double edge(const std::array<double, 2>& a, const std::array<double, 2>& b) {
  return std::hypot(b[0] - a[0], b[1] - a[1]);
}

}  // namespace

void transform_overlay(AppState& state, CanvasTextureStore& store, const CanvasMapping& map, float ppp,
                       OverlayShapes& out) {
  // Cleared before the early returns, so an ended transform leaves no shapes behind.
  out.clear();
  if (!state.transform_edit || !state.transform_preview) return;
  const TransformSession& s = *state.transform_edit;
  TransformPreview& p = *state.transform_preview;
  const Rgba8 accent = theme_palette().accent;
  // NaN opacity counts as 0, tested first because std::clamp would pass it through. The product is
  // truncated, so 0.5 gives 127.
  const auto a = static_cast<uint8_t>(std::clamp(std::isnan(p.opacity) ? 0.0f : p.opacity, 0.0f, 1.0f) * 255.0f);
  // All four channels are equal because the tint is premultiplied white at that alpha.
  const Rgba8 tint{a, a, a, a};
  const bool nearest = s.interpolation == "nearest";
  const float scale = ppp * map.zoom;
  const auto& r = s.rect;

  if (s.warp) {
    auto read = format::WarpCodec::read(base::tree_value(*s.warp));
    // A warp that cannot be read leaves the list empty, without falling back to the quad.
    if (!read) return;
    const geom::Warp warp = std::move(*read);
    // The 33 × 33 vertices spread evenly over the source rectangle, and each is then moved by the
    // warp, so the picture bends in 32 steps per side.
    textured_grid(out, preview_texture(p, store, scale, 1, nearest), 33, tint, [&](double u, double v) {
      const geom::Point q = geom::warp_point(warp, r[0] + u * (r[2] - r[0]), r[1] + v * (r[3] - r[1]));
      return screen(map, q.x, q.y);
    });
    const geom::BezierMesh g = geom::warp_mesh_grid(warp, 1, 1);
    const Rgba8 thirds = scaled(accent, 0.7f);
    const auto line = [&](bool columns, double at, Rgba8 colour, float width) {
      OverlayShape l;
      l.kind = OverlayShape::Kind::Polyline;
      l.colour = colour;
      l.width = (colour.r | colour.g | colour.b | colour.a) == 0 ? 0 : width;
      // Each curve is approximated by 40 straight pieces between 41 samples.
      for (int n = 0; n <= 40; ++n) {
        const double t = n / 40.0;
        const geom::Point q = columns ? geom::eval_bezier_mesh(g, at, t) : geom::eval_bezier_mesh(g, t, at);
        l.points.push_back(screen(map, q.x, q.y));
      }
      out.push_back(std::move(l));
    };
    for (const bool columns : {true, false}) {
      const std::vector<double>& knots = columns ? g.us : g.vs;
      for (size_t k = 0; k + 1 < knots.size(); ++k) {
        const double span = knots[k + 1] - knots[k];
        // Knots 0, 0.5 and 1 give fainter lines at 1/6, 1/3, 2/3 and 5/6.
        line(columns, knots[k] + span / 3, thirds, 0.75f);
        line(columns, knots[k] + span * 2 / 3, thirds, 0.75f);
        // Only the first span draws its starting knot; each span draws its end, so inner knots are
        // not drawn twice.
        if (k == 0) line(columns, knots[0], accent, 1);
        line(columns, knots[k + 1], accent, 1);
      }
    }
    if (warp.style == geom::WarpStyle::Custom && g.us.size() >= 2) {
      // Neighbouring patches share their border points, so 2 knots make 4 columns and 3 make 7.
      // The size test above keeps the unsigned subtraction from wrapping.
      const size_t cols = 3 * (g.us.size() - 1) + 1;
      for (size_t i = 0; i < g.points.size(); ++i) {
        const size_t row = i / cols, col = i % cols;
        const ScreenPoint at = screen(map, g.points[i].x, g.points[i].y);
        // Every third row and column lies on a knot line. Points on both are corners, points on
        // one are edge handles, and points on neither are inner controls.
        const bool on_row = row % 3 == 0, on_col = col % 3 == 0;
        if (on_row && on_col) {
          overlay_square_handle(out, at, accent);
        } else if (on_row || on_col) {
          // The anchor an edge handle belongs to lies beside it on its knot line.
          size_t anchor = i;
          // With 4 columns, point 1 belongs to corner 0 and point 2 to corner 3; down the side,
          // point 4 belongs to 0 and point 8 to 12.
          if (on_row) anchor = col % 3 == 1 ? i - 1 : i + 1;
          else anchor = row % 3 == 1 ? i - cols : i + cols;
          if (anchor < g.points.size())
            out.push_back(overlay_line(screen(map, g.points[anchor].x, g.points[anchor].y), at, accent, 1));
          out.push_back(overlay_disc(at, 3.5f, kWhite));
          out.push_back(overlay_circle(at, 3.5f, accent, 1));
        } else {
          out.push_back(overlay_disc(at, 2.5f, accent));
        }
      }
    }
    return;
  }

  const std::array<geom::Point, 4> quad{geom::Point{s.quad[0][0], s.quad[0][1]}, geom::Point{s.quad[1][0], s.quad[1][1]},
                                        geom::Point{s.quad[2][0], s.quad[2][1]}, geom::Point{s.quad[3][0], s.quad[3][1]}};
  // Shown in the stack by the canvas, when the placement could be made; else the lifted picture here.
  const bool in_stack = transform_shown_in_stack(state) &&
                        (p.placed || s.quad == std::array<std::array<double, 2>, 4>{
                                                   {{r[0], r[1]}, {r[2], r[1]}, {r[2], r[3]}, {r[0], r[3]}}});
  // The unit square is mapped onto the quad, whose corners run top left, top right, bottom right,
  // bottom left. The picture is left out when the stack already shows it or no homography exists;
  // box and pivot are drawn either way.
  if (const auto m = geom::rect_to_quad_homography({0, 0, 1, 1}, quad); m && !in_stack) {
    // The tiny minimum keeps an empty source rectangle from dividing by zero.
    const double w0 = std::max(r[2] - r[0], 1e-9), h0 = std::max(r[3] - r[1], 1e-9);
    double stretch = 0;
    // The most enlarged side decides: a 100 × 50 source with a top edge of 200 and 50-high sides
    // has a stretch of at least 2.
    for (const double ratio : {edge(s.quad[0], s.quad[1]) / w0, edge(s.quad[3], s.quad[2]) / w0,
                               edge(s.quad[0], s.quad[3]) / h0, edge(s.quad[1], s.quad[2]) / h0})
      if (!std::isnan(ratio)) stretch = std::max(stretch, ratio);
    if (!std::isfinite(stretch)) stretch = 1;
    const auto& h = *m;
    textured_grid(out, preview_texture(p, store, scale, static_cast<float>(stretch), nearest), 25, tint,
                  [&](double u, double v) {
                    // The divisor changes across the quad, which produces the perspective.
                    // Triangles interpolate texture linearly, so the 25 × 25 grid keeps the error
                    // in each cell small.
                    const double w = h[6] * u + h[7] * v + h[8];
                    return screen(map, (h[0] * u + h[1] * v + h[2]) / w, (h[3] * u + h[4] * v + h[5]) / w);
                  });
  }
  std::array<ScreenPoint, 4> c{};
  for (size_t i = 0; i < 4; ++i) c[i] = screen(map, s.quad[i][0], s.quad[i][1]);
  overlay_box_with_handles(out, c, accent);
  const ScreenPoint pv = screen(map, s.pivot[0], s.pivot[1]);
  // A thin black ring over a wider white one on the same radius stays visible on light and dark
  // pictures.
  out.push_back(overlay_circle(pv, 5, kWhite, 1));
  out.push_back(overlay_circle(pv, 5, kBlack, 0.5f));
  // The cross reaches 8 points from the pivot, 3 beyond the ring.
  out.push_back(overlay_line({pv[0] - 8, pv[1]}, {pv[0] + 8, pv[1]}, kWhite, 1));
  out.push_back(overlay_line({pv[0], pv[1] - 8}, {pv[0], pv[1] + 8}, kWhite, 1));
}

}  // namespace qv::ui
