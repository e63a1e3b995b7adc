// The free-transform session without a window: what a start lifts into the preview and what it refuses,
// the one command a commit sends (none when untouched), a cancel that leaves document and history as
// they were, the copy session's duplicate, the selection outline's session, warp commits, and the menu
// rows that start sessions and hand splits to a running warp.
#include "ui/tools/free_transform.hpp"

#include <gtest/gtest.h>

#include "compose/composite.hpp"
#include "doc/tree.hpp"
#include "edit/selection/selection.hpp"
#include "engine/dispatch.hpp"
#include "format/content_m.hpp"
#include "ui/canvas/gestures/transform_handles.hpp"
#include "ui/canvas/render/transform_preview.hpp"
#include "ui/canvas/view/display.hpp"
#include "ui/editor_fixture.hpp"
#include "ui/menus/availability.hpp"
#include "ui/shell/router.hpp"
#include "ui/tools/nudge.hpp"
#include "ui/tools/tool_change.hpp"
#include "ui/tools/warp_mode.hpp"

namespace qv::ui::free_transform_test {
namespace {

using nlohmann::json;
using Phase = CanvasPointerEvent::Phase;

// Takes the first slot without a bounds check, so it must not be called once the slots are
// cleared, as the "no document" refusal case does.
engine::DocumentSlot& slot(AppState& s) { return s.engine.slots[0]; }
// The last entry of layers is the topmost one. The reference points into the document the slot
// holds at this moment, so the tests call this again after a command rather than keep the result.
const doc::Layer& top(AppState& s) { return slot(s).document->layers.back(); }

// The box is half open: {10, 10, 50, 40} is 40 pixels wide and 30 high. std::get throws for a
// layer without pixels of its own, such as an adjustment.
geom::Rect content(const doc::Layer& l) { return raster::surface_content_bounds(std::get<raster::Surface>(l.content)); }

// Puts a full-strength selection straight into the slot instead of sending a command. No undo step
// comes of it, which is why tests using it can still expect an empty history afterwards.
void select_rect(AppState& s, geom::Rect r) {
  auto d = std::make_shared<doc::Document>(*slot(s).document);
  raster::Surface sel = edit::new_selection_surface();
  ASSERT_TRUE(raster::fill_region(sel, r, std::vector<float>{1}));
  d->selection = std::move(sel);
  // The edit is made on a copy and swapped in last, so a document pointer taken earlier still
  // shows the state before it, and a failed fill leaves the slot untouched.
  slot(s).document = std::move(d);
}

// A press, drag and release on the canvas in document pixels.
void drag(AppState& s, std::array<double, 2> from, std::array<double, 2> to, TransformModifiers mods = {}) {
  // Every phase must be reported as taken, even when the session refuses to move, as it does while
  // its apply job runs. A failed assertion leaves this helper alone; the calling test carries on
  // to its own checks.
  ASSERT_TRUE(drag_transform_handles(s, {Phase::Press, 1, from[0], from[1]}, mods));
  ASSERT_TRUE(drag_transform_handles(s, {Phase::Drag, 1, to[0], to[1]}, mods));
  ASSERT_TRUE(drag_transform_handles(s, {Phase::Release, 1, to[0], to[1]}, mods));
}

TEST(FreeTransform, BeginLiftsIntoThePreviewAndCommitSendsOneStep) {
  auto s = testing::painted_editor(100, 60, {10, 10, 50, 40});
  // Holding the pointer allows a stricter check than comparing contents: the later comparisons
  // fail even if the document was replaced by an identical copy.
  const engine::DocumentPtr before = slot(*s).document;
  // Read before the start because a session takes the counter's present value as its number and
  // then advances it: this session is n, the next one n + 1.
  const uint64_t n = s->gesture_counter;
  auto begun = begin_transform(*s);
  ASSERT_TRUE(begun) << begun.error();
  EXPECT_EQ(begun->session, n);
  EXPECT_EQ(begun->rect, (std::array<double, 4>{10, 10, 50, 40}));
  // The reference point starts in the middle of the box: (10 + 50) / 2 = 30 and (10 + 40) / 2 =
  // 25.
  EXPECT_EQ(begun->pivot, (std::array<double, 2>{30, 25}));
  EXPECT_EQ(begun->interpolation, "bicubic");
  EXPECT_FALSE(begun->copy || begun->selection || begun->target || begun->warp);
  ASSERT_TRUE(s->transform_preview);
  const TransformPreview& p = *s->transform_preview;
  EXPECT_FALSE(p.document->layers.back().visible) << "the whole layer is lifted off the preview copy";
  EXPECT_TRUE(top(*s).visible);
  EXPECT_EQ(slot(*s).document, before) << "a begin never changes the document";
  ASSERT_TRUE(p.image);
  EXPECT_EQ(p.image->width, 40u);
  EXPECT_EQ(p.image->height, 30u);
  // Four bytes a pixel, so byte 3 is the alpha of the picture's first pixel.
  EXPECT_EQ(p.image->bytes[3], 255) << "the painted pixels are opaque in the picture";
  // The session's number is part of the key, so the previews of two sessions cannot be taken for
  // the same picture.
  EXPECT_EQ(transform_preview_document(*s, 0)->second, kTransformPreviewKeyBase + n);

  // Untouched: nothing is sent, the history stays.
  commit_transform(*s);
  EXPECT_FALSE(s->transform_edit || s->transform_preview);
  EXPECT_EQ(slot(*s).document, before);
  EXPECT_TRUE(slot(*s).history.undo.empty());

  ASSERT_TRUE(begin_transform(*s));
  EXPECT_EQ(s->transform_edit->session, n + 1) << "consecutive sessions count up by one";
  drag(*s, {20, 20}, {25, 22});  // inside the box, away from the reference point: a move
  // The drag of (+5, +2) carries the first corner from (10, 10) to (15, 12). Whole-pixel distances
  // keep the edges sharp through the resampling, so the committed box can be compared exactly:
  // {15, 12, 55, 42}.
  EXPECT_EQ(s->transform_edit->quad[0], (std::array<double, 2>{15, 12}));
  commit_transform(*s);
  // The commit's own result is not looked at here. A refused apply leaves its reason in the status
  // message, so that is what a failure prints.
  ASSERT_EQ(slot(*s).history.undo.size(), 1u) << s->ui.status_message;
  EXPECT_EQ(slot(*s).history.current_label, "Free Transform");
  EXPECT_EQ(content(top(*s)), (geom::Rect{15, 12, 55, 42}));
}

// The selection covers the left half of the painted box, so this also checks a start that lifts
// part of a layer, with the preview copy split between lifted and remaining pixels.
TEST(FreeTransform, CancelLeavesDocumentAndHistoryAsTheyWere) {
  auto s = testing::painted_editor(100, 60, {10, 10, 50, 40});
  select_rect(*s, {10, 10, 30, 40});
  const engine::DocumentPtr before = slot(*s).document;
  ASSERT_TRUE(begin_transform(*s));
  EXPECT_EQ(s->transform_edit->rect, (std::array<double, 4>{10, 10, 30, 40})) << "cut to the selection";
  // Only the selected pixels are lifted: the rest of the layer stays in the preview copy.
  const doc::Layer& shown = s->transform_preview->document->layers.back();
  EXPECT_TRUE(shown.visible);
  std::vector<float> px(4);
  // Both sampled points are painted in the document. The selection ends at x = 30, so x = 15 falls
  // inside it and x = 40 outside.
  raster::sample_pixel(std::get<raster::Surface>(shown.content), 15, 15, px);
  EXPECT_EQ(px[3], 0) << "the selected part is lifted";
  raster::sample_pixel(std::get<raster::Surface>(shown.content), 40, 15, px);
  EXPECT_EQ(px[3], 1) << "the rest stays";
  // The session is altered before the cancel. An untouched one would prove little, since even a
  // commit of it sends nothing.
  drag(*s, {20, 25}, {60, 25});
  cancel_transform(*s);
  EXPECT_FALSE(s->transform_edit || s->transform_preview);
  EXPECT_EQ(slot(*s).document, before);
  // The selection was set without a command, so both stacks were empty from the start and must be
  // so again.
  EXPECT_TRUE(slot(*s).history.undo.empty() && slot(*s).history.redo.empty());
}

TEST(FreeTransform, AChannelTargetTransformsTheChannelAlone) {
  auto s = testing::painted_editor(100, 60, {10, 10, 50, 40});
  auto d = std::make_shared<doc::Document>(*slot(*s).document);
  doc::Channel alpha;
  alpha.name = "Alpha 1";
  // The surface holds one value a pixel and no alpha, hence the single value in the fill below.
  alpha.surface = raster::new_surface({raster::ColorMode::Grayscale, raster::SampleType::U8, false});
  // This box is shifted by 10 from the layer's {10, 10, 50, 40}, so a session that took the layer
  // by mistake would show in the rect.
  ASSERT_TRUE(raster::fill_region(alpha.surface, {20, 10, 60, 40}, std::vector<float>{1}));
  d->channels.push_back(std::move(alpha));
  slot(*s).document = std::move(d);
  // The start reads its target from the slot's channel view: alpha channel 0 here becomes
  // {"channel": 0} in the session.
  slot(*s).channel_view.target_channel = {engine::ChannelTarget::Kind::Alpha, 0};
  auto begun = begin_transform(*s);
  ASSERT_TRUE(begun) << begun.error();
  EXPECT_EQ(begun->target, json({{"channel", 0}}));
  EXPECT_EQ(begun->rect, (std::array<double, 4>{20, 10, 60, 40}));
  EXPECT_EQ(s->transform_preview->opacity, 0.6f);
  EXPECT_TRUE(raster::surface_content_bounds(s->transform_preview->document->channels[0].surface).empty())
      << "the lifted channel pixels fade to its default in the preview copy";
  // A move of 10 to the right, pressed away from the reference point at (40, 25): the channel's
  // {20, 10, 60, 40} becomes {30, 10, 70, 40}.
  drag(*s, {28, 16}, {38, 16});
  commit_transform(*s);
  ASSERT_EQ(slot(*s).history.undo.size(), 1u) << s->ui.status_message;
  EXPECT_EQ(raster::surface_content_bounds(slot(*s).document->channels[0].surface), (geom::Rect{30, 10, 70, 40}));
  EXPECT_EQ(content(top(*s)), (geom::Rect{10, 10, 50, 40})) << "the layer stays";
}

// A start has to find its reason to refuse before it changes anything. Each case therefore runs
// against a session already under way, which a start that cleared the state first would lose.
TEST(FreeTransform, RefusalsLeaveTheStateAsItWas) {
  struct Case {
    const char* name;
    std::function<void(AppState&)> setup;
    bool selection_session;
    const char* error;
  };
  // The selection case keeps the layer's pixels but selects {60, 45, 90, 55}, which has no overlap
  // with the painted {10, 10, 50, 40}. Nothing is left to lift, so it gets the same answer as an
  // empty layer.
  const Case cases[] = {
      {"no document", [](AppState& s) { s.engine.slots.clear(); }, false, "no document"},
      {"empty layer", [](AppState& s) {
         auto d = std::make_shared<doc::Document>(*slot(s).document);
         d->layers.back().content = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true});
         slot(s).document = d;
       }, false, "Could not transform: the layer is empty"},
      {"selection off the layer", [](AppState& s) { select_rect(s, {60, 45, 90, 55}); }, false,
       "Could not transform: the layer is empty"},
      {"adjustment without mask", [](AppState& s) {
         auto d = std::make_shared<doc::Document>(*slot(s).document);
         d->layers.back().content = doc::Adjustment{};
         // With the mask gone the adjustment layer has neither pixels nor a mask that a session
         // could lift.
         d->layers.back().mask.reset();
         slot(s).document = d;
       }, false, "Adjustment layers have nothing to transform"},
      {"no active layer", [](AppState& s) { slot(s).active_layer_id.reset(); }, false, "no active layer"},
      {"outline without selection", [](AppState&) {}, true, "no selection"},
  };
  for (const Case& c : cases) {
    // A new editor for each case, since the setups leave theirs without a document, an active
    // layer or pixels.
    auto s = testing::painted_editor(100, 60, {10, 10, 50, 40});
    // A running session survives a refused start, and the counter does not move.
    ASSERT_TRUE(begin_transform(*s));
    // Taken by value: a reference would follow the state and compare the session with itself.
    const TransformSession running = *s->transform_edit;
    const uint64_t counter = s->gesture_counter;
    // The setups write to the state directly. Sent as a command, a change could apply or end the
    // running session first, and the refusal would no longer be met with one under way.
    c.setup(*s);
    auto r = c.selection_session ? begin_selection_transform(*s) : begin_transform(*s);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), c.error) << c.name;
    EXPECT_EQ(s->gesture_counter, counter) << c.name;
    ASSERT_TRUE(s->transform_edit) << c.name;
    EXPECT_EQ(s->transform_edit->session, running.session) << c.name;
  }
}

