// preferences.json between runs: loading into the engine, the saver's writes, merges with another
// instance's file, retries, and bad files set aside.
#include "app/prefs_file.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "base/os.hpp"
#include "commands/catalogue.hpp"
#include "compose/pixel.hpp"
#include "doc/gradient_preset.hpp"
#include "engine/engine.hpp"
#include "support/temp_dir.hpp"

namespace qv::app::prefs_file_test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void put(const std::string& path, const std::string& text) {
  std::ofstream(path) << text;
}

struct Notices {
  std::vector<std::string> lines;
  std::function<void(const std::string&)> sink() {
    return [this](const std::string& l) { lines.push_back(l); };
  }
};

TEST(PreferencesLoad, ColorSettingsAndTextGamma) {
  struct Case {
    const char* text;
    float gamma;
  };
  const Case cases[] = {{R"({"colorSettings": {"blendTextGamma": 0.5}})", 1.0f},
                        {R"({"colorSettings": {"blendTextGamma": 3}})", 2.2f},
                        {R"({"colorSettings": {"blendTextGamma": 1.8}})", 1.8f}};
  for (const Case& c : cases) {
    engine::Engine e = engine::new_engine();
    ASSERT_TRUE(load_preferences(e, c.text).has_value()) << c.text;
    EXPECT_FLOAT_EQ(compose::text_gamma(), c.gamma) << c.text;
  }
  // Colour settings that do not read, or name a profile the engine cannot use, leave the session's own
  // settings in place and say why; the rest of the file still loads.
  const std::pair<const char*, const char*> bad[] = {
      {R"({"colorSettings": 5, "general": {"beepWhenDone": true}})",
       "colorSettings: invalid type: integer `5`, expected struct ColorSettings"},
      {R"({"colorSettings": {"blendTextGamma": "high"}, "general": {"beepWhenDone": true}})",
       "colorSettings: invalid type: string \"high\", expected f32"},
  };
  for (const auto& [text, notice] : bad) {
    engine::Engine e = engine::new_engine();
    e.color_settings.working_rgb = "display-p3";
    const prefs::ColorSettings before = e.color_settings;
    compose::set_text_gamma(1.7f);
    auto loaded = load_preferences(e, text);
    ASSERT_TRUE(loaded.has_value()) << text;
    EXPECT_EQ(loaded->color_settings, notice);
    EXPECT_FALSE(loaded->presets);
    EXPECT_EQ(e.color_settings, before);
    EXPECT_FLOAT_EQ(compose::text_gamma(), 1.7f);
    EXPECT_TRUE(e.preferences.general.beep_when_done);
    EXPECT_EQ(e.prefs_revision, 1u);
  }
  engine::Engine e = engine::new_engine();
  auto good = load_preferences(e, R"({"colorSettings": {"blendTextGamma": 1.8}})");
  ASSERT_TRUE(good.has_value());
  EXPECT_FALSE(good->color_settings);
  compose::set_text_gamma(compose::kDefaultTextGamma);
}

TEST(PreferencesLoad, FailureLeavesTheEngineAlone) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "preferences: EOF while parsing a value at line 1 column 0"},
      {"true", "preferences: invalid type: boolean `true`, expected struct Preferences"},
      {R"({"colorSettings": {"workingRgb": "x"}, "performance": {"useGpu": 1}})",
       "preferences: invalid type: integer `1`, expected a boolean"},
  };
  for (const auto& [text, error] : cases) {
    engine::Engine e = engine::new_engine();
    auto loaded = load_preferences(e, text);
    ASSERT_FALSE(loaded.has_value()) << text;
    EXPECT_EQ(loaded.error(), error);
    EXPECT_EQ(e.preferences, prefs::default_preferences());
    EXPECT_EQ(e.color_settings, prefs::default_color_settings());
    EXPECT_EQ(e.prefs_revision, 0u);
  }
}

