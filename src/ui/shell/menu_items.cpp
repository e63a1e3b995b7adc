/*
 * Decides what a menu row does in the window when its command needs a dialog, a file picker or a
 * follow-up to the editing state. run_menu_item_in_ui handles the few rows with steps of their own
 * and passes the rest to open_row_form, which gathers a Context from the active document, lets
 * form_for turn it into starting values, choices and labels, and pushes them as one dialog through
 * open_form_dialog. ask_for_parameters does the same for a short table of rows, building their
 * forms from the command's parameter synopsis. Outcomes come in three kinds: ok with an answer,
 * error with a text, and declined when there is neither to give. The Save a Copy and Quick Export
 * steps use the platform's save picker when there is one and otherwise show the window's own
 * browser, answering at once that a dialog is open.
 */
#include "ui/shell/menu_items.hpp"

#include <algorithm>
#include <array>

#include "doc/tree.hpp"
#include "edit/files/helpers.hpp"
#include "edit/smart/place_file.hpp"
#include "engine/catalogue.hpp"
#include "engine/dispatch.hpp"
#include "engine/file_parameters.hpp"
#include "ui/canvas/overlays/artboard_marks.hpp"
#include "ui/canvas/render/dialog_previews.hpp"
#include "ui/canvas/view/central.hpp"
#include "ui/canvas/view/frame.hpp"
#include "ui/dialogs/batch_form/batch_form.hpp"
#include "ui/dialogs/export_as/export_as.hpp"
#include "ui/dialogs/file_browser/file_browser.hpp"
#include "ui/dialogs/form.hpp"
#include "ui/dialogs/stack.hpp"
#include "ui/dialogs/warp_text/warp_text_dialog.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/menus/param_synopsis.hpp"
#include "ui/shell/client_reach.hpp"
#include "ui/shell/control_methods.hpp"
#include "ui/shell/file_open.hpp"
#include "ui/shell/router.hpp"

namespace qv::ui {

namespace {

using nlohmann::json;

// The forms that read the active document.
constexpr std::array<std::string_view, 8> kDocumentForms = {
    "layer.new.artboard",        "file.automate.fitImage",      "file.export.layersToFiles",
    "file.export.artboardsToFiles", "file.export.layerCompsToFiles", "file.export.artboardsToPdf",
    "file.export.colorLookupTables", "file.fileInfo"};

// The table's size is deduced, so one helper serves a table of any length; the match is exact, by
// linear search.
template <size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

// Starting from json::array() matters for an empty list: it gives [], where a default json would
// stay null.
json strings(std::initializer_list<std::string_view> list) {
  json a = json::array();
  for (std::string_view s : list) a.push_back(s);
  return a;
}
// Built on the first call and shared after that. The forms that use it start at "png", which has
// to stay in the list for their starting value to be one of the choices.
const json& export_formats() {
  static const json f = strings({"png", "jpg", "psd", "tiff", "webp", "bmp"});
  return f;
}
// `labels` with the names the file formats and the folder fields go by: a format reads as its name
// ("jpg" is "JPEG"), never as a word made from its extension.
json with_file_labels(json labels) {
  // Two keys can share a label because the forms name the same role differently: a source is
  // `input` in one and `paths` in another, a destination `output` or `dir`.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 11> kFileLabels{{
      {"png", "PNG"},
      {"jpg", "JPEG"},
      {"psd", "PSD"},
      {"tiff", "TIFF"},
      {"webp", "WebP"},
      {"bmp", "BMP"},
      {"same", "Same as source"},
      {"input", "Source"},
      {"paths", "Source"},
      {"output", "Destination"},
      {"dir", "Destination"},
  }};
  // A label the caller passed wins over the table's. An empty argument arrives as a null json:
  // contains() is false on it and the first operator[] turns it into an object, so
  // with_file_labels({}) gives exactly the table.
  for (const auto& [key, label] : kFileLabels) {
    const std::string name(key);
    if (!labels.contains(name)) labels[name] = label;
  }
  return labels;
}

// Null, an array, a plain value and {} all count as "no parameters given", which is what sends a
// row on to its dialog.
bool non_empty_object(const json& p) { return p.is_object() && !p.empty(); }

// What a form starts from, filled in once by open_row_form. With no active document the name stays
// empty and the sizes 0, so a form that uses them has to be in kDocumentForms.
struct Context {
  bool active = false;
  std::string name;
  uint32_t width = 0, height = 0;
  // Where the forms' folders and files start: those they read, those they write.
  std::string folder, output;
  // The dialog's title; open_row_form passes it on, and form_for does not read it.
  std::string label;
};

MenuItemOutcome from_answer(MenuAnswer a) {
  return a ? MenuItemOutcome::ok(std::move(*a)) : MenuItemOutcome::error(std::move(a.error()));
}

// The command entry brings the views in line with the documents left, each keeping its own view.
MenuItemOutcome close_step(AppState& s, std::string_view id, const json& params) {
  MenuAnswer a = run_ui_command(s, id, params);
  // Only a close that succeeded clears the extra windows; after an error they stay as they were.
  if (a) s.extra_windows.clear();
  return from_answer(std::move(a));
}

