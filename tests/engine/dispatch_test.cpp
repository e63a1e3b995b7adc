// The dispatcher: order of checks, per-command context, completed parameters, fault guard, jobs
// started by handlers, and the catalogue.
#include "engine/dispatch.hpp"

#include <gtest/gtest.h>

#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <new>

#include "base/fault.hpp"
#include "engine/catalogue.hpp"
#include "engine/commit.hpp"
#include "engine/engine.hpp"
#include "support/engine_fixture.hpp"

namespace qv::engine::dispatch_test {
namespace {

using nlohmann::json;
using testing::document_with;
using testing::layer_id;

// What the last test handler saw.
struct Seen {
  // The parameters as the handler got them, after the dispatcher completed them, which can differ
  // from what the caller passed.
  json params;
  std::optional<std::string> coalesce_key;
  std::optional<uint32_t> component_target;
  bool allow_background = false;
};
// Handlers in these tests capture nothing, so what they see leaves through this global. It is not
// cleared between runs: a command that is refused leaves the previous values here, which is why
// the tests assert success first.
Seen g_seen;

// Copies the engine's per-command context while the command runs, because the dispatcher has reset
// it by the time execute_spec returns.
CommandResult recording_handler(Engine& e, const json& params) {
  g_seen = {params, e.coalesce_key, e.component_target, e.allow_background};
  return json("ok");
}

// Builds a spec that goes straight to execute_spec without being looked up in the catalogue. The
// id still matters: the dispatcher derives the adjustment kind, the default target and the fade
// record from it. With `changes` false the command counts as a query, which may run beside a job.
CommandSpec test_spec(std::string id, RunFn run = recording_handler, AvailableFn available = always_available,
                      bool changes = true) {
  return CommandSpec{std::move(id), "Test", {}, "{}", available, run, std::nullopt, changes};
}

Engine engine_with_document() {
  Engine e = commands::new_full_engine();
  add_document(e, document_with({"A", "B"}));
  return e;
}

TEST(DispatchTest, OrderOfChecks) {
  Engine e = commands::new_full_engine();
  // The parameters are wrong too, but the id is looked up first, so the unknown command is what
  // gets reported. The next two lines show that ids match exactly, with no folding of case and no
  // trimming of spaces.
  EXPECT_EQ(execute_command(e, "no.such", json::array(), false).error().text(), "unknown command `no.such`");
  EXPECT_EQ(execute_command(e, "File.new", json(), false).error().kind, CommandError::Kind::UnknownCommand);
  EXPECT_EQ(execute_command(e, " file.new", json(), false).error().kind, CommandError::Kind::UnknownCommand);
  EXPECT_EQ(execute_command(e, "file.new", json::array(), false).error().text(),
            "invalid parameters for `file.new`: params must be a JSON object");
  // Null parameters pass the object check that an array fails, so this call gets as far as the
  // availability check.
  EXPECT_EQ(execute_command(e, "edit.undo", json(), false).error().text(),
            "command `edit.undo` is not available right now: nothing to undo");
  EXPECT_EQ(execute_command(e, "document.pixel", json(), false).error().text(),
            "command `document.pixel` is not available right now: no document open");
  EXPECT_TRUE(e.command_log.empty());
}

TEST(DispatchTest, CoalesceKeyOnlyFromAStringAndResetAfterwards) {
  Engine e = engine_with_document();
  const CommandSpec spec = test_spec("test.edit");
  ASSERT_TRUE(execute_spec(e, spec, json{{"coalesce", "drag-1"}}, true));
  EXPECT_EQ(g_seen.coalesce_key, "drag-1");
  EXPECT_TRUE(g_seen.allow_background);
  // A key left behind would let the next unrelated edit merge into this command's undo step, so
  // the context must be empty again after the run.
  EXPECT_FALSE(e.coalesce_key);
  EXPECT_FALSE(e.allow_background);
  // A key that is not a string is ignored and does not fail the command: it runs as if no key had
  // been given.
  for (json v : {json(3), json(nullptr)}) {
    ASSERT_TRUE(execute_spec(e, spec, json{{"coalesce", v}}, false));
    EXPECT_FALSE(g_seen.coalesce_key);
  }
}

TEST(DispatchTest, AdjustmentKindIsAddedToTheHandlersCopyOnly) {
  Engine e = engine_with_document();
  // Null parameters become an object as soon as there is a kind to add. The kind is the last
  // segment of the id.
  ASSERT_TRUE(execute_spec(e, test_spec("image.adjustments.curves"), json(), false));
  EXPECT_EQ(g_seen.params, (json{{"__kind", "curves"}}));
  // The kind from the id wins over one the caller passes, so the handler sees "curves" while the
  // log entry keeps the caller's "levels".
  ASSERT_TRUE(execute_spec(e, test_spec("image.adjustments.curves"), json{{"__kind", "levels"}}, false));
  EXPECT_EQ(g_seen.params["__kind"], "curves");
  EXPECT_EQ(e.command_log.back().params, (json{{"__kind", "levels"}}));
  ASSERT_TRUE(execute_spec(e, test_spec("layer.newAdjustmentLayer.invert"), json::object(), false));
  EXPECT_EQ(g_seen.params["__kind"], "invert");
}

TEST(DispatchTest, DefaultTargetAndComponentTarget) {
  Engine e = engine_with_document();
  DocumentSlot& s = e.slots[0];
  {
    // The slot holds a shared pointer to a const document, so a change means copying it, editing
    // the copy and swapping the pointer. Doing this by hand leaves the undo history and the
    // revision as they were.
    doc::Document d = *s.document;
    d.channels.resize(3);
    s.document = std::make_shared<const doc::Document>(std::move(d));
  }
  // With three channels, index 2 is the last valid one, and it reaches the handler as {"target":
  // {"channel": 2}}.
  s.channel_view.target_channel = {ChannelTarget::Kind::Alpha, 2};
  ASSERT_TRUE(execute_spec(e, test_spec("filter.blur.gaussianBlur"), json(), false));
  EXPECT_EQ(g_seen.params, (json{{"target", {{"channel", 2}}}}));
  // A target given by the caller is kept; the one from the channel view only fills a gap.
  ASSERT_TRUE(execute_spec(e, test_spec("filter.blur.gaussianBlur"), json{{"target", "mask"}}, false));
  EXPECT_EQ(g_seen.params["target"], "mask");
  EXPECT_FALSE(g_seen.component_target);

  // A colour component does not travel in the parameters, which stay null here. It goes through
  // the engine's component_target, which is reset after the run like the rest of the context.
  s.channel_view.target_channel = {ChannelTarget::Kind::Component, 1};
  ASSERT_TRUE(execute_spec(e, test_spec("paint.blur"), json(), false));
  EXPECT_TRUE(g_seen.params.is_null());
  EXPECT_EQ(g_seen.component_target, 1u);
  EXPECT_FALSE(e.component_target);
  // The component target is still set in the view, but creating a layer does not get it: the
  // command id decides who does.
  ASSERT_TRUE(execute_spec(e, test_spec("layer.new.layer"), json(), false));
  EXPECT_FALSE(g_seen.component_target);

  // The channel target is cleared first, so the default can only come from the masks set up next.
  s.channel_view.target_channel = {};
  const auto b = layer_id(*s.document, "B");
  {
    doc::Document d = *s.document;
    doc::find_layer(d, b)->mask.emplace();
    // Layer B's mask and the quick mask both exist now, so the next fill shows which one wins: the
    // quick mask, although the view targets the layer's mask.
    d.quick_mask.emplace();
    s.document = std::make_shared<const doc::Document>(std::move(d));
  }
  s.channel_view.mask_target = true;
  s.channel_view.mask_target_layer = b;
  ASSERT_TRUE(execute_spec(e, test_spec("edit.fill"), json(), false));
  EXPECT_EQ(g_seen.params["target"], "quickMask");
  {
    doc::Document d = *s.document;
    d.quick_mask.reset();
    s.document = std::make_shared<const doc::Document>(std::move(d));
  }
  ASSERT_TRUE(execute_spec(e, test_spec("edit.fill"), json(), false));
  EXPECT_EQ(g_seen.params["target"], "mask");
}

TEST(DispatchTest, SmartFilterAvailabilityIsJudgedWithTheNamedLayer) {
  Engine e = engine_with_document();
  const auto a = layer_id(*e.slots[0].document, "A"), b = layer_id(*e.slots[0].document, "B");
  // The check captures nothing, so the layer it saw is handed out through this static.
  static doc::LayerId s_active_during_check;
  auto check = [](const Engine& en) -> Availability {
    s_active_during_check = *active_slot(en)->active_layer_id;
    return std::nullopt;
  };
  // B has to be active at the start; otherwise seeing A in the check would not prove that the
  // named layer was swapped in.
  ASSERT_EQ(e.slots[0].active_layer_id, b);
  ASSERT_TRUE(execute_spec(e, test_spec("layer.smartFilter.delete", recording_handler, check),
                           json{{"layer", a}}, false));
  EXPECT_EQ(s_active_during_check, a);
  // The swap lasts only for the command: the slot's own active layer is back afterwards.
  EXPECT_EQ(e.slots[0].active_layer_id, b);
  ASSERT_TRUE(execute_spec(e, test_spec("layer.smartFilter.delete", recording_handler, check),
                           json{{"layer", static_cast<double>(a)}}, false));
  EXPECT_EQ(s_active_during_check, b);  // 5.0 is not a layer id
}

// Every kind of fault a handler raises comes back as Failed with the fault logged under
// "quorvane::engine"; an allocation failure says so, and the document, the context and the log stay.
TEST(DispatchTest, FaultBecomesFailedAndTheDocumentStays) {
  auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16);
  // spdlog throws when a name is registered twice, so a logger left under this name has to go
  // before the test's own one is added.
  spdlog::drop("quorvane::engine");
  spdlog::register_logger(std::make_shared<spdlog::logger>("quorvane::engine", sink));
  struct Case {
    void (*raise)();
    const char* text;
    const char* logged;
  };
  const Case cases[] = {
      {[] { throw base::InternalFault("broken invariant"); },
       "`test.faulty` failed with an internal error (logged); the document is unchanged", "broken invariant"},
      {[] { throw std::bad_alloc(); }, "`test.faulty` ran out of memory (logged); the document is unchanged",
       "out of memory"},
      {[] { throw 7; }, "`test.faulty` failed with an internal error (logged); the document is unchanged",
       "unknown type"},
  };
  // The handler captures nothing, so the fault to raise reaches it through this static, set anew
  // for each case before the run.
  static void (*s_raise)() = nullptr;
  for (const Case& c : cases) {
    Engine e = engine_with_document();
    // Kept to compare pointers below: the slot must hold the very same document, not merely an
    // equal one.
    const DocumentPtr before = e.slots[0].document;
    s_raise = c.raise;
    auto faulty = [](Engine& en, const json&) -> CommandResult {
      // The handler dirties the context before it faults, so the checks below show that the reset
      // also happens when an exception leaves the handler.
      en.coalesce_key = "leak";
      s_raise();
      return json();
    };
    CommandResult r = execute_spec(e, test_spec("test.faulty", faulty), json{{"coalesce", "c"}}, true);
    EXPECT_EQ(r.error().text(), c.text);
    // The sink serves all the cases, so only its newest line belongs to this one.
    const auto logged = sink->last_formatted(1);
    ASSERT_EQ(logged.size(), 1u);
    // The log line has the same wording for each kind of fault, even for the allocation failure,
    // whose returned text differs.
    EXPECT_NE(logged[0].find("`test.faulty` failed with an internal error: "), std::string::npos) << logged[0];
    EXPECT_NE(logged[0].find(c.logged), std::string::npos) << logged[0];
    EXPECT_EQ(e.slots[0].document, before);
    EXPECT_FALSE(e.coalesce_key);
    EXPECT_FALSE(e.allow_background);
    EXPECT_TRUE(e.command_log.empty());
  }
  // Takes the test's logger out of the registry, so that later lookups of the name no longer write
  // to this buffer.
  spdlog::drop("quorvane::engine");
}

TEST(DispatchTest, NestedCommandsAndTheCommandLog) {
  Engine e = commands::new_full_engine();
  auto outer = [](Engine& en, const json&) -> CommandResult {
    // Goes through the full dispatcher, so the inner command gets its own context and its own log
    // entry. Its reset also ends the outer command's key "k", which the handler checks below.
    CommandResult inner = execute_command_and_wait(en, "file.new", json{{"width", 10}, {"height", 10}});
    if (!inner) return inner;
    // The nested call reset the context.
    if (en.coalesce_key) return command_error(CommandError::failed("context leaked"));
    return result_value(inner);
  };
  CommandResult r = execute_spec(e, test_spec("test.outer", outer), json{{"coalesce", "k"}}, false);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(result_value(r), (json{{"document", 0}}));
  ASSERT_EQ(e.command_log.size(), 2u);
  // An entry is written once its command has finished, so the inner command comes before the one
  // that ran it.
  EXPECT_EQ(e.command_log[0].id, "file.new");
  EXPECT_EQ(e.command_log[1].id, "test.outer");
  ASSERT_TRUE(execute_command(e, "command.list", json(), false));
  EXPECT_EQ(e.command_log.size(), 2u);  // queries are not logged
}

// The log of a long session stays bounded, and what is looked for by id (the last transform, the last
// filter of each kind) survives the trim however old it is.
TEST(DispatchTest, CommandLogIsBoundedAndKeepsTheLastTransformAndFilters) {
  Engine e = commands::new_full_engine();
  // The number tags each entry, so that the checks can tell which run of the same id survived.
  const auto run = [&](const char* id, int n) {
    ASSERT_TRUE(execute_spec(e, test_spec(id), json{{"n", n}}, false));
  };
  // The second transform replaces the first as the one to keep, while the two filters have
  // different ids and are both kept. The survivors stay in the order they ran: filter a, transform
  // 2, filter b.
  run("edit.transform", 1);
  run("filter.test.a", 1);
  run("edit.transform", 2);
  run("filter.test.b", 1);
  // Together with the four above this makes 10004 commands, more than the 8192 the log may hold,
  // so it must have been trimmed at least once.
  for (int i = 0; i < 10000; ++i) run("test.edit", i);
  EXPECT_LE(e.command_log.size(), 8192u);
  // The lower bound makes sure that a trim does not throw away more of the recent log than it
  // needs to.
  EXPECT_GE(e.command_log.size(), 4096u);
  ASSERT_GE(e.command_log.size(), 3u);
  EXPECT_EQ(e.command_log[0].id, "filter.test.a");
  EXPECT_EQ(e.command_log[1].id, "edit.transform");
  EXPECT_EQ(e.command_log[1].params, (json{{"n", 2}}));
  EXPECT_EQ(e.command_log[2].id, "filter.test.b");
  EXPECT_EQ(std::count_if(e.command_log.begin(), e.command_log.end(),
                          [](const CommandLogEntry& c) { return c.id == "edit.transform"; }),
            1);
  EXPECT_EQ(e.command_log.back().params, (json{{"n", 9999}}));
}

TEST(DispatchTest, FadeRecordForFadeableCommands) {
  Engine e = engine_with_document();
  const auto b = layer_id(*e.slots[0].document, "B");
  // Writes only to B's mask and leaves its pixels alone. It dereferences the mask, so the mask has
  // to be committed before this handler runs.
  auto paint_mask = [](Engine& en, const json&) -> CommandResult {
    return commit_edit(en, [](doc::Document& d) -> base::expected<EditResult, CommandError> {
      doc::Layer* l = doc::find_layer(d, layer_id(d, "B"));
      const float v[1] = {0.5f};
      raster::write_pixel(l->mask->surface, 1, 1, v);
      return EditResult{"Brush Tool", std::nullopt, false, nullptr};
    });
  };
  // Give B a mask first (a non-fadeable step).
  ASSERT_TRUE(commit_edit(e, [&](doc::Document& d) -> base::expected<EditResult, CommandError> {
    doc::find_layer(d, b)->mask.emplace();
    return EditResult{"Add Mask", std::nullopt, false, nullptr};
  }));
  ASSERT_TRUE(execute_spec(e, test_spec("paint.brush", paint_mask), json(), false));
  ASSERT_TRUE(e.fade_record);
  // The label comes from the undo step the handler pushed, not from the command's id or title.
  EXPECT_EQ(e.fade_record->label, "Brush Tool");
  EXPECT_TRUE(e.fade_record->mask);
  EXPECT_EQ(e.fade_record->layer, b);
  // Ties the record to the document state right after the edit; a later commit raises the slot's
  // revision and the two no longer match.
  EXPECT_EQ(e.fade_record->revision, e.slots[0].revision);

  // Changes B's pixels and its mask in one edit. The record then counts as one for the pixels, so
  // `mask` is false.
  auto paint_pixels = [](Engine& en, const json&) -> CommandResult {
    return commit_edit(en, [](doc::Document& d) -> base::expected<EditResult, CommandError> {
      testing::touch_tile(d, layer_id(d, "B"));
      doc::Layer* l = doc::find_layer(d, layer_id(d, "B"));
      const float v[1] = {0.25f};
      raster::write_pixel(l->mask->surface, 1, 1, v);
      return EditResult{"Both", std::nullopt, false, nullptr};
    });
  };
  ASSERT_TRUE(execute_spec(e, test_spec("filter.x", paint_pixels), json(), false));
  EXPECT_FALSE(e.fade_record->mask);

  Engine fresh = engine_with_document();
  // The handler commits nothing, so there is no undo step to take a label from.
  ASSERT_TRUE(execute_spec(fresh, test_spec("filter.y"), json(), false));
  EXPECT_EQ(fresh.fade_record->label, "filter.y");  // empty undo ring: the id
}

TEST(DispatchTest, RunningJobRule) {
  Engine e = engine_with_document();
  auto start = [](Engine& en, const json& p) -> CommandResult { return testing::start_waiting_job(en, p); };
  // The handler only starts the job, so the result carries the started job and no value yet. The
  // running job keeps the command's id and parameters for the log entry due when it is applied.
  CommandResult r = execute_spec(e, test_spec("edit.contentAwareFill", start), json{{"x", 1}}, true);
  ASSERT_TRUE(started_job(r));
  const uint64_t id = started_job(r)->id;
  EXPECT_EQ(id, 1u);
  ASSERT_EQ(e.jobs.running_jobs.size(), 1u);
  EXPECT_EQ(e.jobs.running_jobs[0].command, "edit.contentAwareFill");
  EXPECT_EQ(e.jobs.running_jobs[0].params, (json{{"x", 1}}));
  EXPECT_TRUE(e.command_log.empty());  // logged when applied

  // The job is named by its own label, not by the spec's title, which is "Test" here.
  const std::string refusal =
      "\u201cContent-Aware Fill\u201d is still running on this document; wait for it to finish or cancel it "
      "(Esc)";
  EXPECT_EQ(execute_spec(e, test_spec("layer.new.layer"), json(), false).error().text(),
            "command `layer.new.layer` is not available right now: " + refusal);
  // The rule refuses changes to the busy document. Opening another document, closing, view
  // commands and queries still go through, while undo is refused like an edit.
  EXPECT_EQ(command_unavailable_reason(e, "file.new"), std::nullopt);
  EXPECT_TRUE(is_command_available(e, "file.close"));
  EXPECT_TRUE(execute_spec(e, test_spec("view.zoomIn"), json(), false));
  EXPECT_TRUE(
      execute_spec(e, test_spec("test.query", recording_handler, always_available, false), json(), false));
  EXPECT_FALSE(undo(e));

  // Another document active: no refusal.
  add_document(e, document_with({"C"}));
  // The same command was refused above. The new document is now the active one and has no job, so
  // the rule belongs to the document and not to the engine.
  EXPECT_TRUE(execute_spec(e, test_spec("layer.new.layer"), json(), false));
  cancel_all_jobs(e);
  // A cancelled job can still be found by its id, and waiting for it reports the cancellation.
  EXPECT_EQ(wait_for_command_job(e, id).error().kind, CommandError::Kind::Cancelled);
}

TEST(DispatchTest, HandlerThatStartsAJobAndFailsLeavesNoTrace) {
  Engine e = engine_with_document();
  // The job is started and its result ignored before the handler fails. The error decides: the job
  // must be dropped before it runs, leaving no record, so that even its id is unknown afterwards.
  auto start_then_fail = [](Engine& en, const json&) -> CommandResult {
    (void)start_job(en,
                    JobStart{"Filter", true, [](JobProgress&) -> JobMessage { return JobOutput::make(1); },
                             [](Engine&, JobOutput) -> CommandResult { return json(); }, json()});
    return command_error(CommandError::failed("bad radius"));
  };
  EXPECT_EQ(execute_spec(e, test_spec("filter.z", start_then_fail), json(), true).error().text(),
            "bad radius");
  EXPECT_TRUE(e.jobs.running_jobs.empty());
  EXPECT_TRUE(e.jobs.job_records.empty());
  EXPECT_FALSE(e.jobs.pending_job);
  EXPECT_EQ(wait_for_command_job(e, 1).error().text(), "no job 1");
}

// A command run as a step of another: availability only, the outer context seen as it stands, and
// no log entry of its own.
TEST(DispatchTest, RunCommandById) {
  Engine e = commands::new_full_engine();
  EXPECT_EQ(run_command_by_id(e, "no.such", json()).error().kind, CommandError::Kind::UnknownCommand);
  EXPECT_EQ(run_command_by_id(e, "edit.undo", json()).error().text(),
            "command `edit.undo` is not available right now: nothing to undo");
  // Set by hand to stand for an outer command in progress. Unlike the full dispatcher,
  // run_command_by_id neither replaces nor resets it.
  e.coalesce_key = "outer";
  ASSERT_TRUE(run_command_by_id(e, "file.new", json{{"width", 2}, {"height", 2}}));
  EXPECT_EQ(e.slots.size(), 1u);
  EXPECT_EQ(e.coalesce_key, "outer");
  EXPECT_TRUE(e.command_log.empty());
  // Parameters that are not an object reach the run operation, which reads them as empty.
  ASSERT_TRUE(run_command_by_id(e, "file.new", json::array()));
  // The array is not refused here as execute_command would refuse it. The width is the default of
  // 1920 because no parameter was read.
  EXPECT_EQ(e.slots[1].document->width, 1920u);
}

TEST(CatalogueTest, AvailabilityMessages) {
  Engine e = commands::new_full_engine();
  EXPECT_EQ(require_selection(e), "no selection");
  EXPECT_EQ(require_active_layer(e), "no document open");
  EXPECT_EQ(require_redo_step(e), "nothing to redo");
  // An Availability holds the reason for a refusal, so an empty one means the command can run.
  EXPECT_FALSE(always_available(e));

  doc::Document d = document_with({"px"});
  d.layers.push_back(doc::new_layer("T", doc::TextContent{}));
  doc::Layer group = doc::new_layer("G", doc::GroupContent{});
  d.layers.push_back(std::move(group));
  add_document(e, std::move(d));
  DocumentSlot& s = e.slots[0];
  const auto t = layer_id(*s.document, "T"), g = layer_id(*s.document, "G");

  s.active_layer_id = t;
  EXPECT_EQ(require_active_pixel_layer(e), "active layer is a Type layer, not a pixel layer");
  EXPECT_EQ(require_fill_target(e), "active layer is a Type layer, not a pixel layer");
  s.active_layer_id = g;
  // A group has no pixels of its own, so it can be painted only through a mask.
  EXPECT_EQ(require_paint_target(e), "active layer is a Group layer without a mask");
  {
    doc::Document copy = *s.document;
    doc::find_layer(copy, g)->mask.emplace();
    // The quick mask is added in the same step as the group's mask; it is what the fill check on
    // the Type layer relies on.
    copy.quick_mask.emplace();
    s.document = std::make_shared<const doc::Document>(std::move(copy));
  }
  EXPECT_FALSE(require_paint_target(e));
  s.active_layer_id = t;
  EXPECT_FALSE(require_fill_target(e));  // Quick Mask mode without a channel target
  // An id that no layer has is treated like having no active layer at all.
  s.active_layer_id = 4242;
  EXPECT_EQ(require_active_layer(e), "no active layer");
}

}  // namespace
}  // namespace qv::engine::dispatch_test
