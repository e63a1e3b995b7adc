#include "app/autosave_service.hpp"

#include <gtest/gtest.h>

#include <map>

#include "commands/catalogue.hpp"
#include "engine/dispatch.hpp"
#include "engine/engine.hpp"
#include "format/autosave_manager.hpp"
#include "support/temp_dir.hpp"

namespace qv::app::autosave_service_test {
namespace {

using namespace std::chrono_literals;

// Only the interval's variable is looked up here.
EnvLookup seconds_variable(const char* value) {
  return [value](const char* name) -> std::optional<std::string> {
    if (!value || std::string_view(name) != kAutosaveSecondsVariable) return std::nullopt;
    return std::string(value);
  };
}

TEST(AutosaveService, ScheduleFromPreferenceAndVariable) {
  prefs::Preferences p;
  p.file_handling.autosave_minutes = 2;
  struct Case {
    const char* value;  // the variable, when set
    std::chrono::seconds interval;
  };
  const Case cases[] = {{nullptr, 120s}, {"5", 5s},     {"+7", 7s}, {"0", 120s},
                        {"14401", 120s}, {"1.5", 120s}, {"", 120s}};
  for (const Case& c : cases) {
    EXPECT_EQ(autosave_schedule(p, seconds_variable(c.value)).interval, c.interval)
        << (c.value ? c.value : "unset");
  }
  p.file_handling.autosave = false;
  EXPECT_FALSE(autosave_schedule(p, seconds_variable(nullptr)).enabled);
}

// The interval counts from the first change after the last request; a save or a close removes the entry.
TEST(AutosaveService, WritesOnScheduleAndDiscardsOnSaveAndClose) {
  test::TempDir dir;
  engine::Engine e = commands::new_full_engine();
  e.preferences.file_handling.autosave_minutes = 1;
  AutosaveService service(dir.path, nullptr, seconds_variable(nullptr));
  ASSERT_TRUE(engine::execute_command(e, "file.new", {{"width", 8}, {"height", 8}, {"name", "a"}}, false));
  ASSERT_TRUE(engine::execute_command(e, "layer.new.layer", nlohmann::json::object(), false));
  const uint64_t id = e.slots[0].document->id;
  const auto t0 = AutosaveService::Clock::time_point{} + 1000s;
  // An idle window sleeps until the next autosave is due: a change no tick has seen counts from now.
  EXPECT_EQ(service.next_due(e, t0 - 5s), 60s);
  service.tick(e, t0);
  EXPECT_EQ(service.next_due(e, t0), 60s);
  service.tick(e, t0 + 59s);
  EXPECT_EQ(service.next_due(e, t0 + 59s), 1s);
  EXPECT_EQ(service.next_due(e, t0 + 70s), 0s);  // overdue: now
  EXPECT_FALSE(service.manager()->status(id));
  service.tick(e, t0 + 60s);
  EXPECT_EQ(service.next_due(e, t0 + 60s), std::nullopt);  // handed over; nothing until the next change
  auto written =
      service.manager()->worker(id)->wait_for([](const format::AutosaveStatus& s) { return !s.busy; }, 10s);
  EXPECT_EQ(written.written_revision, e.slots[0].revision);
  EXPECT_EQ(format::list_recovery_entries(dir.path).size(), 0u);  // held by this run
  e.slots[0].saved_revision = e.slots[0].revision;                // saved
  service.tick(e, t0 + 61s);
  EXPECT_FALSE(service.manager()->status(id));
  EXPECT_TRUE(std::filesystem::is_empty(dir.path));
  EXPECT_EQ(service.next_due(e, t0 + 61s), std::nullopt);  // saved

  ASSERT_TRUE(engine::execute_command(e, "layer.new.layer", nlohmann::json::object(), false));
  service.tick(e, t0 + 100s);
  EXPECT_EQ(service.next_due(e, t0 + 130s), 30s);
  e.preferences.file_handling.autosave = false;
  EXPECT_EQ(service.next_due(e, t0 + 130s), std::nullopt);
  e.preferences.file_handling.autosave = true;
  service.tick(e, t0 + 160s);
  ASSERT_TRUE(service.manager()->status(id));
  ASSERT_TRUE(engine::execute_command(e, "file.close", nlohmann::json::object(), false));
  service.tick(e, t0 + 161s);
  EXPECT_FALSE(service.manager()->status(id));
  EXPECT_TRUE(std::filesystem::is_empty(dir.path));
}

// A document recovered at the next start is still its file's: the slot keeps the path it was autosaved
// with (Save writes there, no name asked), and counts as unsaved.
TEST(AutosaveService, RecoveredDocumentsKeepTheirFilePath) {
  test::TempDir dir;
  const std::string original = (dir.path / "work" / "photo.qvdoc").string();
  {
    engine::Engine e = commands::new_full_engine();
    e.preferences.file_handling.autosave_minutes = 1;
    AutosaveService service(dir.path / "Recovery", nullptr, seconds_variable(nullptr));
    ASSERT_TRUE(
        engine::execute_command(e, "file.new", {{"width", 8}, {"height", 8}, {"name", "photo"}}, false));
    e.slots[0].path = original;
    ASSERT_TRUE(engine::execute_command(e, "layer.new.layer", nlohmann::json::object(), false));
    const uint64_t id = e.slots[0].document->id;
    const auto t0 = AutosaveService::Clock::time_point{} + 1000s;
    service.tick(e, t0);
    service.tick(e, t0 + 60s);
    ASSERT_TRUE(service.manager()->status(id));
    (void)service.manager()->worker(id)->wait_for([](const format::AutosaveStatus& st) { return !st.busy; },
                                                  10s);
  }
  engine::Engine next = commands::new_full_engine();
  AutosaveService again(dir.path / "Recovery", nullptr, seconds_variable(nullptr));
  const std::vector<RecoveredDocument> recovered = again.recover(next);
  ASSERT_EQ(recovered.size(), 1u);
  ASSERT_EQ(next.slots.size(), 1u);
  EXPECT_EQ(next.slots[0].path, original);
  EXPECT_TRUE(next.slots[0].modified());
}

// A stop from outside writes every unsaved document as it stands, with autosave off too, waits for the
// copies, and names the document whose copy failed while the others are still written; a saved document
// gets none.
TEST(AutosaveService, KeepUnsavedWritesEachUnsavedDocumentAndNamesTheFailures) {
  test::TempDir dir;
  engine::Engine e = commands::new_full_engine();
  e.preferences.file_handling.autosave = false;
  const format::BundleFolderWriter refuse_bad =
      [](format::StoreCache& cache, const doc::Document& d,
         const std::filesystem::path& folder) -> format::BundleResult<format::SaveStats> {
    if (d.name == "bad") return base::unexpected(format::BundleError::corrupt("refused"));
    return format::write_bundle_folder(cache, d, folder);
  };
  std::map<std::string, uint64_t> revisions;
  {
    AutosaveService service(dir.path, nullptr, seconds_variable(nullptr), refuse_bad);
    for (const char* name : {"a", "bad", "saved", "b"}) {
      ASSERT_TRUE(
          engine::execute_command(e, "file.new", {{"width", 8}, {"height", 8}, {"name", name}}, false));
      ASSERT_TRUE(engine::execute_command(e, "layer.new.layer", nlohmann::json::object(), false));
      engine::DocumentSlot& slot = e.slots.back();
      if (std::string_view(name) == "saved") slot.saved_revision = slot.revision;
      revisions[name] = slot.revision;
    }
    service.tick(e, AutosaveService::Clock::time_point{} + 1000s);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path));  // off: the schedule writes nothing
    const KeptWork kept = service.keep_unsaved(e);
    EXPECT_EQ(kept.kept, 2u);
    ASSERT_EQ(kept.failed.size(), 1u);
    EXPECT_EQ(kept.failed[0].name, "bad");
    EXPECT_EQ(kept.failed[0].reason, format::BundleError::corrupt("refused").text());
  }
  // On disk once the call has returned, at the revisions of the stop.
  std::map<std::string, uint64_t> written;
  for (const format::RecoveryEntry& entry : format::list_recovery_entries(dir.path))
    written[entry.info.document_name] = entry.info.revision;
  EXPECT_EQ(written, (std::map<std::string, uint64_t>{{"a", revisions["a"]}, {"b", revisions["b"]}}));
}

}  // namespace
}  // namespace qv::app::autosave_service_test