// The duplicate is a real layer in the document from the moment the session starts, not just part
// of the preview. Cancel and commit therefore each have to deal with it: one removes it again, the
// other makes it part of the transform's step.
TEST(FreeTransform, CopySessionTakesItsDuplicateBackOrFoldsItIntoTheStep) {
  auto s = testing::painted_editor(100, 60, {10, 10, 50, 40});
  auto begun = begin_transform_copy(*s);
  ASSERT_TRUE(begun) << begun.error();
  EXPECT_TRUE(begun->copy);
  ASSERT_EQ(slot(*s).document->layers.size(), 2u);
  EXPECT_EQ(begun->layer, top(*s).id) << "the duplicate is transformed";
  cancel_transform(*s);
  EXPECT_EQ(slot(*s).document->layers.size(), 1u);
  // The duplicate sits in the history while the session runs. Were it merely undone by the cancel,
  // Redo would bring back a copy the person had given up.
  EXPECT_TRUE(slot(*s).history.redo.empty()) << "no redo step is left";

  ASSERT_TRUE(begin_transform_copy(*s));
  // A move by (+40, +10), which takes the duplicate from {10, 10, 50, 40} to {50, 20, 90, 50}
  // while the original below it keeps its place.
  drag(*s, {20, 20}, {60, 30});
  commit_transform(*s);
  ASSERT_EQ(slot(*s).document->layers.size(), 2u) << s->ui.status_message;
  EXPECT_EQ(content(slot(*s).document->layers.front()), (geom::Rect{10, 10, 50, 40})) << "the original stays";
  EXPECT_EQ(content(top(*s)), (geom::Rect{50, 20, 90, 50}));
  // If the commit left the duplicate as a step of its own, this single undo would take back the
  // move and still leave two layers.
  ASSERT_TRUE(engine::execute_command(s->engine, "edit.undo", json::object(), false));
  EXPECT_EQ(slot(*s).document->layers.size(), 1u) << "one undo removes the transform and the duplicate";
}

