// Layer styles: the ordered list of layer effects a layer carries, with the master switch and what was
// kept from an imported PSD file. Opacities and amounts are fractions 0..1, distances and sizes
// pixels, angles and altitudes degrees (light direction counter-clockwise from +x). Member initialisers
// are neutral placeholders only; the layer-style commands set every field of an effect they add.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "color/blend.hpp"
#include "color/color.hpp"
#include "doc/adjustment.hpp"
#include "vector/fill.hpp"

namespace qv::doc {

// The document's light, which effects with `use_global_light` follow.
struct GlobalLight {
  float angle = 120.0f;
  float altitude = 30.0f;
  friend bool operator==(const GlobalLight&, const GlobalLight&) = default;
};

struct FxCommon {
  bool enabled = true;
  color::BlendMode blend = color::BlendMode::Normal;
  float opacity = 1.0f;
  friend bool operator==(const FxCommon&, const FxCommon&) = default;
};

struct LinearContour {
  friend bool operator==(const LinearContour&, const LinearContour&) = default;
};
struct CustomContour {
  std::string name;
  std::vector<CurvePoint> points;  // ascending input, both coordinates 0..1
  friend bool operator==(const CustomContour&, const CustomContour&) = default;
};
using Contour = std::variant<LinearContour, CustomContour>;

enum class BevelStyle : uint8_t { OuterBevel, InnerBevel, Emboss, PillowEmboss, StrokeEmboss };
enum class BevelTechnique : uint8_t { Smooth, ChiselHard, ChiselSoft };
enum class GlowTechnique : uint8_t { Softer, Precise };
enum class GlowSource : uint8_t { Center, Edge };
enum class StrokePosition : uint8_t { Outside, Inside, Center };

struct Shadow {
  FxCommon common;
  color::Color color;
  float angle = 0.0f;
  bool use_global_light = false;
  float distance = 0.0f;
  float spread = 0.0f;  // choke for the inner shadow
  float size = 0.0f;
  Contour contour;
  bool anti_alias = false;
  float noise = 0.0f;
  bool knocks_out = false;  // drop shadow only
  friend bool operator==(const Shadow&, const Shadow&) = default;
};

struct Glow {
  FxCommon common;
  vector::FxPaint paint;
  GlowTechnique technique = GlowTechnique::Softer;
  float spread = 0.0f;  // choke for the inner glow
  float size = 0.0f;
  Contour contour;
  bool anti_alias = false;
  float range = 0.0f;
  float jitter = 0.0f;
  float noise = 0.0f;
  GlowSource source = GlowSource::Center;  // inner glow only
  friend bool operator==(const Glow&, const Glow&) = default;
};

struct StrokeFx {
  FxCommon common;
  float size = 0.0f;
  StrokePosition position = StrokePosition::Outside;
  vector::FxPaint paint;
  friend bool operator==(const StrokeFx&, const StrokeFx&) = default;
};

struct Satin {
  FxCommon common;
  color::Color color;
  float angle = 0.0f;
  float distance = 0.0f;
  float size = 0.0f;
  Contour contour;
  bool anti_alias = false;
  bool invert = false;
  friend bool operator==(const Satin&, const Satin&) = default;
};

struct BevelContour {
  Contour contour;
  float range = 1.0f;
  bool anti_alias = false;
  friend bool operator==(const BevelContour&, const BevelContour&) = default;
};

struct BevelTexture {
  std::string name;
  std::string id;
  float scale = 1.0f;
  float depth = 1.0f;
  bool invert = false;
  bool link = true;
  std::array<float, 2> phase{};
  friend bool operator==(const BevelTexture&, const BevelTexture&) = default;
};

// Bevel and emboss has no FxCommon: its own `enabled`, and a blend mode and opacity for each of its
// highlight and its shadow.
struct Bevel {
  bool enabled = true;
  BevelStyle style = BevelStyle::OuterBevel;
  BevelTechnique technique = BevelTechnique::Smooth;
  float depth = 1.0f;
  bool up = true;
  float size = 0.0f;
  float soften = 0.0f;
  float angle = 0.0f;
  float altitude = 0.0f;
  bool use_global_light = false;
  Contour gloss_contour;
  FxCommon highlight;
  color::Color highlight_color;
  FxCommon shadow;
  color::Color shadow_color;
  std::optional<BevelContour> contour;
  std::optional<BevelTexture> texture;
  friend bool operator==(const Bevel&, const Bevel&) = default;
};

// The ten kinds, in their fixed order. DropShadow/InnerShadow share the Shadow payload and the glows
// the Glow payload; the distinct types keep the kinds apart in the variant.
struct DropShadow : Shadow {
  friend bool operator==(const DropShadow&, const DropShadow&) = default;
};
struct InnerShadow : Shadow {
  friend bool operator==(const InnerShadow&, const InnerShadow&) = default;
};
struct OuterGlow : Glow {
  friend bool operator==(const OuterGlow&, const OuterGlow&) = default;
};
struct InnerGlow : Glow {
  friend bool operator==(const InnerGlow&, const InnerGlow&) = default;
};
struct ColorOverlay {
  FxCommon common;
  color::Color color;
  friend bool operator==(const ColorOverlay&, const ColorOverlay&) = default;
};
struct GradientOverlay {
  FxCommon common;
  vector::Gradient gradient;
  bool dither = false;
  friend bool operator==(const GradientOverlay&, const GradientOverlay&) = default;
};
struct PatternOverlay {
  FxCommon common;
  std::string name;
  std::string id;
  float scale = 1.0f;
  float angle = 0.0f;
  bool link = true;
  std::array<float, 2> phase{};
  friend bool operator==(const PatternOverlay&, const PatternOverlay&) = default;
};

using Effect = std::variant<DropShadow, InnerShadow, OuterGlow, InnerGlow, StrokeFx, ColorOverlay,
                            GradientOverlay, PatternOverlay, Satin, Bevel>;

inline constexpr std::size_t kEffectKindCount = std::variant_size_v<Effect>;

// The kind's stored name ("DropShadow" ... "Satin", "BevelEmboss") by variant index.
const char* effect_kind_name(std::size_t index);

// What an import made of `psd_raw`: the style as it stood right after import.
struct EffectsImportState {
  bool enabled = true;
  std::vector<Effect> items;
  friend bool operator==(const EffectsImportState&, const EffectsImportState&) = default;
};

struct Effects {
  bool enabled = true;  // master switch; also called the effects-visible flag
  std::vector<Effect> items;
  SharedBytes psd_raw;  // the imported object-based effects block, shared; null when none
  std::optional<std::array<double, 2>> reference;  // effects reference point (x, y) from the file
  // Set by the importer together with psd_raw (see psd_raw_unchanged); shared between copies.
  std::shared_ptr<const EffectsImportState> psd_import;
  friend bool operator==(const Effects& a, const Effects& b);
};

// Records, after an import has set `enabled`, `items` and `psd_raw`, what the import made of the block
// (for a block it could not decode: the empty list and the master switch it took from the file).
void record_psd_import(Effects& fx);

// Whether an exporter may write `psd_raw` back unchanged: only while `enabled` and `items` still equal
// what the import made of it. This holds also for a block the importer could not decode, so edits made
// after importing such a block are never dropped in favour of the old bytes. Without a record the
// exporter decodes `psd_raw` itself and compares; a block it cannot decode is then encoded afresh.
bool psd_raw_unchanged(const Effects& fx);

// The effect's own switch: Bevel's `enabled`, every other kind's common.enabled.
bool effect_enabled(const Effect& effect);
// Whether the style draws anything: master switch on and at least one item enabled.
bool effects_visible(const Effects& fx);

// Offset of an effect cast by the light at `angle_deg` over `distance` pixels:
// (-cos a * d, sin a * d), each rounded to the nearest integer (saturating; NaN gives 0).
std::pair<int32_t, int32_t> light_offset(float angle_deg, float distance);

// Angle and altitude an effect uses: its own, or the document's when it follows the global light.
float shadow_angle(const Shadow& s, const GlobalLight& light);
std::pair<float, float> bevel_light(const Bevel& b, const GlobalLight& light);

// Independent copy of a layer style: every effect copied, psd_raw and the import record shared.
Effects clone_effects(const Effects& fx);

// A resized image's effects: every size in pixels multiplied by `factor` (shadow and satin distance
// and size, glow size, stroke size and its pattern scale, pattern overlay scale, bevel size, soften
// and texture scale; percentages and angles stay). Unless the factor is exactly 1 (NaN is not), the
// kept PSD block and its import record are dropped, so a later export writes the scaled effects.
void scale_effects(Effects& fx, float factor);

}  // namespace qv::doc
