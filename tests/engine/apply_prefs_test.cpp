// Pushing the performance and plug-in preferences into the state that outlives a single read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compose/fx_cache.hpp"
#include "engine/engine.hpp"
#include "engine/plugin_folder.hpp"

namespace qv::engine::apply_prefs_test {
namespace {

// Changes preferences step by step, calls apply_performance_prefs after each change and watches
// the state it leaves outside the engine: the recorded plug-in folder and the effect cache budget.
// A fake loader writes down every folder it is asked for, so the expected lists grow from step to
// step and the order of the steps matters.
TEST(ApplyPrefs, AdditionalPluginsFolderLoadsOnlyWhenItChanges) {
  std::vector<std::string> loads;
  set_plugin_folder_loader([&loads](const std::string& folder) {
    loads.push_back(folder);
    return nlohmann::json{{"folder", folder}, {"loaded", nlohmann::json::array()}};
  });
  // A folder remembered from earlier would count as unchanged and hide the first load.
  set_additional_folder_record({});
  Engine engine = new_engine();
  struct Step {
    bool use;
    const char* folder;
    std::vector<std::string> loads;  // every load so far
  };
  const Step steps[] = {
      {false, "/plug", {}},                    // option off
      {true, "   ", {}},                       // only spaces
      {true, "  /plug\t", {"/plug"}},          // trimmed
      {true, "/plug", {"/plug"}},              // same text: nothing new
      {true, "/other", {"/plug", "/other"}},   // changed
      {false, "", {"/plug", "/other"}},        // turning off unloads nothing
  };
  for (const Step& s : steps) {
    engine.preferences.plug_ins.use_additional_plugins_folder = s.use;
    engine.preferences.plug_ins.additional_plugins_folder = s.folder;
    apply_performance_prefs(engine);
    EXPECT_EQ(loads, s.loads) << s.folder;
  }
  const AdditionalFolderRecord record = additional_folder_record();
  // The record still names the last folder loaded, although the last step turned the option off.
  EXPECT_EQ(record.folder, "/other");
  EXPECT_EQ(record.report["folder"], "/other");
  // The loader refers to the local list of loads, so it has to be removed before this test
  // returns.
  set_plugin_folder_loader(nullptr);
  set_additional_folder_record({});
}

TEST(ApplyPrefs, ZeroLimitsBecomeTheLeastUsable) {
  Engine engine = new_engine();
  engine.preferences.performance.effect_cache_mb = 0;
  apply_performance_prefs(engine);
  // The setting is in megabytes and the budget in bytes: 0 is raised to 1 MB, which is 1 << 20.
  EXPECT_EQ(compose::fx_cache_budget.load(), uint64_t{1} << 20);
  engine.preferences.performance.effect_cache_mb = 768;
  apply_performance_prefs(engine);
  EXPECT_EQ(compose::fx_cache_budget.load(), uint64_t{768} << 20);
}

}  // namespace
}  // namespace qv::engine::apply_prefs_test
