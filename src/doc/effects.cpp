/*
 * Compares, queries and resizes layer styles, and decides whether the PSD block kept from an
 * import still describes them. record_psd_import must run once the import has filled the style;
 * psd_raw_unchanged then measures later edits against that snapshot, and scale_effects discards
 * block and snapshot together. Work that differs by kind goes through std::visit on the variant.
 */
#include "doc/effects.hpp"

#include <cmath>

#include "base/numeric.hpp"

namespace qv::doc {

const char* effect_kind_name(std::size_t index) {
  static constexpr const char* kNames[] = {"DropShadow",     "InnerShadow",     "OuterGlow",      "InnerGlow",
                                           "Stroke",         "ColorOverlay",    "GradientOverlay", "PatternOverlay",
                                           "Satin",          "BevelEmboss"};
  // This checks only the count; the order has to follow the Effect variant by hand, since callers
  // pass its index.
  static_assert(std::size(kNames) == kEffectKindCount);
  return index < kEffectKindCount ? kNames[index] : "";
}

bool operator==(const Effects& a, const Effects& b) {
  // psd_import takes no part, so styles differing only in their import record compare equal.
  return a.enabled == b.enabled && a.items == b.items && same_bytes(a.psd_raw, b.psd_raw) &&
         a.reference == b.reference;
}

void record_psd_import(Effects& fx) {
  fx.psd_import = std::make_shared<const EffectsImportState>(EffectsImportState{fx.enabled, fx.items});
}

bool psd_raw_unchanged(const Effects& fx) {
  return fx.psd_raw && fx.psd_import && fx.psd_import->enabled == fx.enabled && fx.psd_import->items == fx.items;
}

bool effect_enabled(const Effect& effect) {
  return std::visit(
      [](const auto& e) {
        // Bevel has no `common` member, so the branch has to be chosen at compile time.
        if constexpr (std::is_same_v<std::decay_t<decltype(e)>, Bevel>)
          return e.enabled;
        else
          return e.common.enabled;
      },
      effect);
}

bool effects_visible(const Effects& fx) {
  if (!fx.enabled) return false;
  for (const auto& e : fx.items)
    if (effect_enabled(e)) return true;
  return false;
}

std::pair<int32_t, int32_t> light_offset(float angle_deg, float distance) {
  // Angle 120 and distance 10 give (5, 8.66), returned as (5, 9).
  const double a = static_cast<double>(angle_deg) * 0.017453292519943295;
  const double dx = -std::cos(a) * distance, dy = std::sin(a) * distance;
  return {base::saturate_cast<int32_t>(std::round(dx)), base::saturate_cast<int32_t>(std::round(dy))};
}

float shadow_angle(const Shadow& s, const GlobalLight& light) { return s.use_global_light ? light.angle : s.angle; }

std::pair<float, float> bevel_light(const Bevel& b, const GlobalLight& light) {
  return b.use_global_light ? std::pair{light.angle, light.altitude} : std::pair{b.angle, b.altitude};
}

Effects clone_effects(const Effects& fx) { return fx; }

void scale_effects(Effects& fx, float factor) {
  for (Effect& e : fx.items)
    std::visit(
        [&](auto& x) {
          using T = std::decay_t<decltype(x)>;
          // Satin is named separately because it does not derive from Shadow.
          if constexpr (std::is_base_of_v<Shadow, T> || std::is_same_v<T, Satin>) {
            x.distance *= factor;
            x.size *= factor;
          } else if constexpr (std::is_base_of_v<Glow, T>) {
            x.size *= factor;
          } else if constexpr (std::is_same_v<T, StrokeFx>) {
            x.size *= factor;
            if (auto* pattern = std::get_if<vector::FxPaint::Pattern>(&x.paint.value)) pattern->scale *= factor;
          } else if constexpr (std::is_same_v<T, PatternOverlay>) {
            x.scale *= factor;
          } else if constexpr (std::is_same_v<T, Bevel>) {
            x.size *= factor;
            x.soften *= factor;
            if (x.texture) x.texture->scale *= factor;
          }
        },
        e);
  // Needed even where scaling changed no item: a style holding just a colour overlay would still
  // match its import record.
  if (!(factor == 1.0f)) {
    fx.psd_raw.reset();
    fx.psd_import.reset();
  }
}

}  // namespace qv::doc
