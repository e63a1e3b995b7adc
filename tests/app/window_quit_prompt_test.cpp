// Quitting with two changed documents in the window on SDL's offscreen driver: Ctrl+Q asks about each
// document in turn, naming it and the quit, and Cancel on the second quits nothing and keeps both
// documents with their changes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/control_window.hpp"

namespace qv::app::window_quit_prompt_test {
namespace {

using nlohmann::json;
using test::call;

TEST(WindowQuitPrompt, CtrlQAsksDocumentByDocumentAndCancelQuitsNothing) {
  test::TempDir dir;
  json first, second, cancelled;
  std::vector<std::string> faults;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    const auto done = [&] {
      faults = std::move(s.faults);
      return false;
    };
    for (const char* name : {"First", "Second"}) {
      s.expect(
          test::execute_command(c, "file.new", {{"name", name}, {"width", 64}, {"height", 48}})["ok"] == true,
          name);
      s.expect(test::execute_command(c, "layer.new.layer")["ok"] == true, "a change to " + std::string(name));
    }
    (void)test::settled(c);
    s.expect(call(c, "ui.key", {{"key", "q"}, {"ctrl", true}})["ok"] == true, "Ctrl+Q");
    const auto asking = [](size_t left) {
      return [left](const json& j) {
        return j["closePrompt"].is_object() && j["closePrompt"]["documents"].size() == left &&
               j["widgets"].contains("closeGuard.dontSave");
      };
    };
    first = s.inspect_until(asking(2));
    if (!s.expect(asking(2)(first), "no prompt about two documents: " + first["closePrompt"].dump() + " " +
                                        first["status"].dump()))
      return done();
    if (!s.click_widget("closeGuard.dontSave")) return done();
    second = s.inspect_until(asking(1));
    if (!s.click_widget("closeGuard.cancel")) return done();
    cancelled = s.inspect_until([](const json& j) { return j["closePrompt"].is_null(); });
    (void)test::settled(c);
    cancelled = test::settled(c);
    return done();
  });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;
  ASSERT_TRUE(first["closePrompt"].is_object()) << first["closePrompt"];
  EXPECT_EQ(first["closePrompt"]["command"], "file.exit");
  EXPECT_EQ(first["closePrompt"]["question"],
            "Do you want to save the changes you made to \u201cFirst\u201d before quitting?");
  ASSERT_TRUE(second["closePrompt"].is_object()) << second["closePrompt"];
  EXPECT_EQ(second["closePrompt"]["question"],
            "Do you want to save the changes you made to \u201cSecond\u201d before quitting?");
  // The window answered after Cancel: it did not quit, and both documents kept their changes.
  EXPECT_TRUE(cancelled["closePrompt"].is_null());
  ASSERT_EQ(cancelled["session"]["documents"].size(), 2u) << cancelled["session"];
  for (const json& d : cancelled["session"]["documents"]) EXPECT_EQ(d["dirty"], true) << d;
}

}  // namespace
}  // namespace qv::app::window_quit_prompt_test
