/*
 * Draws the Batch form and carries out its OK, with helpers for the replace question and the
 * remembered run that take a command. While the form is drawn, its steps are brought in line with
 * the picked action before the grid and the question appear. OK builds the parameters, checks the
 * folders, asks about files the run would write over, remembers the run, removes the dialog and
 * only then hands the command on. The dialog's fields carry the state between these calls: where
 * the steps came from, which files were asked about and the last refusal.
 */
#include "ui/dialogs/batch_form/batch_form.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>

#include "base/os.hpp"
#include "edit/files/batch.hpp"
#include "edit/files/helpers.hpp"
#include "engine/catalogue.hpp"
#include "edit/files/recorded_saves.hpp"
#include "engine/file_parameters.hpp"
#include "i18n/i18n.hpp"
#include "ui/dialogs/form.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

using nlohmann::json;

namespace {

constexpr std::string_view kBatchCommand = "file.automate.batch";
// The question lists this many files by name and counts the others: six files give four names and
// "and 2 more".
constexpr size_t kNamedFiles = 4;

// Reads leniently: anything but an object with an array under `key` gives an empty list, and
// elements that are not strings are dropped.
std::vector<std::string> strings_at(const json& fields, std::string_view key) {
  std::vector<std::string> out;
  const auto it = fields.is_object() ? fields.find(key) : fields.end();
  if (it == fields.end() || !it->is_array()) return out;
  for (const json& v : *it)
    if (v.is_string()) out.push_back(v.get<std::string>());
  return out;
}

// The fallback also stands in for a value that is not a string, not just for a missing one.
std::string text_at(const json& params, const char* key, std::string fallback) {
  const auto it = params.find(key);
  return it != params.end() && it->is_string() ? it->get<std::string>() : fallback;
}

}  // namespace

bool is_batch_form(const json& fields) { return fields.is_object() && fields.contains(kBatchForm); }

// The count covers every step while the names stop at a byte limit, so a long action still shows
// its full number of steps.
std::string batch_steps_text(const json& steps, const engine::Catalogue& catalogue) {
  const size_t n = steps.is_array() ? steps.size() : 0;
  std::string text = i18n::tr_plural(i18n::current_language(), n, "{n} step", "{n} steps");
  constexpr size_t kMaxBytes = 120;
  // The size is tested before a name is added, so the text can run past the limit by one name; the
  // cut below takes that off.
  for (size_t i = 0; i < n && text.size() <= kMaxBytes; ++i) {
    const json& step = steps[i];
    // A step is an array with its command id first; one of another shape goes by "?" and still
    // counts.
    const std::string id =
        step.is_array() && !step.empty() && step[0].is_string() ? step[0].get<std::string>() : "?";
    const engine::CommandSpec* spec = engine::find_command_spec(catalogue, id);
    text += i == 0 ? ": " : ", ";
    text +=
        spec ? std::string(i18n::tr_id(i18n::current_language(), id, command_display_label(spec, id))) : id;
  }
  if (text.size() > kMaxBytes) {
    // `cut` is the first byte to drop. UTF-8 continuation bytes look like 10xxxxxx, so stepping
    // back over them keeps a character whole: with a two-byte letter at bytes 119 and 120, `cut`
    // moves from 120 to 119 and the letter goes entirely.
    size_t cut = kMaxBytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
    text += "\u2026";
  }
  return text;
}

// A recorded action found by name decides alone; the form's own steps are looked at only when the
// state has no action of that name.
bool batch_action_saves(const AppState& s, const json& fields) {
  const std::string name = text_at(fields, "action", "");
  const auto action = std::find_if(s.actions.begin(), s.actions.end(),
                                   [&](const RecordedAction& a) { return a.name == name; });
  if (action != s.actions.end())
    return std::ranges::any_of(action->steps, [](const auto& step) { return edit::is_document_save_command(step.first); });
  const auto steps = fields.find("steps");
  return steps != fields.end() && !edit::recorded_save_paths(json{{"steps", *steps}}).empty();
}