// An independent reader of the saved file: every object's keys in byte order, and an f32 setting's text
// the exact double of the f32, so it reads back to the same f32.
TEST(PreferencesFileSaver, PythonReadsKeysInByteOrderAndExactNumbers) {
  test::TempDir dir;
  const std::string path = dir / "preferences.json";
  Notices notices;
  PreferencesFile file(path, notices.sink());
  engine::Engine e = engine::new_engine();
  file.start(e);
  e.color_settings.blend_text_gamma = 1.8f;
  ++e.prefs_revision;
  file.save_if_due(e);
  ASSERT_TRUE(std::filesystem::exists(path));
  const std::string script = dir / "check.py";
  put(script, R"(import json, re, struct, sys
text = open(sys.argv[1]).read()
def pairs(items):
    keys = [k for k, _ in items]
    assert keys == sorted(keys, key=lambda k: k.encode()), keys
    return dict(items)
value = json.loads(text, object_pairs_hook=pairs)
f32 = struct.unpack('f', struct.pack('f', 1.8))[0]
assert value['colorSettings']['blendTextGamma'] == f32, value['colorSettings']['blendTextGamma']
number = re.search(r'"blendTextGamma": ([^,\n]+)', text).group(1)
assert float(number) == f32 and struct.unpack('f', struct.pack('f', float(number)))[0] == f32, number
)");
  EXPECT_EQ(std::system(("/usr/bin/python3 " + script + " " + path).c_str()), 0);
  EXPECT_TRUE(notices.lines.empty());
}

TEST(PreferencesFileSaver, WritesOnceAndMergesWithAnotherInstance) {
  test::TempDir dir;
  const std::string path = dir / "preferences.json";
  put(path, R"({"performance": {"historyStates": 9}, "dialogs": {}, "futureMember": [1]})");
  Notices notices;
  PreferencesFile file(path, notices.sink());
  engine::Engine e = engine::new_engine();
  file.start(e);
  ASSERT_EQ(e.preferences.performance.history_states, 9u);

  // Another instance adds a dialog meanwhile; this one changes only performance.
  json other = json::parse(slurp(path));
  other["dialogs"]["imageSize"] = {{"width", 10}};
  put(path, other.dump());
  e.preferences.performance.cache_levels = 6;
  ++e.prefs_revision;
  file.save_if_due(e);
  json saved = json::parse(slurp(path));
  EXPECT_EQ(saved["performance"]["cacheLevels"], 6);
  EXPECT_EQ(saved["performance"]["historyStates"], 9);
  EXPECT_EQ(saved["dialogs"]["imageSize"]["width"], 10);
  EXPECT_EQ(saved["futureMember"], json::array({1}));
  // What the file lacked and this process did not change stays out: the other writer's choice.
  EXPECT_FALSE(saved.contains("version"));

  // A revision change without a content change writes nothing.
  put(path, "{\"sentinel\": true}");
  ++e.prefs_revision;
  file.save_if_due(e);
  EXPECT_EQ(slurp(path), "{\"sentinel\": true}");
  EXPECT_EQ(file.saved_revision(), e.prefs_revision);
  EXPECT_TRUE(notices.lines.empty());
}

// An imported gradient group and a current gradient of the user's own, as the import command leaves them.
void add_user_gradients(engine::Engine& e) {
  const doc::GradientPreset red{
      "Red Fade",
      {{0, doc::PresetStop::Ref::Rgb, {1, 0, 0}}, {1, doc::PresetStop::Ref::Background, {}}},
      {{0, 1}, {1, 0.25f}}};
  e.gradient_library.push_back({"Imported", {red}});
  e.current_gradient = red;
  ++e.preset_library_revision;
  ++e.prefs_revision;
}