// Works on the text edit in progress and declines without one. The command gets the layer, the
// caret and the edit's own coalesce key, and its reply says where the caret goes next.
MenuItemOutcome lorem_step(AppState& s) {
  if (!s.text_edit) return MenuItemOutcome::declined();
  // A copy, because the command runs with the whole state in hand and may change or end the edit;
  // for the same reason `text_edit` is tested again before the caret is moved.
  const ActiveTextEdit edit = *s.text_edit;
  MenuAnswer a = run_ui_command(s, "type.pasteLoremIpsum",
                                {{"layer", edit.layer}, {"at", edit.caret}, {"coalesce", edit.coalesce_key}});
  if (a && s.text_edit && a->is_object()) {
    // The caret may come back as either JSON integer type. An unsigned one is taken as it is, a
    // signed one only from 0 up, since a negative would wrap to a huge offset. Setting the anchor
    // along with the caret leaves no text selected.
    auto it = a->find("caret");
    if (it != a->end() && it->is_number_unsigned()) s.text_edit->caret = s.text_edit->anchor = it->get<uint64_t>();
    else if (it != a->end() && it->is_number_integer() && it->get<int64_t>() >= 0)
      s.text_edit->caret = s.text_edit->anchor = static_cast<uint64_t>(it->get<int64_t>());
  }
  return from_answer(std::move(a));
}

MenuItemOutcome place_step(AppState& s, std::string_view id) {
  const bool linked = id == "file.placeLinked";
  // Without the platform's dialog the window asks with its own and places the file when it is answered.
  if (!s.services.pick_place_file) {
    show_open_dialog(s, linked ? FileDialogPurpose::PlaceLinked : FileDialogPurpose::PlaceEmbedded);
    return MenuItemOutcome::ok(json{{"dialog", "open"}});
  }
  auto picked = s.services.pick_place_file();
  // No file picked is an answer of its own, ok with null, and not a failure; save_a_copy and
  // quick_export report "cancelled" as an error at the same point.
  if (!picked) return MenuItemOutcome::ok(nullptr);
  auto r = place_chosen_file(s, linked, picked->first, std::move(picked->second));
  return r ? MenuItemOutcome::ok(std::move(*r)) : MenuItemOutcome::error(std::move(r.error()));
}

// Runs the command itself with no parameters and takes its reply as the form's starting values. A
// failed command, or one that started a job and so has no value to read yet, gives no form, and
// the row is then declined.
std::optional<FormSpec> file_info_form(AppState& s) {
  engine::CommandResult r = engine::execute_command_and_wait(s.engine, "file.fileInfo", json::object());
  if (!r || engine::started_job(r)) return std::nullopt;
  const json reply = engine::result_value(r);
  FormSpec f;
  for (const char* key : {"title", "author", "authorTitle", "description", "copyright", "copyrightStatus", "copyrightUrl"}) {
    // A reply that is not an object counts as having no fields. A missing field is stored as null
    // and not left out, so the form holds all seven keys either way.
    auto it = reply.is_object() ? reply.find(key) : reply.end();
    f.values[key] = it != reply.end() ? *it : json();
  }
  auto kw = reply.is_object() ? reply.find("keywords") : reply.end();
  const std::string keywords = kw != reply.end() && kw->is_array() ? join_string_values(*kw) : std::string();
  f.values["keywords"] = keywords;
  // The joined text is kept a second time under its own key, so an edited field can be told from
  // an untouched one. The list cannot be rebuilt from the text for sure: a single keyword "a; b"
  // joins to the same text as the two keywords "a" and "b".
  f.values[std::string(kKeywordsAsOpened)] = keywords;
  f.choices["copyrightStatus"] = strings({"unknown", "copyrighted", "publicDomain"});
  f.labels = {{"authorTitle", "Author Title"},
              {"copyrightStatus", "Copyright Status"},
              {"copyrightUrl", "Copyright Info URL"},
              {"publicDomain", "Public Domain"}};
  return f;
}

// Each step becomes a two-element array [id, params], in recorded order; an action without steps
// gives [].
json action_steps_to_json(const RecordedAction& a) {
  json steps = json::array();
  for (const auto& [id, params] : a.steps) steps.push_back(json::array({id, params}));
  return steps;
}