TEST(FreeTransform, SelectionOutlineSessionMovesTheSelection) {
  auto s = testing::painted_editor(100, 60, {10, 10, 50, 40});
  // The selection reaches to x = 60, past the layer's right edge at 50. A session on the pixels
  // would be cut to {20, 20, 50, 40}; the full rect below shows that the outline is taken whole.
  select_rect(*s, {20, 20, 60, 40});
  auto begun = begin_selection_transform(*s);
  ASSERT_TRUE(begun) << begun.error();
  EXPECT_TRUE(begun->selection);
  EXPECT_EQ(begun->interpolation, "bilinear");
  EXPECT_EQ(begun->rect, (std::array<double, 4>{20, 20, 60, 40}));
  EXPECT_FALSE(s->transform_preview->document->selection) << "the old outline is not drawn";
  EXPECT_EQ(s->transform_preview->image->bytes[3], 110) << "alpha 110 where the selection is full";
  // Moves by 10 to the right from a point clear of the middle, (40, 30), so {20, 20, 60, 40} ends
  // as {30, 20, 70, 40}.
  drag(*s, {28, 26}, {38, 26});
  commit_transform(*s);
  ASSERT_TRUE(slot(*s).document->selection) << s->ui.status_message;
  EXPECT_EQ(raster::surface_content_bounds(*slot(*s).document->selection), (geom::Rect{30, 20, 70, 40}));
  EXPECT_EQ(content(top(*s)), (geom::Rect{10, 10, 50, 40})) << "the pixels stay";
}

