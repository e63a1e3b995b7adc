// The font pickers of the type options and panels: the installed families, the style names of one
// family, and the family combo box with its searchable list, whose names the Type menu's font preview
// size draws in their own faces.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ui/toolkit/choice_combo.hpp"
#include "ui/toolkit/widget_state.hpp"

namespace qv::ui {

struct AppState;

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

// The family rows' height for a font preview size, in points: "small" 18, "medium" 24, "large" 32,
// "extraLarge" 40, "huge" 52. Any other text gives 0: rows of plain names in the interface font.
float font_preview_row_height(std::string_view size);

// The names of families drawn in their own faces, kept between frames: one texture a family (white, the
// coverage as alpha, so a row tints it), remade only when its height or the font list changes. The
// newest `kFontNamePreviewsKept` stay; a texture drawn in the current frame is never the one let go.
struct FontNamePreviews {
  struct Entry {
    uint32_t pixels = 0;      // the texture's height
    uint64_t generation = 0;  // the font list it was made from
    uint64_t last_used = 0;   // the frame that last asked for it
    gpu::gl::TextureHandle texture;
  };
  std::unordered_map<std::string, Entry, PreviewNameHash, std::equal_to<>> entries;
  uint64_t frame = 0;  // the frame `made` counts
  uint32_t made = 0;   // names drawn by the text engine in that frame
};
inline constexpr size_t kFontNamePreviewsKept = 256;
// A newly opened list draws this many names a frame, so a long list never holds a frame up; the rows
// still waiting show their names plain.
inline constexpr uint32_t kFontNamePreviewsPerFrame = 6;
inline constexpr uint32_t kFontNamePreviewMaxWidth = 640;  // pixels; the popup's edge cuts a row anyway

// The texture of `family`'s name in its regular face, `pixels` high (4..512), for frame `frame`: kept,
// or drawn and handed to `upload`. None while the font list is being built, when this frame's share
// of new names is used up, when the face draws nothing of the name, or when the upload gives none (a
// frame without a window).
gpu::gl::TextureHandle font_name_preview(FontNamePreviews& previews, std::string_view family, uint32_t pixels,
                                         uint64_t frame, const TextureUploader& upload);

// How the family rows show their names: each in its own face on rows `row_height` points high
// (0: plain names), through `previews`, at the display's pixels per point; a row whose face gave no
// picture shows its name plain, and a hovered row shows it as a tooltip.
struct FamilyRowFaces {
  FontNamePreviews* previews = nullptr;
  float row_height = 0;
  float pixels_per_point = 1;
  uint64_t frame = 0;
  const TextureUploader* upload = nullptr;
};
// The rows' faces in this window's frame for the Type menu's font preview size, kept in the state's
// widget memory.
FamilyRowFaces family_row_faces(AppState& state);

// The family a picker shows for `family`: the family itself, or "Inter" when it is empty; the entry of
// that name in the list is the selected one.
std::string_view font_picker_shown_family(std::string_view family);

// The inside of the family combo's popup: a "Search fonts" field whose text is kept under `popup_id`
// while the popup is used, and the families of `font_family_list` whose lower-case name holds the
// lower-case search, drawn as `faces` says (plain names without). A click on a name sets `family` and
// `changed` and clears the search.
void font_family_search_list(uint64_t popup_id, std::string& family, bool& changed,
                             const FamilyRowFaces* faces = nullptr);
// The same field and rows over `names` with the search text `search`, `lowered` holding the names in
// lower case (when its size differs, each name is lowered as it is tested); true when a name was clicked.
bool font_family_search_rows(std::string& search, const std::vector<std::string>& names,
                             const std::vector<std::string>& lowered, std::string& family, bool& changed,
                             const FamilyRowFaces* faces = nullptr);

// A combo box `width` points wide showing `family`; its popup (at most 460 points high) holds the
// searchable family list. True when the user picked a family, which `family` then holds. The widget's
// rect is named `salt` for control clients, each listed family "qv-font-family.{index}". This form
// lists plain names.
bool font_family_combo(std::string_view salt, std::string& family, float width);
// The same box whose list draws each name in its own face at the Type menu's font preview size (the
// type tool's options bar and the Character panel).
bool font_family_combo(AppState& state, std::string_view salt, std::string& family, float width);

}  // namespace qv::ui
