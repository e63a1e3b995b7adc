// The recorded actions between runs: the file's round trip (parameters kept as they were, integers and
// floats apart), a write in the frame after each change and none without one, and a damaged file set
// aside beside its place with a message, never emptied or written over.
#include "app/actions_store_file.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "commands/catalogue.hpp"
#include "engine/engine.hpp"
#include "ui/dialogs/batch_form/batch_form.hpp"
#include "support/temp_dir.hpp"

namespace qv::app::actions_store_file_test {
namespace {

using nlohmann::json;

std::string text_of(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<ui::RecordedAction> sample() {
  return {{"Half and sharpen",
           {{"image.imageSize", {{"width", 50}, {"height", 50.0}, {"unit", "percent"}}},
            {"filter.sharpen.unsharpMask", {{"amount", 80}, {"radius", 1.5}}}}},
          {"Empty", {}}};
}

// The forms' last runs (Batch's folders, format and action) go into the same file and come back at the
// next start; remembering a run is a change the store writes; a "forms" member that is no object is
// dropped without losing the actions.
TEST(ActionsStore, FormsLastRunsComeBackAtTheNextStart) {
  test::TempDir dir;
  const std::filesystem::path file = dir.path / kActionsFileName;
  auto s = ui::new_app_state(engine::new_engine(commands::full_catalogue()), ui::PlatformServices{});
  ActionsStore store(file, s->actions_revision);
  s->actions = sample();
  ui::remember_form_run(*s, "file.automate.batch",
                        {{"action", "Half and sharpen"}, {"input", "/in"}, {"output", "/out"}, {"format", "png"},
                         {"steps", json::array()}});
  store.sync(*s);
  const LoadedActions back = load_actions_file(file);
  EXPECT_FALSE(back.problem);
  EXPECT_EQ(back.actions.size(), 2u);
  EXPECT_EQ(back.forms, (json{{"file.automate.batch",
                               {{"action", "Half and sharpen"}, {"format", "png"}, {"input", "/in"}, {"output", "/out"}}}}));
  auto next = ui::new_app_state(engine::new_engine(commands::full_catalogue()), ui::PlatformServices{});
  next->form_memory = back.forms;
  EXPECT_EQ(ui::remembered_form_value(*next, "file.automate.batch", "output"), "/out");
  EXPECT_TRUE(ui::remembered_form_value(*next, "file.scripts.imageProcessor", "output").is_null());

  std::ofstream(file, std::ios::binary) << R"({"actions": [{"name": "A", "steps": []}], "forms": 3})";
  const LoadedActions odd = load_actions_file(file);
  EXPECT_FALSE(odd.problem);
  EXPECT_EQ(odd.actions.size(), 1u);
  EXPECT_EQ(odd.forms, json::object());
}

TEST(ActionsStore, ChangesReachTheFileAndComeBackAtTheNextStart) {
  test::TempDir dir;
  const std::filesystem::path file = dir.path / kActionsFileName;
  EXPECT_TRUE(load_actions_file(file).actions.empty());  // no file yet: nothing, and no message
  EXPECT_FALSE(load_actions_file(file).problem);
  auto s = ui::new_app_state(engine::new_engine(commands::full_catalogue()), ui::PlatformServices{});
  ActionsStore store(file, s->actions_revision);
  s->actions = sample();
  store.sync(*s);
  EXPECT_FALSE(std::filesystem::exists(file)) << "nothing counted as a change";
  ++s->actions_revision;
  store.sync(*s);
  ASSERT_TRUE(std::filesystem::exists(file));
  const LoadedActions back = load_actions_file(file);
  EXPECT_FALSE(back.problem);
  ASSERT_EQ(back.actions.size(), 2u);
  EXPECT_EQ(back.actions[0].name, "Half and sharpen");
  EXPECT_EQ(back.actions[0].steps, sample()[0].steps);
  EXPECT_TRUE(back.actions[0].steps[0].second["width"].is_number_integer());
  EXPECT_TRUE(back.actions[0].steps[0].second["height"].is_number_float());
  EXPECT_TRUE(back.actions[1].steps.empty());
  // Deleting the last action writes an empty list: an empty panel is kept as empty.
  s->actions.clear();
  ++s->actions_revision;
  store.sync(*s);
  EXPECT_TRUE(load_actions_file(file).actions.empty());
  EXPECT_FALSE(load_actions_file(file).problem);
}

TEST(ActionsStore, ADamagedFileIsSetAsideWithAMessage) {
  struct Case {
    const char* text;
    const char* reason;
  } cases[] = {
      {"{\"actions\": [", "it is not JSON"},
      {"[1, 2]", "it holds no \"actions\" list"},
      {R"({"actions": [{"name": "A", "steps": [["x", {}]]}, {"steps": []}]})", "action 2 has no name"},
      {R"({"actions": [{"name": "A", "steps": [["x"]]}]})", "action 1 has a step that is not [command, parameters]"},
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    const std::filesystem::path file = dir.path / kActionsFileName;
    std::ofstream(file) << c.text;
    const LoadedActions loaded = load_actions_file(file);
    EXPECT_TRUE(loaded.actions.empty()) << c.text;
    ASSERT_TRUE(loaded.problem) << c.text;
    EXPECT_NE(loaded.problem->find(c.reason), std::string::npos) << *loaded.problem;
    EXPECT_NE(loaded.problem->find("set aside as actions.damaged-1.json"), std::string::npos) << *loaded.problem;
    EXPECT_TRUE(loaded.saving);
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(text_of(dir.path / "actions.damaged-1.json"), c.text);
    // A second damaged file does not take the first one's place.
    std::ofstream(file) << c.text;
    EXPECT_NE(load_actions_file(file).problem->find("actions.damaged-2.json"), std::string::npos);
    EXPECT_EQ(text_of(dir.path / "actions.damaged-1.json"), c.text);
  }
}

}  // namespace
}  // namespace qv::app::actions_store_file_test
