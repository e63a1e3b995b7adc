// The History panel's footer with the real pointer on an Xvfb screen (xdotool), on a quick window and on
// one whose frames are slower than the hand: the trash deletes the current state and the one to redo
// after it, the document button makes a document of the state now current, named after it, and on that
// document's only state the trash is greyed and a click on it changes nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "support/wait.hpp"
#include "support/xvfb_walk.hpp"

namespace qv::app::window_history_footer_test {
namespace {

using nlohmann::json;
using test::call;

TEST(WindowHistoryFooter, TheTrashDeletesTheStateAndTheDocumentButtonCopiesIt) {
  for (const auto pause : {std::chrono::milliseconds(0), std::chrono::milliseconds(300)}) {
    json after_delete, after_copy, session, after_greyed_click;
    test::walk_on_xvfb(
        [&](test::ControlClient& c, test::WindowSession& s, const test::XKeys& x) {
          const auto document = [&] { return test::execute_command(c, "document.inspect")["result"]; };
          const auto documents = [&] { return test::execute_command(c, "session.inspect")["result"]; };
          if (!s.expect(test::execute_command(c, "file.new", {{"width", 64}, {"height", 48}})["ok"] == true,
                        "new"))
            return;
          for (int i = 0; i < 3; ++i) (void)test::execute_command(c, "layer.new.layer");
          if (!s.expect(test::execute_command(c, "edit.undo")["ok"] == true, "undo")) return;
          (void)call(c, "ui.set", {{"panels", {{"history", true}}}});
          (void)test::settled(c);
          const auto click = [&](const char* salt) {
            const json rect = s.widget_rect(salt);
            return !rect.is_null() &&
                   s.expect(x.run("mousemove " + test::middle_of(rect) + " click 1"), salt);
          };
          // The current state (the second new layer) and the third, to redo, go.
          if (!click("qv-history-delete")) return;
          (void)s.inspect_until([&](const json&) { return document()["history"].size() == 2; },
                                std::chrono::seconds(30));
          after_delete = document();
          if (!click("qv-history-new-document")) return;
          (void)s.inspect_until([&](const json&) { return documents()["documents"].size() == 2; },
                                std::chrono::seconds(30));
          (void)test::after_frames(s);
          session = documents();
          after_copy = document();
          // The new document holds one state: the trash is greyed and its click runs nothing.
          if (!click("qv-history-delete")) return;
          (void)test::after_frames(s);
          after_greyed_click = document();
        },
        pause);
    if (::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure()) return;
    const std::string at = std::to_string(pause.count()) + " ms";
    EXPECT_EQ(after_delete["history"], json::array({"Open", "New Layer"})) << at;
    EXPECT_EQ(after_delete["canRedo"], false) << at;
    EXPECT_EQ(after_delete["layers"].size(), 2u) << at;
    ASSERT_EQ(session["documents"].size(), 2u) << at << ": " << session;
    EXPECT_EQ(session["active"], 1) << at;
    EXPECT_EQ(session["documents"][1]["name"], "New Layer") << at;
    EXPECT_EQ(after_copy["layers"].size(), 2u) << at;
    EXPECT_EQ(after_copy["canUndo"], false) << at;
    EXPECT_EQ(after_greyed_click["revision"], after_copy["revision"]) << at;
    EXPECT_EQ(after_greyed_click["history"], after_copy["history"]) << at;
  }
}

}  // namespace
}  // namespace qv::app::window_history_footer_test
