// The default brush library. Every preset starts from one base brush and changes only what makes it
// that brush; the base differs from a brush read from JSON (spacing 0.25, no pressure size, no
// smoothing), so every member is set here rather than taken from the JSON defaults.
#include "paint/brush_library.hpp"

#include <memory>
#include <utility>

#include "paint/brush_tips.hpp"

namespace qv::paint {
namespace {

// Builds the stock brushes in code and provides the list operations and merge rules used when a
// preset is stored or chosen. Each preset is a clone of one base brush, altered by a small
// function and tagged with the group current at that moment, so the order of statements sets both
// grouping and library order. Lookup and replacement share one name comparison, which keeps them
// agreed on what counts as the same preset. Choosing a preset runs in layers: the incoming
// settings, then a protected texture, then the current brush's smoothing, locked sections and
// locks. Bitmaps carried over from the current brush are copied rather than shared.
BrushSettings base_brush() {
  BrushSettings b;
  b.size = 20;
  b.hardness = 1;
  b.spacing = 0.25f;
  b.pressure_size = false;
  b.pressure_opacity = false;
  b.smoothing.amount = 0;
  return b;
}

// Moves a freshly drawn bitmap into shared storage; const means that no holder can change it
// through this pointer under another.
std::shared_ptr<const GrayTile> tile(GrayTile t) {
  return std::make_shared<const GrayTile>(std::move(t));
}

// Pen pressure drives the value, with `minimum` as its floor setting; jitter keeps its default, so
// a preset wanting both sets jitter afterwards.
Dynamic pressure(float minimum = 0) {
  Dynamic d;
  d.control = "penPressure";
  d.minimum = minimum;
  return d;
}

// The string is stored as given with no check, so a misspelt name would compile and go unnoticed
// here.
Dynamic control(const char* c) {
  Dynamic d;
  d.control = c;
  return d;
}

// Random variation alone: control keeps its default, so no pen or stroke input is named.
Dynamic jitter(float j, float minimum = 0) {
  Dynamic d;
  d.jitter = j;
  d.minimum = minimum;
  return d;
}

// The one helper that sets fade_steps, which belongs to the "fade" control.
Dynamic fade(float minimum, uint32_t steps) {
  Dynamic d;
  d.control = "fade";
  d.minimum = minimum;
  d.fade_steps = steps;
  return d;
}

// Turns the texture on with a procedural pattern.
void texture(BrushSettings& b, const char* style, uint32_t size, uint32_t seed, float depth) {
  // Scale, mode and each_tip are left alone, so presets that need other values set them beside
  // this call.
  b.texture.enabled = true;
  b.texture.pattern.procedural = {style, size, seed};
  b.texture.depth = depth;
}

}  // namespace

// Group comes before name here but after it in BrushPreset. Both are strings, so swapped arguments
// would compile and file the preset under its own name.
BrushPreset make_builtin_preset(std::string group, std::string name, BrushSettings brush) {
  return BrushPreset{std::move(name), std::move(group), std::move(brush), true};
}

std::vector<BrushPreset> default_brush_library() {
  const BrushSettings base = base_brush();
  std::vector<BrushPreset> out;
  // Matches the number of add calls, counting two for each loop; a different number would cost
  // only a reallocation or spare room.
  out.reserve(36);
  std::string group;
  // `group` is captured by reference and read at each call, so it must be assigned before the
  // presets that belong to it.
  const auto add = [&](const char* name, auto&& set) {
    // Every preset starts from a new clone, so nothing one setter changes can reach the next
    // preset.
    BrushSettings b = clone_brush_settings(base);
    set(b);
    out.push_back(make_builtin_preset(group, name, std::move(b)));
  };
  const auto round = [](float size, float hardness) {
    // Captures by value because the returned setter outlives round's own parameters; references
    // would dangle by the time add runs it.
    return [=](BrushSettings& b) {
      b.size = size;
      b.hardness = hardness;
    };
  };

  group = "General";
  add("Hard Round", round(30, 1));
  add("Soft Round", round(45, 0));
  // Hardness is not set, so the base's 1 stays and the brush is hard.
  add("Hard Round Fine", [](BrushSettings& b) {
    b.size = 5;
    b.spacing = 0.1f;
  });
  add("Soft Round Large", [](BrushSettings& b) {
    b.size = 300;
    b.hardness = 0;
    b.spacing = 0.15f;
  });
  struct Round {
    const char* name;
    float size, hardness;
  };
  // One setter serves both rows, so the hard and soft versions differ only in name, size and
  // hardness. The setter may capture r by reference because add runs it at once.
  for (const Round& r : {Round{"Hard Round Pressure Size", 30, 1}, Round{"Soft Round Pressure Size", 45, 0}})
    add(r.name, [&](BrushSettings& b) {
      round(r.size, r.hardness)(b);
      // A section has its own enabled flag, set here together with its values. The base's separate
      // pressure_size stays false.
      b.shape_dynamics.enabled = true;
      b.shape_dynamics.size = pressure();
    });
  for (const Round& r :
       {Round{"Hard Round Pressure Opacity", 30, 1}, Round{"Soft Round Pressure Opacity", 45, 0}})
    add(r.name, [&](BrushSettings& b) {
      round(r.size, r.hardness)(b);
      b.transfer.enabled = true;
      b.transfer.opacity = pressure();
    });
  add("Hard Round Pressure Opacity and Flow", [](BrushSettings& b) {
    b.size = 30;
    b.hardness = 0.9f;
    b.transfer.enabled = true;
    b.transfer.opacity = pressure();
    // Opacity may fall to a minimum of 0 while flow keeps a floor of 0.2, so the two react
    // differently to the same light pressure.
    b.transfer.flow = pressure(0.2f);
  });
  add("Airbrush Soft", [](BrushSettings& b) {
    b.size = 80;
    b.hardness = 0;
    b.spacing = 0.1f;
    b.flow = 0.1f;
    // The rate belongs with the build_up flag; apply_brush_preset keeps or replaces the two
    // together.
    b.build_up_rate = 25;
    b.build_up = true;
  });
  add("Airbrush Pressure Flow", [](BrushSettings& b) {
    b.size = 120;
    b.hardness = 0;
    b.spacing = 0.1f;
    b.flow = 0.15f;
    b.build_up_rate = 30;
    b.build_up = true;
    b.transfer.enabled = true;
    b.transfer.flow = pressure();
  });
  add("Calligraphy Flat", [](BrushSettings& b) {
    b.size = 28;
    b.spacing = 0.05f;
    b.angle = 45;
    b.roundness = 0.2f;
  });

  group = "Dry Media";
  add("Hard Pencil", [](BrushSettings& b) {
    b.size = 3;
    b.spacing = 0.1f;
    b.aliased = true;
  });
  add("Soft Pencil", [](BrushSettings& b) {
    b.size = 6;
    b.hardness = 0.6f;
    b.spacing = 0.08f;
    b.shape_dynamics.enabled = true;
    b.shape_dynamics.size = pressure(0.4f);
    texture(b, "paper", 128, 21, 0.8f);
    // Set outside texture(), which does not touch scale; the same holds for the mode lines in
    // later presets.
    b.texture.scale = 0.5f;
    b.transfer.enabled = true;
    b.transfer.opacity = pressure(0.15f);
  });
  add("Chalk", [](BrushSettings& b) {
    b.tip.sampled = tile(chalk_tip(64, 7));
    b.size = 40;
    b.spacing = 0.2f;
    b.shape_dynamics.enabled = true;
    b.shape_dynamics.size = jitter(0.15f);
    b.shape_dynamics.angle = jitter(1);
    texture(b, "paper", 128, 3, 0.6f);
  });
  add("Charcoal", [](BrushSettings& b) {
    b.tip.sampled = tile(charcoal_tip(64, 4));
    b.size = 45;
    b.spacing = 0.12f;
    b.shape_dynamics.enabled = true;
    b.shape_dynamics.size = pressure(0.5f);
    b.shape_dynamics.angle = control("direction");
    texture(b, "paper", 128, 5, 0.7f);
    b.texture.mode = "subtract";
    b.transfer.enabled = true;
    b.transfer.opacity = pressure(0.3f);
  });
  add("Pastel", [](BrushSettings& b) {
    // Uses Chalk's generator with a second argument of 31 in place of 7, and draws its own bitmap
    // rather than sharing Chalk's.
    b.tip.sampled = tile(chalk_tip(64, 31));
    b.size = 50;
    b.spacing = 0.15f;
    b.shape_dynamics.enabled = true;
    b.shape_dynamics.angle = jitter(1);
    // Both arguments are used here: jitter 0.3 with a minimum of 0.5.
    b.shape_dynamics.roundness = jitter(0.3f, 0.5f);
    b.scattering.enabled = true;
    b.scattering.scatter = jitter(0.25f);
    texture(b, "canvas", 64, 2, 0.55f);
    b.texture.mode = "subtract";
  });
  add("Wax Crayon", [](BrushSettings& b) {
    b.size = 22;
    b.hardness = 0.85f;
    b.spacing = 0.08f;
    b.roundness = 0.7f;
    b.shape_dynamics.enabled = true;
    b.shape_dynamics.angle = control("direction");
    texture(b, "paper", 128, 17, 0.9f);
    b.texture.mode = "hardMix";
    b.texture.each_tip = true;
    b.texture.depth_jitter = jitter(0.3f);
  });
  add("Dry Bristle", [](BrushSettings& b) {
    b.tip.sampled = tile(bristle_tip(64, 5));
    b.size = 50;
    b.spacing = 0.04f;
    b.shape_dynamics.enabled = true;
    b.shape_dynamics.angle = control("direction");
    b.transfer.enabled = true;
    // Flow depends on the fade control with 400 steps and a floor of 0.1, so it names no pen
    // input.
    b.transfer.flow = fade(0.1f, 400);
  });
  add("Rake", [](BrushSettings& b) {
    b.tip.sampled = tile(rake_tip(64, 3, 7));
    b.size = 60;
    b.spacing = 0.03f;
    b.shape_dynamics.enabled = true;
    b.shape_dynamics.angle = control("direction");
    b.transfer.enabled = true;
    b.transfer.opacity = pressure(0.25f);
  });

  // From here on add files presets under this group; one added above this line would land in "Dry
  // Media".
  group = "Wet Media";
  add("Watercolor Wet Edges", [](BrushSettings& b) {
    b.size = 60;
    b.hardness = 0.3f;
    b.wet_edges = true;
    texture(b, "paper", 256, 9, 0.35f);
    b.texture.scale = 1.5f;
  });
  add("Watercolor Wash", [](BrushSettings& b) {
    b.size = 140;
    b.hardness = 0;
    b.spacing = 0.12f;
    b.flow = 0.35f;
    b.wet_edges = true;
    b.shape_dynamics.enabled = true;
    b.shape_dynamics.size = pressure(0.35f);
    texture(b, "paper", 256, 13, 0.25f);
    b.texture.scale = 2;
    b.transfer.enabled = true;
    b.transfer.flow = pressure();
    // Adds jitter to the Dynamic that pressure() just returned. The order matters, since assigning
    // flow afterwards would reset the jitter.
    b.transfer.flow.jitter = 0.2f;
  });
  add("Ink Pen", [](BrushSettings& b) {
    b.size = 8;
    b.spacing = 0.05f;
    b.shape_dynamics.enabled = true;
    b.shape_dynamics.size = pressure(0.15f);
    b.smoothing.amount = 0.35f;
  });
  add("Oil Bristle", [](BrushSettings& b) {
    b.tip.sampled = tile(bristle_tip(64, 41));
    b.size = 70;
    b.spacing = 0.03f;
    b.shape_dynamics.enabled = true;
    b.shape_dynamics.size = pressure(0.6f);
    b.shape_dynamics.angle = control("direction");
    texture(b, "canvas", 64, 4, 0.3f);
    b.color_dynamics.enabled = true;
    b.color_dynamics.fg_bg = jitter(0.15f);
    b.color_dynamics.brightness_jitter = 0.05f;
    b.color_dynamics.per_tip = false;
  });
  add("Gouache Flat", [](BrushSettings& b) {
    b.size = 40;
    b.hardness = 0.9f;
    b.spacing = 0.05f;
    b.roundness = 0.35f;
    b.shape_dynamics.enabled = true;
    b.shape_dynamics.angle = control("direction");
    b.transfer.enabled = true;
    // Like Dry Bristle's fade but longer and with a higher floor: 600 steps and 0.35.
    b.transfer.flow = fade(0.35f, 600);
  });
  add("Ink Wash Sponge", [](BrushSettings& b) {
    b.tip.sampled = tile(sponge_tip(96, 8));
    b.size = 70;
    b.spacing = 0.3f;
    b.flow = 0.6f;
    b.wet_edges = true;
    b.shape_dynamics.enabled = true;
    b.shape_dynamics.size = jitter(0.2f);
    b.shape_dynamics.angle = jitter(1);
  });

  group = "Special Effects";
  add("Spatter", [](BrushSettings& b) {
    b.tip.sampled = tile(spatter_tip(64, 11, 14));
    b.size = 60;
    b.spacing = 0.6f;
    b.shape_dynamics.enabled = true;
    // Size varies by 0.6 with a minimum of 0.2, while the angle below has full jitter and no
    // raised minimum.
    b.shape_dynamics.size = jitter(0.6f, 0.2f);
    b.shape_dynamics.angle = jitter(1);
    b.shape_dynamics.flip_x_jitter = true;
    b.shape_dynamics.flip_y_jitter = true;
    b.scattering.enabled = true;
    b.scattering.scatter = jitter(1.5f);
    b.scattering.count = 2;
    b.scattering.count_jitter = jitter(0.5f);
    b.scattering.both_axes = true;
  });
  add("Stipple", [](BrushSettings& b) {
    b.tip.sampled = tile(spatter_tip(64, 77, 40));
    b.size = 40;
    b.spacing = 0.5f;
    b.shape_dynamics.enabled = true;
    b.shape_dynamics.angle = jitter(1);
    b.shape_dynamics.flip_x_jitter = true;
    b.scattering.enabled = true;
    b.scattering.scatter = jitter(0.6f);
    b.scattering.both_axes = true;
    b.transfer.enabled = true;
    b.transfer.opacity = pressure();
  });
  add("Confetti", [](BrushSettings& b) {
    b.size = 24;
    b.spacing = 1.2f;
    b.roundness = 0.5f;
    b.shape_dynamics.enabled = true;
    b.shape_dynamics.size = jitter(0.5f);
    b.shape_dynamics.angle = jitter(1);
    b.scattering.enabled = true;
    b.scattering.scatter = jitter(3);
    b.scattering.count = 3;
    b.scattering.both_axes = true;
    b.color_dynamics.enabled = true;
    // Hue jitter is 1 here against 0.04 in Foliage and 0.03 in Grass, which vary mainly through
    // fg_bg.
    b.color_dynamics.hue_jitter = 1;
    b.color_dynamics.saturation_jitter = 0.2f;
    b.color_dynamics.purity = 0.5f;
  });
  add("Foliage", [](BrushSettings& b) {
    b.tip.sampled = tile(leaf_tip(64));
    b.size = 50;
    b.spacing = 0.35f;
    b.shape_dynamics.enabled = true;
    b.shape_dynamics.size = jitter(0.5f, 0.3f);
    b.shape_dynamics.angle = jitter(1);
    b.shape_dynamics.roundness = jitter(0.4f, 0.4f);
    b.shape_dynamics.flip_y_jitter = true;
    b.scattering.enabled = true;
    b.scattering.scatter = jitter(1.2f);
    b.scattering.count = 2;
    b.scattering.count_jitter = jitter(0.5f);
    b.scattering.both_axes = true;
    b.color_dynamics.enabled = true;
    b.color_dynamics.fg_bg = jitter(0.6f);
    b.color_dynamics.hue_jitter = 0.04f;
    b.color_dynamics.brightness_jitter = 0.12f;
  });
  add("Grass", [](BrushSettings& b) {
    // Spacing and hardness are not set, so Grass keeps the base's 0.25 and 1.
    b.tip.sampled = tile(grass_tip(96, 6, 11));
    b.size = 70;
    b.shape_dynamics.enabled = true;
    b.shape_dynamics.size = pressure(0.4f);
    // Must follow the pressure() assignment, which replaces the whole Dynamic, jitter included.
    b.shape_dynamics.size.jitter = 0.4f;
    b.shape_dynamics.angle = jitter(0.06f);
    b.shape_dynamics.flip_x_jitter = true;
    b.scattering.enabled = true;
    b.scattering.scatter = jitter(0.3f);
    b.color_dynamics.enabled = true;
    b.color_dynamics.fg_bg = jitter(0.7f);
    b.color_dynamics.hue_jitter = 0.03f;
  });
  add("Sparkle", [](BrushSettings& b) {
    b.tip.sampled = tile(sparkle_tip(64));
    b.size = 40;
    b.spacing = 1.5f;
    b.shape_dynamics.enabled = true;
    b.shape_dynamics.size = jitter(0.8f, 0.15f);
    b.scattering.enabled = true;
    b.scattering.scatter = jitter(2.5f);
    b.scattering.both_axes = true;
    b.transfer.enabled = true;
    // Opacity varies by jitter alone, with no pressure control, so it does not need a pen.
    b.transfer.opacity = jitter(0.5f);
  });
  add("Sponge Texture", [](BrushSettings& b) {
    b.tip.sampled = tile(sponge_tip(64, 19));
    b.size = 60;
    b.spacing = 0.45f;
    b.shape_dynamics.enabled = true;
    b.shape_dynamics.angle = jitter(1);
    b.transfer.enabled = true;
    b.transfer.opacity = jitter(0.3f);
  });
  add("Canvas Texture", [](BrushSettings& b) {
    b.size = 50;
    b.hardness = 0.8f;
    texture(b, "canvas", 64, 1, 0.7f);
    b.texture.mode = "subtract";
  });
  add("Halftone Dots", [](BrushSettings& b) {
    b.size = 80;
    b.hardness = 0.5f;
    texture(b, "dots", 64, 1, 1);
    b.texture.mode = "hardMix";
  });
  add("Dual Grain", [](BrushSettings& b) {
    b.size = 50;
    b.hardness = 0.6f;
    b.noise = true;
    // A reference, so the lines below edit b's own second brush; a plain auto would fill a copy
    // and lose it.
    auto& d = b.dual_brush;
    d.enabled = true;
    // The second brush has a tip, size and spacing of its own, separate from the round main brush
    // set above.
    d.tip.sampled = tile(spatter_tip(48, 23, 20));
    d.size = 30;
    d.spacing = 0.3f;
    d.scatter = 1;
    d.count = 2;
    d.both_axes = true;
    d.flip = true;
  });
  return out;
}

const std::vector<std::string>& builtin_brush_names() {
  // The first call builds the whole library, moves the names out and lets the tips go; later calls
  // return the same vector. Initialisation of a function-local static is thread-safe, and the
  // reference stays valid until the program's statics are destroyed.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    for (BrushPreset& p : default_brush_library()) out.push_back(std::move(p.name));
    return out;
  }();
  return names;
}

