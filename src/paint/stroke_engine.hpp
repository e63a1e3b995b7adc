// Dab placement along a stroke: input smoothing, the walkers that place samples by spacing, by time
// and by build-up, and the generator that turns each sample into dabs with their dynamics. A stroke
// engine is a plain value: copying it copies the whole walking state, which is how a live stroke
// previews the end of a stroke without finishing the real one.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/hash.hpp"
#include "paint/brush_settings.hpp"

namespace qv::paint {

// One input point in document pixels; the pixel (i, j) has its centre at (i + 0.5, j + 0.5).
struct StrokePoint {
  double x = 0, y = 0;
  double time_ms = 0;
  float pressure = 1;
  float tilt_x = 0, tilt_y = 0;
  float rotation = 0;  // barrel rotation, degrees
  float wheel = 1;
  friend bool operator==(const StrokePoint&, const StrokePoint&) = default;
};

// A point placed on the stroke path. Directions are radians counter-clockwise from +x with y up.
struct DabSample {
  StrokePoint point;
  uint64_t index = 0;
  float direction = 0;
  float initial_direction = 0;
};

// One imprint of the brush.
struct Dab {
  double x = 0, y = 0;
  std::array<float, 4> color{0, 0, 0, 1};  // straight RGBA of the brush colour's space
  uint64_t serial = 0;
  float radius = 0.5f;
  float flow = 1;
  float angle = 0;  // radians
  float roundness = 1;
  float opacity = 1;
  float texture_depth = 1;
  float projection_angle = 0;
  float projection_scale = 1;
  float wetness = 1, mix = 1;
  bool flip_x = false, flip_y = false;
};

struct DabWalker {
  std::optional<StrokePoint> last;
  std::optional<StrokePoint> pending_first;
  std::optional<double> build_up_interval_ms;
  std::optional<double> timed_interval_ms;
  std::optional<float> initial_direction;
  double next_distance = 0;
  uint64_t sample_count = 0;
  double build_up_elapsed = 0, timed_elapsed = 0;
  float direction = 0;
};

struct DabGenerator {
  BrushSettings settings;
  uint64_t seed = 0;
  uint64_t dab_counter = 0;
  std::optional<std::array<float, 4>> stroke_color{};  // colour dynamics drawn once per stroke
};

// The dual brush's generator: no dynamics, its own counter and the brush seed xor 0xd0a1.
struct DualDabGenerator {
  DualBrush settings;
  uint64_t seed = 0;
  uint64_t dab_counter = 0;
};

struct StrokeEngine {
  std::optional<StrokePoint> smoothed;
  std::optional<StrokePoint> last_raw;
  Smoothing smoothing;
  double zoom = 1;
  DabWalker main_walker;
  std::vector<StrokePoint> scratch;
  std::vector<DabSample> samples;  // the samples of one walked point, reused
  DabGenerator main_generator;
  std::optional<DabWalker> dual_walker;  // present exactly when the dual brush was on at the start
  std::optional<DualDabGenerator> dual_generator;
};

// The counter-based random number in [0, 1) for a key and a per-quantity salt.
float brush_unit(uint64_t seed, uint64_t key, uint64_t salt);
using base::splitmix64;

// A dynamics control's factor in [0, 1] for a sample and a random number r.
float dynamic_value(const Dynamic& dynamic, const DabSample& sample, float r);
// The nominal dab diameter in pixels of a sample (also the spacing's size).
float base_dab_size(const BrushSettings& settings, const DabSample& sample);
// The colour dynamics' colour for a key (a dab's serial, or 0 for the per-stroke colour): between the
// brush colour and the background by the fgBg control, then hue, saturation, brightness and purity.
std::array<float, 4> dab_color(const DabGenerator& generator, const DabSample& sample, uint64_t seed,
                               uint64_t key);
// Appends the 1 to 16 dabs of one dual-brush sample.
void dual_dabs_for_sample(DualDabGenerator& generator, const DabSample& sample, std::vector<Dab>& out);
// Appends the 1 to 16 dabs of one sample.
void dabs_for_sample(DabGenerator& generator, const DabSample& sample, std::vector<Dab>& out);

StrokeEngine new_stroke_engine(const BrushSettings& settings, double zoom);
// Smooths the batch, walks it and appends the dabs it places; the dual brush's dabs go to `dual_out`
// (dropped without one).
void feed_stroke_points(StrokeEngine& engine, std::span<const StrokePoint> points, std::vector<Dab>& out,
                        std::vector<Dab>* dual_out = nullptr);
// Appends the dabs only the end of the stroke releases (catch-up to the release point, the held-back
// first point). The engine is not fed afterwards.
void finish_stroke(StrokeEngine& engine, std::vector<Dab>& out, std::vector<Dab>* dual_out = nullptr);
// All main dabs of a stroke, at zoom 1 (the dual brush's are not part of it).
std::vector<Dab> compute_stroke_dabs(std::span<const StrokePoint> points, const BrushSettings& settings);

}  // namespace qv::paint