// A warp session's box can stay where it was and still change the pixels, so the commit cannot go
// by the quad alone when it decides whether there is anything to send.
TEST(FreeTransform, WarpCommitsOneStepAndAnIdentityWarpNone) {
  auto s = testing::painted_editor(100, 60, {10, 10, 50, 40});
  ASSERT_TRUE(begin_warp_transform(*s));
  ASSERT_TRUE(s->transform_edit->warp);
  choose_session_warp_style(*s->transform_edit, geom::WarpStyle::None);
  commit_transform(*s);
  EXPECT_TRUE(slot(*s).history.undo.empty()) << "a warp that does nothing sends nothing";

  ASSERT_TRUE(begin_warp_transform(*s));
  choose_session_warp_style(*s->transform_edit, geom::WarpStyle::Arc);
  commit_transform(*s);
  EXPECT_EQ(slot(*s).history.undo.size(), 1u) << s->ui.status_message;
  // Only a difference is asked for: the exact bounds after an arc depend on the warp's geometry,
  // which is not this test's concern.
  EXPECT_NE(content(top(*s)), (geom::Rect{10, 10, 50, 40}));
}

TEST(FreeTransform, UndoDuringASessionEndsIt) {
  auto s = testing::painted_editor(100, 60, {10, 10, 50, 40});
  // Added through a command so that the history holds one step. The layer count then tells whether
  // an undo reached the document: 2 means it did not, 1 that it did.
  ASSERT_TRUE(run_ui_command(*s, "layer.new.layer", json::object()));
  ASSERT_EQ(slot(*s).document->layers.size(), 2u);
  // Back to the painted layer at the bottom: the new one has no pixels, and a start on an empty
  // layer is refused.
  slot(*s).active_layer_id = slot(*s).document->layers.front().id;
  ASSERT_TRUE(begin_transform(*s));
  // The drag makes this a changed session, for which undo means giving up the transform. The
  // second session below is left alone, so there the same command goes on to the history.
  drag(*s, {20, 20}, {25, 20});
  ASSERT_TRUE(run_ui_command(*s, "edit.undo", json::object()));
  EXPECT_FALSE(s->transform_edit || s->transform_preview);
  EXPECT_EQ(slot(*s).document->layers.size(), 2u) << "a changed session only ends";
  ASSERT_TRUE(begin_transform(*s));
  ASSERT_TRUE(run_ui_command(*s, "edit.undo", json::object()));
  EXPECT_EQ(slot(*s).document->layers.size(), 1u) << "an untouched one ends and the undo runs";
}

