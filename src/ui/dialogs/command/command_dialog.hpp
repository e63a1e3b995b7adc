// The generated parameter dialog of a command: opening it with a field map of its markers and one
// starting value per parameter of the command's synopsis, the titles of its fields, and the body that
// draws one row per parameter and keeps the map well formed every frame. Confirming runs the command
// with `dialog_fields_to_params` of the map (the stack's `submit_dialog`); the canvas previews it while
// "__preview" is on.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "ui/menus/param_synopsis.hpp"
#include "ui/state/app_state.hpp"

namespace qv::ui {

// The most cells an integer grid parameter may have: a synopsis or a field set over the control port
// asking for more is refused, since the body would allocate and draw that many fields every frame.
inline constexpr uint64_t kMaxGridCells = 1024;

// The marker of the layer fields a generated dialog shows by name: field key -> [[layer id, name], …] in
// the order listed. Such a field is a drop-down of the names whose pick stores the layer's id, so the
// form never asks for an id the window shows nowhere.
inline constexpr std::string_view kLayerChoices = "__layerChoices";

// Whether the canvas previews the command while its dialog is open (the filters, the selection
// modifiers and a fixed list of others).
bool command_dialog_previews(std::string_view id);

// The starting field map of the command's dialog: "__command", "__label", "__filter", "__preview" and
// "__view" where they apply, one value per synopsis field, and when a field names a document "__docs"
// (the open documents' names, which its choice lists) and "__docIds" (their ids, in the same order).
nlohmann::json command_dialog_fields(const AppState& state, const engine::CommandSpec& spec);

// The document fields of a dialog's parameters (Match Color's "source", Displace's "mapDocument") turned
// from the place in the list the dialog opened with into the place that document has now: a document
// opened or closed meanwhile moves the others, and the choice must stay the document picked. A document
// picked and closed since gives "The document “{name}” chosen for {field} is closed." and changes nothing.
// The fields of a dialog without "__docIds" are left as they are.
// The refusal is kept through `keep_said`, so the dialog's error line follows a change of language.
base::expected<void, std::string> settle_document_choices(AppState& state, const nlohmann::json& fields,
                                                          nlohmann::json& params);

// Whether a command called without parameters asks for them in its dialog: on unless the preference
// "dialogs.enabled" is false (the control port's command runs switch it off around themselves).
bool parameter_dialogs_on(const engine::Engine& engine);

// Pushes the dialog of the catalogue's command `id` (compared exactly); (false, 0) and nothing pushed
// when the catalogue has no such command.
std::pair<bool, uint64_t> open_command_dialog(AppState& state, std::string_view id);

// Pushes a parameter dialog of `id` described by `synopsis` rather than the catalogue's (a plug-in's own
// parameters): the synopsis' defaults, then `initial` (an object; anything else adds nothing) over them,
// then the markers "__command", "__label", "__filter", "__preview" (on) and "__spec". Returns its id.
uint64_t open_spec_command_dialog(AppState& state, std::string_view id, std::string_view label,
                                  std::string_view synopsis, const nlohmann::json& initial);

// The control port's dialog of a command: the adjustment dialog when the command has one, else its
// generated parameter dialog; (false, 0) for a command the catalogue does not know.
std::pair<bool, uint64_t> open_dialog_for_command(AppState& state, std::string_view id);

// A parameter key as a title: the first letter raised, a space before every later capital
// ("shadowAmount" reads "Shadow Amount", "channel1" stays "Channel1").
std::string title_from_camel(std::string_view key);
// The proper title of a parameter key whose words do not read as one ("bpc" reads "Black Point
// Compensation", "workingRgb" "Working RGB"); nothing for the others.
std::optional<std::string_view> proper_field_title(std::string_view key);
// What a choice word of the field `key` reads as where its words do not say it: a built-in profile id
// its profile's own description ("coated-cmyk" reads as the profile names itself), a rendering intent
// its full name, the working space and colour policy words theirs; nothing for the others.
std::optional<std::string> proper_choice_title(std::string_view key, std::string_view word);
// A field's title: its proper title, else `words` of the key (the generated dialogs' titles by default;
// the forms read keys as `humanize_key` does).
std::string field_title(std::string_view key, std::string (*words)(std::string_view) = title_from_camel);
// A choice's title: its proper title, else `words` of the word.
std::string choice_title(std::string_view key, std::string_view word,
                         std::string (*words)(std::string_view) = title_from_camel);

// The unit a range field shows beside its value: "px" for the keys that measure pixels
// (`base::is_spatial_param`, the same keys a reduced preview divides), "%" for an "amount" up to 500,
// "°" for "angle", else none.
std::string_view range_field_unit(std::string_view key, const SpecRange& range);
// Whether a range field edits on a logarithmic slider: its low end is positive and the high end more
// than 500 times it.
bool range_is_logarithmic(const SpecRange& range);
// The number of decimals an edited range value keeps: about four significant digits of the span, and
// enough for the low end of a logarithmic range (0..100 keeps 1, 0.01..1 keeps 4, 0..2500 none).
int range_decimals(const SpecRange& range);
// An edited range value as stored: clamped into the range (its ends in either order), rounded to the
// range's decimals, null when it is not finite.
nlohmann::json stored_range_value(float value, const SpecRange& range);
// Where the arrows' `steps` (their sign) take a logarithmic slider's value from `kept` when the slider
// asked for `asked`: that, unless it is kept as `kept` is (a step of the scale finer than the value's
// decimals), and then one unit of the last decimal on, within the range. Every press moves the value.
float range_key_step(float kept, float asked, int steps, const SpecRange& range);
// A number as a JSON integer, saturating at the ends of the signed 64-bit range; NaN gives 0.
int64_t saturating_integer(double value);

// One frame of the dialog's body over its field map: a row per synopsis field (by "__spec" when it holds
// a text, else the catalogue's synopsis of "__command"), the Refine Edge brush block, then the View row
// and the Preview checkbox when the map has "__view" and "__preview". Nothing at all when there is no
// synopsis.
// `state`, the window's, says whether its canvas can show the preview (`canvas_preview_unavailable`);
// without one the Preview box is always available.
void filter_dialog_ui(const engine::Catalogue& catalogue, nlohmann::json& fields,
                      const AppState* state = nullptr);

// The Refine Edge dialog's brush block (nothing for any other command): the "Refine Edge Brush"
// switch over "__brushOn", and while it is on the "Brush Size" row over "__brushSize" (1…1000 px,
// stored whole), the Alt hint, and "Clear Brush Strokes" while "brush" holds strokes, which removes
// them. The canvas paints the strokes (`refine_edge_brush`).
void refine_brush_options(nlohmann::json& fields);

// Whether a bare P press reached the frame (no modifier held) while no widget has the keyboard: the
// shortcut that switches an open dialog's preview.
bool preview_key_pressed(const AppState& state);
// The P shortcut on a field map: "__preview" becomes the negation of its flag (false when it held no
// flag); a map without "__preview" is left alone. True when it changed.
bool toggle_preview_field(nlohmann::json& fields);

// Whether the command dialog's body is one of those drawn here: an adjustment dialog ("__adjust") or a
// generated parameter dialog ("__filter").
bool is_parameter_dialog(const nlohmann::json& fields);

}  // namespace qv::ui
