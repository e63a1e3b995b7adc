// The card a file being opened shows in place of the canvas: its second line, and in frames of the
// shell its place, its progress and the Cancel that stops the open without a document.
#include "ui/shell/opening_card.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "commands/catalogue.hpp"
#include "ui/headless_frames.hpp"
#include "ui/shell/file_open.hpp"
#include "support/wait.hpp"

namespace qv::ui::opening_card_test {
namespace {

using testing::HeadlessFrames;

TEST(OpeningCard, TheMessageLineSaysWhatTheOpenIsDoing) {
  const struct {
    const char* message;
    const char* line;
  } cases[] = {{"", "Reading\u2026"}, {"Decoding", "Decoding\u2026"}};
  for (const auto& c : cases) {
    engine::JobRecord job;
    job.message = c.message;
    EXPECT_EQ(opening_card_message(job), c.line);
  }
}

TEST(OpeningCard, ShowsTheOpensProgressAndItsCancelStopsItWithoutADocument) {
  auto s = new_app_state(engine::new_engine(commands::full_catalogue()), PlatformServices{});
  s->background_jobs = true;
  std::atomic<bool> saw_cancel = false;
  // An open that has come 42 % of the way and then waits to be called off (for a long while at most,
  // so a card that never cancels fails the test instead of hanging it).
  s->services.document_opener = [&saw_cancel](std::string_view, std::span<const uint8_t>, const engine::OpenCallbacks& cb)
      -> base::expected<engine::OpenedFile, engine::OpenFailure> {
    cb.progress(0.42f);
    const auto until = std::chrono::steady_clock::now() + test::kPatience;
    while (std::chrono::steady_clock::now() < until) {
      if (cb.cancelled()) {
        saw_cancel = true;
        return base::unexpected(engine::OpenFailure{true, "cancelled"});
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return base::unexpected(engine::OpenFailure{false, "never cancelled"});
  };
  HeadlessFrames h(std::move(s));
  ASSERT_TRUE(open_document_bytes(*h.state, "scan.png", {1}));
  ASSERT_EQ(h.state->open_jobs.size(), 1u);
  const uint64_t job = h.state->open_jobs.begin()->first;
  // Frames until the worker has reported its progress and the card shows it.
  const auto card_progress = [&] {
    for (const engine::Job& j : h.state->engine.jobs.running_jobs)
      if (j.id == job && j.progress) return j.progress->progress();
    return 0.0f;
  };
  (void)test::wait_until([&] { return card_progress() > 0.4f && noted_widget_rects().contains("qv-open-cancel"); },
                         [&] { h.frame(); });
  h.frame();
  ASSERT_TRUE(noted_widget_rects().contains("qv-open-cancel"));
  EXPECT_TRUE(h.state->engine.slots.empty());

  // The card: 340 x 132, centred in the canvas area below the tab strip, the button inside its inset.
  const RectF card = noted_widget_rects().at("qv-open-card");
  const RectF cancel = noted_widget_rects().at("qv-open-cancel");
  EXPECT_FLOAT_EQ(card.x1 - card.x0, 340);
  EXPECT_FLOAT_EQ(card.y1 - card.y0, 132);
  EXPECT_GE(cancel.x1 - cancel.x0, 76);
  EXPECT_LE(cancel.x1, card.x1 - 18 + 0.5f);
  EXPECT_LE(cancel.y1, card.y1 - 18 + 0.5f);
  EXPECT_GT(cancel.x0, (card.x0 + card.x1) / 2);  // the button at the right end of the footer

  h.click({cancel.x0, cancel.y0, cancel.x1, cancel.y1});
  (void)test::wait_until([&] { return h.state->open_jobs.empty(); }, [&] { h.frame(); });
  EXPECT_TRUE(h.state->open_jobs.empty());
  EXPECT_TRUE(h.state->engine.slots.empty());
  EXPECT_FALSE(noted_widget_rects().contains("qv-open-card"));
  // Let the worker see the request before the state it reads goes away.
  (void)test::wait_until([&] { return saw_cancel.load(); });
  EXPECT_TRUE(saw_cancel);
}

}  // namespace
}  // namespace qv::ui::opening_card_test
