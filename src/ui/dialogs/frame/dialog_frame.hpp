// The window every open dialog is drawn in: its width bounds, the title row that drags it, the body its
// kind and markers choose, the footer's buttons, and the small About, System Info and Error boxes. The
// body keeps nothing between frames; the drawer hands it the field map and acts on what it reports.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ui/state/app_state.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

class CanvasTextureStore;
struct ColorFieldRequest;

// What a dialog's footer decided this frame.
enum class DialogOutcome : uint8_t { Cancel = 0, Confirm = 1, Pending = 2 };

// The bounds the window's contents are laid out within, in points.
struct DialogWidth {
  float min = 380, max = 440;
  bool operator==(const DialogWidth&) const = default;
};
// From the kind and the fields the frame began with: the preferences family by "__prefsui" (460 to 780,
// 720 or 460), New Document 800, Layer Style up to 600, export and Color Picker up to 600, Save for Web a
// fixed 900 and print a fixed 720 over everything else.
DialogWidth dialog_width(DialogKind kind, const nlohmann::json& fields);

// The height a dialog's body may take on a screen `screen_height` points high: what is left below its top
// (`body_top` from the window's top) once the footer and the window's bottom margin are kept, at least
// 120 points. A taller body scrolls in that height and the footer's buttons stay on the screen.
float dialog_body_room(float screen_height, float body_top, float footer_height, float padding);

// What a body is lent beyond the field map. `textures` is the canvas's store (the export preview draws
// into it); `color_request` takes the one colour swatch a body asks the Color Picker for.
struct DialogArmCall {
  AppState& state;
  nlohmann::json& fields;
  uint64_t dialog = 0;
  CanvasTextureStore* textures = nullptr;
  std::optional<ColorFieldRequest>* color_request = nullptr;
};
using DialogArm = void (*)(DialogArmCall&);

// One body a command dialog's marker chooses. The first marker of the table present in the fields wins.
struct CommandDialogArm {
  std::string_view marker;
  DialogArm body = nullptr;
};
std::span<const CommandDialogArm> command_dialog_arms();
// The arm a command dialog's fields choose; none for a map without a known marker (an empty body).
const CommandDialogArm* command_dialog_arm(const nlohmann::json& fields);

// The P shortcut: flips "__preview" (a non-boolean becomes false) when `pressed`; a map without it is
// left alone. True when it changed.
bool preview_shortcut(nlohmann::json& fields, bool pressed);

// The footer's buttons, right to left: the primary one ("Create" for New Document, "Export" with
// "__export", "Save…" with "__web", "Print" with "__print", else "OK"), "Apply" for the Preferences
// window, then "Cancel" (New Document: "Close"). About and Error have one "OK" that closes them. A click
// on the primary button, or Enter when `enter` is set, confirms; Apply is reported in `apply`. With
// `button_keys` (a prompt with nothing to type in, the topmost), Tab and Shift+Tab walk Cancel and the
// primary button, which has the keys first, and Space presses the one that has them: its name is
// "__focus" of the fields ("cancel" or "ok"; absent, the primary one) and it is drawn with a ring.
struct DialogFooterInput {
  DialogKind kind = DialogKind::Command;
  const nlohmann::json& start_fields;
  uint64_t dialog = 0;
  bool enter = false;
  bool button_keys = false;
  std::string_view unavailable;  // why the primary button cannot confirm (shown unavailable with it); empty: it can
};
void dialog_footer_buttons(const DialogFooterInput& in, DialogOutcome& outcome, nlohmann::json& fields,
                           AppState& state, bool& apply);

// The About box: the product symbol, the tagline, the version, the open-source note and the licences.
void about_box(AppState& state);
// The product symbol, 89.33 × 64 points, centred on the row.
void about_logo();
// The licence notices of the libraries the program is built on, in a scroll area at most 260 high.
void licence_notices_view();
// The English tagline under the symbol (translated when shown).
std::string_view about_tagline();
// An Error dialog's text: its "message" when that is a string, else "Error".
std::string error_box_text(const nlohmann::json& fields);

// What the body reports to its drawer besides the covered rectangle.
struct DialogBodyOutput {
  bool measuring = false;                 // the toolkit's layout-measuring pass: do not move the window
  std::array<float, 2> title_drag{0, 0};  // the title row's drag this frame, in the window layer's points
};
struct DialogBodyInput {
  DialogKind kind = DialogKind::Command;
  const nlohmann::json& start_fields;
  std::string_view title;
  uint64_t dialog = 0;
  bool topmost = false;  // P and Enter go to the topmost dialog only
  CanvasTextureStore* textures = nullptr;
  std::optional<ColorFieldRequest>* color_request = nullptr;
  std::string_view target_lost;  // what became of the dialog's document or layer, when it is gone
  std::string_view target_note;  // where it applies, while that is not the active document and layer
};
// One frame of the dialog's inside: title row, separator, the P shortcut, the body (in a region that
// scrolls, widget "qv-dialog-body-scroll.{id}", when it is taller than `dialog_body_room`), the footer.
// Returns the rectangle the contents cover, grown by the window's margins and 2 points.
RectF dialog_window_body(AppState& state, nlohmann::json& fields, const DialogBodyInput& in, DialogOutcome& outcome,
                         bool& apply, DialogBodyOutput& out);

// `AppState::dialog_order` from the toolkit's windows as the last frame left them: the dialogs drawn
// back to front, then those without a window of theirs (opened since, or a profile prompt) in the order
// they were opened.
void note_dialog_order(AppState& state);

// Every open dialog (but the profile prompts, which draw their own window) in a window of its own, in
// stack order: the body above, the window moved by its title drag and kept on the screen, the edited map
// stored back. Escape, Return and P go to the one in front (`top_dialog`); a confirmed dialog is
// submitted, a cancelled one removed; Apply applies the Preferences window. A dialog whose document or
// layer is gone says so in its ".error" line and its OK is unavailable; one whose target is not the
// active document and layer names it in its ".target" line. Widgets: "dialog.{id}" (the window),
// ".title", ".ok", ".apply", ".cancel", ".error", ".target".
void draw_open_dialogs(AppState& state, CanvasTextureStore& textures, bool escape);

}  // namespace qv::ui
