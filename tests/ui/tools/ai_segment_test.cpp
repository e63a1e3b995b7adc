// The AI selections through the service's port: Select Subject's request and what it records, the
// answer committed as one undo step, answers that no longer fit the document (a newer request, an edit
// in between) dropped, and the classic command with one notice when the service cannot serve; Quick
// and Object Selection's prompts waiting for their image's encoding, going out one at a time with every
// point gathered, their best candidate committed, and their failure handed to the classic tool.
#include "ui/tools/ai_segment.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "commands/catalogue.hpp"
#include "support/doc_fixture.hpp"
#include "support/engine_fixture.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/state/app_state.hpp"
#include "ui/state/tool_table.hpp"
#include "ui/tools/object_selection.hpp"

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
  struct Encode {
    uint64_t key;
    uint32_t w, h;
  };
  struct Prompt {
    uint64_t key, id;
    std::vector<std::pair<float, float>> points;
    std::vector<float> labels;
    std::optional<std::vector<float>> previous;
  };
  std::vector<Sent> sent;
  std::vector<Encode> encodes;
  std::vector<Prompt> prompts;
  std::vector<AiServiceReply> replies;
  base::expected<uint32_t, std::string> model = 4u;

  AiServicePort port() {
    AiServicePort p;
    p.encode = [this](uint64_t key, std::vector<uint8_t> rgb, uint32_t w, uint32_t h) {
      EXPECT_EQ(rgb.size(), size_t(w) * h * 3);
      encodes.push_back({key, w, h});
    };
    p.prompt = [this](uint64_t key, uint64_t id, std::vector<std::pair<float, float>> points,
                      std::vector<float> labels, std::optional<std::vector<float>> previous) {
      prompts.push_back({key, id, std::move(points), std::move(labels), std::move(previous)});
    };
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
    s->last_command.clear();
    ASSERT_TRUE(run_ui_command(*s, "select.subject", nlohmann::json::object())) << c.what;
    if (c.failure_reply) {
      ASSERT_EQ(service.sent.size(), 1u) << c.what;
      EXPECT_EQ(undo_steps(*s), before) << c.what;
      service.replies.emplace_back(AiSubjectFailure{"the model failed"});
      (void)frame(*s);
    } else {
      EXPECT_TRUE(service.sent.empty()) << c.what;
    }
    // The picture is a tiny flat one: the classic command finds no subject and makes no step.
    EXPECT_EQ(s->last_command, "select.subject") << c.what << ": the classic Select Subject ran";
    EXPECT_EQ(undo_steps(*s), before) << c.what;
    EXPECT_EQ(s->ui.status_message, c.notice) << c.what;
    EXPECT_EQ(s->ui.status_error, c.error) << c.what;
    // Once: the next Select Subject runs the classic command without the notice (the line says only what
    // it found) and asks nothing.
    s->ui.status_message.clear();
    s->ui.status_error = false;
    const size_t asked = service.sent.size();
    ASSERT_TRUE(run_ui_command(*s, "select.subject", nlohmann::json::object())) << c.what;
    EXPECT_EQ(service.sent.size(), asked) << c.what;
    EXPECT_EQ(undo_steps(*s), before) << c.what;
    EXPECT_EQ(s->ui.status_message, "No subject was found") << c.what;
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

// ---------------------------------------------------------------- the point-prompt segmenter

// Logits with one positive block of cells (rows and columns [8, 24)), the rest well below 0.
std::vector<float> block_logits(float inside = 4.0f) {
  std::vector<float> l(256 * 256, -6.0f);
  for (int y = 8; y < 24; ++y)
    for (int x = 8; x < 24; ++x) l[size_t(y) * 256 + size_t(x)] = inside;
  return l;
}

std::unique_ptr<AppState> quick_state(FakeService& service) {
  auto s = state_with_service(&service);
  s->ui.active_tool = static_cast<uint8_t>(Tool::QuickSelection);
  return s;
}

const nlohmann::json kQuickParams = {{"points", {{1, 2}}}, {"size", 10}, {"mode", "add"}};

TEST(AiSegment, StrokesWaitForTheEncodingThenGoOutOneAtATimeWithEveryPointGathered) {
  FakeService service;
  auto s = quick_state(service);
  (void)frame(*s);  // the tool's image goes for encoding before the first gesture
  ASSERT_EQ(service.encodes.size(), 1u);
  EXPECT_EQ(service.encodes[0].w, 512u);
  EXPECT_EQ(service.encodes[0].h, 256u);
  EXPECT_EQ(s->ui.status_message, "VESKA AI: analyzing the image…");
  const uint64_t key = service.encodes[0].key;

  const std::array<double, 2> line[] = {{10, 10}, {20, 10}, {30, 10}, {60, 10}};
  ASSERT_TRUE(quick_selection_ai(*s, line, false, false, kQuickParams));
  EXPECT_TRUE(service.prompts.empty()) << "the prompt waits for the encoding";
  service.replies.emplace_back(AiEncodedReply{key});
  (void)frame(*s);
  ASSERT_EQ(service.prompts.size(), 1u);
  const FakeService::Prompt& first = service.prompts[0];
  EXPECT_EQ(first.key, key);
  ASSERT_EQ(first.points.size(), 7u) << "six samples along the stroke and the placeholder";
  EXPECT_EQ(first.points[0], (std::pair<float, float>{10, 10}));
  EXPECT_EQ(first.points[1], (std::pair<float, float>{20, 10}));
  EXPECT_EQ(first.points[5], (std::pair<float, float>{60, 10}));
  EXPECT_EQ(first.labels, (std::vector<float>{1, 1, 1, 1, 1, 1, -1}));

  // A stroke while the prompt is out goes with the next one, after its answer; a short stroke adds its
  // first point only.
  const std::array<double, 2> dab[] = {{100, 50}, {101, 50}};
  ASSERT_TRUE(quick_selection_ai(*s, dab, false, false, kQuickParams));
  EXPECT_EQ(service.prompts.size(), 1u);
  const size_t before = undo_steps(*s);
  // Three candidates for the first answer: the best scored one is committed.
  const std::vector<float> empty = block_logits(-6.0f), block = block_logits();
  std::vector<float> three = empty;
  three.insert(three.end(), block.begin(), block.end());
  three.insert(three.end(), empty.begin(), empty.end());
  service.replies.emplace_back(AiMasksReply{first.id, three, {0.1f, 0.9f, 0.2f}});
  (void)frame(*s);
  EXPECT_EQ(undo_steps(*s), before + 1);
  EXPECT_EQ(slot_of(s->engine).history.current_label, "Quick Selection");
  ASSERT_TRUE(doc_of(s->engine).selection) << "the best candidate, not the first, empty one";
  EXPECT_EQ(s->ui.status_message, "VESKA AI: selecting…") << "the gathered stroke is out at once";
  ASSERT_EQ(service.prompts.size(), 2u);
  EXPECT_EQ(service.prompts[1].points.size(), 8u) << "all points so far and the placeholder";
  EXPECT_EQ(service.prompts[1].points[6], (std::pair<float, float>{100, 50}));
  EXPECT_TRUE(service.prompts[1].previous.has_value()) << "the chosen mask goes back with the next prompt";
  // Its own commit does not end the context: the answer to the second prompt replaces the first.
  service.replies.emplace_back(AiMasksReply{service.prompts[1].id, block, {0.5f}});
  (void)frame(*s);
  EXPECT_EQ(undo_steps(*s), before + 2);
  EXPECT_EQ(s->ui.status_message, "VESKA AI selection");
  EXPECT_FALSE(s->ui.status_error);
}

TEST(AiSegment, APromptAnswerAfterAnEditIsDroppedAndEndsItsContext) {
  FakeService service;
  auto s = quick_state(service);
  (void)frame(*s);
  service.replies.emplace_back(AiEncodedReply{service.encodes.at(0).key});
  (void)frame(*s);
  EXPECT_EQ(s->ui.status_message, "") << "the encoding's end leaves no progress text behind";
  const std::array<double, 2> dab[] = {{40, 40}};
  ASSERT_TRUE(quick_selection_ai(*s, dab, false, false, kQuickParams));
  ASSERT_EQ(service.prompts.size(), 1u);
  ASSERT_TRUE(run_ui_command(*s, "select.all", {}));
  const size_t before = undo_steps(*s);
  const uint64_t revision = slot_of(s->engine).revision;
  service.replies.emplace_back(AiMasksReply{service.prompts[0].id, block_logits(), {1.0f}});
  (void)frame(*s);
  EXPECT_EQ(undo_steps(*s), before);
  EXPECT_EQ(slot_of(s->engine).revision, revision) << "the document is untouched";
  EXPECT_FALSE(s->ai_selection.context);
  EXPECT_EQ(s->ui.status_message, "VESKA AI: the document changed while selecting; nothing was selected");
  // A subtracting stroke has no context to continue now, so it is the classic tool's.
  EXPECT_FALSE(quick_selection_ai(*s, dab, true, false, kQuickParams));
}

TEST(AiSegment, RectanglesStartNewContextsAndAFailureHandsTheGestureToTheClassicTool) {
  FakeService service;
  auto s = state_with_service(&service);
  s->ui.active_tool = static_cast<uint8_t>(Tool::ObjectSelection);
  const nlohmann::json params = {
      {"rect", {10, 20, 100, 50}}, {"mode", "replace"}, {"sampleAllLayers", false}};
  ASSERT_TRUE(object_selection_box_ai(*s, {10, 20, 100, 50}, algo::SelectionMode::Replace, false, params));
  ASSERT_EQ(service.encodes.size(), 1u) << "the rectangle's image goes for encoding";
  service.replies.emplace_back(AiEncodedReply{service.encodes[0].key});
  (void)frame(*s);
  ASSERT_EQ(service.prompts.size(), 1u);
  EXPECT_EQ(service.prompts[0].points, (std::vector<std::pair<float, float>>{{10, 20}, {110, 70}}));
  EXPECT_EQ(service.prompts[0].labels, (std::vector<float>{2, 3})) << "corners, no placeholder";
  // A second rectangle before the first answer: the first answer is not the second context's and
  // commits nothing; the second rectangle, without the first one's box, goes out after it.
  ASSERT_TRUE(object_selection_box_ai(*s, {600, -5, 10, 10}, algo::SelectionMode::Add, false, params));
  const size_t asked = undo_steps(*s);
  service.replies.emplace_back(AiMasksReply{service.prompts[0].id, block_logits(), {1.0f}});
  (void)frame(*s);
  EXPECT_EQ(undo_steps(*s), asked);
  EXPECT_FALSE(doc_of(s->engine).selection);
  ASSERT_EQ(service.prompts.size(), 2u);
  EXPECT_EQ(service.prompts[1].points, (std::vector<std::pair<float, float>>{{511, 0}, {511, 5}}))
      << "held inside the image";

  // The service fails: the classic Object Selection carries out the rectangle, and from then on every
  // gesture goes to the classic tools.
  const size_t before = undo_steps(*s);
  service.replies.emplace_back(AiPromptFailure{"the AI model files are missing (models folder)"});
  (void)frame(*s);
  EXPECT_EQ(s->ui.status_message,
            "VESKA AI unavailable (the AI model files are missing (models folder)): using the classic tool");
  EXPECT_TRUE(s->ui.status_error);
  EXPECT_EQ(s->last_command, "select.object");
  EXPECT_GE(undo_steps(*s), before);
  EXPECT_FALSE(ai_prompts_available(*s));
  EXPECT_FALSE(object_selection_box_ai(*s, {10, 20, 100, 50}, algo::SelectionMode::Replace, false, params));
  const std::array<double, 2> dab[] = {{40, 40}};
  EXPECT_FALSE(quick_selection_ai(*s, dab, false, false, kQuickParams));
  const size_t prompts = service.prompts.size();
  (void)frame(*s);
  EXPECT_EQ(service.prompts.size(), prompts);
}

TEST(AiSegment, AnObjectFinderClickAsksForTheObjectUnderItAndItsFailureRunsNothing) {
  FakeService service;
  auto s = state_with_service(&service);
  s->ui.active_tool = static_cast<uint8_t>(Tool::ObjectSelection);
  s->ui.tool_options.object_finder = true;
  object_selection_release(*s, {30, 40}, {30.5, 40}, KeyMods{});
  ASSERT_EQ(service.encodes.size(), 1u);
  service.replies.emplace_back(AiEncodedReply{service.encodes[0].key});
  (void)frame(*s);
  ASSERT_EQ(service.prompts.size(), 1u);
  EXPECT_EQ(service.prompts[0].points, (std::vector<std::pair<float, float>>{{30, 40}, {0, 0}}));
  EXPECT_EQ(service.prompts[0].labels, (std::vector<float>{1, -1}));
  const uint64_t revision = slot_of(s->engine).revision;
  service.replies.emplace_back(AiPromptFailure{"the run failed"});
  (void)frame(*s);
  EXPECT_EQ(slot_of(s->engine).revision, revision) << "a click has no classic command to fall back on";
  EXPECT_EQ(s->last_command, "");
  EXPECT_TRUE(s->ui.status_error);
}

// The Object Finder's hover: one prompt at a time for the resting pointer, none for a move under 4
// screen points, the answer kept as the highlight (no undo step, no selection), and the highlight
// dropped once the pointer leaves the document or the tool changes; a late answer for a hover that
// has ended, or for a document since edited, highlights nothing.
TEST(AiSegment, ObjectFinderHoverAsksForTheRestingPointersObjectAndHighlightsItUntilThePointerLeaves) {
  FakeService service;
  auto s = state_with_service(&service);
  s->ui.active_tool = static_cast<uint8_t>(Tool::ObjectSelection);
  s->ui.tool_options.object_finder = true;
  s->canvas.pointer_doc = std::array<double, 2>{30, 40};
  (void)frame(*s);
  ASSERT_EQ(service.encodes.size(), 1u);
  EXPECT_TRUE(service.prompts.empty()) << "no hover prompt before the image is encoded";
  service.replies.emplace_back(AiEncodedReply{service.encodes[0].key});
  const FrameRequests asking = frame(*s);
  ASSERT_EQ(service.prompts.size(), 1u);
  EXPECT_EQ(service.prompts[0].points, (std::vector<std::pair<float, float>>{{30, 40}, {0, 0}}));
  EXPECT_EQ(service.prompts[0].labels, (std::vector<float>{1, -1}));
  EXPECT_FALSE(service.prompts[0].previous.has_value());
  EXPECT_TRUE(asking.repaint_after_ms.has_value()) << "frames keep coming while the hover answer is owed";
  EXPECT_EQ(s->ui.status_message, "") << "hovering says nothing on the status line";
  s->canvas.pointer_doc = std::array<double, 2>{80, 40};
  (void)frame(*s);
  EXPECT_EQ(service.prompts.size(), 1u) << "one hover prompt in flight at a time";

  const size_t steps = undo_steps(*s);
  const uint64_t revision = slot_of(s->engine).revision;
  service.replies.emplace_back(AiMasksReply{service.prompts[0].id, block_logits(), {1.0f}});
  (void)frame(*s);
  ASSERT_EQ(s->ai_selection.finder_image.size(), 256u * 256u * 4u);
  EXPECT_EQ(s->ai_selection.finder_extent, 1024.0f);
  EXPECT_EQ(s->ai_selection.finder_image[(10 * 256 + 10) * 4 + 3], 117) << "inside the block: tinted";
  EXPECT_EQ(s->ai_selection.finder_image[(30 * 256 + 30) * 4 + 3], 0) << "outside it: clear";
  EXPECT_EQ(undo_steps(*s), steps) << "hovering makes no undo step";
  EXPECT_EQ(slot_of(s->engine).revision, revision);
  EXPECT_FALSE(doc_of(s->engine).selection);
  ASSERT_EQ(service.prompts.size(), 2u) << "the pointer moved on while the answer was owed";
  EXPECT_EQ(service.prompts[1].points[0], (std::pair<float, float>{80, 40}));
  service.replies.emplace_back(AiMasksReply{service.prompts[1].id, block_logits(), {1.0f}});
  (void)frame(*s);
  s->canvas.pointer_doc = std::array<double, 2>{83, 40};
  (void)frame(*s);
  EXPECT_EQ(service.prompts.size(), 2u) << "a move under 4 screen points asks nothing";
  s->views.resize(std::max<size_t>(s->views.size(), 1));
  s->views[0].zoom = 4;
  s->canvas.pointer_doc = std::array<double, 2>{82, 40};
  (void)frame(*s);
  EXPECT_EQ(service.prompts.size(), 3u) << "at 4x, 2 document pixels are 8 screen points";

  // Off the document: the highlight goes, and the answer still owed highlights nothing.
  s->canvas.pointer_doc = std::array<double, 2>{-3, 40};
  (void)frame(*s);
  EXPECT_TRUE(s->ai_selection.finder_image.empty());
  service.replies.emplace_back(AiMasksReply{service.prompts[2].id, block_logits(), {1.0f}});
  (void)frame(*s);
  EXPECT_TRUE(s->ai_selection.finder_image.empty());
  EXPECT_FALSE(s->ai_selection.finder_pending);

  // Back over it: an answer that comes after an edit is of pixels no longer shown.
  s->canvas.pointer_doc = std::array<double, 2>{200, 100};
  (void)frame(*s);
  ASSERT_EQ(service.prompts.size(), 4u);
  ASSERT_TRUE(run_ui_command(*s, "select.all", {}));
  service.replies.emplace_back(AiMasksReply{service.prompts[3].id, block_logits(), {1.0f}});
  (void)frame(*s);
  EXPECT_TRUE(s->ai_selection.finder_image.empty());
  ASSERT_EQ(service.prompts.size(), 5u) << "the edited document is asked about anew, the pointer unmoved";

  // A highlight goes with the tool.
  service.replies.emplace_back(AiMasksReply{service.prompts[4].id, block_logits(), {1.0f}});
  (void)frame(*s);
  EXPECT_FALSE(s->ai_selection.finder_image.empty());
  s->ui.active_tool = static_cast<uint8_t>(Tool::RectMarquee);
  (void)frame(*s);
  EXPECT_TRUE(s->ai_selection.finder_image.empty());
  EXPECT_EQ(service.prompts.size(), 5u);

  // A failed service takes the highlight with it and is asked nothing more.
  s->ui.active_tool = static_cast<uint8_t>(Tool::ObjectSelection);
  s->canvas.pointer_doc = std::array<double, 2>{300, 100};
  (void)frame(*s);
  ASSERT_EQ(service.prompts.size(), 6u);
  service.replies.emplace_back(AiMasksReply{service.prompts[5].id, block_logits(), {1.0f}});
  (void)frame(*s);
  ASSERT_FALSE(s->ai_selection.finder_image.empty());
  service.replies.emplace_back(AiPromptFailure{"the run failed"});
  s->canvas.pointer_doc = std::array<double, 2>{400, 100};
  (void)frame(*s);
  EXPECT_TRUE(s->ai_selection.finder_image.empty());
  (void)frame(*s);
  EXPECT_EQ(service.prompts.size(), 6u);
}

TEST(AiSegment, ObjectFinderImageTintsPositiveLogitsInsideTheImageOnly) {
  std::vector<float> logits(256 * 256, 0.0f);
  logits[0] = 10.0f;                                    // alpha 119 (120 x 0.99995, whole part)
  logits[1] = 0.5f;                                     // alpha 74
  logits[2] = std::numeric_limits<float>::quiet_NaN();  // clear
  logits[3] = -2.0f;                                    // clear
  logits[4] = 0.0f;                                     // not above 0: clear
  logits[256 * 100 + 5] = 10.0f;                        // row 100: past an image 400 pixels high
  logits[30] = 10.0f;                                   // column 30: past an image 120 pixels wide
  const std::vector<uint8_t> img = object_finder_image(logits, 120, 400);
  ASSERT_EQ(img.size(), 256u * 256u * 4u);
  const auto px = [&](size_t i) {
    return std::array<int, 4>{img[i * 4], img[i * 4 + 1], img[i * 4 + 2], img[i * 4 + 3]};
  };
  EXPECT_EQ(px(0), (std::array<int, 4>{19, 56, 119, 119})) << "premultiplied (40, 120, 255)";
  EXPECT_EQ(px(1), (std::array<int, 4>{12, 35, 74, 74}));
  for (size_t i : {size_t(2), size_t(3), size_t(4), size_t(30), size_t(256 * 100 + 5)})
    EXPECT_EQ(px(i)[3], 0) << i;
  EXPECT_EQ(object_finder_image(std::vector<float>(10, 5.0f), 1024, 1024),
            std::vector<uint8_t>(256 * 256 * 4, 0))
      << "too few logits: nothing tinted";
}

TEST(AiSegment, TheImageKeyFollowsThePixelsTheSegmenterSees) {
  doc::Document d = doc::testing::document_with({"a", "b"});
  const doc::LayerId a = doc::testing::layer_id(d, "a"), b = doc::testing::layer_id(d, "b");
  const auto [own, own_composite] = ai_image_key(d, a, false);
  const auto [all, all_composite] = ai_image_key(d, a, true);
  EXPECT_FALSE(own_composite);
  EXPECT_TRUE(all_composite);
  EXPECT_EQ(ai_image_key(d, std::nullopt, false).second, true) << "no active layer: the composite";
  doc::testing::touch_tile(d, b);
  EXPECT_EQ(ai_image_key(d, a, false).first, own) << "another layer's edit leaves the layer's key";
  EXPECT_NE(ai_image_key(d, a, true).first, all) << "but changes the composite's";
  doc::testing::touch_tile(d, a);
  EXPECT_NE(ai_image_key(d, a, false).first, own);
}

}  // namespace
}  // namespace qv::ui::ai_segment_test
