// The window's settings, Color Picker and Layer Style dialogs, the home screen and the colour
// swatches, drawn with the toolkit. The bodies keep nothing of their own: each frame they read the
// dialog's field map, draw, and write the edits back; OK and Apply hand the map to the models.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ui/canvas/view/view.hpp"
#include "ui/dialogs/addresses.hpp"
#include "ui/dialogs/color_picker/color_picker.hpp"
#include "ui/dock/edge_bars.hpp"
#include "ui/state/app_state.hpp"

namespace qv::ui {

// Remembers where the last drawn widget is, under `id`, in `widget_rects`.
void mark_widget(AppState& state, std::string_view id);

// The Preferences window and its kin ("__prefsui": the preferences pages, the shortcuts page, the
// Preset Manager), its pages `body_height` points tall.
void prefs_dialog_body(AppState& state, nlohmann::json& fields, float body_height);
// The Color Picker's eyedropper: the colour under a press on the canvas this frame while "__eyedropper"
// is set, which the picker's body of the same frame takes.
std::optional<std::array<float, 3>> color_picker_eyedropper(AppState& state, const nlohmann::json& fields);
void color_picker_body(AppState& state, nlohmann::json& fields, std::optional<std::array<float, 3>> picked);
// The picker's field (32 × 32 cells shaded between 33 × 33 corner colours) and its slider for the state
// in `mode`, with their markers; the colour a press or drag on either picks this frame. The body draws it
// first; it stands alone so the cost of the meshes can be timed apart from the rest of the body.
std::optional<std::pair<Rgb3, ColorSource>> color_picker_field(AppState& state, char mode, const ColorPickerState& s);

// A colour swatch of a dialog asks for the Color Picker; it opens after the dialogs are drawn, so the
// dialog stack does not change while it is walked.
struct ColorFieldRequest {
  uint64_t dialog = 0;
  std::string object_key, key;
  std::array<float, 3> rgb{};
};
// The Layer Style dialog: its effect list on the left, the selected section's page on the right, both
// `body_height` tall; a swatch's click is handed back in `color_request`.
void layer_style_dialog_body(uint64_t dialog, nlohmann::json& fields, float body_height,
                             std::optional<ColorFieldRequest>& color_request);

// The home screen's column, centred on the canvas area.
void draw_home_screen(AppState& state, const CanvasRect& area);
// The maker's links on one centred line: the product's name opening its page, then "  \u00b7  " and the
// maker's site by its host name when the build set one (an address the build left empty is plain
// text). The two links are the widgets `product_id` and `maker_id`. The home screen's and the About
// box's foot.
void maker_links_row(AppState& state, const MakerLinks& links, const char* product_id, const char* maker_id);
// The foot of the home screen's column: the announcement of the maker's coming applications with its
// sign-up button, the button to the maker's social page and a line of links to the product's and the
// maker's pages. A link the build gave no address is drawn without acting.
struct MakerLinks;
void promotion_block(AppState& state, const MakerLinks& links);

// The tool strip's corner in the window's bottom-left, the last `tool_strip_corner_height(layout)`
// points above `bottom`, as wide as the strip above it: the foreground and background swatches (a click
// opens the Color Picker for that colour), the swap and default buttons under them, then the quick-mask
// and screen-mode buttons (`strip_mode_buttons`) lined up with the strip's slots.
void draw_color_swatches(AppState& state, float bottom, const ToolStripLayout& layout);

// What Help > About tells: the program's name, version and build (compiler, optimisation, toolkit),
// the product page when the build was given one (empty otherwise), and the libraries the program is
// built on, each with its licence.
struct AboutLibrary {
  std::string_view name;
  std::string_view licence;
};
struct AboutFacts {
  std::string name;
  std::string version;
  std::string build;
  std::string product_page;
  std::span<const AboutLibrary> libraries;
};
AboutFacts about_facts();

// What Help > System Info tells, one line each: the product and its version, "Platform: " with the
// operating system and processor architecture the program was built for ("linux x86_64"), then the GPU
// readout (backend, adapter, driver) as far as it is known.
std::vector<std::string> system_info_lines(const AppState& state);
// The same lines into `lines`, each written over the one it replaces so that their storage is kept.
void system_info_lines_into(std::vector<std::string>& lines, const AppState& state);
// The System Info box: its lines as selectable text and "Copy", which puts them on the clipboard one a
// line. An About dialog whose "systemInfo" is true shows it in place of the About box.
void system_info_body(AppState& state);

}  // namespace qv::ui
