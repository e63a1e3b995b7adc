// Select Subject through the AI service's port: the request and what it records, the answer committed
// as one undo step, answers that no longer fit the document (a newer request, an edit in between)
// dropped, and the classic command with one notice when the service cannot serve.
#include "ui/tools/ai_segment.hpp"

#include <gtest/gtest.h>

#include "commands/catalogue.hpp"
#include "support/engine_fixture.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/state/app_state.hpp"

namespace qv::ui::ai_segment_test {
namespace {

using namespace engine::testing;

// A service that answers when the test says so.
struct FakeService {
  struct Sent {
    uint64_t id;
    std::vector<uint8_t> rgb;
    uint32_t n;
  };
  std::vector<Sent> sent;
  std::vector<AiServiceReply> replies;
  base::expected<uint32_t, std::string> model = 4u;

  AiServicePort port() {
    AiServicePort p;
    p.subject_model = [this] { return model; };
    p.request_subject = [this](uint64_t id, std::vector<uint8_t> rgb, uint32_t n) {
      sent.push_back({id, std::move(rgb), n});
    };
    p.drain_replies = [this] { return std::exchange(replies, {}); };
    return p;
  }
  // The top-left quarter is the subject.
  void answer(uint64_t id) {
    replies.emplace_back(AiSubjectReply{id, {1, 1, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}});
  }
};

std::unique_ptr<AppState> state_with_service(FakeService* service) {
  engine::Engine e = commands::new_full_engine();
  engine::add_document(e, doc::testing::document_with({"a"}));
  auto s = new_app_state(std::move(e), PlatformServices{});
  s->background_jobs = false;
  s->start_ai_subject_selection = [](AppState& st, const nlohmann::json& p) {
    return select_subject_ai(st, p);
  };
  if (service) s->ai_selection.service = service->port();
  return s;
}

size_t undo_steps(const AppState& s) {
  return slot_of(s.engine).history.undo.size();
}

FrameRequests frame(AppState& s) {
  FrameRequests r;
  select_subject_ui(s, r);
  return r;
}

TEST(AiSegment, SubjectAnswerCommitsOneUndoStepAndFramesKeepComingUntilThen) {
  FakeService service;
  auto s = state_with_service(&service);
  const size_t before = undo_steps(*s);
  const UiCommandOutcome r = run_ui_command(*s, "select.subject", {{"mode", "add"}});
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, (nlohmann::json{{"ai", true}}));
  ASSERT_EQ(service.sent.size(), 1u);
  EXPECT_EQ(service.sent[0].id, 1u) << "the first id is 1";
  EXPECT_EQ(service.sent[0].n, 4u);
  EXPECT_EQ(service.sent[0].rgb.size(), 4u * 4u * 3u);
  EXPECT_EQ(undo_steps(*s), before) << "nothing changes before the answer";
  EXPECT_EQ(s->ui.status_message, "VESKA AI: finding the subject…");

  const FrameRequests waiting = frame(*s);
  EXPECT_TRUE(waiting.repaint_after_ms.has_value()) << "a frame is asked for while the answer is owed";

