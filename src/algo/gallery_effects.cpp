// The effect table as data: ids, display names and parameter texts in catalogue order.
#include "algo/gallery_effects.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "base/text.hpp"

namespace qv::algo {

namespace {

// Fresco paints with the same three controls as Dry Brush.
constexpr std::string_view kDryBrushSpec = R"({"brushSize":0..10=2,"brushDetail":0..10=8,"texture":1..3=1})";

// The position of an entry is its kind, so it must match the renderer's function table, the case
// numbers of its reach switch and the category ranges. Renderers look parameters up by these keys,
// and a key missing here reads as 0 without an error. Option order counts too, since the stored
// value is the option's index: light 0 is "bottom" for Rough Pastels but "top" for Underpainting.
// Too few entries would still compile and leave empty ones at the end.
constexpr std::array<GalleryEffectSpec, kGalleryEffectCount> kGalleryEffects = {{
    {"coloredPencil", "Colored Pencil", R"({"pencilWidth":1..24=4,"strokePressure":0..15=8,"paperBrightness":0..50=25})"},
    {"cutout", "Cutout", R"({"numberOfLevels":2..8=4,"edgeSimplicity":0..10=4,"edgeFidelity":1..3=2})"},
    {"dryBrush", "Dry Brush", kDryBrushSpec},
    {"filmGrain", "Film Grain", R"({"grain":0..20=4,"highlightArea":0..20=0,"intensity":0..10=10})"},
    {"fresco", "Fresco", kDryBrushSpec},
    {"neonGlow", "Neon Glow", R"({"glowSize":-24..24=5,"glowBrightness":0..50=15,"glowColor":json})"},
    {"paintDaubs", "Paint Daubs", R"({"brushSize":1..50=8,"sharpness":0..40=7,"brushType":"simple|lightRough|darkRough|wideSharp|wideBlurry|sparkle"})"},
    {"paletteKnife", "Palette Knife", R"({"strokeSize":1..50=25,"strokeDetail":1..3=3,"softness":0..10=0})"},
    {"plasticWrap", "Plastic Wrap", R"({"highlightStrength":0..20=15,"detail":1..15=9,"smoothness":1..15=7})"},
    {"posterEdges", "Poster Edges", R"({"edgeThickness":0..10=2,"edgeIntensity":0..10=1,"posterization":0..6=2})"},
    {"roughPastels", "Rough Pastels", R"({"strokeLength":0..40=6,"strokeDetail":1..20=4,"texture":"canvas|brick|burlap|sandstone","scaling":50..200=100,"relief":0..50=20,"light":"bottom|bottomLeft|left|topLeft|top|topRight|right|bottomRight","invert":bool})"},
    {"smudgeStick", "Smudge Stick", R"({"strokeLength":0..10=2,"highlightArea":0..20=0,"intensity":0..10=10})"},
    {"sponge", "Sponge", R"({"brushSize":0..10=2,"definition":0..25=12,"smoothness":1..15=5})"},
    {"underpainting", "Underpainting", R"({"brushSize":0..40=6,"textureCoverage":0..40=16,"texture":"canvas|brick|burlap|sandstone","scaling":50..200=100,"relief":0..50=4,"light":"top|topRight|right|bottomRight|bottom|bottomLeft|left|topLeft","invert":bool})"},
    {"watercolor", "Watercolor", R"({"brushDetail":1..14=9,"shadowIntensity":0..10=1,"texture":1..3=1})"},
    {"accentedEdges", "Accented Edges", R"({"edgeWidth":1..14=2,"edgeBrightness":0..50=38,"smoothness":1..15=5})"},
    {"angledStrokes", "Angled Strokes", R"({"directionBalance":0..100=50,"strokeLength":3..50=15,"sharpness":0..10=3})"},
    {"crosshatch", "Crosshatch", R"({"strokeLength":3..50=9,"sharpness":0..20=6,"strength":1..3=1})"},
    {"darkStrokes", "Dark Strokes", R"({"balance":0..10=5,"blackIntensity":0..10=6,"whiteIntensity":0..10=2})"},
    {"inkOutlines", "Ink Outlines", R"({"strokeLength":1..50=4,"darkIntensity":0..50=20,"lightIntensity":0..50=10})"},
    {"spatter", "Spatter", R"({"sprayRadius":0..25=10,"smoothness":1..15=5})"},
    {"sprayedStrokes", "Sprayed Strokes", R"({"strokeLength":0..20=12,"sprayRadius":0..25=7,"strokeDirection":"rightDiagonal|horizontal|leftDiagonal|vertical"})"},
    {"sumiE", "Sumi-e", R"({"strokeWidth":3..15=10,"strokePressure":0..15=2,"contrast":0..40=16})"},
    {"diffuseGlow", "Diffuse Glow", R"({"graininess":0..10=6,"glowAmount":0..20=10,"clearAmount":0..20=15,"background":json})"},
    {"glass", "Glass", R"({"distortion":0..20=5,"smoothness":1..15=3,"texture":"frosted|blocks|canvas|tinyLens","scaling":50..200=100,"invert":bool})"},
    {"oceanRipple", "Ocean Ripple", R"({"rippleSize":1..15=9,"rippleMagnitude":0..20=9})"},
    {"basRelief", "Bas Relief", R"({"detail":1..15=13,"smoothness":1..15=3,"light":"bottom|bottomLeft|left|topLeft|top|topRight|right|bottomRight","foreground":json,"background":json})"},
    {"chalkCharcoal", "Chalk & Charcoal", R"({"charcoalArea":0..20=6,"chalkArea":0..20=6,"strokePressure":0..5=1,"foreground":json,"background":json})"},
    {"charcoal", "Charcoal", R"({"charcoalThickness":1..7=1,"detail":0..5=5,"lightDarkBalance":0..100=50,"foreground":json,"background":json})"},
    {"chrome", "Chrome", R"({"detail":0..10=4,"smoothness":0..10=7})"},
    {"conteCrayon", "Cont\u00e9 Crayon", R"({"foregroundLevel":1..15=11,"backgroundLevel":1..15=7,"texture":"canvas|brick|burlap|sandstone","scaling":50..200=100,"relief":0..50=4,"light":"top|topRight|right|bottomRight|bottom|bottomLeft|left|topLeft","invert":bool,"foreground":json,"background":json})"},
    {"graphicPen", "Graphic Pen", R"({"strokeLength":1..15=15,"lightDarkBalance":0..100=50,"strokeDirection":"rightDiagonal|horizontal|leftDiagonal|vertical","foreground":json,"background":json})"},
    {"halftonePattern", "Halftone Pattern", R"({"size":1..12=1,"contrast":0..50=5,"patternType":"dot|circle|line","foreground":json,"background":json})"},
    {"notePaper", "Note Paper", R"({"imageBalance":0..50=25,"graininess":0..20=10,"relief":0..25=11,"foreground":json,"background":json})"},
    {"photocopy", "Photocopy", R"({"detail":1..24=7,"darkness":1..50=8,"foreground":json,"background":json})"},
    {"plaster", "Plaster", R"({"imageBalance":0..50=20,"smoothness":1..15=2,"light":"top|topRight|right|bottomRight|bottom|bottomLeft|left|topLeft","foreground":json,"background":json})"},
    {"reticulation", "Reticulation", R"({"density":0..50=12,"foregroundLevel":0..50=40,"backgroundLevel":0..50=5,"foreground":json,"background":json})"},
    {"stamp", "Stamp", R"({"lightDarkBalance":0..50=25,"smoothness":1..50=5,"foreground":json,"background":json})"},
    {"tornEdges", "Torn Edges", R"({"imageBalance":0..50=25,"smoothness":1..15=11,"contrast":1..25=17,"foreground":json,"background":json})"},
    {"waterPaper", "Water Paper", R"({"fiberLength":3..50=15,"brightness":0..100=60,"contrast":0..100=80})"},
    {"glowingEdges", "Glowing Edges", R"({"edgeWidth":1..14=2,"edgeBrightness":0..20=6,"smoothness":1..15=5})"},
    {"craquelure", "Craquelure", R"({"crackSpacing":2..100=15,"crackDepth":0..10=6,"crackBrightness":0..10=9})"},
    {"grain", "Grain", R"({"intensity":0..100=40,"contrast":0..100=50,"grainType":"regular|soft|sprinkles|clumped|contrasty|enlarged|stippled|horizontal|vertical|speckle","foreground":json,"background":json})"},
    {"mosaicTiles", "Mosaic Tiles", R"({"tileSize":2..100=12,"groutWidth":1..15=3,"lightenGrout":0..10=9})"},
    {"patchwork", "Patchwork", R"({"squareSize":0..10=4,"relief":0..25=8})"},
    {"stainedGlass", "Stained Glass", R"({"cellSize":2..50=10,"borderThickness":1..20=4,"lightIntensity":0..10=3,"foreground":json})"},
    {"texturizer", "Texturizer", R"({"texture":"canvas|brick|burlap|sandstone","scaling":50..200=100,"relief":0..50=4,"light":"top|topRight|right|bottomRight|bottom|bottomLeft|left|topLeft","invert":bool})"},
}};

}  // namespace

// The span refers to the constant table itself, so it stays valid for the whole run.
std::span<const GalleryEffectSpec, kGalleryEffectCount> gallery_effect_specs() { return kGalleryEffects; }

namespace {

// Matches the key exactly, letter case included. The pointer leads into the caller's vector, so
// that vector must stay alive and unchanged while the pointer is used; null means no such
// parameter.
const base::SpecField* find_spec(const std::vector<base::SpecField>& specs, std::string_view name) {
  for (const base::SpecField& f : specs)
    if (f.key == name) return &f;
  return nullptr;
}

}  // namespace

std::span<const GalleryCategory, kGalleryCategoryCount> gallery_categories() {
  // Static, because the returned span would otherwise refer to an array gone at the end of the
  // call. The inclusive ranges follow on without gaps, 14 then 15, and together cover kinds 0 to
  // 46.
  static constexpr std::array<GalleryCategory, kGalleryCategoryCount> kCategories = {{
      {"Artistic", 0, 14},
      {"Brush Strokes", 15, 22},
      {"Distort", 23, 25},
      {"Sketch", 26, 39},
      {"Stylize", 40, 40},
      {"Texture", 41, 46},
  }};
  return kCategories;
}

// The text is parsed afresh on each call and the caller owns the result, so keep the vector in a
// local variable before taking pointers into it, and avoid calling this per pixel.
std::vector<base::SpecField> gallery_param_specs(size_t kind) {
  if (kind >= kGalleryEffectCount) return {};
  return base::parse_param_spec(kGalleryEffects[kind].spec);
}

GalleryEffect gallery_effect_defaults(size_t kind) {
  GalleryEffect e;
  if (kind >= kGalleryEffectCount) return e;
  e.kind = static_cast<uint8_t>(kind);
  // Colour fields are json and match none of the branches, so they get no entry in the map and the
  // colours keep the struct's initial values. A choice starts at 0, its first option.
  for (const base::SpecField& f : gallery_param_specs(kind)) {
    if (const auto* r = std::get_if<base::SpecRange>(&f.kind)) e.params[f.key] = r->def;
    else if (const auto* b = std::get_if<base::SpecBool>(&f.kind)) e.params[f.key] = b->def ? 1.0f : 0.0f;
    else if (std::holds_alternative<base::SpecChoice>(f.kind)) e.params[f.key] = 0.0f;
  }
  return e;
}

// Ids are tried across the whole table before display names, so an id match wins. The prefix is
// dropped for both passes. "filmGrain" matches as an id and "FILM GRAIN" as a name, while
// "filmgrain" matches neither: ids need their exact case and the name has a space.
std::optional<uint8_t> gallery_effect_from_name(std::string_view name) {
  constexpr std::string_view kPrefix = "filter.gallery.";
  const std::string_view key = name.starts_with(kPrefix) ? name.substr(kPrefix.size()) : name;
  for (size_t i = 0; i < kGalleryEffectCount; ++i)
    if (kGalleryEffects[i].id == key) return static_cast<uint8_t>(i);
  const std::string lower = base::ascii_lower(key);
  for (size_t i = 0; i < kGalleryEffectCount; ++i)
    if (base::ascii_lower(kGalleryEffects[i].name) == lower) return static_cast<uint8_t>(i);
  return std::nullopt;
}

// The parameter name must match exactly, but the option matches in either letter case. What is
// stored is the option's index as a float, which effect_choice turns back into text.
void set_gallery_param_choice(GalleryEffect& effect, std::string_view name, std::string_view option) {
  const std::vector<base::SpecField> specs = gallery_param_specs(effect.kind);
  const base::SpecField* f = find_spec(specs, name);
  // The field pointer may be null, so it is tested before its kind is read; an unknown name and a
  // parameter that is not a choice then leave by the same return.
  const auto* choice = f ? std::get_if<base::SpecChoice>(&f->kind) : nullptr;
  if (!choice) return;
  const std::string wanted = base::ascii_lower(option);
  const auto it = std::find_if(choice->choices.begin(), choice->choices.end(),
                               [&](const std::string& o) { return base::ascii_lower(o) == wanted; });
  // For Glass, "Blocks" is the second texture option and stores 1.
  if (it != choice->choices.end()) effect.params[f->key] = static_cast<float>(it - choice->choices.begin());
}

// The parameter's declared kind decides how the value is stored, so callers can pass a plain
// number without knowing whether the name is a range, a flag or a choice. Json colour fields match
// no branch and stay untouched.
void set_gallery_param_number(GalleryEffect& effect, std::string_view name, float value) {
  // This has to come before the clamps: every comparison with NaN is false, so std::clamp would
  // hand it back and it would be stored. Infinities do pass and end up at a limit.
  if (std::isnan(value)) return;
  const std::vector<base::SpecField> specs = gallery_param_specs(effect.kind);
  const base::SpecField* f = find_spec(specs, name);
  if (!f) return;
  if (const auto* r = std::get_if<base::SpecRange>(&f->kind)) {
    // Ordering the two bounds first keeps std::clamp defined even for a range written high to low,
    // as it requires its lower bound not to exceed the upper.
    effect.params[f->key] = std::clamp(value, std::min(r->lo, r->hi), std::max(r->lo, r->hi));
  } else if (std::holds_alternative<base::SpecBool>(f->kind)) {
    effect.params[f->key] = value == 0.0f ? 0.0f : 1.0f;
  } else if (const auto* c = std::get_if<base::SpecChoice>(&f->kind)) {
    // The empty case is split off because 0 - 1 in an unsigned size would wrap to a huge index.
    const float last = static_cast<float>(c->choices.empty() ? 0 : c->choices.size() - 1);
    // Halves round away from zero, so 1.5 selects option 2; with four options, 7 ends at index 3.
    effect.params[f->key] = std::clamp(std::round(value), 0.0f, last);
  }
}

bool gallery_effect_uses_colors(size_t effect) {
  if (effect >= kGalleryEffects.size()) return false;
  // A plain text search is enough because the closing quote and colon are part of the pattern:
  // "foregroundLevel" does not match. Stained Glass counts through its foreground, Diffuse Glow
  // through its background, and Neon Glow, with only "glowColor", does not count.
  const std::string_view spec = kGalleryEffects[effect].spec;
  return spec.find("\"foreground\":") != std::string_view::npos ||
         spec.find("\"background\":") != std::string_view::npos;
}

// A stored value is returned as it is, without clamping, so a map filled other than through the
// setters can yield values outside the declared range. When the name is not stored, the whole
// parameter text is parsed, which is why renderers should read parameters before their pixel
// loops.
float effect_param(const GalleryEffect& effect, std::string_view name) {
  // The map's transparent comparator lets it be searched by a string_view without building a
  // string.
  if (const auto it = effect.params.find(name); it != effect.params.end()) return it->second;
  const std::vector<base::SpecField> specs = gallery_param_specs(effect.kind);
  const base::SpecField* f = find_spec(specs, name);
  if (!f) return 0.0f;
  if (const auto* r = std::get_if<base::SpecRange>(&f->kind)) return r->def;
  if (const auto* b = std::get_if<base::SpecBool>(&f->kind)) return b->def ? 1.0f : 0.0f;
  // Reached by choices, whose default is option 0, and by json colour fields, which hold no
  // number.
  return 0.0f;
}

// Finds the option in a parsed list that dies with this call, then locates the same characters in
// the table's text and returns a view of those.
std::string_view effect_choice(const GalleryEffect& effect, std::string_view name) {
  if (effect.kind >= kGalleryEffectCount) return {};
  // The option texts live in the catalogue's constant text, so the view outlives the parsed list.
  const std::string_view text = kGalleryEffects[effect.kind].spec;
  const std::vector<base::SpecField> specs = base::parse_param_spec(text);
  const base::SpecField* f = find_spec(specs, name);
  const auto* choice = f ? std::get_if<base::SpecChoice>(&f->kind) : nullptr;
  if (!choice || choice->choices.empty()) return {};
  // Negative values become 0. A NaN passes through here, but fails the comparison below and so
  // also gives the first option.
  const float v = std::max(effect_param(effect, name), 0.0f);
  // The index is truncated, so 1.9 reads as option 1. Too large a value falls back to the first
  // option rather than the last, unlike set_gallery_param_number: with four options, 4 gives
  // option 0.
  const size_t i = v < static_cast<float>(choice->choices.size()) ? static_cast<size_t>(v) : 0;
  const std::string& option = choice->choices[i];
  // The search starts at the quoted key, so text belonging to an earlier parameter cannot match. A
  // hit inside a longer option does no harm: in Rough Pastels "top" is found within "topLeft", but
  // the view is cut to the option's length and reads "top".
  const size_t at = text.find("\"" + f->key + "\"");
  const size_t found = at == std::string_view::npos ? std::string_view::npos : text.find(option, at);
  return found == std::string_view::npos ? std::string_view{} : text.substr(found, option.size());
}

// The reach calculation for Paint Daubs calls this too, so a change here also changes the margin
// requested around a tile.
uint32_t paint_daubs_radius(const GalleryEffect& effect) {
  float r = effect_param(effect, "brushSize") * 0.5f;
  const std::string_view type = effect_choice(effect, "brushType");
  // Widening comes before the fraction is dropped: size 7 gives 3.5 and radius 3, or 5.25 and
  // radius 5 for a wide brush.
  if (type == "wideSharp" || type == "wideBlurry") r *= 1.5f;
  r = std::max(r, 1.0f);
  // Converting a float too large for the integer type is undefined in C++, and stored values are
  // not clamped on reading, so such sizes saturate instead.
  return r >= 4294967295.0f ? UINT32_MAX : static_cast<uint32_t>(r);
}

}  // namespace qv::algo