// The form's values; an error text for a form that cannot open; nothing to decline.
std::optional<base::expected<FormSpec, std::string>> form_for(AppState& s, std::string_view id, const Context& c) {
  // One branch per command id, each filling the same FormSpec. The result has two layers: an empty
  // optional means there is no form to show, an unexpected inside it carries the text to report.
  FormSpec f;
  // These three are aliases into `f`, so assigning to them fills the form that is returned. `v =
  // {...}` replaces all the values at once; a key set on its own therefore has to come after it.
  json& v = f.values;
  json& ch = f.choices;
  json& labels = f.labels;
  const std::string stem = c.active ? document_stem(c.name) : std::string("Untitled");
  // A form's last run's value of `key`; a client's form starts where it would without one that lies
  // outside its roots (the document's folder beneath them), not at the root it would be moved to.
  const auto last_run = [&](std::string_view key) {
    // The last argument tells `output`, a place that is written to, from the fields that are read.
    // A dropped value comes back as null, which the callers take as "nothing remembered".
    json last = remembered_form_value(s, id, key);
    return acting_for_client(s) && outside_client_root(s, last, key == "output") ? json() : last;
  };
  // Handled ahead of the other forms because its values come from running the command, not from
  // the Context.
  if (id == "file.fileInfo") {
    auto info = file_info_form(s);
    if (!info) return std::nullopt;
    return *info;
  }
  if (id == "view.newGuideLayout") {
    // The literal decides the JSON type of the field as well as its value: `8u` is stored as
    // unsigned, `7.0` further down as a float, `false` as a boolean.
    v = {{"columns", 8u}, {"gutter", 20u}, {"rows", 0u}, {"rowGutter", 0u}, {"margin", 0u},
         {"centerColumns", false}, {"clearExisting", false}};
  } else if (id == "file.automate.batch") {
    // An error with a text and not a decline, so the user learns what is missing. It also
    // guarantees that index 0 exists for the lines below.
    if (s.actions.empty()) return base::unexpected(std::string("record an action in the Actions panel first"));
    // The selected index can be out of date: with 3 actions, a selection of 4 falls back to the
    // first one.
    size_t i = s.selected_action && *s.selected_action < s.actions.size() ? *s.selected_action : 0;
    // The last run's folders, format and action, while that action is still there.
    const auto remembered = [&](const char* key, json fallback) {
      json last = last_run(key);
      return last.is_null() ? fallback : last;
    };
    // A remembered action is looked up by name and overrides the selected one. When the name is
    // gone, `i` keeps the selection; when several actions share it, the last of them is used, as
    // the loop does not stop at the first match.
    const json action = remembered("action", json());
    for (size_t k = 0; action.is_string() && k < s.actions.size(); ++k)
      if (s.actions[k].name == action.get_ref<const std::string&>()) i = k;
    json names = json::array();
    for (const RecordedAction& a : s.actions) names.push_back(a.name);
    // The steps are copied into the form as they are now. The action's name is stored once more
    // under kBatchStepsOf to record whose steps they are, since the user can pick another `action`
    // while `steps` still holds the old ones.
    v = {{"action", s.actions[i].name},
         {"steps", action_steps_to_json(s.actions[i])},
         {"input", remembered("input", c.folder)},
         {"output", remembered("output", edit::join_output_path(c.output, "batch"))},
         {"format", remembered("format", "same")},
         {std::string(kBatchForm), true},
         {std::string(kBatchStepsOf), s.actions[i].name}};
    ch = {{"format", strings({"same", "png", "jpg", "psd", "tiff"})}, {"action", std::move(names)}};
  } else if (id == "layer.new.artboard") {
    // The size starts at the active document's. That is meaningful because this id is in
    // kDocumentForms, so the form is not built without a document. The empty preset stands for a
    // custom size.
    v = {{"name", ""}, {"preset", ""}, {"width", c.width}, {"height", c.height}, {"background", "white"}};
    json presets = strings({""});
    // No preset is a size of the user's own, named as the Properties panel names it; a preset reads as it
    // is written: a device's name keeps its own capitals ("iPhone 14"), where the words of a key would
    // raise its first letter.
    labels[""] = "Custom";
    for (std::string_view p : artboard_preset_names()) {
      presets.push_back(p);
      labels[std::string(p)] = p;
    }
    ch = {{"preset", presets}, {"background", strings({"white", "black", "transparent"})}};
  } else if (id == "file.automate.fitImage") {
    // Starts at the document's present size, so both fields hold real numbers to edit;
    // kDocumentForms keeps this branch from running with 0 by 0.
    v = {{"width", c.width}, {"height", c.height}, {"dontEnlarge", false}};
  } else if (id == "file.automate.rizovuzeda") {
    v = {{"paths", c.folder},        {"useOpenDocuments", false},    {"layout", "auto"},
         {"blend", true},            {"vignetteRemoval", false},     {"geometricCorrection", false},
         {"contentAwareFill", false}};
    // The starting folder is stored twice, so that a `paths` field left alone can be told from one
    // the user changed. It follows the assignment to `v`, which would have wiped it.
    v[std::string(kPathsAsOpened)] = c.folder;
    ch = {{"layout", strings({"auto", "perspective", "cylindrical", "spherical", "collage", "reposition"})}};
    labels = with_file_labels({{"auto", "Automatic"}});
  } else if (id == "file.automate.mergeToHdrPro") {
    v = {{"paths", c.folder}, {"useOpenDocuments", false}, {"align", true},    {"removeGhosts", false},
         {"mode", "32"},      {"method", "localAdaptation"}, {"radius", 7.0},  {"strength", 0.52},
         {"gamma", 1.0},      {"exposure", 0.0},           {"detail", 30.0},   {"saturation", 20.0}};
    v[std::string(kPathsAsOpened)] = c.folder;
    // The bit depths are strings like every other choice, which is why `mode` starts at "32" in
    // quotes: a number would match none of them.
    ch = {{"mode", strings({"32", "16", "8"})},
          {"method", strings({"localAdaptation", "exposureGamma", "highlightCompression", "equalizeHistogram"})}};
    labels = with_file_labels({{"32", "32 Bits/Channel"},
                               {"16", "16 Bits/Channel"},
                               {"8", "8 Bits/Channel"},
                               {"exposureGamma", "Exposure and gamma"}});
  } else if (id == "file.automate.lensCorrection") {
    // For the window's own user the output folder starts equal to the source folder, so
    // "corrected" is joined on to keep the two fields from starting at the same place. Batch and
    // Image Processor do likewise with "batch" and "processed".
    v = {{"input", c.folder},         {"output", edit::join_output_path(c.output, "corrected")},
         {"format", "same"},          {"profile", "auto"},
         {"correctDistortion", true}, {"correctVignette", true},
         {"correctCA", true},         {"autoScale", true},
         {"edge", "transparency"}};
    ch = {{"format", strings({"same", "png", "jpg", "psd", "tiff"})},
          {"profile", strings({"auto", "generic", "none"})},
          {"edge", strings({"transparency", "edgeExtension", "black", "white"})}};
    labels = with_file_labels({{"auto", "Automatic"}, {"correctCA", "Correct chromatic aberration"}});
  } else if (id == "file.automate.conditionalModeChange") {
    v = {{"from", "any"}, {"to", "rgb"}};
    // The two lists differ on purpose: "any", indexed, bitmap, duotone and multichannel can be
    // named as a source but not as a target.
    ch = {{"from", strings({"any", "rgb", "grayscale", "cmyk", "lab", "indexed", "bitmap", "duotone", "multichannel"})},
          {"to", strings({"rgb", "grayscale", "cmyk", "lab"})}};
    // One map labels field keys and choice values alike: `from` and `to` are fields here, "rgb"
    // and "lab" are choices. A word that is both in one form can have only one label.
    labels = {{"from", "Source mode"},     {"to", "Target mode"},  {"any", "Any mode"},
              {"rgb", "RGB Color"},        {"cmyk", "CMYK Color"}, {"lab", "Lab Color"},
              {"indexed", "Indexed Color"}};
  } else if (id == "file.scripts.imageProcessor") {
    // These defaults also set the type a remembered value must have. A remembered width of 1200
    // replaces `0u` even when it is stored as a signed integer, because any two numbers match; a
    // remembered text "1200" is ignored and the 0 stays.
    v = {{"input", c.folder},    {"output", edit::join_output_path(c.output, "processed")},
         {"format", "jpg"},      {"quality", 8u},
         {"width", 0u},          {"height", 0u},
         {"convertToSrgb", true}};
    // The last run's folders, format and sizes.
    for (auto& [key, value] : v.items())
      if (json last = last_run(key); !last.is_null() && (last.type() == value.type() || (last.is_number() && value.is_number())))
        value = last;
    ch = {{"format", strings({"jpg", "png", "psd", "tiff"})}};
    labels = with_file_labels({{"convertToSrgb", "Convert to sRGB"}});
  } else if (id == "file.scripts.loadFilesIntoStack") {
    v = {{"paths", c.folder}};
  } else if (id == "file.automate.createDroplet") {
    if (s.actions.empty()) return base::unexpected(std::string("record an action in the Actions panel first"));
    // Unlike the batch form, this one remembers nothing from an earlier run: it takes the selected
    // action, or the first one when the selection is missing or out of range.
    const size_t i = s.selected_action && *s.selected_action < s.actions.size() ? *s.selected_action : 0;
    // The file name follows the action's name, so an action "Resize" starts with
    // "Resize.qvdroplet" in the output folder.
    v = {{"path", edit::join_output_path(c.output, s.actions[i].name + ".qvdroplet")},
         {"name", s.actions[i].name},
         {"steps", action_steps_to_json(s.actions[i])},
         {"format", "same"},
         {"override", false},
         {"shim", true}};
    ch = {{"format", strings({"same", "png", "jpg", "psd", "tiff"})}};
    labels = {{"override", "Replace the results of earlier runs"}};
  } else if (id == "file.automate.contactSheetII") {
    // Five columns by six rows make a grid of 30 cells.
    v = {{"input", c.folder},       {"units", "inches"},        {"width", 8.0},        {"height", 10.0},
         {"resolution", 300.0},     {"mode", "rgb"},            {"depth", 8u},         {"columns", 5u},
         {"rows", 6u},              {"placeAcrossFirst", true}, {"autoSpacing", true}, {"rotateForBestFit", false},
         {"caption", true},         {"font", "Inter"},          {"fontSize", 12.0},    {"flatten", false}};
    ch = {{"units", strings({"inches", "cm", "mm", "pixels"})},
          {"mode", strings({"rgb", "gray", "cmyk", "lab"})}};
    labels = with_file_labels({{"cm", "Centimeters"},
                               {"mm", "Millimeters"},
                               {"rgb", "RGB Color"},
                               {"gray", "Grayscale"},
                               {"cmyk", "CMYK Color"},
                               {"lab", "Lab Color"},
                               {"caption", "Use file name as caption"},
                               {"flatten", "Flatten all layers"}});
  } else if (id == "file.scripts.statistics") {
    // `mode` has to start at one of the choices listed below it; the same key means a colour mode
    // in the contact sheet's form, hence its own label here.
    v = {{"input", c.folder}, {"mode", "median"}, {"align", false}};
    ch = {{"mode", strings({"mean", "median", "maximum", "minimum", "range", "summation", "variance",
                            "standardDeviation", "skewness", "kurtosis", "entropy"})}};
    labels = with_file_labels({{"mode", "Stack mode"}, {"align", "Align source images"}});
  } else if (id == "file.scripts.scriptEventsManager") {
    // The short form: a script file bound to an event; an empty path changes only the switch.
    v = {{"enabled", s.engine.preferences.script_events.enabled}, {"event", "openDocument"}, {"script", ""}};
    ch = {{"event", strings({"startApplication", "newDocument", "openDocument", "saveDocument", "closeDocument",
                             "print", "export", "everything"})}};
    labels = {{"enabled", "Enable events to run scripts"}};
  } else if (id == "file.package") {
    v = {{"dir", c.output}};
    labels = with_file_labels({});
  } else if (id == "file.export.pathsToEps") {
    v = {{"path", edit::join_output_path(c.output, stem + ".eps")}, {"paths", "all"}};
    // Every path the document holds, the work path first, after the choice of them all.
    json paths = strings({"all"});
    // This id is not in kDocumentForms, so the form can open with no document; the only choice is
    // then "all".
    if (const engine::DocumentSlot* slot = engine::active_slot(s.engine); slot && slot->document) {
      if (slot->document->work_path) paths.push_back("work");
      for (const doc::NamedPath& p : slot->document->paths) paths.push_back(p.name);
    }
    ch = {{"paths", std::move(paths)}};
    // Here `paths` picks vector paths of the document and not source files, so the labels are
    // written out in full and not taken from with_file_labels, whose word for that key is
    // "Source".
    labels = {{"path", "File"}, {"paths", "Paths"}, {"all", "All paths"}, {"work", "Work Path"}};
  } else if (id == "file.export.layersToFiles") {
    // The layer, artboard and layer comp exports need an active document, so `stem` is its name
    // without the extension and not the "Untitled" fallback.
    v = {{"dir", c.output}, {"prefix", stem}, {"format", "png"}, {"visibleOnly", true}};
    ch = {{"format", export_formats()}};
    labels = with_file_labels({{"prefix", "File name prefix"}, {"visibleOnly", "Visible layers only"}});
  } else if (id == "file.export.artboardsToFiles") {
    v = {{"dir", c.output}, {"prefix", stem}, {"format", "png"}};
    ch = {{"format", export_formats()}};
    labels = with_file_labels({{"prefix", "File name prefix"}});
  } else if (id == "file.export.layerCompsToFiles") {
    v = {{"dir", c.output}, {"prefix", stem}, {"format", "png"}, {"selectedOnly", false}};
    ch = {{"format", export_formats()}};
    labels =
        with_file_labels({{"prefix", "File name prefix"}, {"selectedOnly", "Selected layer comps only"}});
  } else if (id == "file.export.artboardsToPdf") {
    v = {{"path", edit::join_output_path(c.output, stem + ".pdf")}, {"quality", 10u}};
  } else if (id == "file.export.colorLookupTables") {
    v = {{"path", edit::join_output_path(c.output, stem + ".cube")}, {"size", 33u}, {"title", stem}};
  } else {
    // An id without a branch has no form here; the caller turns this into a decline.
    return std::nullopt;
  }
  return f;
}

