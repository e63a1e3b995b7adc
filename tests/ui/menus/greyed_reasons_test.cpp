// A greyed row says what keeps it from running: walked over a table of documents (none, a Background
// only, each layer kind active, each colour mode and depth, a locked, a hidden, a masked layer, a job
// running, a transform on the canvas), no row of the menu bar, of a Layers row's menu, of the canvas's
// path menu or of the panels' menus that run catalogue commands is greyed with only the general words.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "engine/dispatch.hpp"
#include "engine/jobs.hpp"
#include "i18n/i18n.hpp"
#include "ui/canvas/view/menus.hpp"
#include "ui/editor_fixture.hpp"
#include "ui/menus/availability.hpp"
#include "ui/menus/menu_table.hpp"
#include "ui/panels/layers/layer_context_menu.hpp"
#include "ui/menus/model.hpp"

namespace qv::ui::greyed_reasons_test {
namespace {

using nlohmann::json;

constexpr std::string_view kGeneral = "not available in the current state";
const json kTriangle{{"subpaths", {{{"closed", true}, {"knots", {{20, 20}, {80, 20}, {50, 70}}}}}}};

void run(AppState& s, std::string_view id, json params = json::object()) {
  const engine::CommandResult r = engine::execute_command(s.engine, id, std::move(params), false);
  ASSERT_TRUE(r) << id << ": " << r.error().text();
}

std::unique_ptr<AppState> editor_without_document() {
  auto s = new_app_state(engine::new_engine(commands::full_catalogue()), PlatformServices{});
  s->background_jobs = false;
  return s;
}

struct State {
  const char* name;
  bool document = true;  // starts from one painted pixel layer; else from no document at all
  std::function<void(AppState&)> setup;
  std::function<void(MenuState&)> window = [](MenuState&) {};  // what the window's own state adds
};

const std::vector<State>& states() {
  static const std::vector<State> all = {
      {"no document", false, [](AppState&) {}},
      {"a Background only", false, [](AppState& s) { run(s, "file.new", {{"width", 64}, {"height", 48}}); }},
      {"a pixel layer", true, [](AppState&) {}},
      {"a pixel layer and a selection", true, [](AppState& s) { run(s, "select.all"); }},
      {"a text layer", true, [](AppState& s) { run(s, "type.create", {{"x", 4}, {"y", 20}, {"text", "Hi"}}); }},
      {"a shape layer", true,
       [](AppState& s) { run(s, "shape.create", {{"rect", {4, 4, 20, 20}}, {"fill", "#ff0000"}}); }},
      {"a group", true, [](AppState& s) { run(s, "layer.new.group"); }},
      {"an adjustment layer", true, [](AppState& s) { run(s, "layer.newAdjustmentLayer.curves"); }},
      {"a smart object", true, [](AppState& s) { run(s, "layer.smartObjects.convertToSmartObject"); }},
      {"CMYK", true, [](AppState& s) { run(s, "image.mode.cmyk"); }},
      {"Lab", true, [](AppState& s) { run(s, "image.mode.lab"); }},
      {"Grayscale", true, [](AppState& s) { run(s, "image.mode.grayscale"); }},
      {"Indexed", true, [](AppState& s) { run(s, "image.mode.indexedColor"); }},
      {"Bitmap", true,
       [](AppState& s) {
         run(s, "image.mode.grayscale");
         run(s, "image.mode.bitmap");
       }},
      {"Multichannel", true, [](AppState& s) { run(s, "image.mode.multichannel"); }},
      {"16-bit", true, [](AppState& s) { run(s, "image.mode.bits16"); }},
      {"32-bit", true, [](AppState& s) { run(s, "image.mode.bits32"); }},
      {"a locked layer", true, [](AppState& s) { run(s, "layer.lockLayers", {{"all", true}}); }},
      {"a hidden layer", true, [](AppState& s) { run(s, "layer.hideLayers"); }},
      {"a layer mask targeted", true,
       [](AppState& s) {
         run(s, "layer.layerMask.revealAll");
         engine::DocumentSlot& slot = s.engine.slots[0];
         slot.channel_view.mask_target_layer = *slot.active_layer_id;
         slot.channel_view.mask_edit = true;
       }},
      {"a job running on the document", true,
       [](AppState& s) {
         // Held by the test: nothing pumps the jobs, so it runs for as long as the walk takes.
         auto [sender, receiver] = engine::make_job_channel();
         engine::Job job;
         job.id = s.engine.jobs.next_job_id.take();
         job.document = s.engine.slots[0].document->id;
         job.command = "filter.blur.gaussianBlur";
         job.label = "Gaussian Blur";
         job.receiver = std::move(receiver);
         job.progress = std::make_shared<engine::JobProgress>();
         engine::queue_job(s.engine, std::move(job));
       }},
      {"a free transform on the canvas", true, [](AppState&) {},
       [](MenuState& m) { m.transform_in_progress = true; }},
      {"no saved workspace, no plug-in", true, [](AppState&) {},
       [](MenuState& m) {
         m.saved_workspaces = 0;
         m.plugin_installed = [](std::string_view) { return false; };
       }},
  };
  return all;
}

// Every id a row can run: the menu tables' and the catalogue's (the panels' and the canvas's menus run
// catalogue commands).
std::set<std::string> row_ids(const engine::Engine& e) {
  std::set<std::string> ids;
  for (const auto table : {static_menu_table(), core_menu_table()})
    for (const MenuRecord& r : table) ids.emplace(r.id);
  for (const auto& [id, spec] : e.catalogue->index) ids.emplace(id);
  ids.emplace("plugin.filter.none");
  return ids;
}

TEST(GreyedReasons, NoGreyedRowSaysOnlyTheGeneralWords) {
  for (const State& st : states()) {
    SCOPED_TRACE(st.name);
    auto s = st.document ? testing::painted_editor(64, 48, {2, 2, 30, 30}) : editor_without_document();
    if (st.document) run(*s, "path.set", {{"name", "work"}, {"path", kTriangle}});
    st.setup(*s);
    if (::testing::Test::HasFatalFailure()) return;
    s->ui.recent_files.clear();  // so that Clear Recent Files is greyed, whatever the machine's list holds
    MenuState menus = menu_state_of(*s);
    st.window(menus);
    std::vector<std::string> general;
    for (const std::string& id : row_ids(s->engine)) {
      const CommandRow row = command_row(menus, id);
      if (!row.enabled && row.why() == kGeneral) general.push_back(id);
    }
    // The menu bar's rows, whose tooltip is the row's own reason or else the engine's.
    for (const MenuItem& item : build_menu_items(menus, s->engine.preferences)) {
      if (item.enabled || item.id == kSeparatorId) continue;
      const std::string why =
          item.reason.empty() ? unavailable_reason(s->engine, item.id) : std::string(i18n::tr(item.reason));
      if (why == kGeneral) general.push_back("menu bar: " + item.id);
    }
    // A Layers row's menu, judged for the active layer's row.
    if (const engine::DocumentSlot* slot = engine::active_slot(s->engine); slot && slot->active_layer_id) {
      const doc::Layer& layer = *doc::find_layer(*slot->document, *slot->active_layer_id);
      for (const LayerMenuEntry& e : layer_context_menu_items(layer, false, slot->document->selection.has_value())) {
        if (e.separator()) continue;
        const CommandRow row = command_row_for_layer(s->engine, menus, e.command, layer.id);
        if (!row.enabled && row.why() == kGeneral) general.push_back("Layers row: " + std::string(e.command));
      }
    }
    // The canvas's path menu, with a work path to act on: greyed whenever the menu bar greys its command,
    // with the same reason.
    const MenuState as_shown = menu_state_of(*s);
    for (const PathMenuEntry& e : path_menu_entries()) {
      const std::string_view command = path_menu_command_id(e.key);
      const PathMenuRow row = path_menu_row(*s, e);
      if (!row.enabled && row.why() == kGeneral) general.push_back("path menu: " + std::string(e.key));
      if (const CommandRow bar = command_row(as_shown, command); !bar.enabled) {
        EXPECT_FALSE(row.enabled) << "path menu: " << e.key << " is offered, the menu bar says " << bar.why();
        if (!row.enabled) {
          EXPECT_EQ(row.why(), bar.why()) << "path menu: " << e.key;
        }
      }
    }
    std::string listed;
    for (const std::string& id : general) listed += "\n  " + id;
    EXPECT_TRUE(general.empty()) << general.size() << " rows say only the general words:" << listed;
  }
}

// The reasons the interface's own rules give read in every interface language.
TEST(GreyedReasons, TheInterfacesReasonsAreInEveryCatalogue) {
  constexpr std::string_view kReasons[] = {
      kNoDocumentReason,       kNoActiveLayerReason,   kNoSavedWorkspaceReason, kPluginMissingReason,
      kNoWriterReason,         kTransformRunningReason, kTextEditRunningReason, kOneDocumentReason,
      kNoAddressReason,        kNoRecentFilesReason,    kPerspectiveWarpRunningReason, kPuppetWarpRunningReason,
      kCropRunningReason,      kPenPathRunningReason,   "the document has no artboards"};
  for (const i18n::Language& l : i18n::languages().subspan(1))
    for (std::string_view why : kReasons)
      EXPECT_TRUE(i18n::catalog(l).plain.contains(why)) << l.code << " lacks " << why;
}

}  // namespace
}  // namespace qv::ui::greyed_reasons_test
