// The pieces every form dialog is made of: the dialog window, the grid of a form's fields under their
// labels, the labels themselves, and the parameters a confirmed form runs its command with.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.hpp"
#include "ui/state/app_state.hpp"

namespace qv::ui {

// The hidden member that remembers File Info's keyword text as the form opened with it.
inline constexpr std::string_view kKeywordsAsOpened = "__keywordsAsOpened";

// The hidden member of a form that gives some of its keys and choices their English labels (key or
// choice -> label), where the key read as words would not be the label ("copyrightUrl").
inline constexpr std::string_view kFormLabels = "__labels";

// The hidden member of a form that names its path fields and what each names (key -> kind): "folder"
// a folder the command writes beneath, "inputFolder" a folder it reads, "file" a file it writes. Each
// such field gets a Browse… button that asks for that kind in the window's own browser.
inline constexpr std::string_view kFormPathKinds = "__pathKinds";
// The kind `fields` gives its path field `key` ("folder", "inputFolder", "file"); empty for any other
// field. The text is borrowed from `fields`.
std::string_view form_path_kind(const nlohmann::json& fields, std::string_view key);

// The hidden member of the merges' forms that remembers the Source folder as the form opened with it
// (the document's folder, or where browsers start). With "Use open documents" ticked the open documents
// are the sources: that folder is not read beside them unless the user typed or browsed to a Source.
inline constexpr std::string_view kPathsAsOpened = "__pathsAsOpened";

// The New Document dialog's starting fields.
nlohmann::json new_document_fields();

// A form field's label from its key: "numberOfColumns" reads "Number of columns"; a text with spaces keeps
// its words and gets only a capital first letter ("Color Burn" stays as it is).
std::string humanize_key(std::string_view key);
// The keys a form shows, in map order: every key not starting with "__".
std::vector<std::string> form_row_keys(const nlohmann::json& fields);

// What a form shows for a value it has no widget for (a list or an object): its JSON text when it is
// short, cut at a character boundary with "…" past 120 bytes, and only the count ("20 items", "17 keys")
// for more than 16 entries, so a field map a client filled with a long list costs one short line a frame.
std::string form_value_summary(const nlohmann::json& value);
// A float field's text: the shortest that reads back as the value ("12", "0.5"), empty for a value that
// is no finite number; and the value a typed text gives, none unless it is a whole finite number.
std::string form_float_text(double value);
std::optional<double> form_float_from_text(std::string_view text);

// The parameters a confirmed form runs its command with: its fields without the control members.
// File Info's keywords go only when the user changed them, so confirming the form never rewrites the
// stored keyword list from its joined text; a merge's untouched Source folder goes only without open
// documents (kPathsAsOpened).
nlohmann::json form_submission(const OpenDialog& dialog);
// A control client's confirmation (`AppState::client_commands`) of a form: the path fields the window
// filled beneath its roots (where the client's forms start, what its browser chose) go as the client names
// them, as its replies show them, so the port admits them as its own. A path a client gives stays as given.
void name_form_paths_for_client(const AppState& state, const OpenDialog& dialog, nlohmann::json& params);

// A parameter form's editable fields (every key not starting with "__") in a two-column grid, edited
// in place; "__choices" gives the fields offered as drop-downs and "__labels" the English labels of keys
// and choice texts that do not read as their words (the others are `humanize_key`'s). Keys named in
// `order` come first, in that order, the others after them in key order.
// `cell`, when given, draws the value cell of a key itself and answers true, or answers false for the
// grid's own widget.
using FormCell = std::function<bool(const std::string& key, nlohmann::json& value)>;
void form_grid(nlohmann::json& fields, std::span<const std::string> order = {}, const FormCell& cell = {});

// The cells of `fields`' path fields (those `kFormPathKinds` names): the text and a Browse… button
// beside it (widget "qv-form-browse.<key>") that opens the browser for dialog `dialog`'s field: a
// Folder browser for a folder, a Save browser (which asks before replacing a file) for a file.
// The cell keeps a pointer to `where`, which outlives the form_grid call it is given to: a form drawn
// every frame makes no allocation for its cells. Nothing for a form without path fields.
struct FormPathPlace {
  AppState& state;
  uint64_t dialog = 0;
  const nlohmann::json& fields;
};
FormCell form_path_cells(const FormPathPlace& where);
// Puts a path the browser chose in the field `key` of form dialog `dialog`. A choice a control
// client's gestures made is written as the client names it, beneath the automation roots; the
// refusal when it lies outside, or when the form has closed meanwhile.
base::expected<void, std::string> fill_form_path(AppState& state, uint64_t dialog, const std::string& key,
                                                 const std::string& path);

// The folder of a chosen path, passed as an export's "dir": the text before its last separator of
// either kind ("\\" or "/"), "." for a bare file name. A path whose only separator leads it keeps that
// separator ("/x.gif" is in "/"), so a file at the root is not sent to an empty folder.
std::string folder_of_path(std::string_view path);

// A dialog window of `width` (its height follows its contents), centred over the frame when it
// appears; `name` is its title and id. True while its body is to be drawn; ImGui::End closes it either
// way.
bool begin_dialog_window(const std::string& name, float width, bool* open);

}  // namespace qv::ui