void batch_form_body(const AppState& state, json& fields, const FormCell& cell) {
  static const std::array<std::string, 5> kOrder = {"action", "steps", "input", "output", "format"};
  // The steps shown are the picked action's, from the frame it is picked in.
  const std::string action = text_at(fields, "action", "");
  // The fallback is the action itself, so a form without the marker counts as matching and keeps
  // its steps. After a copy the marker equals the action and later frames skip the search. A name
  // with no recorded action leaves steps and marker as they were.
  if (action != text_at(fields, std::string(kBatchStepsOf).c_str(), action))
    for (const RecordedAction& a : state.actions)
      if (a.name == action) {
        json steps = json::array();
        for (const auto& [command, step_params] : a.steps)
          steps.push_back(json::array({command, step_params}));
        fields["steps"] = std::move(steps);
        fields[std::string(kBatchStepsOf)] = action;
        break;
      }
  // Worked out after the steps are replaced, so the Format row fits the action picked in this same
  // frame.
  const bool saves = batch_action_saves(state, fields);
  static thread_local std::string steps_text;
  // True marks a cell as taken. Steps, and Format for an action that saves, are taken here; other
  // keys go to the caller's `cell`, which may be empty.
  const FormCell batch_cell = [&](const std::string& key, json& value) {
    if (key == "steps") {
      steps_text = batch_steps_text(value, *state.engine.catalogue);
      ImGui::AlignTextToFramePadding();
      ImGui::TextUnformatted(steps_text.c_str());
      note_last_item_rect("qv-batch-steps");
      return true;
    }
    if (saves && key == "format") {
      ImGui::BeginDisabled();
      ImGui::TextWrapped("%s", std::string(i18n::tr("Set by the action's own saves")).c_str());
      ImGui::EndDisabled();
      note_last_item_rect("qv-batch-format-by-action");
      return true;
    }
    return cell && cell(key, value);
  };
  form_grid(fields, kOrder, batch_cell);
  replace_question_body(fields);
}

// Draws nothing while the list is missing or empty, so a form can call it without testing first.
void replace_question_body(const json& fields) {
  const ThemePalette& pal = theme_palette();
  const std::vector<std::string> replaced = strings_at(fields, kBatchReplace);
  if (replaced.empty()) return;
  ImGui::Dummy(ImVec2(0, 6));
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(toolkit_colour(pal.warning)));
  const std::string question =
      replaced.size() == 1
          ? i18n::tr_format("Replace \u201c{name}\u201d? The run would write over it.",
                            {{"name", replaced.front()}})
          : i18n::tr_format("Replace {count} existing files? The run would write over them:",
                            {{"count", std::to_string(replaced.size())}});
  ImGui::TextWrapped("%s", question.c_str());
  ImGui::PopStyleColor();
  if (replaced.size() > 1) {
    // A single file is already named in the question, so names are listed only from two up. The
    // "%s" keeps a percent sign in a file name from being read as a format.
    for (size_t i = 0; i < std::min(replaced.size(), kNamedFiles); ++i) ImGui::TextWrapped("  %s", replaced[i].c_str());
    if (replaced.size() > kNamedFiles) {
      const std::string more =
          i18n::tr_format("  and {count} more", {{"count", std::to_string(replaced.size() - kNamedFiles)}});
      ImGui::TextUnformatted(more.c_str());
    }
  }
}

namespace {

// The forms that remember their last run, and what of it.
struct RememberedForm {
  std::string_view command;
  // Sized for the longest list; a shorter one leaves empty keys at the end, which the copying loop
  // skips.
  std::array<std::string_view, 7> keys;
};
constexpr RememberedForm kRememberedForms[] = {
    {kBatchCommand, {"action", "input", "output", "format"}},
    {"file.scripts.imageProcessor", {"input", "output", "format", "quality", "width", "height", "convertToSrgb"}},
};

}  // namespace

json remembered_form_value(const AppState& s, std::string_view command, std::string_view key) {
  const auto form = s.form_memory.is_object() ? s.form_memory.find(std::string(command)) : s.form_memory.end();
  if (form == s.form_memory.end() || !form->is_object()) return nullptr;
  const auto value = form->find(std::string(key));
  return value == form->end() ? json(nullptr) : *value;
}

void remember_form_run(AppState& s, std::string_view command, const json& params) {
  const auto form = std::find_if(std::begin(kRememberedForms), std::end(kRememberedForms),
                                 [&](const RememberedForm& f) { return f.command == command; });
  if (form == std::end(kRememberedForms) || !params.is_object()) return;
  // Built afresh, so a key this run did not have is forgotten rather than kept from an earlier
  // run.
  json kept = json::object();
  for (std::string_view key : form->keys)
    if (const auto it = params.find(key); !key.empty() && it != params.end()) kept[std::string(key)] = *it;
  if (!s.form_memory.is_object()) s.form_memory = json::object();
  json& slot = s.form_memory[std::string(command)];
  // A first run finds null in its new slot, which differs from any object. The revision rises only
  // when the kept values change.
  if (slot == kept) return;
  slot = std::move(kept);
  ++s.actions_revision;
}

