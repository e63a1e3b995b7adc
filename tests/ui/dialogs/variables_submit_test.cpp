// The Variables dialog's opening and OK over the engine's own variables commands: the working copy it
// starts from, and a submit that stores the definitions and the data sets together or not at all, keeps
// a refused dialog open with its edits and the reason, and applies the data set chosen with Apply.
#include "ui/dialogs/variables/variables_submit.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include "commands/catalogue.hpp"
#include "support/doc_fixture.hpp"
#include "engine/dispatch.hpp"
#include "engine/engine.hpp"
#include "ui/dialogs/dialog_pictures.hpp"
#include "ui/dialogs/stack.hpp"
#include "ui/dialogs/variables/variables_dialog.hpp"
#include "ui/headless_frames.hpp"
#include "ui/state/app_state.hpp"

namespace qv::ui::variables_submit_test {
namespace {

using nlohmann::json;

struct Fixture {
  std::unique_ptr<AppState> s;
  uint64_t layer = 0;
  Fixture() {
    s = new_app_state(engine::new_engine(commands::full_catalogue()), PlatformServices{});
    s->background_jobs = false;
    doc::Document d = doc::new_document("t", 40, 30, raster::ColorMode::Rgb, raster::SampleType::U8);
    d.layers.push_back(doc::testing::pixel_layer("shown"));
    layer = d.layers.at(0).id;
    doc::VariableDef def{"old", layer, {}};
    d.variables.defs = {def};
    engine::add_document(s->engine, std::move(d));
  }
  const doc::Variables& variables() const { return s->engine.slots[0].document->variables; }
  json def(const char* name, uint64_t id) const {
    return json{{"name", name}, {"layer", id}, {"type", "visibility"}, {"method", "fit"}, {"align", "center"}, {"clip", false}};
  }
  uint64_t open() {
    auto opened = open_variables_dialog_command(*s, "image.variables.define", json::object());
    EXPECT_TRUE(opened);
    return (*opened)["dialog"].get<uint64_t>();
  }
  json& fields(uint64_t id) {
    for (OpenDialog& d : s->dialogs)
      if (d.id == id) return d.fields;
    static json none;
    return none;
  }
};

TEST(VariablesSubmit, TheDialogOpensOverTheDocumentsVariablesOnItsPage) {
  Fixture f;
  const uint64_t id = f.open();
  const json& fields = f.fields(id);
  EXPECT_EQ(fields["__page"], "define");
  EXPECT_EQ(fields["__label"], "Variables");
  EXPECT_EQ(fields["__variables"]["defs"], json::array({f.def("old", f.layer)}));
  EXPECT_EQ(fields["__variables"]["dataSets"], json::array());
  auto sets = open_variables_dialog_command(*f.s, "image.applyDataSet", json());
  ASSERT_TRUE(sets);
  EXPECT_EQ(f.fields((*sets)["dialog"].get<uint64_t>())["__page"], "dataSets");
  // With parameters the command runs as usual.
  EXPECT_FALSE(open_variables_dialog_command(*f.s, "image.applyDataSet", json{{"name", "x"}}));
  EXPECT_FALSE(open_variables_dialog_command(*f.s, "image.variables.list", json::object()));
}

// The layer choices are listed once per document version, not every frame: a rename reaches them in the
// next frame, and they go when the dialog closes.
TEST(VariablesSubmit, TheLayerChoicesFollowTheDocumentAndGoWithTheDialog) {
  Fixture f;
  const uint64_t id = f.open();
  testing::BareFrames bare(ImVec2(760, 400));
  const auto names = [&] {
    bare.frame(0, 0, false, [&] { variables_dialog(*f.s, f.fields(id)); });
    std::vector<std::string> out;
    for (const VariableLayer& l : dialog_pictures(*f.s).variable_layers.layers) out.push_back(l.name);
    return out;
  };
  EXPECT_EQ(names(), std::vector<std::string>{"shown"});
  ASSERT_TRUE(
      engine::execute_command_and_wait(f.s->engine, "layer.renameLayer", {{"layer", f.layer}, {"name", "Sky"}}));
  EXPECT_EQ(names(), std::vector<std::string>{"Sky"});
  f.s->dialogs.clear();
  forget_closed_dialog_pictures(*f.s);
  EXPECT_FALSE(f.s->dialog_pictures);
}

TEST(VariablesSubmit, ARefusedDataSetPutsTheOldDefinitionsBackAndKeepsTheDialogOpen) {
  Fixture f;
  const uint64_t id = f.open();
  f.fields(id)["__variables"] = json{{"defs", {f.def("shown", f.layer)}},
                                     {"dataSets", {{{"name", "A"}, {"values", {{{"variable", "shown"}}}}}}}};
  const json edited = f.fields(id);
  auto done = submit_dialog(*f.s, id);
  ASSERT_FALSE(done);
  // Neither half stored: the document keeps its one old definition and no data sets.
  ASSERT_EQ(f.variables().defs.size(), 1u);
  EXPECT_EQ(f.variables().defs[0].name, "old");
  EXPECT_TRUE(f.variables().data_sets.empty());
  // Nor any undo step: the document is as it was, unmodified.
  EXPECT_TRUE(f.s->engine.slots[0].history.undo.empty());
  EXPECT_FALSE(f.s->engine.slots[0].modified());
  // The dialog is still there with the user's edits and the reason.
  ASSERT_EQ(f.s->dialogs.size(), 1u);
  EXPECT_EQ(f.s->dialogs[0].id, id);
  EXPECT_EQ(f.fields(id)["__variables"], edited["__variables"]);
  EXPECT_EQ(f.fields(id)["__error"], done.error());

  // A definition the engine refuses (no such layer) stores nothing either.
  f.fields(id)["__variables"] = json{{"defs", {f.def("gone", f.layer + 999)}}, {"dataSets", json::array()}};
  ASSERT_FALSE(submit_dialog(*f.s, id));
  EXPECT_EQ(f.variables().defs[0].name, "old");
  EXPECT_EQ(f.s->dialogs.size(), 1u);
}

TEST(VariablesSubmit, BothAreStoredThenTheChosenDataSetIsApplied) {
  Fixture f;
  const uint64_t id = f.open();
  f.fields(id)["__variables"] = json{
      {"defs", {f.def("shown", f.layer)}},
      {"dataSets", {{{"name", "Off"}, {"values", {{{"variable", "shown"}, {"kind", "visibility"}, {"value", false}}}}}}}};
  auto defined = submit_variables_dialog(*f.s, f.fields(id));
  ASSERT_TRUE(defined) << defined.error();
  EXPECT_EQ(*defined, (json{{"defined", true}}));
  ASSERT_EQ(f.variables().defs.size(), 1u);
  EXPECT_EQ(f.variables().defs[0].name, "shown");
  ASSERT_EQ(f.variables().data_sets.size(), 1u);
  // Storing definitions and data sets is no undo step of its own.
  EXPECT_TRUE(f.s->engine.slots[0].history.undo.empty());

  f.fields(id)["__apply"] = "Off";
  auto applied = submit_dialog(*f.s, id);
  ASSERT_TRUE(applied) << applied.error();
  EXPECT_TRUE(f.s->dialogs.empty());
  EXPECT_FALSE(f.s->engine.slots[0].document->layers.at(0).visible);
  EXPECT_EQ(f.variables().active, 0u);
  // Storing and applying made one step; undoing it brings the layer back with the set unapplied.
  ASSERT_EQ(f.s->engine.slots[0].history.undo.size(), 1u);
  ASSERT_TRUE(engine::execute_command(f.s->engine, "edit.undo", json::object(), false));
  EXPECT_TRUE(f.s->engine.slots[0].document->layers.at(0).visible);
  EXPECT_FALSE(f.variables().active);
  EXPECT_EQ(f.variables().defs[0].name, "shown");
}

}  // namespace
}  // namespace qv::ui::variables_submit_test
