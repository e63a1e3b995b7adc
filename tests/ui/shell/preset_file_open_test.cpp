// Brush and gradient library files opened from the interface: imported into the preset lists, told in
// the status line, never opened as documents nor remembered as recent files; and a document file that
// is open already, which only comes forward.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "i18n/i18n.hpp"
#include "presets/preset_files.hpp"
#include "support/engine_fixture.hpp"
#include "support/temp_dir.hpp"
#include "ui/state/app_state.hpp"
#include "ui/shell/file_open.hpp"
#include "support/wait.hpp"

namespace qv::ui::preset_file_open_test {
namespace {

using namespace engine::testing;
using namespace presets::test;

struct Fixture {
  std::unique_ptr<AppState> s = new_app_state(commands::new_full_engine(), PlatformServices{});
  int documents = 0;
  Fixture() {
    s->background_jobs = false;
    s->engine.gradient_library.clear();  // the built-in gradients aside, imported groups are the library
    s->services.import_document = [this](std::string_view, std::span<const uint8_t>, const prefs::RawDefaults&)
        -> base::expected<std::pair<doc::Document, std::vector<std::string>>, std::string> {
      ++documents;
      return std::make_pair(document_with({"a"}), std::vector<std::string>{});
    };
  }
};

Bytes brushes_file() {
  return abr_v12(1, 2, {abr_record(1, abr_computed(25, 9, 100, 0, 100)), abr_record(1, abr_computed(25, 30, 100, 0, 50))});
}

Bytes gradients_file(bool midpoint_note) {
  return grd_file(grd_library({grd_gradient("A", {grd_rgb_stop(0, 0, 0, 0, midpoint_note ? 30 : 50),
                                                  grd_rgb_stop(255, 255, 255, 4096)}, {}),
                               grd_gradient("Noise", {}, {}, true)}));
}

void put(const std::string& path, const Bytes& b) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// Opening the file an open document came from shows that document; the line's word on the last save
// is no answer to it and goes.
TEST(PresetFileOpen, AFileOpenAlreadyComesForwardAndClearsTheLastSaysSo) {
  test::TempDir dir;
  const std::string path = dir / "shot.qvdoc";
  put(path, Bytes{1, 2, 3});
  Fixture f;
  ASSERT_TRUE(open_path(*f.s, path));
  ASSERT_EQ(f.s->engine.slots.size(), 1u);
  f.s->engine.slots[0].path = path;
  engine::add_document(f.s->engine, document_with({"b"}));
  f.s->engine.active_document = 1;
  f.s->ui.status_message = "Saved shot.qvdoc";
  f.s->ui.status_error = false;
  ASSERT_TRUE(open_path(*f.s, path));
  EXPECT_EQ(f.documents, 1) << "not read a second time";
  EXPECT_EQ(f.s->engine.active_document, std::optional<size_t>(0));
  EXPECT_EQ(f.s->ui.status_message, "");
}

TEST(PresetFileOpen, ABrushFileImportsAndIsNotRecent) {
  test::TempDir dir;
  const std::string path = dir / "Brushes.ABR";
  put(path, brushes_file());
  Fixture f;
  const size_t before = f.s->engine.brush_presets.presets.size();
  f.s->ui.brush_tab = 0;
  ASSERT_TRUE(open_path(*f.s, path));
  EXPECT_EQ(f.documents, 0);
  EXPECT_TRUE(f.s->engine.slots.empty());
  EXPECT_TRUE(f.s->ui.recent_files.empty());
  ASSERT_EQ(f.s->engine.brush_presets.presets.size(), before + 2);
  EXPECT_EQ(f.s->engine.brush_presets.presets.back().group, "Brushes");
  EXPECT_EQ(f.s->engine.tool_settings.settings.size, 9);  // the first imported brush is selected
  EXPECT_EQ(f.s->ui.status_message, "Imported 2 brushes from Brushes");
  EXPECT_FALSE(f.s->ui.status_error);
  EXPECT_TRUE(f.s->ui.panels.brush_settings);
  EXPECT_EQ(f.s->ui.brush_tab, 1);
}

TEST(PresetFileOpen, DroppedBytesGoAsDataAndWarningsAreCounted) {
  Fixture f;
  ASSERT_TRUE(open_document_bytes(*f.s, "x.tar.grd", gradients_file(true)));
  EXPECT_EQ(f.documents, 0);
  ASSERT_EQ(f.s->engine.gradient_library.size(), 1u);
  EXPECT_EQ(f.s->engine.gradient_library[0].name, "x.tar");
  EXPECT_EQ(f.s->ui.status_message,
            "Imported 1 gradient from x.tar (2 notes: 1 noise gradients are not supported and were skipped)");
  // In Russian the count picks its form, for the gradients and for the notes.
  i18n::set_language(*i18n::language_from_code("ru"));
  ASSERT_TRUE(open_document_bytes(*f.s, "y.grd", gradients_file(true)));
  i18n::set_language(i18n::english());
  EXPECT_EQ(
      f.s->ui.status_message,
      "Импортирован 1 градиент из y (2 примечания: 1 noise gradients are not supported and were skipped)");

  // A failed import is handed back and adds nothing; ".abr" alone is no extension and opens as a document.
  auto r = open_document_bytes(*f.s, "broken.abr", {0, 1});
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().find("not a readable Dorarezoz brush file") != std::string::npos) << r.error();
  ASSERT_TRUE(open_document_bytes(*f.s, ".abr", brushes_file()));
  EXPECT_EQ(f.documents, 1);
  ASSERT_TRUE(open_document_bytes(*f.s, "photo.png", {1}));
  EXPECT_EQ(f.documents, 2);
}

TEST(PresetFileOpen, ABackgroundBrushImportReportsWhenItsJobEnds) {
  test::TempDir dir;
  const std::string path = dir / "soft.abr";
  put(path, brushes_file());
  Fixture f;
  f.s->background_jobs = true;
  const size_t before = f.s->engine.brush_presets.presets.size();
  ASSERT_TRUE(open_path(*f.s, path));
  EXPECT_EQ(f.s->ui.status_message, "Importing brushes from soft\u2026");
  (void)test::wait_until([&] { return f.s->engine.jobs.running_jobs.empty() && !f.s->engine.jobs.pending_job; }, [&] {
    FrameRequests r;
    logic_pass(*f.s, FrameInput{}, r);
  });
  EXPECT_EQ(f.s->engine.brush_presets.presets.size(), before + 2);
  EXPECT_EQ(f.s->ui.status_message, "Imported 2 brushes from soft");
  EXPECT_EQ(f.s->ui.brush_tab, 1);
  EXPECT_TRUE(f.s->ui.recent_files.empty());
}

}  // namespace
}  // namespace qv::ui::preset_file_open_test