std::optional<json> ask_before_replacing(AppState& s, OpenDialog& dialog, std::string_view command, json& params) {
  // A control client's confirmation runs with its paths resolved beneath the automation roots: the files
  // asked about are the ones that run would write.
  json checked = params;
  // Only the copy takes the admitted paths; `params` keeps its own. When admission fails, the
  // paths are checked as given.
  if (s.client_commands && s.services.automation_admit_method)
    if (auto admitted = s.services.automation_admit_method(command, params)) checked = std::move(*admitted);
  const std::vector<std::string> replaced = engine::replaced_files(s.engine, command, checked);
  // A file is asked about once, whichever name reached it: the browser's answer names the file as the
  // user chose it (through a link, a client's root), the run as the command resolves it.
  std::vector<std::string> asked = strings_at(dialog.fields, kBatchReplace);
  for (std::string& f : asked) f = base::resolved_path(f);
  // With nothing to replace this holds at once, so there is no question and "overwrite" is not
  // set.
  const bool all_asked = std::ranges::all_of(replaced, [&](const std::string& f) {
    return std::find(asked.begin(), asked.end(), base::resolved_path(f)) != asked.end();
  });
  if (!all_asked) {
    // The whole list is stored, not just the new files: if a.png was agreed to and b.png has
    // appeared since, the question names both. The next OK reads this list back as `asked`.
    dialog.fields[std::string(kBatchReplace)] = replaced;
    dialog.fields.erase("__error");
    return json{{"dialog", dialog.id}, {"replace", replaced}};
  }
  if (!replaced.empty()) params["overwrite"] = true;
  return std::nullopt;
}

base::expected<json, std::string> submit_batch_form(AppState& s, uint64_t id) {
  auto it = std::find_if(s.dialogs.begin(), s.dialogs.end(), [&](const OpenDialog& d) { return d.id == id; });
  if (it == s.dialogs.end()) return base::unexpected("no dialog " + std::to_string(id));
  json params = form_submission(*it);
  // A form that cannot run stays open with the reason, as every refused form does.
  const auto refuse = [&](std::string text) -> base::expected<json, std::string> {
    it->fields["__error"] = text;
    return base::unexpected(std::move(text));
  };
  // The action picked in the form since it opened brings its own steps.
  const std::string action = text_at(params, "action", "");
  // The body updates the fields' steps only when it is drawn, so an OK arriving before that is
  // handled here. The new steps go into `params` alone.
  if (action != text_at(it->fields, std::string(kBatchStepsOf).c_str(), action)) {
    const auto chosen = std::find_if(s.actions.begin(), s.actions.end(),
                                     [&](const RecordedAction& a) { return a.name == action; });
    if (chosen == s.actions.end())
      return refuse(
          keep_said(s.ui, i18n::phrase("there is no action named \u201c{name}\u201d", {{"name", i18n::name_phrase(action)}})));
    json steps = json::array();
    for (const auto& [command, step_params] : chosen->steps) steps.push_back(json::array({command, step_params}));
    params["steps"] = std::move(steps);
  }
  // The folders and the format are checked before asking anything.
  auto inputs = edit::batch_input_files(params, kBatchCommand);
  if (!inputs) return refuse(keep_said_refusal(s.ui, inputs.error().text()));
  auto output = edit::required_str_param(params, "output", kBatchCommand);
  if (!output) return refuse(keep_said_refusal(s.ui, output.error().text()));
  // An answer here means the form is asking: nothing is remembered, the dialog stays and no run
  // starts.
  if (std::optional<json> asking = ask_before_replacing(s, *it, kBatchCommand, params)) return std::move(*asking);
  remember_form_run(s, kBatchCommand, params);
  name_form_paths_for_client(s, *it, params);
  // Erasing invalidates `it`, and with it `refuse`, so this comes after their last use; `params`
  // is a separate value and lives on.
  s.dialogs.erase(it);
  return s.hooks.activate_menu(s, kBatchCommand, std::move(params));
}

}  // namespace qv::ui