// A refused apply (a position lock) keeps the session as the person left it: the quad, the preview, a
// copy session's duplicate. Return, a tool change and a document command all meet the same refusal. A
// layer session's lock can be clicked off while it runs, and Return then applies it as one step; a copy
// session (its duplicate must stay the newest step) is applied before a lock change, so Escape is its way
// out, taking the duplicate back.
TEST(FreeTransform, ARefusedApplyKeepsTheSessionUntilTheCauseIsGone) {
  for (const bool copy : {false, true}) {
    SCOPED_TRACE(copy ? "copy session" : "layer session");
    auto s = testing::painted_editor(100, 60, {10, 10, 50, 40});
    // Gives the state a way to run the same commit. The result is dropped, so code that comes
    // through here can learn of a refusal from what stays behind: the session and the status
    // message.
    s->commit_transform = [](AppState& a) { (void)commit_transform(a); };
    // Goes through the command router, as a click on the lock would, and hands back the outcome
    // because the test needs both an accepted and a refused change. An accepted one is an undo
    // step.
    const auto set_lock = [&](doc::LayerId id, bool on) {
      return run_ui_command(*s, "layer.setProps", {{"layer", id}, {"locks", {{"position", on}}}});
    };
    if (copy) {
      // A copy session is applied before a lock change, so its lock has to be in place before it
      // begins. The layer session is locked further down, after its drag.
      ASSERT_TRUE(set_lock(top(*s).id, true));  // the duplicate is as locked as its original
    }
    ASSERT_TRUE(copy ? begin_transform_copy(*s) : begin_transform(*s));
    // For a copy session this is the duplicate's id, not the original's, so the later lock changes
    // address the layer being transformed.
    const doc::LayerId id = s->transform_edit->layer;
    drag(*s, {20, 20}, {30, 25});
    // Copied after the drag, so the checks below compare with the edited quad and would catch a
    // refusal that reset it to the start.
    const TransformSession edited = *s->transform_edit;
    if (!copy) {
      ASSERT_TRUE(set_lock(id, true));
      ASSERT_TRUE(s->transform_edit) << "a lock change does not apply the session";
    }
    // Counted after the lock and, for a copy, the duplicate are in the history, so anything a
    // refused apply adds shows as a difference.
    const size_t steps = slot(*s).history.undo.size();
    const size_t layers = slot(*s).document->layers.size();

    EXPECT_FALSE(commit_transform(*s));
    // The new tool is set before the session is asked to apply, the order of a change already
    // made. A refusal therefore has to put the Brush back, not just decline to switch.
    s->ui.active_tool = static_cast<uint8_t>(Tool::Eraser);
    apply_session_for_tool_change(*s);
    EXPECT_EQ(s->ui.active_tool, static_cast<uint8_t>(Tool::Brush)) << "the tool stays with the session";
    const UiCommandOutcome added = run_ui_command(*s, "layer.new.layer", json::object());
    ASSERT_FALSE(added) << "the refusal is the command's answer";
    // Looks for the word that names the cause rather than the whole sentence, so the message can
    // be reworded without breaking the test.
    EXPECT_NE(added.error().find("locked"), std::string::npos) << added.error();
    EXPECT_NE(s->ui.status_message.find("locked"), std::string::npos) << s->ui.status_message;
    EXPECT_TRUE(s->ui.status_error);
    ASSERT_TRUE(s->transform_edit && s->transform_preview);
    EXPECT_EQ(s->transform_edit->session, edited.session);
    EXPECT_EQ(s->transform_edit->quad, edited.quad);
    EXPECT_EQ(s->transform_edit->copy, copy);
    EXPECT_TRUE(transform_preview_document(*s, 0)) << "the canvas still shows the preview";
    EXPECT_EQ(slot(*s).history.undo.size(), steps);
    EXPECT_EQ(slot(*s).document->layers.size(), layers) << "a copy keeps its duplicate, nothing is added";

    if (copy) {
      EXPECT_FALSE(set_lock(id, false)) << "a copy session's apply comes first, and is refused";
      ASSERT_TRUE(s->transform_edit);
      cancel_transform(*s);
      EXPECT_EQ(slot(*s).document->layers.size(), 1u) << "Escape takes the duplicate back";
      // The duplicate's step went with the cancel, which leaves the lock set at the top of the
      // loop.
      EXPECT_EQ(slot(*s).history.undo.size(), 1u) << "only the lock is left";
      continue;
    }
    // In a layer session the lock change runs without applying the session first, so the lock can
    // go and the same edited quad be committed.
    ASSERT_TRUE(set_lock(id, false));
    EXPECT_TRUE(commit_transform(*s)) << s->ui.status_message;
    EXPECT_FALSE(s->transform_edit || s->transform_preview);
    EXPECT_EQ(slot(*s).history.undo.size(), steps + 2) << "the unlock and the apply, one step each";
    EXPECT_EQ(slot(*s).history.current_label, "Free Transform");
    // The quad outlived every refusal: {10, 10, 50, 40} moved by the (+10, +5) of the first drag.
    EXPECT_EQ(content(top(*s)), (geom::Rect{20, 15, 60, 45}));
  }
}

