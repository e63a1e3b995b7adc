// The Note tool with the real pointer and keys on an Xvfb screen (xdotool), on a quick window and on one
// whose frames are slower than the hand: a note's text typed into the Notes window and a click on the
// canvas made at once place a second note whose text is its own. Before, the Notes window's one text
// field was still editing when the click selected the new note, and wrote the first note's text into it
// (an "Edit Note" step after the "New Note").
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "support/wait.hpp"
#include "support/xvfb_walk.hpp"

namespace qv::app::window_note_walk_test {
namespace {

using nlohmann::json;
using test::call;

TEST(WindowNoteWalk, TextTypedIntoANoteThenAClickPlacingAnotherKeepsEachNotesText) {
  for (const auto pause : {std::chrono::milliseconds(0), std::chrono::milliseconds(300)}) {
    json notes, history;
    test::walk_on_xvfb(
        [&](test::ControlClient& c, test::WindowSession& s, const test::XKeys& x) {
          const auto document = [&] { return test::execute_command(c, "document.inspect")["result"]; };
          if (!s.expect(test::execute_command(c, "file.new", {{"width", 400}, {"height", 300}})["ok"] == true,
                        "new"))
            return;
          (void)test::settled(c);
          s.expect(call(c, "ui.set", {{"tool", "Note"}})["ok"] == true, "Note");
          const std::optional<test::WindowSession::CanvasPoints> points = s.canvas_points();
          if (!points) return;
          const auto click_at = [&](double dx, double dy) {
            const auto p = points->at(dx, dy);
            return "mousemove " + test::words_at(p[0], p[1]) + " click 1 ";
          };
          // The first note, which opens the Notes window with its field.
          if (!s.expect(x.run(click_at(60, 200)), "xdotool first note")) return;
          (void)s.inspect_until([&](const json&) { return document()["notes"].size() == 1; },
                                std::chrono::seconds(30));
          const json field = s.widget_rect("qv-note-text");
          if (field.is_null()) return;
          // Its text typed, then the second note placed, in one go.
          if (!s.expect(x.run("mousemove " + test::middle_of(field) + " click 1 key --delay 0 h i " +
                              click_at(300, 100)),
                        "xdotool text and second note"))
            return;
          (void)s.inspect_until([&](const json&) { return document()["notes"].size() == 2; },
                                std::chrono::seconds(30));
          (void)test::after_frames(s);
          const json d = document();
          notes = d["notes"];
          history = d["history"];
        },
        pause);
    if (::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure()) return;
    ASSERT_EQ(notes.size(), 2u) << pause.count() << " ms: " << notes;
    EXPECT_EQ(notes[0]["text"], "hi") << pause.count() << " ms";
    EXPECT_EQ(notes[0]["position"], json::array({60.0, 200.0}));
    EXPECT_EQ(notes[1]["text"], "") << pause.count() << " ms: the new note took the other's text";
    EXPECT_EQ(notes[1]["position"], json::array({300.0, 100.0}));
    EXPECT_EQ(history, json::array({"Open", "New Note", "Edit Note", "New Note"})) << pause.count() << " ms";
  }
}

}  // namespace
}  // namespace qv::app::window_note_walk_test
