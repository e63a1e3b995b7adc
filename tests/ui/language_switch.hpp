// A change of the interface language as the preferences make it, for the tests that read texts in it.
#pragma once

#include <gtest/gtest.h>

#include "i18n/i18n.hpp"
#include "ui/state/app_state.hpp"

namespace qv::ui::testing {

// Puts English back as the test ends, whichever language it left.
struct English {
  ~English() { i18n::set_language(i18n::english()); }
};

// The language `code` chosen in the preferences and followed as a frame follows it.
inline void switch_to(AppState& s, const char* code) {
  s.engine.preferences.interface.language = code;
  follow_interface_preferences(s);
  ASSERT_EQ(i18n::current_language().code, code);
}

}  // namespace qv::ui::testing
