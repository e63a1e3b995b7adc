// The interface keeps a few values for the whole process: the palette the widgets read and the
// interface language. A test that sets one for its own frames and ends early (a failed assertion)
// or forgets it would hand the next test in the same program a different button height or
// translated labels, and that test would then pass or fail by the order the tests run in. Each test
// therefore starts from the built-in palette and English whatever ran before it.
#include <gtest/gtest.h>

#include "i18n/i18n.hpp"
#include "ui/toolkit/widgets.hpp"

namespace {

class ResetProcessState : public testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo&) override {
    qv::ui::set_theme_palette(qv::ui::ThemePalette{});
    qv::i18n::set_language(qv::i18n::english());
  }
};

// Registered before main runs the tests: the listener list may be appended to until then.
const bool registered = [] {
  testing::UnitTest::GetInstance()->listeners().Append(new ResetProcessState);
  return true;
}();

}  // namespace