TEST(PreferencesFileSaver, GradientLibraryLivesAcrossRestarts) {
  test::TempDir dir;
  const std::string path = dir / "preferences.json";
  Notices notices;
  {
    PreferencesFile file(path, notices.sink());
    engine::Engine e = engine::new_engine();
    file.start(e);
    add_user_gradients(e);
    file.save_if_due(e);
    ASSERT_EQ(file.failures(), 0u);
  }
  const json saved = json::parse(slurp(path));
  EXPECT_EQ(saved["presets"]["gradients"][0]["name"], "Basics");  // the built-ins, then the user's group
  EXPECT_EQ(saved["presets"]["gradients"].back()["name"], "Imported");
  ASSERT_EQ(saved["presets"]["styles"].size(), 3u);  // the built-in styles' groups
  EXPECT_EQ(saved["presets"]["styles"][0]["name"], "Basics");
  EXPECT_EQ(saved["presets"]["tool_presets"].size(), 5u);  // the built-ins

  engine::Engine expected = engine::new_engine();
  add_user_gradients(expected);
  PreferencesFile file(path, notices.sink());
  engine::Engine e = engine::new_engine();
  file.start(e);
  EXPECT_EQ(e.gradient_library, expected.gradient_library);
  EXPECT_EQ(e.current_gradient, expected.current_gradient);
  EXPECT_TRUE(notices.lines.empty());

  // An opacity with no JSON form fails the library writer: the preference beside it is still saved and
  // the libraries keep the form they were last saved in, never a null that no reader takes.
  e.current_gradient.opacity_stops = {{0.5f, std::nanf("")}};
  e.preferences.performance.cache_levels = 7;
  ++e.preset_library_revision;
  ++e.prefs_revision;
  file.save_if_due(e);
  ASSERT_EQ(file.failures(), 0u);
  const json again = json::parse(slurp(path));
  EXPECT_EQ(again["performance"]["cacheLevels"], 7);
  EXPECT_EQ(again["presets"], saved["presets"]);
}

TEST(PreferencesFileSaver, DamagedPresetsKeepTheBuiltInsAndTheFile) {
  test::TempDir dir;
  const std::string path = dir / "preferences.json";
  const std::string text =
      R"({"performance": {"historyStates": 9},
          "presets": {"gradients": [{"name": "Mine", "items": [{"stops": []}]}], "gradient": null}})";
  put(path, text);
  Notices notices;
  PreferencesFile file(path, notices.sink());
  engine::Engine e = engine::new_engine();
  const engine::Engine fresh = engine::new_engine();
  file.start(e);
  // The preferences load; the libraries are the built-in ones, and the user is told why.
  EXPECT_EQ(e.preferences.performance.history_states, 9u);
  EXPECT_EQ(e.gradient_library, fresh.gradient_library);
  EXPECT_EQ(e.current_gradient, fresh.current_gradient);
  ASSERT_EQ(notices.lines.size(), 1u);
  EXPECT_EQ(notices.lines[0],
            "Saved presets were not loaded (presets: missing field `name`); the built-in presets are kept.");
  EXPECT_TRUE(fs::exists(path));
  // A later save of another preference leaves the damaged member for the user to mend.
  e.preferences.performance.cache_levels = 6;
  ++e.prefs_revision;
  file.save_if_due(e);
  const json saved = json::parse(slurp(path));
  EXPECT_EQ(saved["performance"]["cacheLevels"], 6);
  EXPECT_EQ(saved["presets"], json::parse(text)["presets"]);

  // A library change would replace them: the file is set aside first, with a notice naming the copy.
  e.tool_presets.clear();
  ++e.preset_library_revision;
  ++e.prefs_revision;
  file.save_if_due(e);
  ASSERT_EQ(notices.lines.size(), 2u);
  const std::string prefix = "The presets that could not be loaded were kept in ";
  ASSERT_EQ(notices.lines[1].substr(0, prefix.size()), prefix);
  const std::string kept = notices.lines[1].substr(prefix.size());
  EXPECT_EQ(json::parse(slurp(kept))["presets"], json::parse(text)["presets"]);
  EXPECT_EQ(json::parse(slurp(path))["presets"]["tool_presets"], json::array());
}

