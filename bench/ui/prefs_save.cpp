// BM_PrefsSave: one save of a changed preference into a preferences file of about 30 KB that another
// program also wrote to (its keys survive through the three-way merge): the engine's JSON, the file
// read, parsed and merged, the pretty text, the write to a sibling and the rename; target 2 ms and at
// most 1.2 times BM_PrefsSaveJsonPeer, the JSON library's pretty dump plus parse of the same object.
// The engine's part is a few kilobytes and the other program's section fills the rest
// ("other_entries"); the save must keep that section as it was.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/prefs_file.hpp"
#include "commands/catalogue.hpp"
#include "engine/engine.hpp"

using namespace qv;

namespace {

struct PrefsFolder {
  std::filesystem::path dir;
  std::string file;
  PrefsFolder() {
    dir = std::filesystem::temp_directory_path() / ("qv_bench_prefs_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    file = (dir / "preferences.json").string();
  }
  ~PrefsFolder() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

// An engine whose own part of the file is a few kilobytes: its shape, style and gradient libraries are
// emptied (the shipped ones alone serialise to some 270 KB), as a user who keeps none of them has.
engine::Engine small_engine() {
  engine::Engine engine = engine::new_engine(commands::full_catalogue());
  engine.shape_groups.clear();
  engine.style_groups.clear();
  engine.gradient_library.clear();
  return engine;
}

// The engine's own file value, with an outside program's section that brings the file to `bytes`.
nlohmann::json sized_file_value(const engine::Engine& engine, size_t bytes) {
  nlohmann::json value = app::preferences_file_value(engine);
  nlohmann::json& other = value["zzOtherProgram"];
  other = nlohmann::json::object();
  for (int i = 0; value.dump(2).size() + 1 < bytes; ++i)
    other["entry" + std::to_string(i)] = {{"name", "value " + std::to_string(i)}, {"on", i % 2 == 0}, {"n", i}};
  return value;
}

void BM_PrefsSave(benchmark::State& st) {
  PrefsFolder folder;
  engine::Engine engine = small_engine();
  const nlohmann::json start = sized_file_value(engine, static_cast<size_t>(st.range(0)));
  std::ofstream(folder.file) << start.dump(2) << "\n";
  app::PreferencesFile file(folder.file, [](const std::string&) {});
  file.start(engine);
  for (auto _ : st) {
    engine.preferences.interface.show_tooltips = !engine.preferences.interface.show_tooltips;
    ++engine.prefs_revision;
    file.save_if_due(engine);
  }
  if (file.failures() != 0 || file.saved_revision() != engine.prefs_revision) st.SkipWithError("a save failed");
  st.counters["file_bytes"] = static_cast<double>(std::filesystem::file_size(folder.file));
  const nlohmann::json saved = nlohmann::json::parse(std::ifstream(folder.file));
  if (!saved.contains("zzOtherProgram") || saved["zzOtherProgram"] != start["zzOtherProgram"])
    st.SkipWithError("the other program's keys were lost");
  st.counters["other_entries"] = static_cast<double>(start["zzOtherProgram"].size());
}
BENCHMARK(BM_PrefsSave)->Arg(30000)->Unit(benchmark::kMicrosecond);

void BM_PrefsSaveJsonPeer(benchmark::State& st) {
  const engine::Engine engine = small_engine();
  const nlohmann::json value = sized_file_value(engine, static_cast<size_t>(st.range(0)));
  for (auto _ : st) {
    const std::string text = value.dump(2);
    benchmark::DoNotOptimize(nlohmann::json::parse(text));
  }
}
BENCHMARK(BM_PrefsSaveJsonPeer)->Arg(30000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
