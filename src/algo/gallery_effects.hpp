// The filter gallery's effect catalogue: the 47 artistic effects in their fixed order, each with its
// id, its English display name and the text that declares its parameters (ranges lo..hi=default,
// quoted choice lists whose first option is the default, bool flags, and json for the colours the
// effect takes from the request). The index is the effect's stored number everywhere, so effects
// are never reordered.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/param_spec.hpp"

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

// The six categories in order: the English name and the effects' kinds, which run in kind order
// (Artistic 0-14, Brush Strokes 15-22, Distort 23-25, Sketch 26-39, Stylize 40, Texture 41-46).
inline constexpr size_t kGalleryCategoryCount = 6;
struct GalleryCategory {
  std::string_view name;
  uint8_t first = 0, last = 0;  // inclusive
};
std::span<const GalleryCategory, kGalleryCategoryCount> gallery_categories();

// One effect of a gallery chain: its kind (the catalogue index), its number, flag (0 or 1) and choice
// (option index) parameters by name, and the colours it paints with.
struct GalleryEffect {
  uint8_t kind = 0;
  std::map<std::string, float, std::less<>> params;
  std::array<float, 4> foreground{0, 0, 0, 1};
  std::array<float, 4> background{1, 1, 1, 1};
  std::array<float, 4> glow{0, 0.62f, 1, 1};
  friend bool operator==(const GalleryEffect&, const GalleryEffect&) = default;
};

// The parameters of an effect as its text declares them, in text order (colours included, as json
// fields); none beyond the catalogue.
std::vector<base::SpecField> gallery_param_specs(size_t kind);
// Every number, flag and choice parameter at its default and the default colours. A kind beyond the
// catalogue gives an effect without parameters.
GalleryEffect gallery_effect_defaults(size_t kind);
// The effect named by its id or "filter.gallery." + id (both exactly) or by its display name in any
// ASCII letter case; none otherwise.
std::optional<uint8_t> gallery_effect_from_name(std::string_view name);
// Sets a choice parameter to the option of that name; an unknown parameter or option changes nothing.
void set_gallery_param_choice(GalleryEffect& effect, std::string_view name, std::string_view option);
// A number parameter takes the value clamped into its range, a flag 0 for 0 and 1 otherwise, a choice
// the value rounded and clamped to its option indices; an unknown name, or a value that is not a
// number (NaN), changes nothing.
void set_gallery_param_number(GalleryEffect& effect, std::string_view name, float value);
// True when the effect's parameter text takes a "foreground" or, failing that, a "background" colour
// (the glow colour does not count): the commands then give it the document's colours.
bool gallery_effect_uses_colors(size_t effect);

}  // namespace qv::algo

namespace qv::algo {

// The value an effect renders with: the stored one, else its text's default (a choice's first option, an
// unset flag), else 0 for a name the effect does not declare.
float effect_param(const GalleryEffect& effect, std::string_view name);
// The chosen option's text of a choice parameter; out-of-range indices give the first option, a name that
// is not a choice the empty text.
std::string_view effect_choice(const GalleryEffect& effect, std::string_view name);
// Paint Daubs' filter radius: half the brush size, half as wide again for the wide brushes, at least 1.
uint32_t paint_daubs_radius(const GalleryEffect& effect);

}  // namespace qv::algo
