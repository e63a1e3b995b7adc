// The notes commands through the dispatcher: adding with the default box and colour, editing with
// its two undo labels and the unchanged case, deleting one or all, listing, the index errors and the
// import of another file's notes fitted to the canvas.
#include "commands/notes/notes_commands.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "io/open_save.hpp"
#include "support/engine_fixture.hpp"
#include "support/temp_dir.hpp"

namespace qv::commands::notes_commands_test {
namespace {

using namespace engine;
using namespace engine::testing;
using nlohmann::json;

// The default 300 x 200 size matters to the import test below, whose expected anchor depends on
// the canvas width.
Engine canvas(uint32_t w = 300, uint32_t h = 200) {
  return engine_with(doc::new_document("N", w, h, raster::ColorMode::Rgb, raster::SampleType::U8));
}

// Gives an empty string for a success, so comparing it with an expected message fails cleanly when
// a command was accepted, without asking a successful result for its error.
std::string error_text(const CommandResult& r) { return r ? std::string() : r.error().text(); }

TEST(NotesCatalogue, FiveRowsAndTheirChecks) {
  Engine e = commands::new_full_engine();
  const char* ids[] = {"notes.add", "notes.set", "notes.delete", "notes.list", "file.import.notes"};
  // Just the first id is searched for; the others are read at the offsets after it, so the five
  // rows must stay adjacent in the catalogue and in this order.
  const auto& cmds = e.catalogue->commands;
  auto first = std::find_if(cmds.begin(), cmds.end(), [&](const CommandSpec& c) { return c.id == ids[0]; });
  ASSERT_NE(first, cmds.end());
  for (size_t i = 0; i < std::size(ids); ++i) {
    EXPECT_EQ(first[std::ptrdiff_t(i)].id, ids[i]);
    // The commands get no parameters here, yet the complaint is about the document, so that check
    // comes before the parameter checks.
    EXPECT_NE(error_text(run(e, ids[i])).find("no document open"), std::string::npos) << ids[i];
  }
  Engine d = canvas();
  // Index 0 is well formed, so the refusal comes from the empty note list. Listing the same
  // document still succeeds, with an empty array.
  for (const char* id : {"notes.set", "notes.delete"})
    EXPECT_EQ(error_text(run(d, id, {{"index", 0}})),
              std::string("command `") + id + "` is not available right now: the document has no notes");
  EXPECT_EQ(result_json(run(d, "notes.list")), json({{"notes", json::array()}}));
}

// One running sequence: each step relies on the notes and history left by the steps before it.
TEST(Notes, AddEditMoveAndDelete) {
  Engine e = canvas();
  auto r = run(e, "notes.add", {{"x", 10}, {"y", 20}});
  ASSERT_TRUE(r) << error_text(r);
  EXPECT_EQ(result_json(r)["index"], 0);
  // This reference points into the current document, so it is read before the next edit puts
  // another document in the slot.
  const doc::Note& n = doc_of(e).notes.at(0);
  // The box is left, top, right, bottom. It starts 20 right of and 20 below the anchor (10, 20)
  // and measures 240 x 140, giving 30, 40, 270, 180.
  EXPECT_EQ(n.popup, (std::array<double, 4>{30, 40, 270, 180}));
  EXPECT_TRUE(n.open);
  EXPECT_EQ(n.color, (color::Color{raster::ColorMode::Rgb, {1.0f, 1.0f, 0.51f, 0.0f}, 1.0f}));
  // "D:", fourteen digits and "Z" make 17 characters; the digits themselves depend on the clock.
  EXPECT_EQ(n.modified.size(), 17u);
  EXPECT_EQ(n.modified.substr(0, 2), "D:");
  EXPECT_EQ(slot_of(e).history.current_label, "New Note");
  for (json bad : {json{{"x", "10"}, {"y", 1}}, json{{"x", 1}}})
    EXPECT_EQ(error_text(run(e, "notes.add", bad)), "invalid parameters for `notes.add`: pass `x` and `y`");

  // Only y: the anchor and its box move down together.
  r = run(e, "notes.set", {{"index", 0}, {"y", 50}});
  EXPECT_EQ(result_json(r)["changed"], true);
  EXPECT_EQ(doc_of(e).notes[0].position, (doc::PointF64{10, 50}));
  EXPECT_EQ(doc_of(e).notes[0].popup, (std::array<double, 4>{30, 70, 270, 210}));
  EXPECT_EQ(slot_of(e).history.current_label, "Move Note");
  // Colour only: "Edit Note", stamp kept; a colour that does not read is refused and the note keeps its own.
  doc::Document stamped = doc_of(e);
  // The document in the slot is const, so a copy is changed and swapped in, adding no undo step. A
  // stamp long past shows whether a later edit renewed it, even within the same second.
  stamped.notes[0].modified = "D:20000101000000Z";
  slot_of(e).document = std::make_shared<const doc::Document>(std::move(stamped));
  ASSERT_TRUE(run(e, "notes.set", {{"index", 0}, {"color", "#0000ff"}}));
  EXPECT_EQ(slot_of(e).history.current_label, "Edit Note");
  EXPECT_EQ(doc_of(e).notes[0].modified, "D:20000101000000Z");
  const size_t before = slot_of(e).history.undo.size();
  r = run(e, "notes.set", {{"index", 0}, {"color", "blue"}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "invalid parameters for `notes.set`: `color` must be \"#rrggbb\" or [r, g, b] in 0..1");
  EXPECT_EQ(doc_of(e).notes[0].color.c[2], 1.0f);
  EXPECT_EQ(slot_of(e).history.undo.size(), before);
  // Unlike the colour change, a text change renews the stamp.
  ASSERT_TRUE(run(e, "notes.set", {{"index", 0}, {"text", "hi"}}));
  EXPECT_NE(doc_of(e).notes[0].modified, "D:20000101000000Z");
  // The same values again: nothing recorded.
  const size_t steps = slot_of(e).history.undo.size();
  r = run(e, "notes.set", {{"index", 0}, {"text", "hi"}, {"x", 10}});
  EXPECT_EQ(result_json(r)["changed"], false);
  EXPECT_EQ(slot_of(e).history.undo.size(), steps);

  ASSERT_TRUE(run(e, "notes.add", {{"x", 1}, {"y", 1}}));
  ASSERT_TRUE(run(e, "notes.add", {{"x", 2}, {"y", 2}}));
  // 1e2 is a whole number but a floating-point literal, so it is refused like 1.5.
  for (json bad : {json{{"index", -1}}, json{{"index", 1.5}}, json{{"index", 1e2}}})
    EXPECT_EQ(error_text(run(e, "notes.delete", bad)), "invalid parameters for `notes.delete`: pass `index`");
  EXPECT_EQ(error_text(run(e, "notes.delete", {{"index", 3}})),
            "invalid parameters for `notes.delete`: no note 3 (the document has 3)");
  // An `all` of false leaves `index` in charge. Removing note 1 of three moves the note at (2, 2)
  // from index 2 to 1.
  EXPECT_EQ(result_json(run(e, "notes.delete", {{"all", false}, {"index", 1}})), json({{"deleted", 1}, {"remaining", 2}}));
  EXPECT_EQ(doc_of(e).notes[1].position, (doc::PointF64{2, 2}));
  EXPECT_EQ(result_json(run(e, "notes.list"))["notes"][1]["index"], 1);
  EXPECT_EQ(result_json(run(e, "notes.delete", {{"all", true}})), json({{"deleted", 2}, {"remaining", 0}}));
  EXPECT_EQ(slot_of(e).history.current_label, "Delete All Notes");
}

TEST(NotesImport, FitsAnchorsToTheCanvasAndAppendsInOneStep) {
  test::TempDir dir;
  doc::Document source = doc::new_document("Src", 1000, 1000, raster::ColorMode::Rgb, raster::SampleType::U8);
  doc::Note far;
  far.text = "far";
  // The anchor lies right of and above the 300 x 200 target canvas.
  far.position = {900, -5};
  far.popup = {920, 15, 1160, 155};
  source.notes = {far};
  auto saved = io::save_document(source, "src.qvdoc");
  ASSERT_TRUE(saved) << saved.error().text();
  const std::string path = (dir.path / "src.qvdoc").string();
  // The temporary stream closes at the end of this statement, so the file is completely written
  // before the import reads it.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(saved->bytes.data()),
                                              std::streamsize(saved->bytes.size()));
  Engine e = canvas(300, 200);
  ASSERT_TRUE(run(e, "notes.add", {{"x", 5}, {"y", 5}}));
  auto r = run(e, "file.import.notes", {{"path", path}});
  ASSERT_TRUE(r) << error_text(r);
  EXPECT_EQ(result_json(r)["imported"], 1);
  ASSERT_EQ(doc_of(e).notes.size(), 2u);
  // The anchor's x is held 16 short of the width, 300 - 16 = 284, and its y is raised to 0.
  EXPECT_EQ(doc_of(e).notes[1].position, (doc::PointF64{284, 0}));
  // The box shifts with its anchor, by -616 and +5: 920 becomes 304 and 15 becomes 20. It keeps
  // its size and may reach past the canvas.
  EXPECT_EQ(doc_of(e).notes[1].popup, (std::array<double, 4>{304, 20, 544, 160}));
  EXPECT_EQ(slot_of(e).history.current_label, "Import Notes");

  EXPECT_EQ(error_text(run(e, "file.import.notes", {{"path", 3}})),
            "invalid parameters for `file.import.notes`: pass `path` (.psd, .psb or .qvdoc)");
  source.notes.clear();
  auto empty = io::save_document(source, "none.qvdoc");
  ASSERT_TRUE(empty);
  const std::string none = (dir.path / "none.qvdoc").string();
  std::ofstream(none, std::ios::binary).write(reinterpret_cast<const char*>(empty->bytes.data()),
                                              std::streamsize(empty->bytes.size()));
  const size_t steps = slot_of(e).history.undo.size();
  EXPECT_EQ(error_text(run(e, "file.import.notes", {{"path", none}})), "none.qvdoc has no notes");
  // A position of 0 means the message starts with the full path; the reason after it is left open.
  EXPECT_EQ(error_text(run(e, "file.import.notes", {{"path", (dir.path / "missing.psd").string()}})).find(
                (dir.path / "missing.psd").string() + ": "),
            0u);
  EXPECT_EQ(slot_of(e).history.undo.size(), steps);
}

TEST(NoteTimestamp, KeepsTheDigitsOfTheUtcText) {
  // The separators and the "T" are dropped and the "Z" is kept. A date without a time gives an
  // empty string, not a partial stamp.
  EXPECT_EQ(note_timestamp_from("2024-03-05T09:07:02Z"), "D:20240305090702Z");
  EXPECT_EQ(note_timestamp_from("2024-03-05"), "");
}

}  // namespace
}  // namespace qv::commands::notes_commands_test
