// The five themes: one column each of a fixed table of colours and radii, the toolkit style derived from
// it, the order "Next Theme" walks, and the theme names the preferences and commands use.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "prefs/preferences.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

inline constexpr size_t kThemeCount = 5;
enum ThemeIndex : uint8_t { kThemePro = 0, kThemeProMedium, kThemeStudio, kThemeStudioLight, kThemeClassic };

// The palette of theme `index` (indexes past the last give the first theme).
ThemePalette palette_for_theme(size_t index);
// pro → proMedium → studioLight → classic → pro; studio → proMedium.
size_t next_theme(size_t index);
// The preference's names, in theme order: "pro", "proMedium", "studio", "studioLight", "classic".
std::string_view theme_preference_name(size_t index);
size_t theme_of(prefs::Theme theme);
prefs::Theme theme_preference(size_t index);
// A theme from a name as people write it (case, spaces, hyphens, underscores and parentheses do not
// count): "veska", "dark", "studio" are the first theme, "medium gray" the second, "light" the fourth,
// "classic", "retro" the fifth; nothing for any other name, so no name gives the third.
std::optional<size_t> theme_from_name(std::string_view name);

// The text sizes of a palette, in points.
struct ThemeTextSizes {
  float small = 10.5f, body = 12.0f, button = 12.0f, monospace = 12.0f, heading = 15.0f;
};
ThemeTextSizes theme_text_sizes(const ThemePalette& palette);

// Makes theme `index` the palette the widgets read and, with a toolkit context current, sets the
// toolkit's colours, outlines, radii, shadows and spacing from it.
void apply_theme(size_t index);

}  // namespace qv::ui
