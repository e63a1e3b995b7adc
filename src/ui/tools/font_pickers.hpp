// The font pickers of the type options and panels: the installed families, the style names of one
// family, and the family combo box with its searchable list.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ui/toolkit/choice_combo.hpp"

namespace qv::ui {

// The sorted family names of the process's font collection, shared and kept until the font warm-up's
// generation changes. While the warm-up runs it answers what it had (empty before the first build), so
// a frame never waits for the font list.
const std::vector<std::string>& font_family_list();
// `font_family_list`'s names in lower case, index for index, made once with the list.
const std::vector<std::string>& font_family_list_lowered();

// A face's style name from its weight and slant: "Thin" up to 150, "ExtraLight" to 250, "Light" to 350,
// "Regular" to 450 ("Italic" when slanted), "Medium" to 550, "SemiBold" to 650, "Bold" to 750,
// "ExtraBold" to 850, "Black" above; other slanted faces get " Italic".
std::string font_style_name(float weight, bool italic);

// The style names of a family's faces: by weight, upright before italic, then name, each name once.
// Never empty: a family without faces (or not installed, or while the font list is being built) gives
// the translated "Regular".
std::vector<std::string> font_style_names(std::string_view family);
// The same names as the entries of a style combo (each name its own key and label), kept for the last
// family asked until the font warm-up's generation changes: a steady frame makes no list.
const std::vector<TextChoice>& font_style_choices(std::string_view family);

// The inside of the family combo's popup: a "Search fonts" field whose text is kept under `popup_id`
// while the popup is used, and the families of `font_family_list` whose lower-case name holds the
// lower-case search. A click on a name sets `family` and `changed` and clears the search.
void font_family_search_list(uint64_t popup_id, std::string& family, bool& changed);
// The same field and rows over `names` with the search text `search`, `lowered` holding the names in
// lower case (when its size differs, each name is lowered as it is tested); true when a name was clicked.
bool font_family_search_rows(std::string& search, const std::vector<std::string>& names,
                             const std::vector<std::string>& lowered, std::string& family, bool& changed);

// A combo box `width` points wide showing `family`; its popup (at most 460 points high) holds the
// searchable family list. True when the user picked a family, which `family` then holds. The widget's
// rect is named `salt` for control clients, each listed family "qv-font-family.{index}".
bool font_family_combo(std::string_view salt, std::string& family, float width);

}  // namespace qv::ui
