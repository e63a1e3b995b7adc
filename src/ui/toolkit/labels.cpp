/*
 * Turns identifiers into readable labels and draws small text in the theme's quieter colours.
 * prettify_label makes two passes: the first splits and recases the text one code point at a time,
 * the second respells whole words and relies on the spaces the first put in. The drawing functions
 * add to the current ImGui window, so they belong inside a frame.
 */
#include "ui/toolkit/labels.hpp"

#include <imgui.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <utility>

#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

std::optional<std::string_view> keyed_word_label(std::span<const KeyedWordLabel> table, std::string_view key,
                                                 std::string_view word) {
  // The first match wins, so a row with an empty key hides any keyed row for the same word that
  // follows it.
  for (const KeyedWordLabel& row : table)
    if ((row.key.empty() || row.key == key) && row.word == word) return row.label;
  return std::nullopt;
}

std::string prettify_label(std::string_view id) {
  std::string out;
  out.reserve(id.size() + 8);
  size_t i = 0;
  bool first = true;
  while (i < id.size()) {
    const size_t start = i;
    UChar32 c;
    // Moves i past the character read and sets c negative for ill-formed bytes; `start` keeps
    // where those bytes began.
    U8_NEXT(reinterpret_cast<const uint8_t*>(id.data()), i, id.size(), c);
    if (c < 0) {
      out.append(id.substr(start, i - start));
    } else if (first) {
      // Goes through a string because one character can become several, as "ß" becomes "SS".
      icu::UnicodeString u(c);
      u.toUpper();
      u.toUTF8String(out);
    } else if (u_isupper(c)) {
      icu::UnicodeString u(c);
      u.toLower();
      out += ' ';
      u.toUTF8String(out);
    } else {
      out.append(id.substr(start, i - start));
    }
    first = false;
  }
  // Whole words only, whatever their case: "memoryUsageMb" reads "Memory usage (MB)", "useGpu" "Use GPU".
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kSpellings{
      {{"psd", "PSD"}, {"gpu", "GPU"}, {"ui", "UI"}, {"mb", "(MB)"}, {"exif", "EXIF"}, {"hud", "HUD"}}};
  // Lowers ASCII letters only, which lets the raised first word "Gpu" match "gpu"; other bytes
  // pass unchanged.
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  std::string spelled;
  spelled.reserve(out.size() + 4);
  // The last word ends at out.size(), so `at` becomes one more and the loop stops. Empty text
  // takes one pass and appends nothing.
  for (size_t at = 0; at <= out.size();) {
    const size_t end = std::min(out.find(' ', at), out.size());
    const std::string_view word = std::string_view(out).substr(at, end - at);
    std::string_view shown = word;
    for (const auto& [from, to] : kSpellings)
      if (word.size() == from.size() &&
          std::equal(word.begin(), word.end(), from.begin(), [&](char a, char b) { return lower(a) == b; }))
        shown = to;
    spelled.append(shown);
    if (end < out.size()) spelled += ' ';
    at = end + 1;
  }
  return spelled;
}

void small_muted_label(std::string_view text) {
  sized_text(InterfaceFont::Proportional, 11.5f, theme_palette().text_secondary, text);
}

void faint_label(std::string_view text) {
  ImGui::PushStyleColor(ImGuiCol_Text, toolkit_colour(theme_palette().text_faint));
  // The explicit end is needed because a string_view need not be null-terminated; "%" is drawn as
  // it stands.
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopStyleColor();
}

void spaced_faint_label(std::string_view text) {
  ImGui::Dummy(ImVec2(0, 6));
  faint_label(text);
  ImGui::Dummy(ImVec2(0, 6));
}

}  // namespace qv::ui