// The job applying a session was handed its quad: a handle drag or a nudge made while it runs would be
// dropped in silence when it ends, so neither moves anything and both say why.
TEST(FreeTransform, WhileItsApplyJobRunsTheSessionHoldsStillAndSaysWhy) {
  auto s = testing::painted_editor(100, 60, {10, 10, 50, 40});
  // With this set the commit hands the work to a job and returns true while the session is still
  // there, marked with the job's id.
  s->background_jobs = true;
  ASSERT_TRUE(begin_transform(*s));
  drag(*s, {20, 20}, {30, 25});
  ASSERT_TRUE(commit_transform(*s)) << s->ui.status_message;
  ASSERT_TRUE(s->transform_edit && s->transform_edit->applying_job) << "the apply runs as a job";
  const uint64_t job = *s->transform_edit->applying_job;
  const TransformSession sent = *s->transform_edit;
  // Emptied so that the message checked below must come from the drag and not from the commit.
  s->ui.status_message.clear();

  // The starts belong to the box as already moved, {20, 15, 60, 45}: (30, 25) would move it and
  // (60, 45) is its bottom right corner, so both kinds of handle drag are tried.
  for (const std::array<double, 2> from : {std::array<double, 2>{30, 25}, {60, 45}}) {  // inside, a corner
    drag(*s, from, {80, 55});
    EXPECT_EQ(s->transform_edit->quad, sent.quad);
    EXPECT_EQ(s->transform_edit->pivot, sent.pivot);
    EXPECT_EQ(s->ui.status_message, "The transform is still being applied");
    EXPECT_TRUE(s->ui.status_error);
    // Without this the second round could pass on the first round's message, and the nudge on the
    // second's.
    s->ui.status_message.clear();
  }
  nudge_layers(*s, 10, 0, false);
  EXPECT_EQ(s->transform_edit->quad, sent.quad);
  EXPECT_EQ(s->ui.status_message, "The transform is still being applied");

  // The job has to be done before its session is closed. Both calls take the id saved above, since
  // the session that held it is gone afterwards.
  ASSERT_TRUE(engine::wait_for_command_job(s->engine, job));
  finish_transform_job(*s, job, true);
  EXPECT_FALSE(s->transform_edit);
  EXPECT_EQ(content(top(*s)), (geom::Rect{20, 15, 60, 45})) << "the job applied the quad it was given";
}

