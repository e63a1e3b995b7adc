#include "ui/dialogs/stack.hpp"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "engine/catalogue.hpp"
#include "engine/file_parameters.hpp"
#include "ui/canvas/gestures/rasterize_prompt.hpp"
#include "ui/canvas/render/dialog_previews.hpp"
#include "ui/dialogs/adjustment/adjustment_dialog.hpp"
#include "ui/dialogs/analysis/analysis_dialog.hpp"
#include "ui/dialogs/batch_form/batch_form.hpp"
#include "ui/dialogs/color_picker/color_picker.hpp"
#include "ui/dialogs/color_range/color_range_fields.hpp"
#include "ui/dialogs/command/command_dialog.hpp"
#include "ui/dialogs/export_as/export_as.hpp"
#include "ui/dialogs/fill/fill_dialog.hpp"
#include "ui/dialogs/form.hpp"
#include "ui/dialogs/layer_style/layer_style.hpp"
#include "ui/dialogs/new_document/new_document.hpp"
#include "ui/dialogs/preferences/preferences.hpp"
#include "ui/dialogs/print/print_dialog.hpp"
#include "ui/dialogs/profile_prompt/profile_prompt.hpp"
#include "ui/dialogs/rasterize_prompt/rasterize_prompt.hpp"
#include "ui/dialogs/save_for_web/save_for_web.hpp"
#include "ui/dialogs/size/size_dialog.hpp"
#include "ui/dialogs/smart_filter/smart_filter_dialog.hpp"
#include "ui/dialogs/variables/variables_submit.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/toolkit/json_fields.hpp"