bool brush_names_match(std::string_view a, std::string_view b) {
  // Written by hand so the result does not depend on the locale, as tolower would. 'Q' is 81, and
  // 81 - 65 + 97 = 113 is 'q'; bytes outside A-Z, including those of UTF-8 letters, pass through
  // unchanged.
  const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  // Besides being quick, this keeps b[i] in range in the loop. Two empty names match.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

const BrushPreset* find_preset_by_name(std::span<const BrushPreset> presets, std::string_view name) {
  // The result points into the caller's storage, so it must not be kept across changes to that
  // list. With duplicate names the earliest wins.
  for (const BrushPreset& p : presets)
    if (brush_names_match(p.name, name)) return &p;
  return nullptr;
}

void upsert_brush_preset(BrushPresetState& state, BrushPreset preset) {
  // Counted before the search, so the replacing and the appending path both register as a change.
  state.revision += 1;
  for (BrushPreset& p : state.presets)
    if (brush_names_match(p.name, preset.name)) {
      // The whole entry is replaced, so the new spelling, group and builtin flag take over while
      // the position stays. Replacing "chalk" with "Chalk" leaves the name "Chalk". Returning at
      // once matters because `preset` has been moved from.
      p = std::move(preset);
      return;
    }
  // May reallocate the list, which invalidates pointers that find_preset_by_name returned earlier.
  state.presets.push_back(std::move(preset));
}

namespace {

// A copy of a bitmap that the result owns alone, so later edits of either brush stay apart.
std::shared_ptr<const GrayTile> fresh_copy(const std::shared_ptr<const GrayTile>& t) {
  // A null pointer stays null, so a brush without a bitmap can be passed in directly.
  return t ? std::make_shared<const GrayTile>(*t) : nullptr;
}

}  // namespace

BrushSettings carry_protected_texture(BrushSettings incoming, const BrushSettings& current) {
  // All three conditions are needed: a preset with its texture off stays untextured even when the
  // current brush protects one.
  if (!current.protect_texture || !current.texture.enabled || !incoming.texture.enabled) return incoming;
  // Both pattern sources are overwritten, even by an empty one, so none of the incoming pattern
  // remains beside the current. Depth and mode stay the preset's: over a current scale of 2, Soft
  // Pencil gets scale 2 but keeps depth 0.8.
  incoming.texture.pattern.procedural = current.texture.pattern.procedural;
  incoming.texture.pattern.tile = fresh_copy(current.texture.pattern.tile);
  incoming.texture.scale = current.texture.scale;
  // Carries the protection forward, so the next preset chosen meets the same rule.
  incoming.protect_texture = true;
  return incoming;
}

BrushSettings apply_brush_preset(BrushSettings incoming, const BrushSettings& current) {
  // Runs before the locks so that a locked texture section, copied whole further down, has the
  // last word. Fields with no lock below, such as size, spacing and flow, come from the preset.
  BrushSettings r = carry_protected_texture(std::move(incoming), current);
  // Smoothing is how the user draws, not part of a brush's look: it always stays.
  r.smoothing = current.smoothing;
  const SectionLocks& l = current.locks;
  if (l.shape_dynamics) r.shape_dynamics = current.shape_dynamics;
  if (l.scattering) r.scattering = current.scattering;
  if (l.texture) {
    // Assigning the section shares the current brush's bitmap pointer; the next line swaps in a
    // separate copy.
    r.texture = current.texture;
    r.texture.pattern.tile = fresh_copy(current.texture.pattern.tile);
  }
  if (l.dual_brush) {
    r.dual_brush = current.dual_brush;
    // Same reason as for the texture: the section assignment alone would leave both brushes
    // holding one bitmap.
    r.dual_brush.tip.sampled = fresh_copy(current.dual_brush.tip.sampled);
  }
  if (l.color_dynamics) r.color_dynamics = current.color_dynamics;
  if (l.transfer) r.transfer = current.transfer;
  if (l.pose) r.pose = current.pose;
  if (l.noise) r.noise = current.noise;
  if (l.wet_edges) r.wet_edges = current.wet_edges;
  // One lock covers the flag and its rate, so a locked brush cannot end up with its own flag and
  // the preset's rate.
  if (l.build_up) {
    r.build_up = current.build_up;
    r.build_up_rate = current.build_up_rate;
  }
  // Placed after the protected-texture step so the lock decides the final flag. With the lock on
  // and protection off in the current brush, a preset that sets the flag has it cleared.
  if (l.protect_texture) r.protect_texture = current.protect_texture;
  // Locks belong to the user's brush, never to a preset, so they survive any number of changes.
  r.locks = current.locks;
  return r;
}

}  // namespace qv::paint
