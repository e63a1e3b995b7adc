// The history log and script events sections and the word choices read on their own.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "prefs/prefs_read.hpp"

namespace qv::prefs::prefs_sections_test {
namespace {

using nlohmann::json;

// Success comes back as an empty string, so a single text comparison covers both outcomes: a value
// that reads when it should be refused fails against the expected message. It is a template
// because the section readers return different result types, and it needs just a truth test and an
// error() that gives text.
template <class R>
std::string error_of(const R& r) {
  return r ? std::string() : r.error();
}

TEST(PrefsSections, WordChoices) {
  // Two spellings select the same kind of value: a bare string, or a map whose single key is the
  // variant name and whose value is null.
  EXPECT_EQ(gpu_backend_from_value("vulkan").value(), GpuBackend::Vulkan);
  EXPECT_EQ(gpu_backend_from_value(json::parse(R"({"cpu": null})")).value(), GpuBackend::Cpu);
  EXPECT_EQ(color_policy_from_value("off").value(), ColorPolicy::Off);
  EXPECT_EQ(text_engine_from_value("worldReady").value(), TextEngine::WorldReady);
  EXPECT_EQ(ui_font_size_from_value("medium").value(), UiFontSize::Medium);
  EXPECT_EQ(sharpen_for_from_value("matte").value(), SharpenFor::Matte);
  // The refusals keep four mistakes apart: a wrong name, a payload other than null, a map with no
  // key or two keys, and a value that is neither string nor map. Names are case-sensitive, so
  // "Vulkan" fails although "vulkan" reads.
  const std::pair<json, const char*> cases[] = {
      {"Vulkan", "unknown variant `Vulkan`, expected one of `auto`, `vulkan`, `dx12`, `metal`, `gl`, `cpu`"},
      {json::parse(R"({"gl": 0})"), "invalid type: integer `0`, expected unit"},
      {json::object(), "invalid value: map, expected map with a single key"},
      {json::parse(R"({"gl": null, "cpu": null})"), "invalid value: map, expected map with a single key"},
      {3, "invalid type: integer `3`, expected string or map"},
      {nullptr, "invalid type: null, expected string or map"},
  };
  for (const auto& [value, message] : cases) EXPECT_EQ(error_of(gpu_backend_from_value(value)), message) << value;
  EXPECT_EQ(error_of(color_policy_from_value("Off")), "unknown variant `Off`, expected one of `preserve`, `convert`, `off`");
}

TEST(PrefsSections, HistoryLogAndScriptEvents) {
  // An empty object reads, so no field is required; the four checks below pin the defaults.
  const HistoryLog defaults = history_log_from_value(json::object()).value();
  EXPECT_FALSE(defaults.enabled);
  EXPECT_EQ(defaults.destination, HistoryLogDestination::Metadata);
  EXPECT_TRUE(defaults.file_path.empty());
  EXPECT_EQ(defaults.detail, HistoryLogDetail::Concise);
  // An array fills the fields by position: enabled, destination, file path, detail. It may stop
  // early, as here, where detail is left out.
  const HistoryLog log = history_log_from_value(json::parse(R"([true, "both", "/tmp/h.txt"])")).value();
  EXPECT_TRUE(log.enabled);
  EXPECT_EQ(log.destination, HistoryLogDestination::Both);
  EXPECT_EQ(log.file_path, "/tmp/h.txt");
  // An explicit null is not the same as a missing key: it is refused rather than replaced by the
  // default.
  EXPECT_EQ(error_of(history_log_from_value(json::parse(R"({"filePath": null})"))),
            "invalid type: null, expected a string");
  EXPECT_EQ(error_of(history_log_from_value(json::parse(R"({"detail": "verbose"})"))),
            "unknown variant `verbose`, expected one of `sessionsOnly`, `concise`, `detailed`");
  // The struct has four fields, so a fifth element is an error, and the message gives the actual
  // length.
  EXPECT_EQ(error_of(history_log_from_value(json::parse(R"([true, "both", "x", "detailed", 1])"))),
            "invalid length 5, expected fewer elements in array");
  EXPECT_EQ(error_of(history_log_from_value(2)), "invalid type: integer `2`, expected struct HistoryLog");

  // The extra "notes" key does not stop the read.
  auto on = script_events_from_value(json::parse(R"({"enabled": true, "notes": [1, 2]})"));
  ASSERT_TRUE(on) << on.error();
  EXPECT_TRUE(on->enabled);
  EXPECT_TRUE(on->bindings.empty());
  EXPECT_EQ(error_of(script_events_from_value(json::parse(R"({"bindings": {}})"))),
            "invalid type: map, expected a sequence");
  EXPECT_EQ(error_of(script_events_from_value(json::parse(R"({"enabled": "yes"})"))),
            "invalid type: string \"yes\", expected a boolean");
}

TEST(PrefsSections, ScratchDisksAndMaps) {
  // Elements may mix the object and array forms. A missing path reads as empty and a missing
  // enabled as false, so even [] gives a disk.
  const std::vector<ScratchDisk> disks =
      scratch_disk_list_from_value(json::parse(R"([{"path": "/scratch"}, {"enabled": true}, [], ["/b", true]])")).value();
  ASSERT_EQ(disks.size(), 4u);
  EXPECT_EQ(disks[0].path, "/scratch");
  EXPECT_FALSE(disks[0].enabled);
  EXPECT_EQ(disks[1].path, "");
  EXPECT_TRUE(disks[1].enabled);
  EXPECT_EQ(disks[2].path, "");
  EXPECT_TRUE(disks[3].enabled);
  // One bad element fails the whole list. With two fields, ["/a", true, 3] is one element too
  // long.
  const std::pair<json, const char*> disk_cases[] = {
      {json::object(), "invalid type: map, expected a sequence"},
      {json::parse(R"([["/a", true, 3]])"), "invalid length 3, expected fewer elements in array"},
      {json::parse(R"([{"path": 5}])"), "invalid type: integer `5`, expected a string"},
      {json::parse(R"([7])"), "invalid type: integer `7`, expected struct ScratchDisk"},
  };
  for (const auto& [value, message] : disk_cases)
    EXPECT_EQ(error_of(scratch_disk_list_from_value(value)), message) << value;

  const auto strings = string_map_from_value(json::parse(R"({"b": "y", "a": "x"})")).value();
  EXPECT_EQ(strings, (std::map<std::string, std::string>{{"a", "x"}, {"b", "y"}}));
  EXPECT_TRUE(string_map_from_value(json::object()).value().empty());
  // The good entry "a" does not survive the bad "b": the map reads completely or not at all.
  EXPECT_EQ(error_of(string_map_from_value(json::parse(R"({"a": "x", "b": 1})"))),
            "invalid type: integer `1`, expected a string");
  EXPECT_EQ(error_of(string_map_from_value(json::array())), "invalid type: sequence, expected a map");

  // Values stay as raw JSON, and a null is kept as an entry of its own instead of being dropped,
  // hence the size of 2.
  const auto values = value_map_from_value(json::parse(R"({"a": [1, 2], "b": null})")).value();
  ASSERT_EQ(values.size(), 2u);
  EXPECT_EQ(values.at("a").get(), json::parse("[1, 2]"));
  EXPECT_TRUE(values.at("b").get().is_null());
  EXPECT_EQ(error_of(value_map_from_value("workspace")), "invalid type: string \"workspace\", expected a map");
}

}  // namespace
}  // namespace qv::prefs::prefs_sections_test