// The rows whose command needs a value from the user, and where it comes from.
enum class Asks : uint8_t { Form, OpenPath };
struct AskingRow {
  std::string_view id;
  Asks asks;
};
// Each id has to be known to the engine's catalogue as well: ask_for_parameters takes the label
// and the synopsis from the command's spec and declines a row without one.
constexpr AskingRow kAskingRows[] = {
    {"layer.renameLayer", Asks::Form},      {"select.findLayers", Asks::Form},
    {"select.loadSelection", Asks::Form},   {"view.newGuide", Asks::Form},
    {"edit.convertToProfile", Asks::Form},  {"plugin.install", Asks::OpenPath},
    {"file.scripts.browse", Asks::OpenPath}};

// A field's starting value from its synopsis; nothing for the kinds a form cannot edit.
struct StartingValue {
  // The members are references into the form being built and the field being visited, so an object
  // of this type must not outlive the std::visit call it is made for.
  json& values;
  json& choices;
  const std::string& key;
  // Stored as a float even when the default is a whole number, so a range's field has one JSON
  // type throughout.
  void operator()(const SpecRange& r) const { values[key] = static_cast<double>(r.def); }
  void operator()(const SpecChoice& c) const {
    json list = json::array();
    // An empty option is not offered, and the first one left becomes the starting value: "", "a",
    // "b" gives the choices "a" and "b", starting at "a". If nothing is left, the field gets no
    // row at all.
    for (const std::string& option : c.choices)
      if (!option.empty()) list.push_back(option);
    if (list.empty()) return;
    values[key] = list.front();
    choices[key] = std::move(list);
  }
  void operator()(const SpecBool& b) const { values[key] = b.def; }
  void operator()(const SpecInt& n) const { values[key] = n.def; }
  void operator()(const SpecText&) const { values[key] = ""; }
  // Overload resolution prefers the exact types above, so this catches only the remaining kinds. A
  // kind newly added to the variant also compiles and lands here, and its field is then missing
  // from the form until it gets an overload.
  void operator()(const auto&) const {}
};

