// Smoothing, dab placement and dab dynamics of one stroke.
#include "paint/stroke_engine.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qv::paint {
namespace {

// Turns a stroke's input points into dabs in three stages that keep their state between calls.
// Each raw point is first smoothed, which can yield no point, one or several. Each smoothed point
// then takes the pose overrides and goes to a walker, which places samples along the segment from
// the previous point by distance or time. A generator finally expands every sample into 1 to 16
// dabs, taking its random numbers from the seed and a running dab counter. An enabled dual brush
// runs a second walker and generator over the same points. An engine is created first, then fed,
// and finished last, because the end of the stroke can still release dabs.
constexpr double kMinSegment = 1e-9;
// Points come from command parameters: two far apart (or far apart in time with build-up on) would
// otherwise ask for billions of dabs on one segment. Beyond this many a segment places no more.
constexpr float kMaxDabRadius = 2500;
constexpr uint64_t kMaxSegmentSamples = uint64_t{1} << 16;
constexpr float kDegToRad = std::numbers::pi_v<float> / 180.0f;

// Salts of the jittered quantities; each has its own so switching one jitter leaves the others' numbers.
constexpr uint64_t kSaltCount = 0x65c95d3979ec6eb8;
constexpr uint64_t kSaltSize = 0x8cb92ba72f3d8dd7;
constexpr uint64_t kSaltRoundness = 0xa62b82f58db8a985;
constexpr uint64_t kSaltAngle = 0x1972574e5e7b1bae;
constexpr uint64_t kSaltFlipX = 0x32e4ae9cbcf6375c;
constexpr uint64_t kSaltFlipY = 0xbf9dda43ec33c533;
constexpr uint64_t kSaltScatter1 = 0x4c5705eb1b71530a;
constexpr uint64_t kSaltScatter2 = 0xd91031924aaee0e1;
constexpr uint64_t kSaltOpacity = 0xf28288e0a929fc8f;
constexpr uint64_t kSaltFlow = 0x7f3bb487d8678a66;
constexpr uint64_t kSaltWetness = 0x71be3d68819186f5;
constexpr uint64_t kSaltMix = 0xfe77690fb0cf14cc;
constexpr uint64_t kSaltDepth = 0x3ed98ecbc49b4f99;
constexpr uint64_t kSaltFgBg = 0x0bf4e02f07a5183d;
constexpr uint64_t kSaltSaturation = 0x2567377d662033eb;
constexpr uint64_t kSaltHue = 0x98ae0bd636e2a614;
constexpr uint64_t kSaltBrightness = 0xb2206324955dc1c2;
constexpr uint64_t kSaltDualScatter1 = 0xcb92ba72f3d8dd70;
constexpr uint64_t kSaltDualScatter2 = 0x584be61a23166b47;
constexpr uint64_t kSaltDualFlip = 0xe50511c15253f91e;

float clamp01(float v) {
  return std::clamp(v, 0.0f, 1.0f);
}

bool control_is(const Dynamic& d, const char* name) {
  return d.control == name;
}

// The control input of a dynamic for a sample.
float control_input(const Dynamic& d, const DabSample& s) {
  const std::string& c = d.control;
  // Fading counts samples, not dabs: with 20 fade steps, sample 5 gives 1 - 5/20 = 0.75, and from
  // sample 20 on the result stays 0. A setting of 0 steps counts as 1, which avoids dividing by
  // zero.
  if (c == "fade")
    return 1.0f -
           std::min(static_cast<float>(s.index) / static_cast<float>(std::max<uint32_t>(d.fade_steps, 1)),
                    1.0f);
  if (c == "penPressure") return clamp01(s.point.pressure);
  // An upright pen gives 1 and a combined tilt of 90 degrees or more gives 0.
  if (c == "penTilt")
    return 1.0f -
           clamp01(std::sqrt(s.point.tilt_x * s.point.tilt_x + s.point.tilt_y * s.point.tilt_y) / 90.0f);
  if (c == "stylusWheel") return clamp01(s.point.wheel);
  if (c == "rotation") {
    // fmod keeps the sign of its input, so a negative rotation is moved up a turn: -90 becomes 270
    // and gives 0.75.
    float r = std::fmod(s.point.rotation, 360.0f);
    if (r < 0) r += 360.0f;
    return r / 360.0f;
  }
  return 1.0f;  // off, initialDirection, direction
}

// The control angle of the shape dynamics' angle section, degrees.
float control_angle(const Dynamic& d, const DabSample& s) {
  const std::string& c = d.control;
  const StrokePoint& p = s.point;
  // Here fading climbs from 0 to a full turn, while control_input falls from 1 to 0.
  if (c == "fade")
    return 360.0f *
           std::min(static_cast<float>(s.index) / static_cast<float>(std::max<uint32_t>(d.fade_steps, 1)),
                    1.0f);
  if (c == "penPressure") return 360.0f * clamp01(p.pressure);
  // Tilt y is negated because document y runs down while angles are counter-clockwise with y up.
  // An upright pen has no tilt direction, so it gives 0.
  if (c == "penTilt")
    return p.tilt_x == 0 && p.tilt_y == 0 ? 0.0f : std::atan2(-p.tilt_y, p.tilt_x) / kDegToRad;
  if (c == "stylusWheel") return 360.0f * clamp01(p.wheel);
  if (c == "rotation") return p.rotation;
  if (c == "initialDirection") return s.initial_direction / kDegToRad;
  if (c == "direction") return s.direction / kDegToRad;
  return 0.0f;
}

// n of at most 16 for a count setting: 0 counts as 1.
uint32_t dab_count_cap(uint32_t count) {
  return count == 0 ? 1 : std::min<uint32_t>(count, 16);
}

double spacing_step(const BrushSettings& s, const StrokePoint& p) {
  DabSample probe;
  probe.point = p;  // index 0: a fading size counts as full size, so fading never tightens spacing
  const double d = base_dab_size(s, probe);
  // The step never drops below half a pixel, so the walk always advances. Size 20 at spacing 0.25
  // gives 5 px; size 2 at spacing 0.1 would give 0.2 and is raised to 0.5.
  return std::max(0.5, std::max(0.01, static_cast<double>(s.spacing)) * std::max(1.0, d));
}

float lerp32(float a, float b, double u) {
  return a + (b - a) * static_cast<float>(u);
}

// The dual brush's spacing: no dynamics.
double dual_spacing_step(const DualBrush& d) {
  return std::max(
      0.5, std::max(0.01, static_cast<double>(d.spacing)) * std::max(1.0, static_cast<double>(d.size)));
}

// Walks one smoothed point with a walker whose spacing step at a point is `step`, appending the samples
// it places.
template <typename Step>
void walk_point(DabWalker& w, const Step& step, const StrokePoint& q, std::vector<DabSample>& out) {
  // The first point only sets up the walker and places nothing yet. It is held in pending_first
  // until there is a direction, a build-up sample or the end of the stroke.
  if (!w.last) {
    w.last = q;
    w.pending_first = q;
    w.next_distance = step(q);
    return;
  }
  const StrokePoint l = *w.last;
  const double dx = q.x - l.x, dy = q.y - l.y;
  const double dist = std::sqrt(dx * dx + dy * dy);
  const double dt = q.time_ms - l.time_ms;
  // A shorter move has no reliable direction, so the walker keeps the one it had.
  if (dist > kMinSegment) {
    w.direction = static_cast<float>(std::atan2(-dy, dx));
    if (!w.initial_direction) w.initial_direction = w.direction;
  }
  auto emit_point = [&](const StrokePoint& p) {
    out.push_back({p, w.sample_count++, w.direction, w.initial_direction.value_or(w.direction)});
  };
  // Places a sample at fraction u of the segment with all pen values interpolated. The returned
  // reference points into `out`, so it is valid only until the next sample is appended.
  auto emit_at = [&](double u) -> const DabSample& {
    StrokePoint p;
    p.x = l.x + dx * u;
    p.y = l.y + dy * u;
    p.time_ms = l.time_ms + dt * u;
    p.pressure = lerp32(l.pressure, q.pressure, u);
    p.tilt_x = lerp32(l.tilt_x, q.tilt_x, u);
    p.tilt_y = lerp32(l.tilt_y, q.tilt_y, u);
    p.rotation = lerp32(l.rotation, q.rotation, u);
    p.wheel = lerp32(l.wheel, q.wheel, u);
    emit_point(p);
    return out.back();
  };
  // The first point waits for a real segment so that its dab carries the stroke's first direction; a
  // build-up sample of a resting pen releases it too, so it always comes first.
  auto release_first = [&] {
    if (!w.pending_first) return;
    emit_point(*w.pending_first);
    w.pending_first.reset();
  };
  if (dist > kMinSegment) {
    release_first();
    if (w.timed_interval_ms) {
      const double t = *w.timed_interval_ms;
      if (dt > 0 && std::isfinite(dt)) {
        w.timed_elapsed += dt;
        // Timed placement is held to about two samples per pixel of path, so a slow pen does not
        // pile up dabs: a segment 3 px long gets at most 6.
        const double cap = std::clamp(std::ceil(2 * dist), 1.0, static_cast<double>(kMaxSegmentSamples));
        double made = 0;
        while (w.timed_elapsed >= t && made < cap) {
          w.timed_elapsed -= t;
          // What is left in timed_elapsed is the time between this sample and the segment's end.
          // With t = 8, dt = 20 and nothing carried in, the samples fall at u = 0.4 and 0.8, and 4
          // ms carry over to the next segment.
          emit_at(std::clamp((dt - w.timed_elapsed) / dt, 0.0, 1.0));
          made += 1;
        }
        if (made >= cap) {
          // When the cap stops the loop, the whole intervals still owed are dropped and only the
          // part below one interval is kept, so they do not burst out on the next segment.
          w.timed_elapsed = std::fmod(w.timed_elapsed, t);
          if (w.timed_elapsed < 0) w.timed_elapsed += t;
        }
      } else {
        // Without usable elapsed time the segment gets one sample at its end. This happens for the
        // extra catch-up points of smooth_point, which all carry the same time.
        emit_point(q);
      }
    } else {
      uint64_t made = 0;
      // next_distance is measured from the segment's start. With a step of 5 and a segment of 12,
      // samples fall at 5 and 10, next_distance reaches 15, and subtracting 12 leaves 3 for the
      // next segment. The small tolerance lets a sample due exactly at the end be placed despite
      // rounding, and the min keeps its fraction within 1.
      while (w.next_distance <= dist + kMinSegment && made < kMaxSegmentSamples) {
        const DabSample& sample = emit_at(std::min(w.next_distance / dist, 1.0));
        // The step is taken at the sample just placed, so spacing follows a pressure-dependent
        // size along the segment.
        w.next_distance += step(sample.point);
        ++made;
      }
      if (made == kMaxSegmentSamples) w.next_distance = dist + step(q);  // resume from Q
      w.next_distance -= dist;
    }
  }
  // Build-up runs on time alone, in addition to the placement above, so a resting pen keeps adding
  // dabs. With an interval of 100 ms, 30 ms carried in and dt = 90, one sample falls at (90 - 20)
  // / 90 = 0.78 and 20 ms carry over.
  if (w.build_up_interval_ms && dt > 0 && std::isfinite(dt)) {
    const double b = *w.build_up_interval_ms;
    w.build_up_elapsed += dt;
    uint64_t made = 0;
    while (w.build_up_elapsed >= b && made < kMaxSegmentSamples) {
      release_first();
      w.build_up_elapsed -= b;
      emit_at(std::clamp((dt - w.build_up_elapsed) / dt, 0.0, 1.0));
      ++made;
    }
    if (made == kMaxSegmentSamples) w.build_up_elapsed = std::fmod(w.build_up_elapsed, b);
  }
  w.last = q;
}

// Applies the pose overrides, walks the point with the main and the dual walker and turns their samples
// into dabs.
void walk_and_generate(StrokeEngine& e, StrokePoint q, std::vector<Dab>& out, std::vector<Dab>* dual_out) {
  // The overrides come after smoothing and change only this copy, so the smoothing state keeps the
  // real pen values.
  const Pose& pose = e.main_generator.settings.pose;
  if (pose.enabled) {
    if (pose.override_rotation) q.rotation = pose.rotation;
    if (pose.override_tilt) {
      q.tilt_x = pose.tilt_x;
      q.tilt_y = pose.tilt_y;
    }
    if (pose.override_pressure) q.pressure = pose.pressure;
  }
  const BrushSettings& settings = e.main_generator.settings;
  e.samples.clear();
  walk_point(
      e.main_walker, [&](const StrokePoint& p) { return spacing_step(settings, p); }, q, e.samples);
  for (const DabSample& s : e.samples) dabs_for_sample(e.main_generator, s, out);
  if (!e.dual_walker) return;
  // The dual walker advances even when no output is given for its dabs, so its position and sample
  // count stay in step with the stroke.
  const double dual_step = dual_spacing_step(settings.dual_brush);
  e.samples.clear();
  walk_point(
      *e.dual_walker, [&](const StrokePoint&) { return dual_step; }, q, e.samples);
  if (dual_out)
    for (const DabSample& s : e.samples) dual_dabs_for_sample(*e.dual_generator, s, *dual_out);
}

// Releases a walker's held-back first point at the end of the stroke.
std::optional<DabSample> take_pending_first(DabWalker& w) {
  // A stroke that was a single tap gets its only regular dab here, with both directions at their
  // default of 0.
  if (!w.pending_first) return std::nullopt;
  const DabSample s{*w.pending_first, w.sample_count++, w.direction,
                    w.initial_direction.value_or(w.direction)};
  w.pending_first.reset();
  return s;
}

void move_towards(StrokePoint& from, const StrokePoint& to, double fraction) {
  from.x += (to.x - from.x) * fraction;
  from.y += (to.y - from.y) * fraction;
}

void carry_values(StrokePoint& p, const StrokePoint& from) {
  p.time_ms = from.time_ms;
  p.pressure = from.pressure;
  p.tilt_x = from.tilt_x;
  p.tilt_y = from.tilt_y;
  p.rotation = from.rotation;
  p.wheel = from.wheel;
}

void smooth_point(StrokeEngine& e, const StrokePoint& p, std::vector<StrokePoint>& out) {
  // last_raw is updated even without smoothing or when no point is emitted, because finish_stroke
  // catches up to it.
  const std::optional<StrokePoint> previous = e.last_raw;
  e.last_raw = p;
  const float a = e.smoothing.amount;
  if (!(a > 0)) {
    out.push_back(p);
    return;
  }
  if (!e.smoothed) {
    e.smoothed = p;
    out.push_back(p);
    return;
  }
  const double d = std::min(a, 1.0f);
  StrokePoint& sm = *e.smoothed;
  // The point follows as if on a string of length r: 100 px at full amount, in screen pixels if
  // zoom is adjusted for. With r = 50 and the pen 80 away it moves 30/80 of the way, leaving the
  // gap at exactly 50. Inside the string nothing is emitted and the old pen values stay.
  if (e.smoothing.pulled_string) {
    double r = d * 100.0;
    if (e.smoothing.adjust_for_zoom) r /= e.zoom;
    const double dist = std::hypot(p.x - sm.x, p.y - sm.y);
    if (dist > r) {
      move_towards(sm, p, (dist - r) / dist);
      carry_values(sm, p);
      out.push_back(sm);
    }
    return;
  }
  // Each step closes this share of the gap: an amount of 0.8 closes 0.2 of it. The cap of 0.95
  // keeps the point moving even at full amount.
  const double alpha = 1.0 - std::min(d, 0.95);
  int n = 1;
  // Catch-up repeats the step once per 16 ms passed, so sparse input lags less: 50 ms gives 3
  // steps. The count is held to 1..64 before the cast, and a non-finite value takes 64.
  if (e.smoothing.catch_up && previous && p.time_ms > previous->time_ms) {
    const double steps = std::round((p.time_ms - previous->time_ms) / 16.0);
    n = static_cast<int>(std::clamp(std::isfinite(steps) ? steps : 64.0, 1.0, 64.0));
  }
  for (int i = 0; i < n; ++i) {
    move_towards(sm, p, alpha);
    StrokePoint emitted = sm;
    carry_values(emitted, p);
    out.push_back(emitted);
  }
  carry_values(sm, p);
}

}  // namespace