TEST(PreferencesFileSaver, PresetsNamingAFieldTwiceKeepTheLibraries) {
  test::TempDir dir;
  const std::string path = dir / "preferences.json";
  put(path, R"({"presets": {"styles": [], "styles": [{"name": "Mine", "items": []}]}})");
  Notices notices;
  PreferencesFile file(path, notices.sink());
  engine::Engine e = engine::new_engine();
  const engine::Engine fresh = engine::new_engine();
  file.start(e);
  EXPECT_EQ(e.style_groups.size(), fresh.style_groups.size());
  EXPECT_EQ(e.preset_library_revision, fresh.preset_library_revision);
  ASSERT_EQ(notices.lines.size(), 1u);
  EXPECT_EQ(
      notices.lines[0],
      "Saved presets were not loaded (presets: duplicate field `styles`); the built-in presets are kept.");

  // An empty section installs nothing and still moves the library revision on.
  put(path, R"({"presets": {}})");
  engine::Engine empty = engine::new_engine();
  PreferencesFile(path, notices.sink()).start(empty);
  EXPECT_EQ(empty.preset_library_revision, fresh.preset_library_revision + 1);
  EXPECT_EQ(empty.style_groups.size(), fresh.style_groups.size());
}

TEST(PreferencesFileSaver, FailuresRetryWithGrowingDelays) {
  Notices notices;
  PreferencesFile file(std::nullopt, notices.sink());
  engine::Engine e = engine::new_engine();
  file.start(e);
  EXPECT_TRUE(notices.lines.empty());
  ++e.prefs_revision;
  e.preferences.general.beep_when_done = true;
  const auto t0 = PreferencesFile::Clock::now();
  EXPECT_EQ(file.next_due(e, t0), std::nullopt);  // a change is written on its frame, no timer needed
  file.save_if_due(e, t0);
  ASSERT_EQ(notices.lines,
            std::vector<std::string>{"Couldn't save preferences: no config directory. Retrying…"});
  // The retry is what an idle window has to wake for.
  EXPECT_EQ(file.next_due(e, t0 + std::chrono::milliseconds(500)), std::chrono::milliseconds(1500));
  file.save_if_due(e, t0 + std::chrono::milliseconds(1999));
  EXPECT_EQ(file.failures(), 1u);  // not yet due
  file.save_if_due(e, t0 + std::chrono::seconds(2));
  EXPECT_EQ(file.failures(), 2u);
  EXPECT_EQ(file.next_due(e, t0 + std::chrono::seconds(2)), std::chrono::seconds(4));
  // A new change brings the retry forward to two seconds after the failure.
  ++e.prefs_revision;
  EXPECT_EQ(file.next_due(e, t0 + std::chrono::seconds(3)), std::chrono::seconds(1));
  --e.prefs_revision;
  file.save_if_due(e, t0 + std::chrono::seconds(5));
  EXPECT_EQ(file.failures(), 2u);  // the second delay is four seconds
  file.save_if_due(e, t0 + std::chrono::seconds(6));
  EXPECT_EQ(file.failures(), 3u);
  ASSERT_EQ(notices.lines.size(), 2u);
  EXPECT_TRUE(notices.lines[1].starts_with("Preferences can't be saved"));
}

// A saver started over a fresh engine, its file in `folder` of a temporary directory ("" for the
// directory itself; a folder that does not exist yet makes every write fail until it is made).
struct Saver {
  test::TempDir dir;
  std::string folder;
  std::string path;
  Notices notices;
  std::optional<PreferencesFile> file;
  engine::Engine e = engine::new_engine();
  explicit Saver(const std::string& sub = "") {
    folder = (sub.empty() ? dir.path : dir.path / sub).string();
    path = folder + "/preferences.json";
    file.emplace(path, notices.sink());
    file->start(e);
  }
  void change(uint32_t cache_levels) {
    e.preferences.performance.cache_levels = cache_levels;
    ++e.prefs_revision;
  }
};

