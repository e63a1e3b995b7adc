/*
 * Runs the spelling check as a loop between a window and the engine. Opening it makes a trial
 * listing, then sets up `state.spell_check`, whose presence means a check is open. Each frame the
 * window draws the current word, gets back the name of at most one action, stores the edited field
 * and checkbox, and then runs that action. Most actions send a command and fetch the list again,
 * which replaces the misspellings, so pointers into the old list must not be used afterwards.
 * Commands go through code that may end the check, hence the repeated tests of the optional.
 */
#include "ui/dialogs/check_spelling/check_spelling.hpp"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <utility>

#include "engine/dispatch.hpp"
#include "i18n/i18n.hpp"
#include "ui/dialogs/close_prompt/prompt_buttons.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/state/app_state.hpp"
#include "ui/state/modal.hpp"
#include "ui/toolkit/fonts.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

namespace {

using nlohmann::json;

constexpr std::string_view kId = "edit.checkSpelling";
// The engine answers five suggestions unless asked; the list shows more to choose from.
constexpr int kSuggestions = 8;
// An outside list may hold any number of suggestions: the window shows this many at most.
constexpr size_t kShownSuggestions = 32;

// An empty string stands for no misspelling, or for one without a string under "word".
std::string word_of(const json* misspelling) {
  if (!misspelling || !misspelling->is_object()) return {};
  const auto it = misspelling->find("word");
  return it != misspelling->end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A missing member becomes null, so the command still carries the key.
json member_or_null(const json* misspelling, const char* key) {
  if (!misspelling || !misspelling->is_object()) return nullptr;
  const auto it = misspelling->find(key);
  return it == misspelling->end() ? json(nullptr) : *it;
}

void show_error(AppState& state, std::string text) {
  state.ui.status_message = std::move(text);
  state.ui.status_error = true;
}

// Sends one of the word commands; the list is fetched again whether it was taken or not. A refusal
// stays on the status line after the listing (whose success would clear it), unless the listing
// failed too and put its own error there.
void send_and_refresh(AppState& state, json params) {
  // The result is held across the refresh so that its error can be shown afterwards.
  auto r = run_ui_command(state, kId, std::move(params));
  refresh_spelling_list(state);
  if (!r && !state.ui.status_error) show_error(state, std::move(r.error()));
}

void note(std::string_view id) {
  note_last_item_rect(id);
}

}  // namespace

// The pointer leads into the check's own vector and lasts only until the list is next replaced.
const json* current_misspelling(const SpellCheckState& check) {
  return check.current < check.misspellings.size() ? &check.misspellings[check.current] : nullptr;
}

std::optional<std::string> first_suggestion(const json* misspelling) {
  if (!misspelling || !misspelling->is_object()) return std::nullopt;
  const auto it = misspelling->find("suggestions");
  if (it == misspelling->end() || !it->is_array() || it->empty() || !it->front().is_string())
    return std::nullopt;
  return it->front().get<std::string>();
}

// None means the command is not handled here. Parameters that are not an object open the window
// with all layers checked.
std::optional<base::expected<json, std::string>> check_spelling_command(AppState& state, std::string_view id,
                                                                        const json& params) {
  if (id != kId) return std::nullopt;
  if (params.is_object()) {
    if (params.contains("action")) return std::nullopt;
    // Only a boolean false under "ui" turns the window off; another type there is ignored.
    if (const auto ui = params.find("ui"); ui != params.end() && ui->is_boolean() && !ui->get<bool>())
      return std::nullopt;
  }
  bool all_layers = true;
  if (params.is_object())
    if (const auto it = params.find("allLayers"); it != params.end() && it->is_boolean())
      all_layers = it->get<bool>();
  return open_check_spelling(state, all_layers);
}

base::expected<json, std::string> open_check_spelling(AppState& state, bool all_layers) {
  // This listing only tests whether the engine can answer; its words are not used. It runs before
  // the state is touched, which is what lets a check in progress survive an error.
  const engine::CommandResult first = engine::execute_command_and_wait(
      state.engine, kId, json{{"action", "list"}, {"allLayers", all_layers}});
  if (!first) return base::unexpected(first.error().text());
  state.spell_check = SpellCheckState{};
  state.spell_check->all_layers = all_layers;
  // Lists again, now with the larger number of suggestions, and fills the new state. Should this
  // listing fail, the window still opens, with no words and the error on the status line.
  refresh_spelling_list(state);
  json listed = json::array();
  for (const json& m : state.spell_check->misspellings) listed.push_back(m);
  return json{{"dialog", "checkSpelling"}, {"misspellings", std::move(listed)}};
}

// The index is kept on purpose. With words A, B and C and `current` at 1, changing B leaves A and
// C, and index 1 now shows C. If the last word goes, the index equals the size and the check reads
// as complete.
void refresh_spelling_list(AppState& state) {
  if (!state.spell_check) return;
  SpellCheckState& check = *state.spell_check;
  json ignore = json::array();
  for (const std::string& w : check.ignored) ignore.push_back(w);
  auto r = run_ui_command(state, kId,
                          json{{"action", "list"},
                               {"allLayers", check.all_layers},
                               {"ignore", std::move(ignore)},
                               {"suggestions", kSuggestions}});
  // The command entry may have let the state go meanwhile (a closed document does not, but be sure).
  if (!state.spell_check) return;
  // Stays empty when the command fails or its answer has no "misspellings" array, so no stale
  // words remain on show.
  std::vector<json> list;
  if (!r) {
    show_error(state, std::move(r.error()));
  } else if (r->is_object()) {
    if (const auto it = r->find("misspellings"); it != r->end() && it->is_array())
      list.assign(std::make_move_iterator(it->begin()), std::make_move_iterator(it->end()));
  }
  // Taken anew after the command instead of reusing `check`, since the state was free to change
  // during the call.
  SpellCheckState& after = *state.spell_check;
  after.misspellings = std::move(list);
  // Past the end of the list there is no suggestion, and the field is emptied.
  after.change_to = first_suggestion(current_misspelling(after)).value_or(std::string());
}

void run_spelling_action(AppState& state, std::string_view action) {
  if (!state.spell_check) return;
  SpellCheckState& check = *state.spell_check;
  const json* current = current_misspelling(check);
  // A copy, because the refresh below replaces the list that `current` points into.
  const std::string word = word_of(current);
  if (action == "done") {
    // Destroys the object behind `check` and `current`, so nothing may use them after this.
    state.spell_check.reset();
  } else if (action == "relist") {
    // Another choice of layers can give a quite different list, so the walk starts over. The new
    // `all_layers` must already be stored by now.
    check.current = 0;
    refresh_spelling_list(state);
  } else if (action == "ignore") {
    // Skips this one occurrence without asking the engine. The index stops at the list's size:
    // with three words it goes from 2 to 3, where no word is shown, and no further.
    if (check.current < check.misspellings.size()) ++check.current;
    check.change_to = first_suggestion(current_misspelling(check)).value_or(std::string());
  } else if (action == "ignoreAll") {
    // The index does not move: the listing is sent the longer ignore list, and once the word is
    // left out the next one takes its place.
    check.ignored.push_back(word);
    refresh_spelling_list(state);
  } else if (action == "add") {
    send_and_refresh(state, json{{"action", "addToDictionary"}, {"word", word}});
  } else if (action == "change") {
    if (!current) return;
    // The layer and the range go back just as the listing gave them, to name this one occurrence;
    // "changeAll" sends no position and goes by the word and the layer choice.
    send_and_refresh(state, json{{"action", "change"},
                                 {"layer", member_or_null(current, "layer")},
                                 {"start", member_or_null(current, "start")},
                                 {"end", member_or_null(current, "end")},
                                 {"word", word},
                                 {"replace", check.change_to}});
  } else if (action == "changeAll") {
    if (!current) return;
    send_and_refresh(state, json{{"action", "changeAll"},
                                 {"word", word},
                                 {"replace", check.change_to},
                                 {"allLayers", check.all_layers}});
  }
}

// Changes nothing in the check itself: edits go out through the two references and the choice
// through the return value. When several widgets report in one frame, the last one drawn wins.
std::string check_spelling_body(const json* misspelling, std::string& change_to, bool& all_layers) {
  const ThemePalette& p = theme_palette();
  std::string action;
  const bool has_word = misspelling != nullptr;
  reserve_content_width(380);
  sized_text(InterfaceFont::SemiBold, 13, p.text, i18n::tr("Check Spelling"));
  ImGui::Dummy(ImVec2(0, 6));
  constexpr float kColumn = 250;
  // Two groups set side by side: the word, field and suggestions on the left, the buttons on the
  // right.
  ImGui::BeginGroup();
  {
    muted_label(i18n::tr("Not in Dictionary:"));
    if (has_word) {
      sized_text(InterfaceFont::SemiBold, 13, p.text, word_of(misspelling));
    } else {
      sized_text(InterfaceFont::Proportional, 12, p.text_secondary, i18n::tr("Spell check complete."));
    }
    note("qv-checkSpelling.word");
    ImGui::Dummy(ImVec2(0, 4));
    muted_label(i18n::tr("Change To:"));
    ImGui::SetNextItemWidth(kColumn);
    ImGui::InputText("##checkSpelling.changeTo", &change_to);
    note("qv-checkSpelling.changeTo");
    muted_label(i18n::tr("Suggestions:"));
    if (ImGui::BeginChild("##checkSpelling.suggestions", ImVec2(kColumn, 150), true)) {
      const json* list = nullptr;
      if (has_word && misspelling->is_object())
        if (const auto it = misspelling->find("suggestions"); it != misspelling->end() && it->is_array())
          list = &*it;
      if (list) {
        static std::string salt;
        // Caps the rows drawn each frame: a list of 50 shows its first 32.
        const size_t n = std::min(list->size(), kShownSuggestions);
        for (size_t i = 0; i < n; ++i) {
          const json& s = (*list)[i];
          if (!s.is_string()) continue;
          const std::string& text = s.get_ref<const std::string&>();
          // The index serves as ID, so two suggestions with the same text remain separate items.
          ImGui::PushID(static_cast<int>(i));
          // The flag lets the second press of a double click report too. The field has then taken
          // the text already, so "change" uses the suggestion that was clicked.
          if (ImGui::Selectable(text.c_str(), text == change_to, ImGuiSelectableFlags_AllowDoubleClick)) {
            change_to = text;
            if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) action = "change";
          }
          ImGui::PopID();
          salt.assign("qv-checkSpelling.suggestion.").append(std::to_string(i));
          note(salt);
        }
      }
    }
    // Dear ImGui wants EndChild whatever BeginChild returned, so it stands outside the if.
    ImGui::EndChild();
    if (translated_checkbox(all_layers, i18n::tr("Check All Layers")).changed) action = "relist";
    note("qv-checkSpelling.allLayers");
  }
  ImGui::EndGroup();
  ImGui::SameLine(0, 16);
  ImGui::BeginGroup();
  {
    // Drawn before the disabled section, so the check can be ended even when no word is left.
    if (sized_button(i18n::tr("Done"), 100, p.primary_fill, p.primary_text, true).clicked) action = "done";
    note("qv-checkSpelling.done");
    ImGui::Dummy(ImVec2(0, 6));
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kButtons{{
        {"Ignore", "ignore"},
        {"Ignore All", "ignoreAll"},
        {"Change", "change"},
        {"Change All", "changeAll"},
        {"Add", "add"},
    }};
    ImGui::BeginDisabled(!has_word);
    static std::string salt;
    for (const auto& [label, key] : kButtons) {
      // Testing `has_word` again keeps a word action from being returned without a word, however
      // the button behaves while disabled.
      if (sized_button(i18n::tr(label), 100, p.control_fill, p.text, false).clicked && has_word)
        action.assign(key);
      salt.assign("qv-checkSpelling.").append(key);
      note(salt);
    }
    ImGui::EndDisabled();
  }
  ImGui::EndGroup();
  return action;
}