// The result depends only on seed, key and salt, so draws can be added or skipped without shifting
// others. The top 24 bits of the hash fit a float exactly, so the largest result is (2^24 - 1) /
// 2^24, still below 1.
float brush_unit(uint64_t seed, uint64_t key, uint64_t salt) {
  const uint64_t h = splitmix64(seed ^ splitmix64((key * 0xd1b54a32d192ed03ull) ^ salt));
  return static_cast<float>(h >> 40) / 16777216.0f;
}

float dynamic_value(const Dynamic& d, const DabSample& sample, float r) {
  if (d.jitter <= 0 && control_is(d, "off")) return 1.0f;
  const float m = clamp01(d.minimum), j = clamp01(d.jitter);
  const float c = control_input(d, sample);
  // The control moves the value between the minimum and 1, then jitter reduces it, but never below
  // the minimum. Minimum 0.2, control 0.5, jitter 0.5 and r = 0.4 give 0.8 x 0.6 = 0.48.
  return std::max(m, (1.0f - r * j) * (m + (1.0f - m) * c));
}

float base_dab_size(const BrushSettings& s, const DabSample& sample) {
  const ShapeDynamics& sd = s.shape_dynamics;
  // Size jitter is left out, so spacing is not random; dabs_for_sample applies it per dab. An
  // active size control takes precedence over pressure_size. Size 40, minimum 0.25 and pressure
  // 0.5 give 40 x 0.625 = 25.
  if (sd.enabled && !control_is(sd.size, "off")) {
    const float m = clamp01(sd.size.minimum);
    return s.size * (m + (1.0f - m) * control_input(sd.size, sample));
  }
  if (s.pressure_size) return s.size * clamp01(sample.point.pressure);
  return s.size;
}

