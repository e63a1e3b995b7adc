// The notices' cards: the title row's colour by severity, its wrapping beside the Dismiss button, the
// dismissal that takes the card away; and the running job's elapsed-time text.
#include "ui/shell/notices.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "ui/dock/edge_bars.hpp"
#include "ui/editor_fixture.hpp"
#include "ui/headless_frames.hpp"

namespace qv::ui::notices_test {
namespace {

using testing::BareFrames;
using testing::HeadlessFrames;

// Whether the last rendered frame drew any vertex in `c`.
bool drew(Rgba8 c) {
  const ImDrawData* d = ImGui::GetDrawData();
  const ImU32 want = toolkit_colour(c);
  for (int i = 0; d && i < d->CmdListsCount; ++i)
    for (const ImDrawVert& v : d->CmdLists[i]->VtxBuffer)
      if (v.col == want) return true;
  return false;
}

TEST(NoticeTitleRow, ErrorTitlesInWarningOthersInTheTextColourAndLongOnesWrap) {
  BareFrames bare;
  const ThemePalette& p = theme_palette();
  for (bool error : {true, false}) {
    SCOPED_TRACE(error);
    const Notice n{"Preferences can't be saved", {}, 7, error};
    std::optional<uint64_t> dismissed;
    bare.frame(0, 0, false, [&] { notice_title_row(n, p, dismissed); });
    EXPECT_EQ(drew(p.warning), error);
    EXPECT_TRUE(drew(p.text));
    EXPECT_FALSE(dismissed);
  }
  // A title wider than the row wraps onto further lines, left of the button, which stays on the row.
  const Notice longer{std::string(40, 'w') + " " + std::string(40, 'w') + " " + std::string(40, 'w'), {}, 8, true};
  std::optional<uint64_t> dismissed;
  bare.frame(0, 0, false, [&] { notice_title_row(longer, p, dismissed); });
  const RectF title = BareFrames::rect("qv-notice-title.8"), button = BareFrames::rect("qv-notice-dismiss.8");
  EXPECT_GE(title.y1 - title.y0, 2.5f * ImGui::GetTextLineHeight());
  EXPECT_LE(title.x1, button.x0);
  EXPECT_NEAR(button.y0, title.y0, 4);
  bare.click(BareFrames::middle(button), [&] { notice_title_row(longer, p, dismissed); });
  EXPECT_EQ(dismissed, 8u);
}

TEST(NoticeCards, EightLinesThenACountOfTheRest) {
  const struct {
    size_t lines;
    size_t shown;
    const char* last;
  } cases[] = {{0, 0, ""}, {1, 1, "\xe2\x80\xa2 line 0"}, {8, 8, "\xe2\x80\xa2 line 7"},
               {9, 9, "\xe2\x80\xa6" "and 1 more"}, {10, 9, "\xe2\x80\xa6" "and 2 more"}};
  for (const auto& c : cases) {
    Notice n{"t", {}, 1, true};
    for (size_t i = 0; i < c.lines; ++i) n.detail.push_back("line " + std::to_string(i));
    const std::vector<std::string> body = notice_body_lines(n);
    ASSERT_EQ(body.size(), c.shown) << c.lines;
    if (!body.empty()) {
      EXPECT_EQ(body.back(), c.last) << c.lines;
      EXPECT_EQ(body.front(), c.lines > 0 ? "\xe2\x80\xa2 line 0" : "");
    }
  }
}

TEST(NoticeCards, DismissRemovesThatCardOnly) {
  HeadlessFrames h(testing::painted_editor(16, 16, {0, 0, 1, 1}));
  add_notice(h.state->ui, "first", {"a"}, true);
  add_notice(h.state->ui, "second", std::vector<std::string>(11, "line"), true);
  h.frame();  // the cards size themselves to their text on their first frame
  h.frame();
  ASSERT_EQ(h.state->ui.notices.size(), 2u);
  const uint64_t first = h.state->ui.notices[0].id, second = h.state->ui.notices[1].id;
  const CanvasRect a = h.state->widget_rects.at("qv-notice." + std::to_string(first));
  const CanvasRect b = h.state->widget_rects.at("qv-notice." + std::to_string(second));
  EXPECT_FLOAT_EQ(a.right - a.left, 340);
  EXPECT_GT(b.top, a.bottom);  // stacked, the newest below
  const RectF dismiss = noted_widget_rects().at("qv-notice-dismiss." + std::to_string(first));
  h.click({dismiss.x0, dismiss.y0, dismiss.x1, dismiss.y1});
  ASSERT_EQ(h.state->ui.notices.size(), 1u);
  EXPECT_EQ(h.state->ui.notices[0].id, second);
  h.frame();
  EXPECT_FALSE(h.state->widget_rects.contains("qv-notice." + std::to_string(first)));
}

// A card goes by itself once its time is up on the frames' clock (a plain notice 8 seconds, an error 16
// after the first input that shows someone is there) and stays while the pointer rests on it, its
// time starting again when it leaves.
TEST(NoticeCards, ExpireUnlessTheyAreHovered) {
  HeadlessFrames h(testing::painted_editor(16, 16, {0, 0, 1, 1}));
  ImGui::GetIO().MousePos = ImVec2(1, 1);
  add_notice(h.state->ui, "Opened with notes", {"a"}, false);
  add_notice(h.state->ui, "Could not read", {"b"}, true);
  const uint64_t plain = h.state->ui.notices[0].id, error = h.state->ui.notices[1].id;
  h.frame();
  h.frame();
  const auto shown = [&](uint64_t id) {
    return std::ranges::any_of(h.state->ui.notices, [&](const Notice& n) { return n.id == id; });
  };
  // Shown to nobody, a card waits: its time starts with the first input.
  h.t += 60;
  h.frame();
  ASSERT_TRUE(shown(plain) && shown(error));
  h.frame({PointerMove{2, 2}});
  h.t += kNoticeSeconds - 1;
  h.frame();
  EXPECT_TRUE(shown(plain)) << "gone a second early";
  h.t += 1.5;
  h.frame();
  EXPECT_FALSE(shown(plain));
  EXPECT_TRUE(shown(error)) << "an error stays longer";
  h.t += kErrorNoticeSeconds;
  h.frame();
  EXPECT_TRUE(h.state->ui.notices.empty());

  // Hovered, a card outlasts its time by far; once the pointer leaves, its full time starts again.
  add_notice(h.state->ui, "Opened with notes", {"c"}, false);
  const uint64_t read = h.state->ui.notices.back().id;
  h.frame();
  h.frame();
  const CanvasRect card = h.state->widget_rects.at("qv-notice." + std::to_string(read));
  const float mx = (card.left + card.right) / 2, my = (card.top + card.bottom) / 2;
  ImGui::GetIO().MousePos = ImVec2(mx, my);
  h.frame({PointerMove{mx, my}});
  for (int i = 0; i < 5; ++i) {
    h.t += kNoticeSeconds;
    h.frame();
  }
  EXPECT_TRUE(shown(read)) << "the card under the pointer went";
  ImGui::GetIO().MousePos = ImVec2(1, 1);
  h.frame({PointerMove{1, 1}});
  h.t += kNoticeSeconds - 1;
  h.frame();
  EXPECT_TRUE(shown(read)) << "its time did not start again when the pointer left";
  h.t += 1.5;
  h.frame();
  EXPECT_FALSE(shown(read));
}

TEST(JobElapsed, SecondsUnderAMinuteThenMinutesAndSeconds) {
  const struct {
    double ms;
    const char* text;
  } cases[] = {
      {0, "0.0 s"},          {1500, "1.5 s"},        {59999, "60.0 s"},
      {60000, "1:00"},       {61500, "1:01"},        {3725000, "62:05"},  // minutes never become hours
      {-5, "0.0 s"},         {std::nan(""), "0.0 s"},
      {std::numeric_limits<double>::infinity(), "1000000000000000:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(job_elapsed_text(c.ms), c.text) << c.ms;
}

}  // namespace
}  // namespace qv::ui::notices_test
