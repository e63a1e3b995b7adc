// The brush settings record every painting tool starts from, with its defaults: the numbers of the
// tip, spacing and transfer, and one record per dynamics section. Its JSON form lives with the engine.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "color/blend.hpp"
#include "paint/gray_tile.hpp"

namespace qv::paint {

// Which tip a brush stamps: the computed round tip, or a sampled grey bitmap. The bitmap never changes
// once made, so copies of the settings share it.
struct TipShape {
  std::shared_ptr<const GrayTile> sampled;  // absent: the round tip
  friend bool operator==(const TipShape& a, const TipShape& b) {
    return a.sampled == b.sampled || (a.sampled && b.sampled && *a.sampled == *b.sampled);
  }
};

// One brush-dynamics control.
struct Dynamic {
  float jitter = 0;
  std::string control =
      "off";  // off, fade, penPressure, penTilt, stylusWheel, rotation, initialDirection, direction
  uint32_t fade_steps = 25;
  float minimum = 0;
  friend bool operator==(const Dynamic&, const Dynamic&) = default;
};

struct ShapeDynamics {
  bool enabled = false;
  Dynamic size, angle, roundness;
  float tilt_scale = 0;
  bool flip_x_jitter = false, flip_y_jitter = false, brush_projection = false;
  friend bool operator==(const ShapeDynamics&, const ShapeDynamics&) = default;
};

struct Scattering {
  bool enabled = false, both_axes = false;
  Dynamic scatter, count_jitter;
  uint32_t count = 1;
  friend bool operator==(const Scattering&, const Scattering&) = default;
};

// A texture's pattern: a procedural one (by default paper of size 128 and seed 1) or a grey tile.
struct ProceduralPattern {
  std::string style = "paper";  // noise, canvas, paper, dots
  uint32_t size = 128;
  uint32_t seed = 1;
  friend bool operator==(const ProceduralPattern&, const ProceduralPattern&) = default;
};

// The tile, when there is one, is the pattern; it never changes once made, so copies share it.
struct Pattern {
  ProceduralPattern procedural;
  std::shared_ptr<const GrayTile> tile;
  friend bool operator==(const Pattern& a, const Pattern& b) {
    if (a.tile || b.tile) return a.tile && b.tile && *a.tile == *b.tile;
    return a.procedural == b.procedural;
  }
};

struct Texture {
  bool enabled = false, invert = false, each_tip = false;
  Pattern pattern;
  float scale = 1, brightness = 0, contrast = 0;
  std::string mode = "multiply";
  float depth = 1;
  Dynamic depth_jitter;
  friend bool operator==(const Texture&, const Texture&) = default;
};

struct DualBrush {
  bool enabled = false, both_axes = false, flip = false;
  std::string mode = "multiply";
  TipShape tip;
  float size = 20, hardness = 1, roundness = 1, angle = 0, scatter = 0, spacing = 0.25f;
  uint32_t count = 1;
  friend bool operator==(const DualBrush&, const DualBrush&) = default;
};

struct ColorDynamics {
  bool enabled = false, per_tip = true;
  Dynamic fg_bg;
  float hue_jitter = 0, saturation_jitter = 0, brightness_jitter = 0, purity = 0;
  friend bool operator==(const ColorDynamics&, const ColorDynamics&) = default;
};

struct Transfer {
  bool enabled = false;
  Dynamic opacity, flow, wetness, mix;
  friend bool operator==(const Transfer&, const Transfer&) = default;
};

struct Pose {
  bool enabled = false, override_tilt = false, override_rotation = false, override_pressure = false;
  float tilt_x = 0, tilt_y = 0, rotation = 0, pressure = 1;
  friend bool operator==(const Pose&, const Pose&) = default;
};

struct Smoothing {
  float amount = 0.1f;
  bool pulled_string = false, catch_up = true, catch_up_on_end = true, adjust_for_zoom = true;
  friend bool operator==(const Smoothing&, const Smoothing&) = default;
};

// One flag per section, in this order.
struct SectionLocks {
  bool shape_dynamics = false, scattering = false, texture = false, dual_brush = false,
       color_dynamics = false, transfer = false, pose = false, noise = false, wet_edges = false,
       build_up = false, smoothing = false, protect_texture = false;
  friend bool operator==(const SectionLocks&, const SectionLocks&) = default;
};

struct MixerSettings {
  float wet = 0.5f, load = 0.5f, mix = 0.5f, flow = 1.0f;
  bool sample_all_layers = false;
  friend bool operator==(const MixerSettings&, const MixerSettings&) = default;
};

struct BrushSettings {
  float size = 20, hardness = 1, spacing = 0.1f;
  bool spacing_enabled = true;
  float opacity = 1, flow = 1;
  bool pressure_size = true, pressure_opacity = false;
  std::array<float, 4> color{0, 0, 0, 1};
  std::array<float, 4> background{1, 1, 1, 1};
  bool erase = false;
  color::BlendMode mode = color::BlendMode::Normal;
  TipShape tip;
  float angle = 0, roundness = 1;
  bool flip_x = false, flip_y = false, aliased = false;
  ShapeDynamics shape_dynamics;
  Scattering scattering;
  Texture texture;
  DualBrush dual_brush;
  ColorDynamics color_dynamics;
  Transfer transfer;
  Pose pose;
  bool noise = false, wet_edges = false, build_up = false;
  float build_up_rate = 20;
  Smoothing smoothing;
  bool protect_texture = false;
  SectionLocks locks;
  MixerSettings mixer;
  uint64_t seed = 0;
  friend bool operator==(const BrushSettings&, const BrushSettings&) = default;
};

// An independent copy whose tip, dual tip and texture tile are fresh copies of the samples rather than
// shared with `s`.
inline BrushSettings clone_brush_settings(const BrushSettings& s) {
  BrushSettings out = s;
  const auto fresh = [](std::shared_ptr<const GrayTile>& t) {
    if (t) t = std::make_shared<const GrayTile>(*t);
  };
  fresh(out.tip.sampled);
  fresh(out.dual_brush.tip.sampled);
  fresh(out.texture.pattern.tile);
  return out;
}

}  // namespace qv::paint