std::array<float, 4> dab_color(const DabGenerator& g, const DabSample& p, uint64_t seed, uint64_t key) {
  const BrushSettings& s = g.settings;
  const ColorDynamics& cd = s.color_dynamics;
  // m is the background share set by the control, and jitter adds a random part of what remains. A
  // control input of 0.25 gives m = 0.75, and without jitter the colour is three quarters
  // background.
  const float m = control_is(cd.fg_bg, "off") ? 0.0f : 1.0f - control_input(cd.fg_bg, p);
  const float t = clamp01(brush_unit(seed, key, kSaltFgBg) * clamp01(cd.fg_bg.jitter) * (1 - m) + m);
  std::array<float, 4> c;
  for (size_t i = 0; i < 4; ++i) c[i] = s.color[i] + (s.background[i] - s.color[i]) * t;
  const float r = c[0], gr = c[1], b = c[2];
  const float v = std::max({r, gr, b}), chroma = v - std::min({r, gr, b});
  // Hue is kept as a fraction of a turn; a grey has none and uses 0.
  float h = 0;
  if (chroma > 0) {
    if (v == r) {
      h = std::fmod((gr - b) / chroma, 6.0f);
      if (h < 0) h += 6;
    } else if (v == gr) {
      h = (b - r) / chroma + 2;
    } else {
      h = (r - gr) / chroma + 4;
    }
    h /= 6;
  }
  const float sat = v > 0 ? chroma / v : 0.0f;
  float h2 = h + (2 * brush_unit(seed, key, kSaltHue) - 1) * clamp01(cd.hue_jitter) * 0.5f;
  // Jitter can shift the hue by up to half a turn either way, so it wraps around. A tiny negative
  // hue can round to exactly 1 here, which the next line brings back to 0.
  h2 -= std::floor(h2);
  if (h2 >= 1) h2 = 0;
  const float s1 =
      clamp01(sat + clamp01(cd.saturation_jitter) * (2 * brush_unit(seed, key, kSaltSaturation) - 1));
  const float purity = std::clamp(cd.purity, -1.0f, 1.0f);
  // Positive purity moves saturation towards 1 and negative purity towards 0: with s1 = 0.4, a
  // purity of 0.5 gives 0.7 and -0.5 gives 0.2.
  const float s2 = purity >= 0 ? purity * (1 - s1) + s1 : (purity + 1) * s1;
  const float v1 =
      clamp01(v + clamp01(cd.brightness_jitter) * (2 * brush_unit(seed, key, kSaltBrightness) - 1));
  const float x = h2 * 6;
  const float i = std::floor(x), f = x - i;
  const float a = v1 * (1 - s2), bb = v1 * (1 - f * s2), e = v1 * (1 - (1 - f) * s2);
  // The whole part of x picks the sixth of the colour wheel, which decides the channel that holds
  // the peak v1 and the one that holds the low a. Hue 0.5 gives case 3 with f = 0, so green and
  // blue are both v1: cyan.
  switch (static_cast<int>(i)) {
    case 0:
      return {v1, e, a, c[3]};
    case 1:
      return {bb, v1, a, c[3]};
    case 2:
      return {a, v1, e, c[3]};
    case 3:
      return {a, bb, v1, c[3]};
    case 4:
      return {e, a, v1, c[3]};
    default:
      return {v1, a, bb, c[3]};
  }
}

