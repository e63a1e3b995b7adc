/*
 * Compares the word with three exact spellings and falls through to an in-between strength.
 */
#include "edit/params/content_fill_params.hpp"

namespace qv::edit {

float color_adaptation_strength(std::string_view word) {
  if (word == "none") return 0.0f;
  if (word == "high") return 0.65f;
  if (word == "veryHigh") return 0.9f;
  return 0.35f;
}

}  // namespace qv::edit