namespace qv::ui {

using nlohmann::json;

namespace {

bool has_dialog(const AppState& s, uint64_t id) {
  return std::any_of(s.dialogs.begin(), s.dialogs.end(), [&](const OpenDialog& d) { return d.id == id; });
}

// Removes the dialog and runs what its OK does.
base::expected<json, std::string> run_dialog(AppState& s, std::vector<OpenDialog>::iterator it) {
  const uint64_t id = it->id;
  // Batch asks before a run that replaces files, in its own form, which stays open while it asks.
  if (it->kind == DialogKind::Command && is_batch_form(it->fields)) return submit_batch_form(s, id);
  // A playing action's question: the playback runs the save itself once it is answered.
  if (it->kind == DialogKind::Command && is_playback_replace_question(it->fields))
    return answer_playback_replace_question(s, id);
  // A settings dialog stays open until its commands succeed, so a refused value keeps the user's edits.
  if (it->kind == DialogKind::Command && is_prefs_ui_dialog(it->fields) && !is_profile_prompt(*it)) {
    const json fields = it->fields;
    auto done = submit_prefs_ui_dialog(s, fields);
    if (done) std::erase_if(s.dialogs, [&](const OpenDialog& d) { return d.id == id; });
    return done;
  }
  // A form (or Print's dialog) whose command writes files asks before it replaces any, and stays open
  // while it asks.
  std::optional<json> writer_params;
  std::string writer;
  if (it->kind == DialogKind::Command && it->fields.is_object()) {
    if (is_print_dialog(it->fields)) writer = "file.print";
    else if (const auto cmd = it->fields.find("__command");
             it->fields.contains("__form") && cmd != it->fields.end() && cmd->is_string())
      writer = cmd->get<std::string>();
  }
  if (const engine::CommandSpec* spec = writer.empty() ? nullptr : engine::find_command_spec(s.engine, writer);
      spec && spec->targets) {
    writer_params = form_submission(*it);
    name_form_paths_for_client(s, *it, *writer_params);
    if (std::optional<json> asking = ask_before_replacing(s, *it, spec->id, *writer_params)) return std::move(*asking);
  }
  OpenDialog d = std::move(*it);
  s.dialogs.erase(it);
  if (d.kind == DialogKind::NewDocument) {
    // The entries are checked first, so a bad size or name is refused before anything is made; the
    // dialog is kept by `submit_dialog` with the reason, shown inside it.
    if (std::optional<std::string> refused = new_document_fields_error(d.fields)) return base::unexpected(std::move(*refused));
    auto made = s.hooks.activate_menu(s, "file.new", dialog_params_from_fields(d.fields));
    if (made) note_new_document_made(s, d.fields);
    return made;
  }
  if (d.kind == DialogKind::Command && is_variables_dialog(d.fields)) return submit_variables_dialog(s, d.fields);
  switch (d.kind) {
    case DialogKind::NewDocument:
      break;  // made above
    case DialogKind::Command: {
      if (is_profile_prompt(d)) return submit_profile_prompt(s, d.fields);
      if (is_prefs_ui_dialog(d.fields)) return submit_prefs_ui_dialog(s, d.fields);
      if (is_color_picker_dialog(d.fields)) return submit_color_picker(s, d.fields);
      if (is_export_as_dialog(d.fields)) return submit_export_as(s, d.fields);
      if (is_color_range_dialog(d.fields)) return color_range_submit(s, d.fields);
      if (is_size_dialog(d.fields)) return submit_size_dialog(s, d.fields);
      if (is_fill_dialog(d.fields)) return submit_fill_dialog(s, d.fields);
      if (is_print_dialog(d.fields))
        return submit_print_dialog(s, d.fields, writer_params && engine::overwrite_given(*writer_params));
      if (is_save_for_web_dialog(d.fields)) return submit_save_for_web(s, d.fields);
      if (is_analysis_dialog(d.fields)) return submit_analysis_dialog(s, d.fields);
      if (is_rasterize_prompt(d.fields)) return submit_rasterize_prompt(s, d.fields);
      auto cmd = d.fields.find("__command");
      // The generated parameter dialogs and the adjustment dialogs run their engine command straight: the
      // menu route would take a command with no parameters as a call to open its dialog again.
      if (d.fields.contains("__filter")) {
        if (cmd == d.fields.end() || !cmd->is_string()) return base::unexpected(std::string("dialog has no command"));
        json chosen = dialog_fields_to_params(d.fields);
        if (auto settled = settle_document_choices(s, d.fields, chosen); !settled)
          return base::unexpected(std::move(settled.error()));
        auto [id, params] = route_smart_filter_submit(d.fields, cmd->get<std::string>(), std::move(chosen));
        // An adjustment left as it opened, neutral (Return in Curves with no point moved), changes no
        // pixel and adds no step; a smart filter's edit is the filter's to keep.
        if (id == cmd->get_ref<const std::string&>() && adjustment_dialog_changes_nothing(s, d.fields, params)) return json();
        return run_ui_command(s, id, std::move(params));
      }
      if (cmd == d.fields.end() || !cmd->is_string()) return json();
      auto [id, params] = route_smart_filter_submit(d.fields, cmd->get<std::string>(),
                                                    writer_params ? std::move(*writer_params) : form_submission(d));
      // The next form starts where this run went, its fields in the window's own names (a client's run's
      // too): what the form held, not the client's names of it.
      const json ran = form_submission(d);
      name_form_paths_for_client(s, d, params);
      auto done = s.hooks.activate_menu(s, id, std::move(params));
      if (done) remember_form_run(s, id, ran);
      return done;
    }
    case DialogKind::LayerStyle: return submit_layer_style_dialog(s, d.fields);
    case DialogKind::About:
    case DialogKind::Error: return json();
  }
  return json();
}

}  // namespace

base::expected<json, std::string> submit_dialog(AppState& s, uint64_t id) {
  auto it = std::find_if(s.dialogs.begin(), s.dialogs.end(), [&](const OpenDialog& d) { return d.id == id; });
  if (it == s.dialogs.end()) return base::unexpected("no dialog " + std::to_string(id));
  // OK acts where the dialog was opened, whatever the user activated meanwhile; a dialog whose document
  // or layer is gone applies nothing anywhere else and stays, saying why inside itself.
  if (auto entered = enter_dialog_target(s, *it); !entered) return base::unexpected(std::move(entered.error()));
  // A dialog whose OK the engine refuses stays where it was with the user's edits, the reason on the
  // status line: closing it would lose everything typed into it for one bad value.
  const auto at = static_cast<size_t>(it - s.dialogs.begin());
  std::optional<OpenDialog> kept;
  if (it->kind != DialogKind::About && it->kind != DialogKind::Error) kept = *it;
  const bool browsing = s.file_dialog.has_value();
  auto done = run_dialog(s, it);
  const auto keep = [&] {
    s.dialogs.insert(s.dialogs.begin() + static_cast<std::ptrdiff_t>(std::min(at, s.dialogs.size())), std::move(*kept));
  };
  if (!done && kept && !has_dialog(s, id)) {
    if (kept->fields.is_object()) kept->fields["__error"] = keep_said_refusal(s.ui, done.error());
    keep();
  } else if (done && kept && !browsing && s.file_dialog && browser_settles_owner(s.file_dialog_purpose) &&
             !has_dialog(s, id)) {
    // The OK opened the Save browser to ask where (Save for Web, Export As, a print to a file): the
    // dialog waits under it with its settings, so a name that is refused is said in it instead of
    // losing them.
    keep();
    s.file_dialog_owner = id;
  }
  return done;
}

void settle_browser_owner(AppState& state, const base::expected<json, std::string>* ran) {
  const uint64_t owner = std::exchange(state.file_dialog_owner, 0);
  if (!owner || !ran) return;
  const auto it = std::find_if(state.dialogs.begin(), state.dialogs.end(), [&](const OpenDialog& d) { return d.id == owner; });
  if (it == state.dialogs.end()) return;
  if (*ran) state.dialogs.erase(it);
  else if (it->fields.is_object()) it->fields["__error"] = keep_said_refusal(state.ui, ran->error());
}

void settle_dialogs(AppState& state, std::optional<uint64_t> confirm, std::optional<uint64_t> cancel) {
  if (cancel) std::erase_if(state.dialogs, [&](const OpenDialog& d) { return d.id == *cancel; });
  if (!confirm) return;
  // An OK that a control client's gesture pressed confirms the dialog for the client, as its
  // "ui.dialog.confirm" does: what the dialog runs is admitted as the client's own command.
  const ClientCommands client(state, state.injected_input_frame || state.client_gestures);
  auto done = submit_dialog(state, *confirm);
  if (!done) {
    state.ui.status_message = std::move(done.error());
    state.ui.status_error = true;
  }
}

}  // namespace qv::ui