void dual_dabs_for_sample(DualDabGenerator& g, const DabSample& p, std::vector<Dab>& out) {
  const DualBrush& d = g.settings;
  const uint32_t n = dab_count_cap(d.count);
  const float radius = d.size / 2 >= 0.5f ? std::min(d.size / 2, kMaxDabRadius) : 0.5f;
  const double scatter = static_cast<double>(d.scatter) * radius;
  for (uint32_t i = 0; i < n; ++i) {
    const uint64_t k = g.dab_counter++;
    Dab dab;
    dab.x = p.point.x;
    dab.y = p.point.y;
    const double a = (2.0 * brush_unit(g.seed, k, kSaltDualScatter1) - 1.0) * scatter;
    if (d.both_axes) {
      dab.x += a;
      dab.y += (2.0 * brush_unit(g.seed, k, kSaltDualScatter2) - 1.0) * scatter;
    } else {
      // (sin, cos) is perpendicular to the stroke in document coordinates with y down. For a
      // stroke to the right, direction 0, the offset is purely vertical.
      dab.x += a * std::sin(p.direction);
      dab.y += a * std::cos(p.direction);
    }
    dab.flip_x = d.flip && brush_unit(g.seed, k, kSaltDualFlip) < 0.5f;
    dab.color = {0, 0, 0, 1};
    dab.serial = k;
    dab.radius = radius;
    dab.angle = d.angle * kDegToRad;
    dab.roundness = std::clamp(d.roundness, 0.01f, 1.0f);
    out.push_back(dab);
  }
}