TEST(FreeTransform, MenuRowsStartSessionsAndHandSplitsToTheWarp) {
  auto s = testing::painted_editor(100, 60, {10, 10, 50, 40});
  for (const char* id : {"edit.freeTransform", "edit.transform.scale", "edit.transform.rotate", "edit.transform.skew",
                         "edit.transform.distort", "edit.transform.perspective"}) {
    // Checked both before and during a session: the row must be available to start one and
    // unavailable while it runs, so a second session cannot be started from the menu on top of the
    // first.
    EXPECT_TRUE(command_enabled(menu_state_of(*s), id)) << id;
    MenuAnswer a = run_menu_command(*s, id, json::object());
    ASSERT_TRUE(a) << id << ": " << a.error();
    // The integers match the session's doubles because the JSON library compares numbers by value,
    // not by their stored type.
    EXPECT_EQ((*a)["transform"]["rect"], json({10, 10, 50, 40})) << id;
    EXPECT_FALSE(command_enabled(menu_state_of(*s), id)) << id << " while a session runs";
    // Ends the session so that the next command in the list finds its row available again.
    cancel_transform(*s);
  }
  // Without a session the split commands are the engine's; with a warp running they split its mesh.
  EXPECT_EQ(warp_transform_options(*s, "edit.transform.splitWarpVertically", std::nullopt), "not warping");
  MenuAnswer warp = run_menu_command(*s, "edit.transform.warp", json::object());
  ASSERT_TRUE(warp) << warp.error();
  EXPECT_FALSE((*warp)["transform"]["warp"].is_null());
  // The point is the middle of the box in document pixels, well away from its edges, so the split
  // leaves a column on either side.
  MenuAnswer split = run_menu_command(*s, "edit.transform.splitWarpVertically", json{{"at", {30, 25}}});
  ASSERT_TRUE(split) << split.error();
  const auto mesh = session_warp(*s->transform_edit)->mesh;
  ASSERT_TRUE(mesh);
  // The list holds the column boundaries, one more than there are columns: the two outer edges and
  // the new line between them.
  EXPECT_EQ(mesh->us.size(), 3u) << "split into two columns";
  EXPECT_EQ((*split)["transform"]["warp"], *s->transform_edit->warp);
  // Warp chosen again while the session warps changes nothing: the split mesh stays.
  const json split_warp = *s->transform_edit->warp;
  MenuAnswer again = run_menu_command(*s, "edit.transform.warp", json::object());
  ASSERT_TRUE(again) << again.error();
  ASSERT_TRUE(s->transform_edit && s->transform_edit->warp);
  // Compares the whole warp, so a restart that kept the style but went back to an unsplit mesh
  // would be noticed.
  EXPECT_EQ(*s->transform_edit->warp, split_warp);
  EXPECT_EQ((*again)["transform"]["warp"], split_warp);
  // The warp has to end first, so that the refusal below comes from the missing selection and not
  // from a session in the way.
  cancel_transform(*s);
  MenuAnswer refused = run_menu_command(*s, "select.transformSelection", json::object());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "no selection");
}

}  // namespace
}  // namespace qv::ui::free_transform_test

