// The small labels the rows and notices of panels and dialogs draw in the theme's quieter colours. Their
// text is shown as given: callers translate what needs it.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qv::ui {

// A lower camel-case identifier as a display label, before translation: the first character raised
// (full Unicode mapping), every later capital lowered after a space, then the leading word's
// abbreviations spelt as such ("uiScale" reads "UI scale", "gpuBackend" "GPU backend", "psdCompatibility"
// "PSD compatibility"; "useGpu" stays "Use gpu"). Bytes that are not UTF-8 are copied as they are.
std::string prettify_label(std::string_view id);

// A label a word takes in one field where its own spelling would not say what it means ("relative" for
// a rendering intent reads "Relative Colorimetric"); an empty key stands for every field.
struct KeyedWordLabel {
  std::string_view key;
  std::string_view word;
  std::string_view label;
};
// The first row of `table` for `word` in the field `key`, or nothing.
std::optional<std::string_view> keyed_word_label(std::span<const KeyedWordLabel> table, std::string_view key,
                                                 std::string_view word);

// Proportional 11.5-point text in the secondary text colour: units and small captions of rows.
void small_muted_label(std::string_view text);
// Text at the window's own size in the faint text colour: one-line hints.
void faint_label(std::string_view text);
// A faint label with 6 points above and below it: a panel's notice ("No document").
void spaced_faint_label(std::string_view text);

}  // namespace qv::ui