// The form of a command's synopsis: one row per parameter it cannot do without, plus its flags and
// choices, with what the synopsis leaves to words (a choice's stated default, the channel names) and
// the active layer's name filled in.
FormSpec synopsis_form(const AppState& s, std::string_view id, std::string_view synopsis) {
  FormSpec f;
  // Optional parameters get no row from the synopsis. The adjustments below have to follow this
  // loop, since it would overwrite them.
  for (const SpecField& field : parse_param_spec(synopsis))
    if (!field.optional) std::visit(StartingValue{f.values, f.choices, field.key}, field.kind);
  if (id == "layer.renameLayer") {
    // Without a document, an active layer or a layer of that id, the name keeps whatever the
    // synopsis gave it.
    const engine::DocumentSlot* slot = engine::active_slot(s.engine);
    const doc::Layer* layer = slot && slot->document && slot->active_layer_id
                                  ? doc::find_layer(*slot->document, *slot->active_layer_id)
                                  : nullptr;
    if (layer) f.values["name"] = layer->name;
  } else if (id == "select.loadSelection") {
    // The value is set together with the list, so that the field starts at one of the choices it
    // offers.
    f.choices["channel"] = strings({"transparency", "composite", "red", "green", "blue", "mask", "vectorMask", "quickMask"});
    f.values["channel"] = "transparency";
    // The masks by the names the Layers and Channels panels give them.
    f.labels = {{"mask", "Layer Mask"}, {"vectorMask", "Vector Mask"}, {"quickMask", "Quick Mask"}};
  } else if (id == "edit.convertToProfile") {
    // Replaces the start taken from the synopsis, where a choice simply begins at its first
    // option.
    f.values["intent"] = "relative";
  }
  return f;
}

}  // namespace