namespace qv::ui::free_transform_test {
namespace {

// While a session runs the canvas shows the layer where the commit will leave it: in its place in the
// stack, clipped to the layer below, under the layer above, with its blend mode; a picture drawn over
// every layer would cover the layer above and spill past the clipping base.
TEST(FreeTransform, ThePreviewShowsTheLayerPlacedInTheStackAsTheCommitLeavesIt) {
  // The pixels composed for the canvas are compared with those of the committed document, value
  // for value, so the preview has to place, clip and blend the layer just as the commit does.
  auto s = testing::painted_editor(100, 60, {20, 10, 60, 50}, {0.2f, 0.7f, 0.3f, 1});
  auto d = std::make_shared<doc::Document>(*slot(*s).document);
  const auto paint = [](geom::Rect r, std::array<float, 4> c) {
    raster::Surface px = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true});
    for (int32_t y = r.y0; y < r.y1; ++y)
      for (int32_t x = r.x0; x < r.x1; ++x) raster::write_pixel(px, x, y, c);
    return px;
  };
  // The strip runs the full width of the canvas while its base covers x 20 to 60, so it has pixels
  // to clip on both sides.
  doc::Layer clipped = doc::new_layer("Clipped", paint({0, 20, 100, 40}, {0.9f, 0.3f, 0.1f, 1}));
  clipped.clipped = true;
  clipped.blend = color::BlendMode::Multiply;
  // Kept before the layer is moved into the document, after which the local object must not be
  // read.
  const doc::LayerId id = clipped.id;
  d->layers.push_back(std::move(clipped));
  d->layers.push_back(doc::new_layer("Above", paint({40, 0, 50, 60}, {0.1f, 0.2f, 0.9f, 1})));
  slot(*s).document = std::move(d);
  slot(*s).active_layer_id = id;
  slot(*s).selected_layers = {id};
  sync_document_views(*s);

  ASSERT_TRUE(begin_transform(*s));
  const auto composite = [](const doc::Document& doc) {
    const compose::RgbaBuffer b = compose::composite_document(doc);
    return std::vector<float>(b.pixels.begin(), b.pixels.end());
  };
  // Untouched, the canvas shows the document as it is.
  EXPECT_EQ(composite(*displayed_document(*s, 0).document), composite(*slot(*s).document));
  // Moved down by 10 and squeezed to half its width about its left edge.
  s->transform_edit->quad = {{{0, 30}, {50, 30}, {50, 50}, {0, 50}}};
  const DisplayedDocument shown = displayed_document(*s, 0);
  ASSERT_TRUE(shown.document);
  // Composed before the commit and held as plain values, so nothing the commit does to the session
  // or its preview can alter it.
  const std::vector<float> previewed = composite(*shown.document);
  const uint64_t key = shown.key;
  EXPECT_EQ(displayed_document(*s, 0).key, key) << "a quad that stands still is not placed again";
  s->transform_edit->quad = {{{0, 30}, {60, 30}, {60, 50}, {0, 50}}};
  EXPECT_NE(displayed_document(*s, 0).key, key) << "a moved quad is shown afresh";
  // Puts back the quad that the saved pixels were made from. Without this the commit would apply
  // the 60 wide one and the comparison would fail.
  s->transform_edit->quad = {{{0, 30}, {50, 30}, {50, 50}, {0, 50}}};

  commit_transform(*s);
  EXPECT_FALSE(s->transform_edit);
  EXPECT_EQ(slot(*s).history.undo.size(), 1u);
  EXPECT_EQ(previewed, composite(*slot(*s).document)) << "the preview is what Enter commits";
  // The case that shows it: above the clipping base's right part the layer above still shows, and
  // left of the base nothing of the moved layer does.
  const doc::Document& after = *slot(*s).document;
  const compose::RgbaBuffer out = compose::composite_document(after);
  // Pixels are stored row by row, 100 to a row, so this is (45, 35), where the base, the moved
  // layer and the one above all overlap. The top layer's red is 0.1; the moved layer's plain
  // colour drawn over everything would read 0.9.
  EXPECT_LT(out.px(45 + 35 * 100)[0], 0.3f) << "the layer above covers the moved layer";
  // At (10, 35) the moved layer has pixels but the base, which starts at x = 20, has none.
  EXPECT_LT(out.px(10 + 35 * 100)[3], 0.01f) << "clipped to its base, nothing shows left of it";
}

}  // namespace
}  // namespace qv::ui::free_transform_test