void check_spelling_window(AppState& state, bool escape) {
  if (!state.spell_check) return;
  const ImVec2 screen = ImGui::GetIO().DisplaySize;
  // Placed only as it appears, so the user can move it afterwards. The pivot of one half centres
  // it on the point: on a 1440 by 900 screen that is 720, 410.
  ImGui::SetNextWindowPos(ImVec2(screen.x / 2, screen.y / 2 - 40), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  constexpr ImGuiWindowFlags kFlags =
      ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings;
  static std::string title;
  // Dear ImGui takes the window's identity from the part after "###", so a change of language
  // alters the title and not the window.
  title.assign(i18n::tr("Check Spelling")).append("###checkSpelling");
  SpellCheckState& check = *state.spell_check;
  // Edited for the frame, stored back once the window is drawn.
  std::string change_to = check.change_to;
  bool all_layers = check.all_layers;
  std::string action;
  bool appearing = false;
  // A fixed content width: the window keeps its width whatever word and suggestions it shows.
  ImGui::SetNextWindowContentSize(ImVec2(kCheckSpellingWidth, 0));
  if (ImGui::Begin(title.c_str(), nullptr, kFlags)) {
    const ImVec2 a = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
    note_widget_rect("qv-checkSpelling", RectF{a.x, a.y, a.x + size.x, a.y + size.y});
    // Tab walks the word, the suggestions and the buttons; Space presses the ringed one.
    focus_walk_begin(window_walk_keys(state.frame_keys, top_modal(state).kind == ModalKind::SpellCheck));
    action = check_spelling_body(current_misspelling(check), change_to, all_layers);
    (void)focus_walk_end();
    // Must be asked between Begin and End, while this window is the current one.
    appearing = ImGui::IsWindowAppearing();
  }
  // Called even when Begin returned false, as Dear ImGui requires.
  ImGui::End();
  if (!state.spell_check) return;
  // Escape and Return end the check as Done, the emphasised button, does: the words changed so far stay
  // changed (each is its own step). Not a Return the window appeared with, nor one in a field still
  // being typed in, nor one an open list takes, nor one the button the Tab walk ringed took.
  const bool enter = !appearing && !text_field_has_focus() && !toolkit_popup_open() &&
                     !focus_walk_enter_taken() && key_pressed_this_frame(state, Key::Enter);
  // An action chosen in the window goes before the keys.
  if (action.empty() && (escape || enter)) action = "done";
  // Both values are stored before the action runs, because it reads them from the check: "change"
  // sends this text and "relist" uses this checkbox.
  state.spell_check->change_to = std::move(change_to);
  state.spell_check->all_layers = all_layers;
  if (!action.empty()) run_spelling_action(state, action);
}

}  // namespace qv::ui