void dabs_for_sample(DabGenerator& g, const DabSample& p, std::vector<Dab>& out) {
  const BrushSettings& s = g.settings;
  const uint64_t seed = g.seed;
  uint32_t n = 1;
  if (s.scattering.enabled) {
    const float cap = static_cast<float>(dab_count_cap(s.scattering.count));
    // The count is drawn once per sample, so it is keyed by the sample index; the other draws use
    // the dab's serial. Clamping before the cast keeps the result within 1..16.
    const float v =
        std::round(dynamic_value(s.scattering.count_jitter, p, brush_unit(seed, p.index, kSaltCount)) * cap);
    n = v < 1 ? 1 : v > 16 ? 16 : static_cast<uint32_t>(v);
  }
  const float nominal = base_dab_size(s, p);
  const float roundness_base = std::clamp(s.roundness, 0.01f, 1.0f);
  const float tilt =
      std::clamp(std::sqrt(p.point.tilt_x * p.point.tilt_x + p.point.tilt_y * p.point.tilt_y), 0.0f, 90.0f);
  for (uint32_t i = 0; i < n; ++i) {
    // The serial keys every random draw of this dab, and the counter runs on across samples, so no
    // two dabs of the generator share numbers.
    const uint64_t k = g.dab_counter++;
    Dab dab;
    float size = nominal;
    float angle_deg = s.angle;
    float roundness = roundness_base;
    dab.flip_x = s.flip_x;
    dab.flip_y = s.flip_y;
    const ShapeDynamics& sd = s.shape_dynamics;
    if (sd.enabled) {
      // nominal already includes the size control, so only the jitter and its minimum are applied
      // here.
      if (sd.size.jitter > 0)
        size = nominal * std::max(clamp01(sd.size.minimum),
                                  1.0f - brush_unit(seed, k, kSaltSize) * std::min(1.0f, sd.size.jitter));
      angle_deg = (2 * brush_unit(seed, k, kSaltAngle) - 1) * clamp01(sd.angle.jitter) * 180.0f +
                  control_angle(sd.angle, p) + s.angle;
      roundness = std::clamp(
          dynamic_value(sd.roundness, p, brush_unit(seed, k, kSaltRoundness)) * roundness_base, 0.01f, 1.0f);
      // A tilt scale of 1 at 45 degrees multiplies roundness by 1 - 0.5 x 0.5 = 0.75; a scale of 2
      // or more at 90 degrees flattens the dab to the 0.01 floor.
      if (control_is(sd.size, "penTilt") && sd.tilt_scale > 0)
        roundness = std::clamp(roundness * (1 - std::min(2.0f, sd.tilt_scale) / 2 * tilt / 90), 0.01f, 1.0f);
      if (sd.flip_x_jitter && brush_unit(seed, k, kSaltFlipX) < 0.5f) dab.flip_x = !dab.flip_x;
      if (sd.flip_y_jitter && brush_unit(seed, k, kSaltFlipY) < 0.5f) dab.flip_y = !dab.flip_y;
      if (sd.brush_projection) {
        angle_deg += p.point.rotation;
        if (tilt > 0) {
          dab.projection_angle = std::atan2(-p.point.tilt_y, p.point.tilt_x);
          // The tip is foreshortened by the cosine of the tilt, 0.5 at 60 degrees, with a floor
          // that stops it collapsing to nothing near 90.
          dab.projection_scale = std::max(std::cos(tilt * kDegToRad), 0.05f);
        }
      }
    }
    // At least half a pixel; at most the largest brush the commands accept (5000 px), so that no
    // settings can ask for a mask beyond memory.
    dab.radius = size / 2 >= 0.5f ? std::min(size / 2, kMaxDabRadius) : 0.5f;
    dab.x = p.point.x;
    dab.y = p.point.y;
    const Scattering& sc = s.scattering;
    if (sc.enabled && sc.scatter.jitter > 0) {
      // The scatter range is in radii of this dab, so dab.radius must be set first. Its jitter is
      // not clamped to 1: a value of 2 with radius 10 and full control reaches 20 px either way.
      const double d = static_cast<double>(control_input(sc.scatter, p)) * sc.scatter.jitter * dab.radius;
      const double a = (2.0 * brush_unit(seed, k, kSaltScatter1) - 1.0) * d;
      if (sc.both_axes) {
        dab.x += a;
        dab.y += (2.0 * brush_unit(seed, k, kSaltScatter2) - 1.0) * d;
      } else {
        dab.x += a * std::sin(p.direction);
        dab.y += a * std::cos(p.direction);
      }
    }
    float opacity = 1, flow = s.flow;
    const Transfer& tr = s.transfer;
    if (tr.enabled) {
      opacity = dynamic_value(tr.opacity, p, brush_unit(seed, k, kSaltOpacity));
      flow = dynamic_value(tr.flow, p, brush_unit(seed, k, kSaltFlow)) * s.flow;
      dab.wetness = dynamic_value(tr.wetness, p, brush_unit(seed, k, kSaltWetness));
      dab.mix = dynamic_value(tr.mix, p, brush_unit(seed, k, kSaltMix));
    }
    // Plain pressure opacity steps aside when the transfer section has its own opacity control;
    // otherwise both would act on the same dab.
    if (s.pressure_opacity && !(tr.enabled && !control_is(tr.opacity, "off")))
      opacity *= clamp01(p.point.pressure);
    if (s.color_dynamics.enabled) {
      if (s.color_dynamics.per_tip) {
        dab.color = dab_color(g, p, seed, k);
      } else {
        // The first dab that needs it draws the stroke colour with the fixed key 0, and later dabs
        // reuse it, so later changes in pressure or fading do not alter it.
        if (!g.stroke_color) g.stroke_color = dab_color(g, p, seed, 0);
        dab.color = *g.stroke_color;
      }
    } else {
      dab.color = s.color;
    }
    dab.texture_depth = clamp01(s.texture.depth);
    if (s.texture.enabled && s.texture.each_tip)
      dab.texture_depth *= dynamic_value(s.texture.depth_jitter, p, brush_unit(seed, k, kSaltDepth));
    dab.serial = k;
    dab.flow = clamp01(flow);
    dab.opacity = clamp01(opacity);
    dab.angle = angle_deg * kDegToRad;
    dab.roundness = roundness;
    out.push_back(dab);
  }
}

