// The displays of a running job: the progress bar's filled part (known progress and the sweep), the
// percentage and label texts, which job is the current one, the status bar's cancel bar and the overlay
// over the window with its card, which shows only after a quarter of a second on the active document.
#include <gtest/gtest.h>

#include "commands/catalogue.hpp"
#include "engine/engine.hpp"
#include "support/doc_fixture.hpp"
#include "ui/canvas/view/frame.hpp"
#include "ui/headless_frames.hpp"
#include "ui/shell/job_overlay.hpp"
#include "ui/toolkit/job_progress.hpp"

namespace qv::ui::job_overlay_test {
namespace {

TEST(JobProgressBar, FilledPart) {
  const RectF bar{10, 0, 130, 6};
  struct Case {
    bool determinate;
    float progress;
    double time;
    std::optional<RectF> fill;
  };
  const Case cases[] = {
      {true, 0.004f, 0, RectF{10, 0, 16, 6}},  // never narrower than the bar is high
      {true, 0.5f, 0, RectF{10, 0, 70, 6}},
      {true, 2.0f, 0, RectF{10, 0, 130, 6}},
      {true, std::nanf(""), 0, RectF{10, 0, 16, 6}},
      {false, 0, 0, std::nullopt},                       // the sweep starts just left of the bar
      {false, 0, 0.625, RectF{10 + 42, 0, 10 + 78, 6}},  // half way: 0.35 to 0.65 of the width
      {false, 0, 1.25, std::nullopt},                    // one sweep takes 1.25 s
      {false, 0, 0.125, RectF{10, 0, 10 + 15.6f, 6}},    // entering: clipped at the left edge
  };
  for (const Case& c : cases) {
    const std::optional<RectF> fill = job_progress_fill(bar, c.determinate, c.progress, c.time);
    ASSERT_EQ(fill.has_value(), c.fill.has_value()) << c.progress << " " << c.time;
    if (!fill) continue;
    EXPECT_NEAR(fill->x0, c.fill->x0, 1e-3) << c.time;
    EXPECT_NEAR(fill->x1, c.fill->x1, 1e-3) << c.time;
  }
  EXPECT_EQ(job_progress_radius(bar), 3.0f);
  EXPECT_EQ(job_progress_radius(RectF{0, 0, 10, 1000}), 255.0f);
}

TEST(JobProgressBar, PercentAndLabel) {
  EXPECT_EQ(job_percent_text(0.004f), "0%");
  EXPECT_EQ(job_percent_text(0.999f), "100%");
  EXPECT_EQ(job_percent_text(0.25f), "25%");
  EXPECT_EQ(job_percent_text(0.0f), "");
  EXPECT_EQ(job_percent_text(std::nanf("")), "");
  EXPECT_EQ(job_bar_label("Import Brushes", 0), "Import Brushes");
  EXPECT_EQ(job_bar_label("Import Brushes", 2), "Import Brushes (+2)");
}

// Jobs that run until the test lets them go: their result channels stay open while the senders live.
struct HeldJobs {
  std::vector<engine::JobSender> senders;
  uint64_t hold(AppState& s, std::string label, std::optional<uint64_t> document, double ms_ago, float progress = 0) {
    auto [sender, receiver] = engine::make_job_channel();
    engine::Job job;
    job.id = s.engine.jobs.next_job_id.take();
    job.command = "test.hold";
    job.label = std::move(label);
    job.document = document;
    job.receiver = std::move(receiver);
    job.progress = std::make_shared<engine::JobProgress>();
    engine::report_job_progress(*job.progress, progress, "");
    job.started_at = engine::now_ms() - ms_ago;
    job.changes_document = false;
    const uint64_t id = job.id;
    engine::queue_job(s.engine, std::move(job));
    senders.push_back(std::move(sender));
    return id;
  }
};

std::unique_ptr<AppState> two_documents() {
  auto s = new_app_state(engine::new_engine(commands::full_catalogue()), PlatformServices{});
  s->background_jobs = false;
  engine::add_document(s->engine, doc::testing::document_with({"a"}));
  engine::add_document(s->engine, doc::testing::document_with({"b"}));
  sync_document_views(*s);
  return s;
}

uint64_t document_id(const AppState& s, size_t slot) { return s.engine.slots.at(slot).document->id; }

std::optional<CanvasRect> rect_of(const AppState& s, const std::string& id) {
  const auto it = s.widget_rects.find(id);
  if (it == s.widget_rects.end()) return std::nullopt;
  return it->second;
}

TEST(JobOverlay, CurrentJobPrefersTheActiveDocument) {
  auto s = two_documents();
  HeldJobs jobs;
  EXPECT_FALSE(current_job_snapshot(*s));
  const uint64_t other = jobs.hold(*s, "Other", document_id(*s, 0), 0);
  s->engine.active_document = 1;
  EXPECT_EQ(current_job_snapshot(*s)->id, other) << "the newest when none is on the active document";
  const uint64_t mine = jobs.hold(*s, "Mine", document_id(*s, 1), 0);
  const uint64_t later = jobs.hold(*s, "Later", std::nullopt, 0);
  EXPECT_EQ(current_job_snapshot(*s)->id, mine);
  s->canvas.showing_job = true;
  s->canvas.shown_job = later;
  EXPECT_EQ(current_job_snapshot(*s)->id, later) << "the open shown in the canvas area comes first";
}

TEST(JobOverlay, CancelBarShowsTheCurrentJobAndCancelsIt) {
  testing::HeadlessFrames h(two_documents());
  AppState& s = *h.state;
  HeldJobs jobs;
  s.engine.active_document = 1;
  const uint64_t mine = jobs.hold(s, "Mine", document_id(s, 1), 0, 0.25f);
  const uint64_t other = jobs.hold(s, "Other", document_id(s, 0), 0);
  const uint64_t third = jobs.hold(s, "Third", std::nullopt, 0);
  h.frame();
  const std::string cancel = "qv-status-job-cancel." + std::to_string(mine);
  ASSERT_TRUE(rect_of(s, cancel)) << "the job on the active document, though others started later";
  EXPECT_FALSE(rect_of(s, "qv-status-job-cancel." + std::to_string(third)));
  const auto bar = rect_of(s, "qv-status-job." + std::to_string(mine));
  ASSERT_TRUE(bar);
  EXPECT_FLOAT_EQ(bar->right - bar->left, 120.0f);
  EXPECT_FLOAT_EQ(rect_of(s, cancel)->right - rect_of(s, cancel)->left, 18.0f);
  const auto label = rect_of(s, "qv-status-job-label." + std::to_string(mine));
  ASSERT_TRUE(label);
  EXPECT_LT(label->right, bar->left);
  EXPECT_LT(bar->right, rect_of(s, cancel)->left);
  // No overlay: the job has not run a quarter of a second.
  EXPECT_FALSE(rect_of(s, "qv-job-card"));

  h.click(*rect_of(s, cancel));
  ASSERT_EQ(s.engine.jobs.running_jobs.size(), 2u);
  for (const engine::Job& j : s.engine.jobs.running_jobs) EXPECT_NE(j.id, mine);
  EXPECT_EQ(s.ui.status_message, "Cancelled Mine");
  h.frame();
  EXPECT_TRUE(rect_of(s, "qv-status-job-cancel." + std::to_string(third))) << "the newest is current now";
  (void)other;
}

TEST(JobOverlay, CoversTheWindowAfterAQuarterSecondAndItsCancelStopsTheJob) {
  testing::HeadlessFrames h(two_documents());
  AppState& s = *h.state;
  HeldJobs jobs;
  s.engine.active_document = 1;
  // A long job on the other document shows no overlay.
  const uint64_t elsewhere = jobs.hold(s, "Elsewhere", document_id(s, 0), 5000);
  h.frame();
  EXPECT_FALSE(job_overlay_job(s));
  EXPECT_FALSE(rect_of(s, "qv-job-card"));
  const uint64_t mine = jobs.hold(s, "Blur", document_id(s, 1), 1000);
  ASSERT_TRUE(job_overlay_job(s));
  EXPECT_EQ(job_overlay_job(s)->id, mine);
  EXPECT_EQ(job_overlay_message(*job_overlay_job(s)), "Working\u2026");
  h.frame();
  h.frame();
  const auto card = rect_of(s, "qv-job-card");
  ASSERT_TRUE(card);
  const ImVec2 screen = ImGui::GetIO().DisplaySize;
  EXPECT_NEAR((card->left + card->right) / 2, screen.x / 2, 1.0);
  const auto cancel = rect_of(s, "qv-job-cancel");
  ASSERT_TRUE(cancel);
  h.click(*cancel);
  ASSERT_EQ(s.engine.jobs.running_jobs.size(), 1u);
  EXPECT_EQ(s.engine.jobs.running_jobs.front().id, elsewhere);
  h.frame();
  EXPECT_FALSE(rect_of(s, "qv-job-card")) << "gone the frame after the job ended";
}

TEST(JobOverlay, TheRowPutsCancelAtTheRightAndEscCancelsToo) {
  testing::HeadlessFrames h(two_documents());
  AppState& s = *h.state;
  HeldJobs jobs;
  s.engine.active_document = 1;
  (void)jobs.hold(s, "Blur", document_id(s, 1), 1000, 0.376f);
  EXPECT_EQ(job_percent_text(job_overlay_job(s)->progress), "38%");
  h.frame();
  h.frame();
  const auto card = rect_of(s, "qv-job-card");
  const auto cancel = rect_of(s, "qv-job-cancel");
  ASSERT_TRUE(card && cancel);
  // The button ends the row at the card's right, the hint and the percentage to its left.
  EXPECT_GE(cancel->right - cancel->left, 84.0f);
  EXPECT_GT(cancel->left, (card->left + card->right) / 2);
  EXPECT_LE(cancel->right, card->right);
  h.key(kKeyEscape);
  EXPECT_TRUE(s.engine.jobs.running_jobs.empty());
  h.frame();
  EXPECT_FALSE(rect_of(s, "qv-job-card"));
}

}  // namespace
}  // namespace qv::ui::job_overlay_test