// False for the rows in the table that ask for a file, as well as for ids that are not in it.
bool asks_in_form(std::string_view id) {
  return std::any_of(std::begin(kAskingRows), std::end(kAskingRows),
                     [&](const AskingRow& r) { return r.id == id && r.asks == Asks::Form; });
}

// Looks the id up in kAskingRows, then either builds a form from the synopsis or asks for a file
// and runs the command with its path. An id outside the table is declined.
MenuItemOutcome ask_for_parameters(AppState& s, std::string_view id) {
  const auto row = std::find_if(std::begin(kAskingRows), std::end(kAskingRows), [&](const AskingRow& r) { return r.id == id; });
  // A command that cannot run now says why itself, with no dialog in between.
  if (row == std::end(kAskingRows) || !engine::is_command_available(s.engine, id)) return MenuItemOutcome::declined();
  const engine::CommandSpec* spec = engine::find_command_spec(s.engine, id);
  if (!spec) return MenuItemOutcome::declined();
  switch (row->asks) {
    case Asks::Form: {
      FormSpec f = synopsis_form(s, id, spec->params);
      return MenuItemOutcome::ok(
          open_form_dialog(s, id, spec->label, std::move(f.values), std::move(f.choices), std::move(f.labels)));
    }
    case Asks::OpenPath:
      if (s.services.pick_place_file) {
        // The picker hands back the file's bytes too, but only the path goes into the parameters.
        auto picked = s.services.pick_place_file();
        if (!picked) return MenuItemOutcome::ok(nullptr);
        return from_answer(run_ui_command(s, id, {{"path", picked->first}}));
      }
      show_open_dialog(s, FileDialogPurpose::Command);
      // Records which command the chosen file is for. Both fields are set after show_open_dialog,
      // so nothing it sets up can overwrite them, and the parameters are reset to null so that
      // none stay from an earlier command.
      s.file_dialog_command = std::string(id);
      s.file_dialog_params = nlohmann::json();
      return MenuItemOutcome::ok(json{{"dialog", "open"}});
  }
  return MenuItemOutcome::declined();
}

// A folder of "." stands for "none known", whether there is no path at all or the path's folder
// comes out that way; the file browser's start folder, chosen from the recent files, is used
// instead.
std::string document_folder(const std::optional<std::string>& path,
                            std::span<const std::string> recent_files) {
  std::string folder = path ? folder_of_path(*path) : std::string(".");
  return folder == "." ? browser_start_folder(recent_files) : folder;
}

// Cuts at the last dot only: "photo.final.psd" gives "photo.final", a name without a dot stays
// whole, and ".psd" gives an empty stem.
std::string document_stem(std::string_view name) {
  const size_t dot = name.rfind('.');
  return std::string(dot == std::string_view::npos ? name : name.substr(0, dot));
}

// ["sky", 3, "sea"] gives "sky; sea". The separator depends on the text so far and not on the
// position, so a skipped entry leaves no stray "; ". Anything but an array gives an empty text.
std::string join_string_values(const json& values) {
  std::string out;
  if (!values.is_array()) return out;
  for (const json& v : values) {
    if (!v.is_string()) continue;
    if (!out.empty()) out += "; ";
    out += v.get_ref<const std::string&>();
  }
  return out;
}

