#include "ui/shell/client_reach.hpp"

#include <array>
#include <filesystem>

#include "ui/dialogs/file_browser/file_browser.hpp"
#include "ui/dialogs/form.hpp"

namespace qv::ui {

using nlohmann::json;

namespace {

const std::string& other_if_empty(const std::string& root, const std::string& other) {
  return root.empty() ? other : root;
}

// A path the field's command would read or write outside `root`: absolute or from the home folder and
// not beneath it. A relative path is the client's own, named beneath its roots.
bool outside_root(const json& value, const std::string& root) {
  if (!value.is_string()) return false;
  const std::string& text = value.get_ref<const std::string&>();
  if (!text.starts_with('/') && !text.starts_with('~')) return false;
  return !within_folders(text, std::array{root});
}

}  // namespace

bool acting_for_client(const AppState& state) {
  return state.services.automation_client_path &&
         (state.client_request || state.injected_input_frame || state.client_gestures);
}

ClientFolders client_folders(const AppState& state) {
  const std::string& read = state.services.automation_read_root;
  const std::string& write = state.services.automation_write_root;
  return {other_if_empty(read, write), other_if_empty(write, read)};
}

bool outside_client_root(const AppState& state, const json& value, bool write) {
  return outside_root(value, write ? state.services.automation_write_root : state.services.automation_read_root);
}

ClientFolders client_start_folders(const AppState& state, ClientFolders person) {
  ClientFolders roots = client_folders(state);
  if (outside_root(person.source, state.services.automation_read_root)) person.source = std::move(roots.source);
  if (outside_root(person.output, state.services.automation_write_root)) person.output = std::move(roots.output);
  return person;
}

void confine_client_browser(AppState& state) {
  if (!state.file_dialog || state.file_dialog->confined_to || !state.services.automation_client_path) return;
  FileBrowser& b = *state.file_dialog;
  // A form's Browse… for a folder it reads asks for one beneath the read root, as an Open does.
  bool reads = b.mode == FileBrowser::Mode::Open;
  if (state.file_dialog_purpose == FileDialogPurpose::FormField)
    for (const OpenDialog& d : state.dialogs)
      if (d.id == state.file_dialog_form)
        reads = form_path_kind(d.fields, state.file_dialog_key) == "inputFolder";
  const ClientFolders folders = client_folders(state);
  confine_file_browser(b, {state.services.automation_read_root, state.services.automation_write_root},
                       reads ? folders.source : folders.output);
}

void confine_client_form(AppState& state, OpenDialog& dialog) {
  if (dialog.client_confined || !state.services.automation_client_path) return;
  dialog.client_confined = true;
  json& fields = dialog.fields;
  const auto kinds = fields.is_object() ? fields.find(kFormPathKinds) : fields.end();
  if (kinds == fields.end() || !kinds->is_object()) return;
  // Only the root the command may use for the field: a client reads beneath the read root alone and
  // writes beneath the write root alone.
  const std::string& read = state.services.automation_read_root;
  const std::string& write = state.services.automation_write_root;
  for (const auto& [key, kind] : kinds->items()) {
    const auto value = fields.find(key);
    if (value == fields.end() || !kind.is_string()) continue;
    const bool reads = kind == "inputFolder";
    const std::string& root = reads ? read : write;
    bool outside = outside_root(*value, root);
    // A list of files to read (a stack's sources) starts over at the root when any of them lies outside it.
    if (value->is_array())
      for (const json& item : *value) outside = outside || outside_root(item, root);
    if (!outside) continue;
    // A merge's Source moved as the form opened with it is still untouched by the user (kPathsAsOpened).
    if (const auto opened = fields.find(kPathsAsOpened);
        key == "paths" && opened != fields.end() && *opened == *value)
      *opened = root;
    if (kind == "file" && value->is_string())
      *value = root.empty() ? std::string()
                            : (std::filesystem::path(root) /
                               std::filesystem::path(value->get_ref<const std::string&>()).filename())
                                  .string();
    else
      *value = root;
  }
}

void confine_client_forms(AppState& state) {
  for (OpenDialog& d : state.dialogs) confine_client_form(state, d);
}

bool browser_withheld_from_clients(const AppState& state, const FileBrowser& b) {
  if (!state.services.automation_client_path || b.confined_to) return false;
  return !within_folders(
      b.folder, std::array{state.services.automation_read_root, state.services.automation_write_root});
}

}  // namespace qv::ui