StrokeEngine new_stroke_engine(const BrushSettings& s, double zoom) {
  StrokeEngine e;
  e.smoothing = s.smoothing;
  // A lower bound keeps the division by zoom in smooth_point finite. std::max returns its first
  // argument when that is NaN, so the negated test on the next line catches it, and infinity too.
  e.zoom = std::max(zoom, 0.01);
  if (!(e.zoom <= 1e300)) e.zoom = 1;  // NaN
  if (s.build_up)
    e.main_walker.build_up_interval_ms = 1000.0 / std::clamp<double>(s.build_up_rate, 0.1, 1000.0);
  if (!s.spacing_enabled) e.main_walker.timed_interval_ms = 8.0;
  e.main_generator.settings = s;
  e.main_generator.seed = s.seed;
  if (s.dual_brush.enabled) {
    // The dual walker gets neither a timed nor a build-up interval, so it places samples by
    // distance even when the main brush uses time.
    e.dual_walker.emplace();
    e.dual_generator = DualDabGenerator{s.dual_brush, s.seed ^ 0xd0a1, 0};
  }
  return e;
}

void feed_stroke_points(StrokeEngine& e, std::span<const StrokePoint> points, std::vector<Dab>& out,
                        std::vector<Dab>* dual_out) {
  // The whole batch is smoothed before any of it is walked. The two stages share no state, and
  // both carry theirs between calls, so splitting the input into different batches gives the same
  // dabs.
  e.scratch.clear();
  for (const StrokePoint& p : points) smooth_point(e, p, e.scratch);
  for (const StrokePoint& q : e.scratch) walk_and_generate(e, q, out, dual_out);
}