  service.answer(1);
  const FrameRequests done = frame(*s);
  EXPECT_FALSE(done.repaint_after_ms.has_value());
  EXPECT_EQ(undo_steps(*s), before + 1);
  EXPECT_EQ(slot_of(s->engine).history.current_label, "Select Subject");
  ASSERT_TRUE(doc_of(s->engine).selection);
  EXPECT_EQ(s->ui.status_message, "VESKA AI: subject selected");
  EXPECT_FALSE(s->ui.status_error);
  EXPECT_TRUE(s->ai_selection.serials.empty());
  // The same answer again (a duplicate) is not applied twice.
  service.answer(1);
  (void)frame(*s);
  EXPECT_EQ(undo_steps(*s), before + 1);
}

TEST(AiSegment, AnAnswerAppliesOnlyToTheDocumentStateItWasAskedFor) {
  struct Case {
    const char* what;
    std::function<void(AppState&, FakeService&)> between;  // after the first request, before any answer
    uint64_t answered;
    size_t steps;  // undo steps added by the end
  };
  const Case cases[] = {
      {"a second request before the first answer: the first answer is dropped",
       [](AppState& s, FakeService&) {
         ASSERT_TRUE(run_ui_command(s, "select.subject", nlohmann::json::object()));
       },
       1, 0},
      {"a second request before the first answer: the second answer commits",
       [](AppState& s, FakeService&) {
         ASSERT_TRUE(run_ui_command(s, "select.subject", nlohmann::json::object()));
       },
       2, 1},
      {"an edit in between",
       [](AppState& s, FakeService&) { ASSERT_TRUE(run_ui_command(s, "select.all", {})); }, 1, 1},
  };
  for (const Case& c : cases) {
    FakeService service;
    auto s = state_with_service(&service);
    const size_t before = undo_steps(*s);
    ASSERT_TRUE(run_ui_command(*s, "select.subject", nlohmann::json::object()));
    c.between(*s, service);
    const std::optional<raster::Surface> selection = doc_of(s->engine).selection;
    const uint64_t revision = slot_of(s->engine).revision;
    service.answer(c.answered);
    (void)frame(*s);
    EXPECT_EQ(undo_steps(*s), before + c.steps) << c.what;
    if (undo_steps(*s) == before + c.steps && c.answered == 1) {
      EXPECT_EQ(slot_of(s->engine).revision, revision) << c.what << ": the document is untouched";
      EXPECT_EQ(doc_of(s->engine).selection.has_value(), selection.has_value()) << c.what;
    }
  }
  // After an edit the stale answer says why nothing was selected.
  FakeService service;
  auto s = state_with_service(&service);
  ASSERT_TRUE(run_ui_command(*s, "select.subject", nlohmann::json::object()));
  ASSERT_TRUE(run_ui_command(*s, "select.all", {}));
  service.answer(1);
  (void)frame(*s);
  EXPECT_EQ(s->ui.status_message,
            "VESKA AI: the document changed while the subject was found; nothing was selected");
  EXPECT_TRUE(s->ui.status_error);
  EXPECT_FALSE(s->ai_selection.pending_subject);
}

TEST(AiSegment, WithoutTheServiceTheClassicCommandRunsAndTheStatusSaysSoOnce) {
  struct Case {
    const char* what;
    std::function<void(AppState&, FakeService&)> setup;
    bool failure_reply;  // the service takes the request, then fails it
    std::string notice;
    bool error;
  };
  const Case cases[] = {
      {"no runtime",
       [](AppState& s, FakeService&) {
         s.ai_selection.service.reset();
         s.ai_selection.unavailable_reason = "libonnxruntime.so.1 not found";
       },
       false, "VESKA AI unavailable (libonnxruntime.so.1 not found): using the classic Select Subject",
       false},
      {"no model",
       [](AppState&, FakeService& f) {
         f.model = base::unexpected(std::string("the Select Subject model is missing (models folder)"));
       },
       false,
       "VESKA AI unavailable (the Select Subject model is missing (models folder)): using the classic Select "
       "Subject",
       false},
      {"the run fails", [](AppState&, FakeService&) {}, true,
       "VESKA AI unavailable (the model failed): using the classic Select Subject", true},
  };
  for (const Case& c : cases) {
    FakeService service;
    auto s = state_with_service(&service);
    c.setup(*s, service);
    const size_t before = undo_steps(*s);
    ASSERT_TRUE(run_ui_command(*s, "select.subject", nlohmann::json::object())) << c.what;
    if (c.failure_reply) {
      ASSERT_EQ(service.sent.size(), 1u) << c.what;
      EXPECT_EQ(undo_steps(*s), before) << c.what;
      service.replies.emplace_back(AiSubjectFailure{"the model failed"});
      (void)frame(*s);
    } else {
      EXPECT_TRUE(service.sent.empty()) << c.what;
    }
    EXPECT_EQ(undo_steps(*s), before + 1) << c.what << ": the classic Select Subject ran";
    EXPECT_EQ(s->ui.status_message, c.notice) << c.what;
    EXPECT_EQ(s->ui.status_error, c.error) << c.what;
    // Once: the next Select Subject runs the classic command without a word and asks nothing.
    s->ui.status_message.clear();
    s->ui.status_error = false;
    const size_t asked = service.sent.size();
    ASSERT_TRUE(run_ui_command(*s, "select.subject", nlohmann::json::object())) << c.what;
    EXPECT_EQ(service.sent.size(), asked) << c.what;
    EXPECT_EQ(undo_steps(*s), before + 2) << c.what;
    EXPECT_EQ(s->ui.status_message, "") << c.what;
  }
}

TEST(AiSegment, StretchSamplesPixelCentres) {
  // A 2 x 1 black and white pair stretched to 4 x 4: the outer columns keep their colours, the inner
  // ones blend a quarter and three quarters.
  const std::vector<uint8_t> rgb{0, 0, 0, 200, 200, 200};
  const std::vector<uint8_t> out = stretch_rgb_square(rgb, 2, 1, 4);
  ASSERT_EQ(out.size(), 48u);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[3], 50);
  EXPECT_EQ(out[6], 150);
  EXPECT_EQ(out[9], 200);
  EXPECT_EQ(out[45], 200) << "every row the same";
  EXPECT_TRUE(stretch_rgb_square(rgb, 3, 1, 4).empty()) << "too few bytes for the size";
  EXPECT_TRUE(stretch_rgb_square({}, 0, 0, 4).empty());
}

}  // namespace
}  // namespace qv::ui::ai_segment_test
