// The kept availability answers follow every change the checks read: after each step, every command's
// kept answer equals the live check's, with the memo having answered every command at the step before.
#include "engine/availability_memo.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "commands/catalogue.hpp"
#include "engine/dispatch.hpp"

namespace qv::commands::availability_memo_test {
namespace {

using engine::Engine;

// The memo comes in by reference, so its kept answers survive from one call to the next. Asking it
// for every command tests the last change and also fills it for the following step.
void expect_same_answers(engine::AvailabilityMemo& memo, const Engine& e, const std::string& step) {
  size_t differ = 0;
  for (const engine::CommandSpec& spec : e.catalogue->commands) {
    const bool live = engine::is_command_available(e, spec.id);
    if (memo.available(e, spec.id) != live) {
      ++differ;
      // The branch is entered just when the two booleans differ, so the kept answer is the
      // opposite of live.
      ADD_FAILURE() << step << ": " << spec.id << " kept " << !live << ", the check says " << live;
    }
  }
  EXPECT_EQ(differ, 0u) << step;
}

TEST(AvailabilityMemo, KeptAnswersFollowEveryChangeTheChecksRead) {
  Engine e = engine::new_engine(full_catalogue());
  engine::AvailabilityMemo memo;
  const auto run = [&](const char* id, nlohmann::json params = nlohmann::json::object()) {
    // The engine is captured by reference, but id and params are copied, since the step runs after
    // run has returned. The ASSERT leaves this lambda alone, not the test.
    return [&e, id, params] { ASSERT_TRUE(engine::execute_command(e, id, params, false)) << id; };
  };
  // Looked up anew at each use, because steps create and switch documents.
  const auto slot = [&] { return engine::active_slot(e); };
  const std::vector<std::pair<std::string, std::function<void()>>> steps = {
      {"no document", [] {}},
      {"a new document", run("file.new", {{"width", 64}, {"height", 48}})},
      {"a selection", run("select.all")},
      {"a copy", run("edit.copy")},
      {"a filter applied", run("filter.blur.average")},
      {"a second layer", run("layer.new.layer")},
      {"a third layer", run("layer.new.layer")},
      {"a layer mask", run("layer.layerMask.revealAll")},
      {"the mask targeted",
       [&] {
         slot()->channel_view.mask_target_layer = *slot()->active_layer_id;
         slot()->channel_view.mask_edit = true;
       }},
      {"the Background made active",
       [&] {
         slot()->active_layer_id = slot()->document->layers.front().id;
         slot()->selected_layers = {*slot()->active_layer_id};
       }},
      {"two layers selected",
       [&] {
         // Needs two layers in the document, which the layer steps above have made.
         slot()->selected_layers = {slot()->document->layers[0].id, slot()->document->layers[1].id};
       }},
      {"undone", run("edit.undo")},
      {"the clipboard emptied", [&] { e.clipboard.reset(); }},
      {"a second document", run("file.new", {{"width", 32}, {"height", 32}})},
      {"the first document active again", [&] { e.active_document = 0; }},
      {"every document closed",
       [&] {
         // The active index goes with the slots, or it would name a slot that no longer exists.
         e.slots.clear();
         e.active_document.reset();
       }},
  };
  for (const auto& [name, step] : steps) {
    step();
    // A failed ASSERT ends just its own step; stopping here keeps later steps from running on a
    // state that was never reached.
    if (testing::Test::HasFatalFailure()) return;
    expect_same_answers(memo, e, name);
  }
}

}  // namespace
}  // namespace qv::commands::availability_memo_test