namespace {

// The form fields that name a folder or a file the command writes, and which: each gets a Browse…
// button that asks for its kind.
struct FormPathField {
  // `kind` tells a folder that is read ("inputFolder") from a folder ("folder") or a file ("file")
  // that is written.
  std::string_view command, key, kind;
};
// Keys have to match those form_for puts into the values; a row whose key is not in the form has
// no effect. A new form with a path field needs a row here to get its button.
constexpr FormPathField kFormPathFields[] = {
    {"file.automate.batch", "input", "inputFolder"},
    {"file.automate.batch", "output", "folder"},
    {"file.automate.lensCorrection", "input", "inputFolder"},
    {"file.automate.lensCorrection", "output", "folder"},
    {"file.scripts.imageProcessor", "input", "inputFolder"},
    {"file.scripts.imageProcessor", "output", "folder"},
    {"file.automate.contactSheetII", "input", "inputFolder"},
    {"file.automate.mergeToHdrPro", "paths", "inputFolder"},
    {"file.automate.rizovuzeda", "paths", "inputFolder"},
    {"file.scripts.loadFilesIntoStack", "paths", "inputFolder"},
    {"file.scripts.statistics", "input", "inputFolder"},
    {"file.automate.createDroplet", "path", "file"},
    {"file.package", "dir", "folder"},
    {"file.export.pathsToEps", "path", "file"},
    {"file.export.layersToFiles", "dir", "folder"},
    {"file.export.artboardsToFiles", "dir", "folder"},
    {"file.export.layerCompsToFiles", "dir", "folder"},
    {"file.export.artboardsToPdf", "path", "file"},
    {"file.export.colorLookupTables", "path", "file"},
};

}  // namespace

// Packs everything into one flat object: the form's own entries under reserved keys, the command's
// parameters beside them. The answer holds the pushed dialog's id.
json open_form_dialog(AppState& s, std::string_view id, std::string_view label, json values, json choices,
                      json labels) {
  json fields = {{"__command", id}, {"__label", label}, {"__form", true}, {"__choices", std::move(choices)}};
  json kinds = json::object();
  for (const FormPathField& f : kFormPathFields)
    if (f.command == id && values.contains(f.key)) kinds[std::string(f.key)] = f.kind;
  if (!kinds.empty()) fields[std::string(kFormPathKinds)] = std::move(kinds);
  if (labels.is_object() && !labels.empty()) fields[std::string(kFormLabels)] = std::move(labels);
  // The values go in last, so a value whose key equals a reserved one replaces it.
  // ask_before_menu_write relies on values being able to carry such a key.
  for (auto& [key, value] : values.items()) fields[key] = std::move(value);
  return {{"dialog", push_dialog(s, DialogKind::Command, std::move(fields))}};
}

// Returns nothing when there is nothing to ask: the command is unknown, has no `targets`, or would
// replace no file when run without parameters. Otherwise the question is open as a dialog, and the
// answer also lists the files under "replace".
std::optional<json> ask_before_menu_write(AppState& s, std::string_view id) {
  const engine::CommandSpec* spec = engine::find_command_spec(s.engine, id);
  if (!spec || !spec->targets) return std::nullopt;
  std::vector<std::string> replaced = engine::replaced_files(s.engine, id, json::object());
  if (replaced.empty()) return std::nullopt;
  // The list is copied into the dialog first and moved into the answer only afterwards; the other
  // order would give the dialog an empty list.
  json opened = open_form_dialog(s, id, spec->label, json{{std::string(kBatchReplace), replaced}}, json::object());
  opened["replace"] = std::move(replaced);
  return opened;
}

base::expected<json, std::string> place_chosen_file(AppState& s, bool linked, const std::string& path,
                                                    std::vector<uint8_t> bytes) {
  // The link is what separates the two kinds of placing: a linked file passes its path here, an
  // embedded one passes nothing. The bytes are handed over in both cases.
  std::optional<std::string> link;
  if (linked) link = path;
  engine::CommandResult r = edit::place_file(s.engine, path, bytes, link, json::object());
  if (!r) return base::unexpected(r.error().text());
  // Reached only after a successful placing, so an error leaves the views alone.
  sync_document_views(s);
  return engine::result_value(r);
}

base::expected<json, std::string> save_a_copy(AppState& s) {
  const engine::DocumentSlot* slot = engine::active_slot(s.engine);
  if (!slot || !slot->document) return base::unexpected(std::string("no document"));
  // The extension is replaced and not kept: "photo.png" is suggested as "photo copy.psd".
  const std::string suggestion = document_stem(document_shown_name(*slot)) + " copy.psd";
  // Without the platform's dialog the window asks with its own and writes the copy when it is answered.
  if (!s.services.pick_save_path) {
    show_save_dialog(s, FileDialogPurpose::SaveCopy, suggestion);
    return json{{"dialog", "save"}};
  }
  std::optional<std::string> path = s.services.pick_save_path(suggestion);
  if (!path) return base::unexpected(std::string("cancelled"));
  SaveResult saved = save_copy_to(s, std::move(*path), codecs::TiffCompression::Deflate, true);
  if (!saved) return base::unexpected(std::move(saved.error()));
  // The path comes from the save's result, since the picked one was moved into the call.
  return json{{"path", saved->path}, {"warnings", saved->notes}};
}

