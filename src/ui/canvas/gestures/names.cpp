/*
 * Looks tools up by enum value or loosely typed text, scores text against a query, and acts on a
 * palette choice. A Tool's value is its row in kToolTable, so the enum and the table must keep the
 * same order. A "tool:" choice goes through normalize_search_key and sets the active tool
 * directly, while other entries go to the activate_menu hook. A layer rename is only built as a
 * command here; running it is left to the caller.
 */
#include "ui/canvas/gestures/names.hpp"

#include <array>
#include <nlohmann/json.hpp>
#include <string>
#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <vector>

#include "base/text.hpp"
#include "ui/state/app_state.hpp"

namespace qv::ui {

namespace {

std::string without(std::string s, std::string_view part) {
  // An empty part would be found at 0 forever, hence the guard.
  for (size_t at; !part.empty() && (at = s.find(part)) != std::string::npos;) s.erase(at, part.size());
  return s;
}

// Decoded to code points so that fuzzy_score's positions count characters, not bytes; the root
// locale keeps the lowering the same in every user language.
std::u32string lower_chars(std::string_view text) {
  std::string lowered;
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(lowered);
  std::u32string out;
  for (size_t i = 0; i < lowered.size();) out.push_back(base::utf8_next(lowered, i));
  return out;
}

}  // namespace

std::string_view tool_name(Tool tool) { return kToolTable.at(static_cast<size_t>(tool)).name; }
std::string_view tool_label(Tool tool) { return kToolTable.at(static_cast<size_t>(tool)).label; }
char tool_letter(Tool tool) { return kToolTable.at(static_cast<size_t>(tool)).letter; }

std::vector<Tool> same_letter_tools(Tool reference, std::span<const Tool> tools) {
  const char letter = tool_letter(reference);
  std::vector<Tool> out;
  for (const Tool t : tools)
    if (tool_letter(t) == letter) out.push_back(t);
  return out;
}

std::span<const Tool> all_tools() {
  // Static, so the returned span stays valid after the call.
  static constexpr auto kAll = [] {
    std::array<Tool, kToolCount> all{};
    for (size_t i = 0; i < kToolCount; ++i) all[i] = static_cast<Tool>(i);
    return all;
  }();
  return kAll;
}

std::optional<Tool> normalize_search_key(std::string_view text) {
  std::string key;
  for (char c : base::ascii_lower(text))
    if (c != ' ' && c != '-' && c != '_') key.push_back(c);
  for (size_t i = 0; i < kToolCount; ++i) {
    const std::string name = base::ascii_lower(kToolTable[i].name);
    // "rect" finds RectMarquee through the second test, "Move Tool" finds Move through the third;
    // the first match in table order wins.
    if (name == key || without(name, "marquee") == key || without(base::ascii_lower(kToolTable[i].label), " ") == key)
      return static_cast<Tool>(i);
  }
  return std::nullopt;
}

std::optional<int32_t> fuzzy_score(std::string_view query, std::string_view candidate) {
  if (query.empty()) return 0;
  const std::u32string q = lower_chars(query), c = lower_chars(candidate);
  int64_t score = 0;
  size_t p = 0;
  std::optional<size_t> previous;
  for (char32_t ch : q) {
    // Takes the leftmost match after the previous one: "mt" in "Move Tool" scores 1+5 at 0 and 1+5
    // at 5, less 9/8 = 1 for length, giving 11.
    size_t j = p;
    while (j < c.size() && c[j] != ch) ++j;
    if (j >= c.size()) return std::nullopt;
    score += previous && *previous + 1 == j ? 8 : 1;
    if (j == 0 || c[j - 1] == U' ') score += 5;
    previous = j;
    p = j + 1;
  }
  // A long candidate can score below zero and still be a match; only nullopt means none.
  return static_cast<int32_t>(score - static_cast<int64_t>(c.size() / 8));
}

void run_palette_choice(AppState& state, std::string_view entry) {
  if (entry.size() >= 5 && entry.starts_with("tool:")) {
    if (const auto tool = normalize_search_key(entry.substr(5))) state.ui.active_tool = static_cast<uint8_t>(*tool);
    return;
  }
  auto answer = state.hooks.activate_menu(state, entry, nlohmann::json::object());
  if (!answer) {
    show_tool_hint(state, answer.error());
    state.ui.status_error = true;
  }
}

}  // namespace qv::ui

namespace qv::ui {

std::optional<std::pair<std::string, nlohmann::json>> layer_rename_command(std::string_view old_name,
                                                                           std::string_view text, uint64_t layer) {
  const std::string_view name = base::trim_unicode_space(text);
  if (name.empty() || name == old_name) return std::nullopt;
  // The name is copied, so the command does not depend on the caller's text staying alive.
  return std::pair{std::string("layer.setProps"), nlohmann::json{{"layer", layer}, {"name", std::string(name)}}};
}

}  // namespace qv::ui
