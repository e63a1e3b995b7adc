// The drop-down that picks one value out of a short fixed list: a table of (key, English label)
// entries, the caller's current value, and a box that shows the label of the first entry whose key
// equals the value ("—" when none does). The widget keeps nothing: the value and the table are the
// caller's, the list's open state is the toolkit's, keyed by the salt. Labels are translated as they
// are drawn, never stored translated.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "i18n/i18n.hpp"

namespace qv::ui {

// What the box shows when the value is in no entry of the table (or the table is empty).
inline constexpr std::string_view kNoChoiceLabel = "\u2014";

// One row of the open list: its label as shown and whether its key equals the current value.
struct ChoiceRow {
  std::string_view label;
  bool selected = false;
  friend bool operator==(const ChoiceRow&, const ChoiceRow&) = default;
};

// The label the box shows: the first matching entry's, translated. Keys compare with `==`, so texts
// compare byte for byte and a NaN number matches nothing.
template <class K, class L>
std::string_view choice_shown_label(const K& current, std::span<const std::pair<K, L>> choices) {
  for (const auto& [key, label] : choices)
    if (key == current) return i18n::tr(std::string_view(label));
  return kNoChoiceLabel;
}

// The rows of the open list, in table order; every entry whose key equals the value is selected.
template <class K, class L>
std::vector<ChoiceRow> choice_rows(const K& current, std::span<const std::pair<K, L>> choices) {
  std::vector<ChoiceRow> rows;
  rows.reserve(choices.size());
  for (const auto& [key, label] : choices) rows.push_back({i18n::tr(std::string_view(label)), key == current});
  return rows;
}

namespace detail {
// The box `width` points wide showing `shown`; while it is open, its list (as wide, at most 420 points
// tall) with the rows `rows` gives for each index below `count`. The index of the row clicked this
// frame, if any.
std::optional<size_t> draw_choice_combo(std::string_view salt, std::string_view shown, float width, size_t count,
                                        const std::function<ChoiceRow(size_t)>& rows);
}  // namespace detail

// The widget over any key type: true when the user picked an entry this frame and `current` now holds
// its key. Picking the entry that is already current counts as a pick.
template <class K, class L>
bool choice_combo(std::string_view salt, K& current, std::span<const std::pair<K, L>> choices, float width) {
  const std::optional<size_t> picked =
      detail::draw_choice_combo(salt, choice_shown_label(current, choices), width, choices.size(), [&](size_t i) {
        return ChoiceRow{i18n::tr(std::string_view(choices[i].second)), choices[i].first == current};
      });
  if (!picked) return false;
  current = choices[*picked].first;
  return true;
}

// Tables built at run time (a command's parameter choices, a font's style names): each entry owns its
// key and label.
using TextChoice = std::pair<std::string, std::string>;
bool choice_combo_str(std::string_view salt, std::string& current, std::span<const TextChoice> choices, float width);
// Fixed tables of the caller, keyed by static texts, 64-bit values or 32-bit numbers.
using StaticChoice = std::pair<std::string_view, std::string_view>;
bool choice_combo_static(std::string_view salt, std::string_view& current, std::span<const StaticChoice> choices,
                         float width);
using ValueChoice = std::pair<int64_t, std::string_view>;
bool choice_combo_value(std::string_view salt, int64_t& current, std::span<const ValueChoice> choices, float width);
using NumberChoice = std::pair<float, std::string_view>;
bool choice_combo_number(std::string_view salt, float& current, std::span<const NumberChoice> choices, float width);
// The toolkit's combo box as every box of the window draws it: its arrow button shows a stroked
// chevron pointing down (open or closed) in 80 % of the text colour of the box's state, not the
// toolkit's filled triangle. Arguments and result as ImGui::BeginCombo's (`flags` are its combo flags; a
// box without preview is its arrow button alone, with the chevron too).
bool begin_combo(const char* id, const char* preview, int flags = 0);
// Asked right before begin_combo for a list that holds a search field: Space is typed into the field
// and picks no row (Return still does).
void next_combo_keeps_space();
// One row of the list begin_combo opened, as ImGui::Selectable: true when it was clicked, or reached by
// the keys and picked. The window leaves the toolkit's keyboard navigation off, so every open list walks
// itself: Up and Down move the highlight from the current (`selected`) row, Return, keypad Enter or Space
// pick the highlighted row and close the list (Return with no arrow keeps the current row); the Space
// that opened the list from the Tab walk's ring picks nothing. Every press a slow frame holds counts.
// While open, rows are named "qv-choice.{id after its last ##}.{index}". `height` (points) makes a row
// taller than a line of text.
bool combo_row(const char* label, bool selected, int flags = 0, float height = 0);
// Called inside the list before its rows when they change this frame (its search field's text was
// edited): the highlight goes back to the current row, and the frame's keys walk the rows drawn now,
// not the last frame's.
void combo_rows_changed();
// Ends the list begin_combo opened (in place of ImGui::EndCombo).
void end_combo();
// How many times `key` (an ImGuiKey) went down this frame, a held key's repeats counted as the toolkit
// makes them: a slow frame holds several.
int key_presses(int key);
// The chevron's colour: each 8-bit component of `text` (packed as the toolkit packs colours) times 0.8,
// rounded to the nearest.
uint32_t combo_chevron_colour(uint32_t text);
// The chevron itself, into the current window: a "v" 6.4 points wide and 3.2 high centred on (cx, cy),
// two strokes 1.3 wide in `combo_chevron_colour(text)`. The boxes that open a list of presets draw it
// where a combo has its arrow.
void paint_combo_chevron(float cx, float cy, uint32_t text);

// One-byte enumerations over a fixed table of the caller.
template <class E>
  requires(std::is_enum_v<E> && sizeof(E) == 1)
bool choice_combo_enum(std::string_view salt, E& current, std::span<const std::pair<E, std::string_view>> choices,
                       float width) {
  return choice_combo(salt, current, choices, width);
}

}  // namespace qv::ui