// The revision alone says whether there is anything to save: an unchanged one reads and writes nothing,
// even when the preferences in memory differ from the file.
TEST(PreferencesFileSaver, AnUnchangedRevisionWritesNothing) {
  Saver s;
  PreferencesFile& file = *s.file;
  const json loaded = *file.saved_prefs_json();
  file.save_if_due(s.e);
  EXPECT_FALSE(fs::exists(s.path)) << "the preferences as loaded count as saved";

  s.change(6);
  file.save_if_due(s.e);
  ASSERT_TRUE(fs::exists(s.path));
  EXPECT_NE(*file.saved_prefs_json(), loaded);
  EXPECT_EQ((*file.saved_prefs_json())["performance"]["cacheLevels"], 6);

  put(s.path, "{\"sentinel\": true}");
  s.e.preferences.performance.cache_levels = 7;  // no revision step: nothing to save
  file.save_if_due(s.e);
  file.save_if_due(s.e);
  EXPECT_EQ(slurp(s.path), "{\"sentinel\": true}");
  EXPECT_EQ(file.saved_revision(), s.e.prefs_revision);
  EXPECT_EQ((*file.saved_prefs_json())["performance"]["cacheLevels"], 6);
  EXPECT_TRUE(s.notices.lines.empty());
}

// A failed write leaves what was last saved as it was, so the next attempt merges against the last
// content that really reached the file; the attempt that succeeds catches up.
TEST(PreferencesFileSaver, AFailedWriteKeepsTheStateUnsaved) {
  Saver s("config");
  PreferencesFile& file = *s.file;
  const uint64_t start_revision = file.saved_revision();
  const json loaded = *file.saved_prefs_json();

  s.change(6);
  const auto t0 = PreferencesFile::Clock::now();
  file.save_if_due(s.e, t0);
  ASSERT_EQ(file.failures(), 1u);
  EXPECT_EQ(file.saved_revision(), start_revision);
  EXPECT_EQ(*file.saved_prefs_json(), loaded);
  ASSERT_EQ(s.notices.lines.size(), 1u);
  EXPECT_TRUE(s.notices.lines[0].starts_with("Couldn't save preferences: ")) << s.notices.lines[0];

  fs::create_directory(s.folder);
  file.save_if_due(s.e, t0 + std::chrono::seconds(2));
  EXPECT_EQ(file.failures(), 0u);
  EXPECT_EQ(file.saved_revision(), s.e.prefs_revision);
  EXPECT_EQ(json::parse(slurp(s.path))["performance"]["cacheLevels"], 6);
  EXPECT_EQ(*file.saved_prefs_json(), json::parse(slurp(s.path)));
  EXPECT_EQ(s.notices.lines.back(), "Preferences saved");
  EXPECT_EQ(file.next_due(s.e, t0 + std::chrono::seconds(3)), std::nullopt);
}

// A change undone during a failing streak leaves nothing to write: the streak ends there, so the
// failure notice goes and the next change is written at once instead of waiting for the old retry.
TEST(PreferencesFileSaver, AChangeUndoneDuringFailuresEndsTheStreak) {
  Saver s("config");
  PreferencesFile& file = *s.file;
  const uint32_t before = s.e.preferences.performance.cache_levels;
  const auto t0 = PreferencesFile::Clock::now();
  s.change(before + 2);
  file.save_if_due(s.e, t0);
  ASSERT_EQ(file.failures(), 1u);
  s.change(before);
  file.save_if_due(s.e, t0 + std::chrono::seconds(2));
  EXPECT_EQ(file.failures(), 0u);
  EXPECT_EQ(file.saved_revision(), s.e.prefs_revision);
  EXPECT_EQ(s.notices.lines.back(), "Preferences saved");
  EXPECT_FALSE(fs::exists(s.folder)) << "nothing was written";

  fs::create_directory(s.folder);
  s.change(before + 1);
  file.save_if_due(s.e, t0 + std::chrono::milliseconds(2100));  // before the old 4-second retry
  EXPECT_EQ(json::parse(slurp(s.path))["performance"]["cacheLevels"], before + 1);
}