// Ends in one of three ways: it runs the command with no path, runs it with a picked path, or only
// opens the browser and leaves the export until that is answered.
base::expected<json, std::string> quick_export(AppState& s) {
  const prefs::Export& settings = s.engine.preferences.export_;
  const std::string extension = prefs::choice_word(settings.quick_export_format);
  const engine::DocumentSlot* slot = engine::active_slot(s.engine);
  if (!slot || !slot->document) return base::unexpected(std::string("no document"));
  json params = json::object();
  // Beside the document's own file only when it has one; a document never saved is asked for, as with
  // "ask", and so is one whose own file the export would write over (a PNG exported as PNG), or whose
  // export beside it is there already: the browser asks whether to replace it.
  const std::optional<std::string> beside =
      settings.quick_export_location == prefs::QuickExportLocation::SameFolder && slot->path
          ? edit::beside_document_path(*slot->path, extension)
          : std::nullopt;
  if (!beside || save_replaces_file(*beside)) {
    std::string suggestion = document_stem(document_shown_name(*slot)) + "." + extension;
    // A shown name can contain slashes, which a save dialog would read as folders: "in/out.psd"
    // exported as PNG is suggested as "in-out.png".
    std::replace(suggestion.begin(), suggestion.end(), '/', '-');
    std::replace(suggestion.begin(), suggestion.end(), '\\', '-');
    if (!s.services.pick_save_path) {
      // The command writes the preference's format: a name typed without its extension gets it before
      // the browser asks about replacing the file.
      show_save_dialog(s, FileDialogPurpose::QuickExport, std::move(suggestion),
                       export_file_filter(extension));
      return json{{"dialog", "save"}};
    }
    std::optional<std::string> path = s.services.pick_save_path(suggestion);
    if (!path) return base::unexpected(std::string("cancelled"));
    // Has to come before the next line, which moves the path away and would leave nothing to
    // allow.
    allow_asked_replace(params, *path);
    params["path"] = std::move(*path);
  }
  // When the place beside the document is free, `params` is still empty here and the command gets
  // no path from this side.
  return run_quick_export_command(s, std::move(params));
}

base::expected<json, std::string> run_quick_export_command(AppState& s, json params) {
  // The status line's "Exported …" comes with the command's answer.
  return run_ui_command(s, "file.export.quickExport", std::move(params));
}

// The order of the tests matters. Close All and Close Others come first because they are handled
// here with or without parameters; any other row that brings parameters is declined, since it has
// nothing left to ask for.
MenuItemOutcome run_menu_item_in_ui(AppState& s, std::string_view id, const json& params) {
  if (id == "file.closeAll" || id == "file.closeOthers") return close_step(s, id, params);
  if (id == "type.pasteLoremIpsum" && !non_empty_object(params)) return lorem_step(s);
  if (non_empty_object(params)) return MenuItemOutcome::declined();
  if (!is_menu_item_in_ui(id)) return MenuItemOutcome::declined();
  if (id == "file.openAs") {
    prompt_open_files(s);
    return MenuItemOutcome::ok(nullptr);
  }
  if (id == "file.saveACopy") {
    auto r = save_a_copy(s);
    return r ? MenuItemOutcome::ok(std::move(*r)) : MenuItemOutcome::error(std::move(r.error()));
  }
  if (id == "file.placeEmbedded" || id == "file.placeLinked") return place_step(s, id);
  // Every other row is taken to have a form, or a dialog of its own; open_row_form declines those
  // that turn out to have neither.
  return open_row_form(s, id);
}

// Tests the id again because it can also be called directly, without run_menu_item_in_ui before
// it.
MenuItemOutcome open_row_form(AppState& s, std::string_view id) {
  if (!is_menu_item_in_ui(id)) return MenuItemOutcome::declined();
  Context c;
  c.folder = document_folder(std::nullopt, s.ui.recent_files);
  const engine::Engine& e = s.engine;
  // An index past the end of the slots is treated as no active document, and the Context keeps its
  // empty defaults and the start folder set above.
  if (e.active_document && *e.active_document < e.slots.size()) {
    const engine::DocumentSlot& slot = e.slots[*e.active_document];
    c.active = true;
    c.name = slot.document->name;
    c.width = slot.document->width;
    c.height = slot.document->height;
    c.folder = document_folder(slot.path, s.ui.recent_files);
  }
  // Copied only once the source folder is settled, so both start at the same place.
  c.output = c.folder;
  // A client's forms start beneath its roots, never in the person's folders outside them
  // (confine_client_form judges the values the forms remember).
  if (acting_for_client(s)) {
    // Both folders are moved out here and refilled from the result on the next two lines; they
    // hold nothing usable in between.
    ClientFolders folders = client_start_folders(s, {std::move(c.folder), std::move(c.output)});
    c.folder = std::move(folders.source);
    c.output = std::move(folders.output);
  }
  const engine::CommandSpec* spec = engine::find_command_spec(e, id);
  // A command without a spec, or with an empty label, is titled with its id.
  c.label = spec && !spec->label.empty() ? spec->label : std::string(id);
  if (id == "type.warpText") {
    // Its own dialog, with the style first, sliders and the warp previewed on the canvas.
    std::optional<uint64_t> dialog = open_warp_text_dialog(s);
    if (!dialog) return MenuItemOutcome::error("the active layer is not a type layer");
    return MenuItemOutcome::ok(json{{"dialog", *dialog}});
  }
  // Has to come before form_for, whose artboard and Fit Image forms would otherwise start at a
  // size of 0 by 0.
  if (listed(kDocumentForms, id) && !c.active) return MenuItemOutcome::declined();
  auto form = form_for(s, id, c);
  // The outer test is for a missing form, the inner one for a form that cannot open and says why;
  // only after both may the FormSpec be read.
  if (!form) return MenuItemOutcome::declined();
  if (!*form) return MenuItemOutcome::error(std::move(form->error()));
  return MenuItemOutcome::ok(open_form_dialog(s, id, c.label, std::move((*form)->values),
                                              std::move((*form)->choices), std::move((*form)->labels)));
}

}  // namespace qv::ui
