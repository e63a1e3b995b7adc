/*
 * Checks registering, finding, listing and removing plug-ins by id, and loading a folder of
 * modules into the same registry. The registry is shared by the whole process, so the fixture
 * empties it before and after each test and gives the test a temporary folder. Modules are made by
 * patching the id inside one known module and loading it the normal way.
 */
#include "plugin/registry.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "plugin/test_modules.hpp"

namespace qv::plugin::registry_test {
namespace {

namespace fs = std::filesystem;

// The module of the invert test plug-in with its id replaced (same length keeps the data segment valid).
std::vector<uint8_t> invert_with_id(std::string_view id) {
  auto bytes = test::module_bytes("invert");
  const std::string from = "test.invert";
  EXPECT_EQ(id.size(), from.size());
  // The id is found as plain text in the module's bytes, and its first occurrence is overwritten
  // in place.
  auto it = std::search(bytes.begin(), bytes.end(), from.begin(), from.end());
  EXPECT_NE(it, bytes.end());
  std::copy(id.begin(), id.end(), it);
  return bytes;
}

LoadedPlugin plugin_with_id(std::string_view id) {
  auto p = load_plugin_module(invert_with_id(id), kStandardPluginLimits);
  EXPECT_TRUE(p);
  return std::move(*p);
}

class PluginRegistry : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto& p : list_plugins()) remove_plugin(p->manifest.id);
    // The process id keeps test processes running at the same time apart; the removal below clears
    // anything left by an earlier process with the same number.
    dir_ = fs::temp_directory_path() / ("qv-plugin-registry-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    fs::remove_all(dir_);
    for (const auto& p : list_plugins()) remove_plugin(p->manifest.id);
  }
  void write(const std::string& name, const std::vector<uint8_t>& bytes) {
    // The temporary stream closes at the end of the statement, so the bytes are on file before a
    // scan reads them. Binary mode prevents newline translation.
    std::ofstream(dir_ / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                       static_cast<std::streamsize>(bytes.size()));
  }
  fs::path dir_;
};

// Ids differing only in case are separate entries, and the list is in byte order, so B comes
// before a. Removal reports whether the id was present.
TEST_F(PluginRegistry, ReplacingKeepsEarlierHoldersAliveAndLookupsAreExact) {
  PluginRef first = register_plugin(plugin_with_id("b.plugin.01"));
  PluginRef second = register_plugin(plugin_with_id("b.plugin.01"));
  register_plugin(plugin_with_id("a.plugin.01"));
  register_plugin(plugin_with_id("B.plugin.01"));
  EXPECT_EQ(find_plugin("b.plugin.01"), second);
  EXPECT_NE(first, second);
  EXPECT_EQ(first->manifest.id, "b.plugin.01");  // still usable by its holder
  EXPECT_EQ(find_plugin("A.plugin.01"), nullptr);
  std::vector<std::string> ids;
  for (const auto& p : list_plugins()) ids.push_back(p->manifest.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"B.plugin.01", "a.plugin.01", "b.plugin.01"}));
  EXPECT_TRUE(remove_plugin("a.plugin.01"));
  EXPECT_FALSE(remove_plugin("a.plugin.01"));
}

TEST_F(PluginRegistry, AFolderScanLoadsWasmFilesInPathOrderAndReportsFailures) {
  write("a.wasm", invert_with_id("lower.a.001"));
  write("B.WASM", invert_with_id("upper.b.001"));
  write("notes.txt", {1, 2, 3});
  write("x.wasm.bak", invert_with_id("never.x.001"));
  // A leading dot starts a file name, not an extension, so this file has none and is passed over
  // like x.wasm.bak.
  write(".wasm", invert_with_id("never.y.001"));
  write("d.wasm", {0, 1, 2});
  // A folder with a matching name is reported as a failure, not skipped, and the scan goes on past
  // it.
  fs::create_directory(dir_ / "c.wasm");
  auto report = scan_plugin_folder(dir_.string());
  ASSERT_TRUE(report);
  // Loaded entries are plug-in ids, in the order of their paths: B.WASM sorts before a.wasm, and
  // the extension matches in either case.
  EXPECT_EQ(report->loaded, (std::vector<std::string>{"upper.b.001", "lower.a.001"}));
  ASSERT_EQ(report->failed.size(), 2u);
  EXPECT_EQ(report->failed[0].first, (dir_ / "c.wasm").string());
  EXPECT_EQ(report->failed[0].second, (dir_ / "c.wasm").string() + " is not a file");
  EXPECT_EQ(report->failed[1].second, "not a valid plug-in module: not a WebAssembly binary (missing \\0asm header)");
  EXPECT_NE(find_plugin("upper.b.001"), nullptr);
  EXPECT_EQ(find_plugin("never.x.001"), nullptr);

  auto missing = scan_plugin_folder((dir_ / "none").string());
  ASSERT_FALSE(missing);
  // Only the start of the message is compared, because the rest after the path may vary by system.
  EXPECT_EQ(plugin_error_text(missing.error()).rfind((dir_ / "none").string() + ": ", 0), 0u);
}

}  // namespace
}  // namespace qv::plugin::registry_test
