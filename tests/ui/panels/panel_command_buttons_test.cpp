// The panels' buttons that run one command each are judged as the menu bar judges that command's row:
// where a rule of the window or the engine refuses it (the Background layer takes no mask, a job runs
// on the document), the button is greyed, takes no click and says the menu row's reason under the
// pointer; in the state where nothing refuses, the same button is live and its click asks the command.
// The preset lists', Notes', Measurement Log's and type styles' controls are judged the same way.
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "engine/dispatch.hpp"
#include "engine/jobs.hpp"
#include "ui/editor_fixture.hpp"
#include "ui/headless_frames.hpp"
#include "ui/menus/availability.hpp"
#include "ui/panels/adjustments/adjustments.hpp"
#include "ui/panels/channels/channel_menu.hpp"
#include "ui/panels/comps/layer_comps.hpp"
#include "ui/panels/glyphs/glyph_grid.hpp"
#include "ui/panels/layers/layers_footer.hpp"
#include "ui/panels/measurement/measurement_log.hpp"
#include "ui/panels/notes/notes_window.hpp"
#include "ui/panels/paths/path_actions.hpp"
#include "ui/panels/presets/preset_lists.hpp"
#include "ui/panels/type_styles/type_styles.hpp"
#include "ui/toolkit/drawn_texts.hpp"