void finish_stroke(StrokeEngine& e, std::vector<Dab>& out, std::vector<Dab>* dual_out) {
  // Smoothing can leave the path short of the pen, so the last stretch is walked straight to the
  // raw point. This must come before the held-back first points are released, since a real segment
  // here gives them a direction.
  if (e.smoothing.amount > 0 && e.smoothing.catch_up_on_end && e.smoothed && e.last_raw &&
      (e.smoothed->x != e.last_raw->x || e.smoothed->y != e.last_raw->y)) {
    e.smoothed = e.last_raw;
    walk_and_generate(e, *e.last_raw, out, dual_out);
  }
  if (auto s = take_pending_first(e.main_walker)) dabs_for_sample(e.main_generator, *s, out);
  if (e.dual_walker)
    if (auto s = take_pending_first(*e.dual_walker); s && dual_out)
      dual_dabs_for_sample(*e.dual_generator, *s, *dual_out);
}

std::vector<Dab> compute_stroke_dabs(std::span<const StrokePoint> points, const BrushSettings& settings) {
  // Uses the same engine as a live stroke; without a dual output, the dual brush's dabs are
  // dropped.
  StrokeEngine e = new_stroke_engine(settings, 1.0);
  std::vector<Dab> out;
  feed_stroke_points(e, points, out);
  finish_stroke(e, out);
  return out;
}

}  // namespace qv::paint
