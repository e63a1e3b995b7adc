/*
 * Turns lens settings into one set of coefficients, then uses them for each output position to
 * find its source positions and brightness. build_lens_correction takes half the rectangle's
 * diagonal as the unit of length, so the same coefficients bend a small and a large image alike.
 * map_lens_correction undoes scale and rotation, then applies keystone, distortion, colour shift
 * and vignette; each step works on the result of the one before, so their order matters.
 */
#include "algo/lens_model.hpp"

#include <algorithm>
#include <cmath>

namespace qv::algo {

LensCorrection build_lens_correction(const LensSettings& s, const geom::Rect& rect) {
  LensCorrection m;
  const double w = std::max<double>(static_cast<double>(rect.x1) - rect.x0, 0.0);
  const double h = std::max<double>(static_cast<double>(rect.y1) - rect.y0, 0.0);
  m.cx = (static_cast<double>(rect.x0) + rect.x1) * 0.5;
  m.cy = (static_cast<double>(rect.y0) + rect.y1) * 0.5;
  // Half the diagonal, held at 1 or more so that an empty rectangle cannot cause a division by
  // zero in the mapping.
  m.radius = std::max(std::hypot(w, h), 2.0) * 0.5;
  if (s.profile) {
    const LensProfile& p = *s.profile;
    if (s.correct_distortion) {
      m.k1 = p.k1;
      m.k2 = p.k2;
      m.p1 = p.p1;
      m.p2 = p.p2;
    }
    if (s.correct_vignette) {
      m.vig1 = p.vig1;
      m.vig2 = p.vig2;
      m.vig3 = p.vig3;
    }
    if (s.correct_ca) {
      m.ca_red = p.ca_red;
      m.ca_blue = p.ca_blue;
    }
  }
  // The slider adds to the profile: 100 lowers k1 by 0.25, so with no other terms a point at
  // radius 1 reads from 0.75.
  m.k1 += s.distortion / -100.0 * 0.25;
  m.ca_red += s.red_cyan * -4e-5;
  m.ca_blue += s.blue_yellow * -4e-5;
  m.vignette_amount = s.vignette_amount / 100.0;
  m.vignette_midpoint = std::clamp(s.vignette_midpoint, 0.0, 100.0) / 100.0;
  m.ph = s.horizontal / 200.0;
  m.pv = s.vertical / 200.0;
  const double a = s.angle * 0.017453292519943295;
  m.sin_a = std::sin(a);
  m.cos_a = std::cos(a);
  m.scale = std::clamp(s.scale / 100.0, 0.05, 20.0);
  return m;
}

LensSample map_lens_correction(const LensCorrection& m, double x, double y) {
  LensSample out;
  const double dx = (x - m.cx) / m.scale, dy = (y - m.cy) / m.scale;
  const double rx = (m.cos_a * dx + m.sin_a * dy) / m.radius;
  const double ry = (m.cos_a * dy - m.sin_a * dx) / m.radius;
  const double w = m.ph * rx + m.pv * ry + 1.0;
  if (!(w > 0.05)) return out;
  const double X = rx / w, Y = ry / w;
  const double r2 = X * X + Y * Y;
  const double g = 1.0 + m.k1 * r2 + m.k2 * r2 * r2;
  const double xd = X * g + 2.0 * m.p1 * X * Y + m.p2 * (r2 + 2.0 * X * X);
  const double yd = Y * g + m.p1 * (r2 + 2.0 * Y * Y) + 2.0 * m.p2 * X * Y;
  out.valid = true;
  out.green_x = m.cx + m.radius * xd;
  out.green_y = m.cy + m.radius * yd;
  out.red_x = m.cx + m.radius * xd * (1.0 + m.ca_red);
  out.red_y = m.cy + m.radius * yd * (1.0 + m.ca_red);
  out.blue_x = m.cx + m.radius * xd * (1.0 + m.ca_blue);
  out.blue_y = m.cy + m.radius * yd * (1.0 + m.ca_blue);
  const double rd2 = xd * xd + yd * yd;
  const double rd = std::sqrt(rd2);
  // The floor of 0.05 keeps the divisor positive and limits this brightening to 20 times.
  const double falloff = std::max(1.0 + m.vig1 * rd2 + m.vig2 * rd2 * rd2 + m.vig3 * rd2 * rd2 * rd2, 0.05);
  // A midpoint of 0.5 starts the vignette at radius 0.45, and it reaches full strength at 1.
  const double m0 = (1.0 - m.vignette_midpoint) * 0.9;
  const double t = std::clamp((rd - m0) / (1.0 - m0 + 1e-9), 0.0, 1.0);
  const double smooth = t * t * (3.0 - 2.0 * t);
  out.gain = static_cast<float>(std::exp(1.5 * m.vignette_amount * smooth) / falloff);
  return out;
}

}  // namespace qv::algo