// A save closes its lock's descriptor once, as it ends. Closed twice, the first close would drop the lock
// before the read-merge-write, and the second would close whatever another thread had opened under that
// number meanwhile (a model file being read, an image being saved). The saver's notice, which runs
// while the save holds its lock, stands for that other thread here.
TEST(PreferencesFileSaver, ASaveHoldsItsLockToTheEndAndClosesNoOtherFile) {
  test::TempDir dir;
  const std::string folder = (dir.path / "config").string();
  const std::string lock_path = folder + "/preferences.json.lock";
  std::vector<int> opened;
  std::optional<bool> taken_during_save;
  PreferencesFile file(folder + "/preferences.json", [&](const std::string& line) {
    if (line != "Preferences saved") return;
    for (int i = 0; i < 4; ++i) opened.push_back(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    const base::UniqueFd other(::open(lock_path.c_str(), O_RDWR | O_CLOEXEC));
    if (other) taken_during_save = base::try_lock_exclusive(other.get()).value_or(true);
  });
  engine::Engine e = engine::new_engine();
  file.start(e);
  e.preferences.performance.cache_levels += 1;
  ++e.prefs_revision;
  // The first save fails (no folder yet), so the one that succeeds says so while it holds the lock.
  const auto t0 = PreferencesFile::Clock::now();
  file.save_if_due(e, t0);
  ASSERT_EQ(file.failures(), 1u);
  fs::create_directory(folder);
  file.save_if_due(e, t0 + std::chrono::seconds(2));
  ASSERT_EQ(file.failures(), 0u) << file.last_error();

  EXPECT_EQ(taken_during_save, false) << "another instance took the lock while the save ran";
  ASSERT_EQ(opened.size(), 4u);
  for (const int fd : opened) {
    ASSERT_GE(fd, 0);
    EXPECT_NE(::fcntl(fd, F_GETFD), -1) << "descriptor " << fd << " was closed by the save";
    ::close(fd);
  }
  // Once the save ended, the lock is free for the next instance.
  const base::UniqueFd after(::open(lock_path.c_str(), O_RDWR | O_CLOEXEC));
  ASSERT_TRUE(after);
  EXPECT_EQ(base::try_lock_exclusive(after.get()).value_or(false), true);
}

TEST(PreferencesFileSaver, UnloadableFilesAreSetAsideNeverOverwritten) {
  test::TempDir dir;
  const std::string path = dir / "preferences.json";
  for (const char* broken : {"{not json", "[1, 2]"}) {
    put(path, broken);
    Notices notices;
    PreferencesFile file(path, notices.sink());
    engine::Engine e = engine::new_engine();
    file.start(e);
    EXPECT_EQ(e.preferences, prefs::default_preferences());
    ASSERT_EQ(notices.lines.size(), 1u);
    EXPECT_TRUE(notices.lines[0].starts_with("Preferences were reset: preferences: ")) << notices.lines[0];
    EXPECT_FALSE(fs::exists(path));
  }
  // Both bad files are kept, each under its own name and with its own text.
  std::vector<std::string> kept;
  for (const auto& entry : fs::directory_iterator(dir.path))
    if (entry.path().filename().string().starts_with("preferences.json.bad-"))
      kept.push_back(slurp(entry.path()));
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, (std::vector<std::string>{"[1, 2]", "{not json"}));
}

}  // namespace
}  // namespace qv::app::prefs_file_test
