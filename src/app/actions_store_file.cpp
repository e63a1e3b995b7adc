/*
 * Turns recorded actions into JSON text and back, and keeps that text in a file. On load, the text
 * goes through the strict parser; text that fails it is renamed aside and reported instead of
 * being lost. On save, the whole list is serialised again and replaces the file in one atomic
 * write, driven by a revision number. Writer and parser must agree on the layout, so a change to
 * one needs the same change in the other.
 */
#include "app/actions_store_file.hpp"

#include <nlohmann/json.hpp>

#include <span>
#include <system_error>

#include "base/atomic_file.hpp"
#include "base/os.hpp"
#include "i18n/i18n.hpp"

namespace qv::app {

using nlohmann::json;

namespace {

// Far above any list a person records: a larger file is not read into memory.
constexpr uint64_t kMaxActionsBytes = 64ull << 20;

}  // namespace

std::string actions_file_text(const std::vector<ui::RecordedAction>& actions, const json& forms) {
  json list = json::array();
  for (const ui::RecordedAction& a : actions) {
    json steps = json::array();
    // An explicit two-element array, the only step shape read_actions_text accepts.
    for (const auto& [id, params] : a.steps) steps.push_back(json::array({id, params}));
    list.push_back(json{{"name", a.name}, {"steps", std::move(steps)}});
  }
  json file = {{"actions", std::move(list)}};
  if (forms.is_object() && !forms.empty()) file["forms"] = forms;
  return file.dump(1) + "\n";
}

// All or nothing: the first malformed action or step rejects the whole text, so a caller never
// gets a partial list.
base::expected<std::vector<ui::RecordedAction>, std::string> read_actions_text(std::string_view text) {
  // With exceptions turned off, a syntax error comes back as a discarded value.
  json file = json::parse(text.begin(), text.end(), nullptr, false);
  if (file.is_discarded()) return base::unexpected(std::string("it is not JSON"));
  const auto list = file.is_object() ? file.find("actions") : file.end();
  if (list == file.end() || !list->is_array()) return base::unexpected(std::string("it holds no \"actions\" list"));
  std::vector<ui::RecordedAction> out;
  for (size_t i = 0; i < list->size(); ++i) {
    const json& a = (*list)[i];
    // Counts from 1 for the reader: a fault at i = 0 is told as "action 1 has no name".
    const auto bad = [&](std::string_view what) {
      return base::unexpected("action " + std::to_string(i + 1) + " " + std::string(what));
    };
    const auto name = a.is_object() ? a.find("name") : a.end();
    if (name == a.end() || !name->is_string()) return bad("has no name");
    const auto steps = a.find("steps");
    if (steps == a.end() || !steps->is_array()) return bad("has no \"steps\" list");
    ui::RecordedAction action;
    action.name = name->get<std::string>();
    for (const json& step : *steps) {
      if (!step.is_array() || step.size() != 2 || !step[0].is_string())
        return bad("has a step that is not [command, parameters]");
      action.steps.emplace_back(step[0].get<std::string>(), step[1]);
    }
    out.push_back(std::move(action));
  }
  return out;
}

LoadedActions load_actions_file(const std::filesystem::path& file) {
  LoadedActions loaded;
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link still counts as present and goes on
  // to the read.
  if (!std::filesystem::exists(std::filesystem::symlink_status(file, ec))) return loaded;
  auto bytes = base::read_regular_file(file.string(), kMaxActionsBytes);
  base::expected<std::vector<ui::RecordedAction>, std::string> read = base::unexpected(std::string());
  if (bytes) read = read_actions_text(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  else read = base::unexpected(bytes.error().text);
  if (read) {
    loaded.actions = std::move(*read);
    // The forms' last runs are conveniences: a member that is not an object is dropped, not a problem.
    const json file = json::parse(bytes->begin(), bytes->end(), nullptr, false);
    // The root is known to be an object here, since read_actions_text accepted these same bytes.
    if (const auto forms = file.find("forms"); forms != file.end() && forms->is_object()) loaded.forms = *forms;
    return loaded;
  }
  // Set aside under a name no earlier damaged file has, so what it held can still be looked at.
  std::filesystem::path aside;
  // Takes the first free number: with damaged-1 present, n = 2 is used.
  for (int n = 1; n < 1000; ++n) {
    aside = file.parent_path() / ("actions.damaged-" + std::to_string(n) + ".json");
    if (!std::filesystem::exists(std::filesystem::symlink_status(aside, ec))) break;
  }
  // Sets or clears ec itself, so the test below sees only the rename's outcome.
  std::filesystem::rename(file, aside, ec);
  loaded.problem =
      ec ? i18n::tr_format("recorded actions: {file} could not be read ({error}) nor set aside ({reason}); it is "
                           "left as it is and this run saves no actions",
                           {{"file", file.string()}, {"error", read.error()}, {"reason", ec.message()}})
         : i18n::tr_format("recorded actions: {file} could not be read ({error}); it was set aside as {aside}",
                           {{"file", file.string()}, {"error", read.error()}, {"aside", aside.filename().string()}});
  loaded.saving = !ec;
  return loaded;
}

void ActionsStore::sync(ui::AppState& state) {
  // Only the revision is compared; a change to form_memory alone waits for the next write.
  if (!file_ || state.actions_revision == saved_) return;
  const std::string text = actions_file_text(state.actions, state.form_memory);
  const auto* data = reinterpret_cast<const uint8_t*>(text.data());
  if (auto written = base::write_file_atomically(*file_, std::span<const uint8_t>(data, text.size())); !written) {
    say_status(state.ui,
               i18n::phrase("Couldn't save the recorded actions: {error}",
                            {{"error", i18n::message_phrase(written.error().message)}}),
               true);
  }
  // Reached after a failed write too, so a failure is reported once per change, not at every call.
  saved_ = state.actions_revision;
}

}  // namespace qv::app