namespace qv::ui::panel_command_buttons_test {
namespace {

using nlohmann::json;
using testing::BareFrames;

const json kTriangle{{"subpaths", {{{"closed", true}, {"knots", {{2, 2}, {20, 2}, {10, 16}}}}}}};

// A panel's body drawn over the editor; the command ids its clicks asked for this frame go to `asked`.
using Body = std::function<void(AppState&, std::vector<std::string>& asked)>;

// The ids of the commands the engine ran during `run`.
void ran_during(AppState& s, std::vector<std::string>& asked, const std::function<void()>& run) {
  const size_t before = s.engine.command_log.size();
  run();
  for (size_t i = before; i < s.engine.command_log.size(); ++i) asked.push_back(s.engine.command_log[i].id);
}

const Body kPaths = [](AppState& s, std::vector<std::string>& asked) {
  const engine::DocumentSlot& slot = s.engine.slots[0];
  const std::vector<PathListEntry> entries = path_list_entries(*slot.document, slot.active_layer_id);
  ran_during(s, asked, [&] { path_actions_row(s, entries); });
};
const Body kLayers = [](AppState& s, std::vector<std::string>& asked) {
  PendingCommands pending;
  const engine::DocumentPtr document = s.engine.slots[0].document;
  layers_footer(pending, s, *document);
  for (const auto& [id, params] : pending) asked.push_back(id);
};
const Body kChannels = [](AppState& s, std::vector<std::string>& asked) {
  ChannelCommandQueue queue;
  const MenuState menus = menu_state_of(s);
  const ChannelMenuRows rows(*s.engine.catalogue, menus);
  channel_selection_buttons(rows, {}, queue);
  RightToLeftRow row{390, 60, 90};
  channel_footer_buttons(rows, queue, row);
  for (const auto& [id, params] : queue) asked.push_back(id);
};
const Body kComps = [](AppState& s, std::vector<std::string>& asked) {
  ran_during(s, asked, [&] { layer_comps_panel(s); });
};
const Body kAdjustments = [](AppState& s, std::vector<std::string>& asked) {
  s.pending_commands.clear();
  adjustments_panel(s);
  for (const auto& [id, params] : s.pending_commands) asked.push_back(id);
};
const Body kNotes = [](AppState& s, std::vector<std::string>& asked) {
  ran_during(s, asked, [&] { (void)notes_window(s); });
};
const Body kMeasurements = [](AppState& s, std::vector<std::string>& asked) {
  ran_during(s, asked, [&] { (void)measurement_log_window(s, s.engine.measurement_log); });
};
const Body kTypeStyles = [](AppState& s, std::vector<std::string>& asked) {
  bool close = false;
  std::vector<std::string> ran;
  ran_during(s, ran, [&] { type_styles_body(s, close); });
  // The list the panel reads every frame is no click's.
  for (std::string& id : ran)
    if (!id.ends_with(".list")) asked.push_back(std::move(id));
};
const Body kPatterns = [](AppState& s, std::vector<std::string>& asked) {
  ran_during(s, asked, [&] { preset_panel_frame(s, "patterns"); });
};

// What a case's button needs to act on: a selection to save, a note to delete.
void select_all(AppState& s) { EXPECT_TRUE(run_ui_command(s, "select.all", json::object())); }
void add_note(AppState& s) { EXPECT_TRUE(run_ui_command(s, "notes.add", {{"x", 4}, {"y", 4}, {"text", "n"}})); }

// The editor with a work path, so the Paths buttons have a path to act on.
std::unique_ptr<AppState> editor() {
  auto s = testing::painted_editor(40, 30, {0, 0, 4, 4});
  EXPECT_TRUE(engine::execute_command(s->engine, "path.set", {{"name", "work"}, {"path", kTriangle}}, true));
  s->selected_path = PathKey::work();
  return s;
}

// Its only layer made the document's Background, as a new document with a white ground has it.
void make_background(AppState& s) {
  engine::DocumentSlot& slot = s.engine.slots[0];
  auto d = std::make_shared<doc::Document>(*slot.document);
  d->layers[0].name = "Background";
  d->layers[0].locks.transparency = d->layers[0].locks.position = true;
  slot.document = std::move(d);
}

// A selection that holds no pixel: what a new pattern would be taken from is empty.
void select_nothing(AppState& s) {
  engine::DocumentSlot& slot = s.engine.slots[0];
  auto d = std::make_shared<doc::Document>(*slot.document);
  d->selection = raster::new_surface({raster::ColorMode::Grayscale, raster::SampleType::F32, false});
  slot.document = std::move(d);
  ++slot.revision;
}

// A job on the document that runs until the test ends: its result channel stays open while the sender lives.
engine::JobSender hold_job(AppState& s) {
  auto [sender, receiver] = engine::make_job_channel();
  engine::Job job;
  job.id = s.engine.jobs.next_job_id.take();
  job.command = "test.hold";
  job.label = "Held";
  job.document = s.engine.slots[0].document->id;
  job.receiver = std::move(receiver);
  job.progress = std::make_shared<engine::JobProgress>();
  job.started_at = engine::now_ms();
  engine::queue_job(s.engine, std::move(job));
  return std::move(sender);
}

struct Outcome {
  std::vector<std::string> asked;  // by a click on the button
  bool says_why = false;           // the texts drawn while the pointer rests on it hold `why`
};

// Hovers the button salted `salt`, records what the frame draws, then clicks it.
Outcome hover_and_click(AppState& s, const Body& body, const std::string& salt, const std::string& why) {
  BareFrames f(ImVec2(400, 300));
  Outcome out;
  std::vector<std::string> ignored;
  const auto draw = [&] { body(s, ignored); };
  f.frame(-10, -10, false, draw);
  const RectF r = BareFrames::rect(salt);
  EXPECT_GT(r.x1, r.x0) << "no button " << salt;
  const ImVec2 at = BareFrames::middle(r);
  f.frame(at, false, draw);
  record_drawn_texts(true);
  f.frame(at, false, draw);
  const std::vector<std::string> texts = last_frame_texts();
  record_drawn_texts(false);
  out.says_why = std::any_of(texts.begin(), texts.end(),
                             [&](const std::string& t) { return t.find(why) != std::string::npos; });
  for (bool down : {true, false}) f.frame(at, down, [&] { body(s, out.asked); });
  return out;
}

TEST(PanelCommandButtons, GreyedWithTheMenuRowsReasonWhereItsRuleRefusesLiveOtherwise) {
  constexpr std::string_view kBackgroundWhy = "not available on the Background layer";
  constexpr std::string_view kEmptyAreaWhy = "the area is empty";
  const std::string job_why = "\u201cHeld\u201d is still running on this document";
  struct Case {
    const char* panel;
    const Body* body;
    std::string salt, command;
    std::string_view rule;  // "background", "empty selection" or "job"
    void (*setup)(AppState&) = nullptr;
  };
  const Case cases[] = {
      {"paths", &kPaths, "qv-paths-action.mask", "layer.vectorMask.fromPath", "background"},
      {"layers", &kLayers, "qv-layers-mask", "layer.layerMask.revealAll", "background"},
      {"paths", &kPaths, "qv-paths-action.fill", "path.fill", "job"},
      {"paths", &kPaths, "qv-paths-action.new", "path.set", "job"},
      {"layers", &kLayers, "qv-layers-new-layer", "layer.new.layer", "job"},
      {"layers", &kLayers, "qv-layers-delete", "layer.delete", "job"},
      {"channels", &kChannels, "qv-channels-plus", "channel.new", "job"},
      {"channels", &kChannels, "qv-channels-square-dashed", "select.saveSelection", "job", select_all},
      {"comps", &kComps, "qv-comp-new", "layerComp.new", "job"},
      {"adjustments", &kAdjustments, "qv-adjustment-tile.levels", "layer.newAdjustmentLayer.levels", "job"},
      {"notes", &kNotes, "qv-note-delete", "notes.delete", "job", add_note},
      {"measurement log", &kMeasurements, "qv-measurement-record", "image.analysis.recordMeasurements", "job"},
      {"type styles", &kTypeStyles, "qv-type-styles-plus", "type.characterStyle.new", "job"},
      {"patterns", &kPatterns, "qv-patterns-new", "pattern.presets.new", "job"},
      {"patterns", &kPatterns, "qv-patterns-new", "pattern.presets.new", "empty selection"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.panel) + " " + c.salt + " under the " + std::string(c.rule) + " rule");
    const std::string why = c.rule == "background"        ? std::string(kBackgroundWhy)
                            : c.rule == "empty selection" ? std::string(kEmptyAreaWhy)
                                                          : job_why;
    const auto prepared = [&] {
      auto s = editor();
      if (c.setup) c.setup(*s);
      return s;
    };
    {
      auto s = prepared();
      const Outcome live = hover_and_click(*s, *c.body, c.salt, why);
      EXPECT_EQ(live.asked, std::vector<std::string>{c.command}) << "live while nothing refuses";
      EXPECT_FALSE(live.says_why);
    }
    auto s = prepared();
    std::optional<engine::JobSender> job;
    if (c.rule == "background")
      make_background(*s);
    else if (c.rule == "empty selection")
      select_nothing(*s);
    else
      job = hold_job(*s);
    EXPECT_FALSE(command_enabled(menu_state_of(*s), c.command)) << "the menu bar greys the command's row";
    const uint64_t revision = s->engine.slots[0].revision;
    const Outcome refused = hover_and_click(*s, *c.body, c.salt, why);
    EXPECT_TRUE(refused.asked.empty()) << "a greyed button asked " << refused.asked.front();
    EXPECT_TRUE(refused.says_why) << "the tooltip gives the menu row's reason";
    EXPECT_EQ(s->engine.slots[0].revision, revision);
    EXPECT_FALSE(s->ui.status_error) << s->ui.status_message;
  }
}

// Define Pattern's row says the same as the Patterns panel's button: the area it would take (the
// selection's pixels, else the canvas) must hold pixels and fit a pattern's side.
TEST(PanelCommandButtons, DefinePatternIsGreyedWhereItsAreaCannotMakeAPattern) {
  struct Case {
    uint32_t width, height;
    bool empty_selection;
    std::string_view why;  // empty: the row is live
  };
  const Case cases[] = {
      {40, 30, false, ""},
      {40, 30, true, "the area is empty"},
      {4001, 8, false, "patterns are limited to 4000 × 4000 px"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + (c.empty_selection ? " with an empty selection" : ""));
    auto s = testing::painted_editor(c.width, c.height, {0, 0, 4, 4});
    if (c.empty_selection) select_nothing(*s);
    const MenuState menus = menu_state_of(*s);
    for (const char* id : {"edit.definePattern", "pattern.presets.new"}) {
      EXPECT_EQ(command_enabled(menus, id), c.why.empty()) << id;
      const CommandRow row = command_row(menus, id);
      EXPECT_EQ(row.why ? row.why() : std::string(), std::string(c.why)) << id;
    }
  }
}

// The fx button opens the style menu the window hands the panel; drawn without one it is greyed and
// says so under the pointer, and with one a click opens it.
TEST(PanelCommandButtons, TheStyleButtonSaysWhyItCannotOpenItsMenu) {
  constexpr std::string_view kWhy = "the layer style menu is not available here";
  auto s = editor();
  int opened = 0;
  s->hooks.layer_style_menu = [&](AppState&) { ++opened; };
  const Outcome live = hover_and_click(*s, kLayers, "qv-layers-style", std::string(kWhy));
  EXPECT_FALSE(live.says_why);
  EXPECT_GT(opened, 0) << "the click opens the menu";
  s->hooks.layer_style_menu = nullptr;
  const Outcome greyed = hover_and_click(*s, kLayers, "qv-layers-style", std::string(kWhy));
  EXPECT_TRUE(greyed.says_why);
}

// Without a type layer a glyph cannot be inserted: the cells say why under the pointer, as the menus
// judge the insertion, and a type layer to insert into takes the reason away.
TEST(PanelCommandButtons, GlyphCellsSayWhyNothingCanBeInserted) {
  constexpr std::string_view kWhy = "Select a type layer or click into text to insert glyphs";
  auto s = editor();
  const auto hovered_texts = [&] {
    BareFrames f(ImVec2(380, 600));
    const auto body = [&] { (void)glyphs_window(*s); };
    f.frame(-10, -10, false, body);
    const RectF grid = BareFrames::rect("qv-glyph-grid");
    EXPECT_GT(grid.x1, grid.x0) << "no glyph grid";
    const ImVec2 first_cell(grid.x0 + 12, grid.y0 + 12);
    f.frame(first_cell, false, body);
    record_drawn_texts(true);
    f.frame(first_cell, false, body);
    std::vector<std::string> texts = last_frame_texts();
    record_drawn_texts(false);
    return texts;
  };
  const auto says = [&](const std::vector<std::string>& texts, std::string_view what) {
    return std::any_of(texts.begin(), texts.end(), [&](const std::string& t) { return t.find(what) != std::string::npos; });
  };
  std::vector<std::string> texts = hovered_texts();
  EXPECT_TRUE(says(texts, "U+")) << "the pointer is over a cell";
  EXPECT_TRUE(says(texts, kWhy));
  EXPECT_TRUE(engine::execute_command(s->engine, "type.create", {{"text", "Hi"}, {"x", 2}, {"y", 10}}, false));
  texts = hovered_texts();
  EXPECT_TRUE(says(texts, "U+"));
  EXPECT_FALSE(says(texts, kWhy));
}

}  // namespace
}  // namespace qv::ui::panel_command_buttons_test
