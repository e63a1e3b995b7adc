// The filter gallery's effect catalogue: the 47 artistic effects in their fixed order, each with its
// id, its English display name and the text that declares its parameters (ranges lo..hi=default,
// quoted choice lists whose first option is the default, bool flags, and json for the colours the
// effect takes from the request). The index is the effect's stored number everywhere, so effects
// are never reordered.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace qv::algo {

inline constexpr size_t kGalleryEffectCount = 47;

struct GalleryEffectSpec {
  std::string_view id;    // "coloredPencil"; the effect's command is "filter.gallery." + id
  std::string_view name;  // "Colored Pencil", UTF-8
  std::string_view spec;  // {"pencilWidth":1..24=4,...}
};

// The catalogue by effect index, 0 "Colored Pencil" to 46 "Texturizer". Dry Brush and Fresco share
// one parameter text.
std::span<const GalleryEffectSpec, kGalleryEffectCount> gallery_effect_specs();

// The effect index (0 .. 46) of an effect id, the id after "filter.gallery.", or an English display
// name, compared without regard to ASCII case; none when no effect has it.
std::optional<size_t> gallery_effect_from_name(std::string_view text);
// True when the effect takes a "foreground" or "background" colour.
bool gallery_effect_uses_colors(size_t effect);

}  // namespace qv::algo
