// Contents documents opened from smart objects: write-back on save and on a modified close (never on a
// discarding one), the links' lifetime, export of the bytes as they are, and the filter-stack switches.
#include "commands/layer/smart_contents_commands.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "edit/smart/object.hpp"
#include "engine/commit.hpp"
#include "support/engine_fixture.hpp"
#include "support/temp_dir.hpp"

namespace qv::commands::smart_contents_commands_test {
namespace {

using namespace engine;
using namespace engine::testing;
using nlohmann::json;

// Follows a smart object's contents through their round trip: an owner document sits in slot 0,
// its contents open as slot 1, and saving or closing slot 1 can write them back to the owner as
// one history step. Outcomes are read from the object's rendered cache and from the slots'
// revision, history and modified state. Exports and filter switches are run on the same kind of
// owner. Slots hold shared const documents, so a test that alters one directly copies it and swaps
// the pointer.
constexpr raster::PixelFormat kRgba8{raster::ColorMode::Rgb, raster::SampleType::U8, true};

// A 64 x 48 document whose one layer, a block over x 10..40, y 20..30, is converted into a smart
// object; the object's embedded contents are renamed `contents_name`. Returns the object's id.
doc::LayerId smart_engine(Engine& e, const std::string& contents_name = "photo.png") {
  doc::Document d = doc::new_document("Owner", 64, 48, raster::ColorMode::Rgb, raster::SampleType::U8);
  raster::Surface s = raster::new_surface(kRgba8);
  // 30 x 10 pixels of four channels, all 1.0: opaque content, so the object's render has bounds
  // until its contents are erased.
  EXPECT_TRUE(raster::write_region(s, {10, 20, 40, 30}, std::vector<float>(30 * 10 * 4, 1.0f)));
  d.layers.push_back(doc::new_layer("Art", std::move(s)));
  e = engine_with(std::move(d));
  slot_of(e).active_layer_id = doc_of(e).layers.back().id;
  auto r = run(e, "layer.smartObjects.convertToSmartObject");
  EXPECT_TRUE(r) << (r ? "" : r.error().text());
  // The id comes from the command's result, since the object to look up from here on is the one
  // the conversion reports.
  const doc::LayerId id = std::get<json>(*r)["layer"].get<doc::LayerId>();
  doc::Document renamed = doc_of(e);
  auto& smart = std::get<doc::SmartObject>(doc::find_layer(renamed, id)->content);
  std::get<doc::SmartSource::Embedded>(smart.source.value).file_name = contents_name;
  // Swapping the pointer bypasses commit_edit, so the rename adds no history step and undo counts
  // in the tests include only commands.
  slot_of(e).document = std::make_shared<const doc::Document>(std::move(renamed));
  return id;
}

// Takes a slot index because the contents document becomes the active one once opened. The
// reference points into the document the slot holds now, so fetch it again after a command that
// may replace that document.
const doc::SmartObject& smart_in_slot(const Engine& e, size_t slot, doc::LayerId id) {
  return std::get<doc::SmartObject>(doc::find_layer(*e.slots[slot].document, id)->content);
}

// Opens the contents (slot 1) and empties every layer there, one edit of the contents document.
void open_and_erase(Engine& e, doc::LayerId id) {
  // A failed ASSERT in this helper returns from the helper only; the calling test carries on.
  auto opened = run(e, "layer.smartObjects.editContents", {{"layer", id}});
  ASSERT_TRUE(opened) << opened.error().text();
  EXPECT_EQ(std::get<json>(*opened), (json{{"document", 1}, {"parentLayer", id}}));
  ASSERT_EQ(*e.active_document, 1u);
  // commit_edit works on the active document, so the check above that slot 1 is active guards
  // against erasing the owner's layers instead.
  ASSERT_TRUE(commit_edit(e, [](doc::Document& d) -> base::expected<EditResult, CommandError> {
    for (doc::Layer& l : d.layers) l.content = raster::new_surface(kRgba8);
    return edit_result("Erase");
  }));
  ASSERT_TRUE(e.slots[1].modified());
}

// Looks at the cached render, not the source bytes, so it changes only when the object has been
// rendered again from new contents. The cache must exist, as it is dereferenced unchecked.
bool shows_pixels(const Engine& e, size_t slot, doc::LayerId id) {
  return !raster::surface_content_bounds(*smart_in_slot(e, slot, id).cache).empty();
}

TEST(SmartContentsCommandsTest, SaveWritesBackAsEmbeddedBundleOneStepEachTime) {
  Engine e;
  const doc::LayerId id = smart_engine(e);
  ASSERT_TRUE(shows_pixels(e, 0, id));
  const uint64_t owner_active = *e.slots[0].active_layer_id;
  open_and_erase(e, id);

  auto saved = run(e, "layer.smartObjects.saveContents");
  ASSERT_TRUE(saved) << saved.error().text();
  EXPECT_EQ(std::get<json>(*saved), (json{{"updated", true}}));
  const auto& source = std::get<doc::SmartSource::Embedded>(smart_in_slot(e, 0, id).source.value);
  // The saved bytes are now a document bundle, so the extension changes with them: photo.png
  // becomes photo.qvdoc.
  EXPECT_EQ(source.file_name, "photo.qvdoc");
  auto reopened = edit::decode_smart_contents(source.file_name, *source.data);
  ASSERT_TRUE(reopened);
  EXPECT_FALSE(shows_pixels(e, 0, id));  // re-rendered from the erased contents
  EXPECT_EQ(e.slots[0].history.current_label, "Edit Contents");
  // The write-back edits a document that is not the active one, and must leave the owner's own
  // layer selection alone.
  EXPECT_EQ(e.slots[0].active_layer_id, owner_active);
  // Saving clears the modified state but keeps the contents open and active, ready for further
  // edits.
  EXPECT_FALSE(e.slots[1].modified());
  EXPECT_EQ(*e.active_document, 1u);

  // Saving again without edits writes back again: a second step.
  const size_t steps = e.slots[0].history.undo.size();
  ASSERT_TRUE(run(e, "layer.smartObjects.saveContents"));
  EXPECT_EQ(e.slots[0].history.undo.size(), steps + 1);

  // Undo in the owner brings the old contents back; the contents document stays as it is.
  e.active_document = 0;
  // Two saves made two steps, so two undos are needed. undo acts on the active document, which is
  // why slot 0 is activated first.
  ASSERT_TRUE(undo(e));
  ASSERT_TRUE(undo(e));
  EXPECT_TRUE(shows_pixels(e, 0, id));
  EXPECT_EQ(std::get<doc::SmartSource::Embedded>(smart_in_slot(e, 0, id).source.value).file_name, "photo.png");
}

TEST(SmartContentsCommandsTest, CloseWritesBackOnlyModifiedAndNeverOnDiscard) {
  // Expected write-back is `edit` and not `discard`: only the middle case has both, so it alone
  // gives the owner a new revision.
  struct Case {
    const char* name;
    bool edit;
    bool discard;
    bool written;
  };
  for (const Case& c : {Case{"unmodified", false, false, false}, Case{"modified", true, false, true},
                        Case{"don't save", true, true, false}}) {
    SCOPED_TRACE(c.name);
    Engine e;
    const doc::LayerId id = smart_engine(e);
    if (c.edit) {
      open_and_erase(e, id);
    } else {
      // With no "layer" parameter the command takes the active layer, which is the converted
      // object.
      ASSERT_TRUE(run(e, "layer.smartObjects.editContents"));
    }
    // Read after the contents are opened, so the comparison below measures the close alone.
    const uint64_t revision = e.slots[0].revision;
    const CloseOutcome closed = c.discard ? close_contents_discarding(e, 1) : close_document(e, 1);
    ASSERT_TRUE(closed.slot);
    ASSERT_EQ(e.slots.size(), 1u);
    EXPECT_EQ(e.slots[0].revision, c.written ? revision + 1 : revision);
    // The block stays visible unless the erased contents were written back.
    EXPECT_EQ(shows_pixels(e, 0, id), !c.written);
    if (c.written) {
      EXPECT_EQ(e.slots[0].history.current_label, "Edit Contents");
    }
    // The link goes with the contents slot in all three cases, whether or not anything was
    // written.
    EXPECT_TRUE(e.smart_object_links.empty());
  }
}

TEST(SmartContentsCommandsTest, LinkedSourceBecomesEmbeddedAndTheFileIsUntouched) {
  test::TempDir dir;
  Engine e;
  const doc::LayerId id = smart_engine(e);
  const std::string linked = dir / "art.qvdoc";
  ASSERT_TRUE(run(e, "layer.smartObjects.convertToLinked", {{"path", linked}}));
  // Binary mode and raw stream iterators keep each byte, line endings and whitespace included, so
  // the two reads can be compared exactly.
  auto read_all = [&] {
    std::ifstream in(linked, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
  };
  const std::vector<char> file = read_all();
  open_and_erase(e, id);
  // Renames the contents document through a copy. The new name has two dots, to show that only the
  // last extension is replaced: edited.v2.psd gives edited.v2.qvdoc.
  e.slots[1].document = [&] {
    doc::Document d = *e.slots[1].document;
    d.name = "edited.v2.psd";
    return std::make_shared<const doc::Document>(std::move(d));
  }();
  ASSERT_TRUE(run(e, "layer.smartObjects.saveContents"));
  // get_if returns null if the source is still linked, which fails the assertion instead of
  // throwing.
  const auto* embedded = std::get_if<doc::SmartSource::Embedded>(&smart_in_slot(e, 0, id).source.value);
  ASSERT_TRUE(embedded);
  EXPECT_EQ(embedded->file_name, "edited.v2.qvdoc");
  // The erase reached the owner's embedded copy only; the linked file still has the bytes it had
  // before the edit.
  EXPECT_EQ(read_all(), file);
}

TEST(SmartContentsCommandsTest, BrokenLinksRefuseAndChangeNothing) {
  // Not a contents document at all.
  Engine e;
  const doc::LayerId id = smart_engine(e);
  auto plain = run(e, "layer.smartObjects.saveContents");
  ASSERT_FALSE(plain);
  EXPECT_NE(plain.error().text().find("this document isn't smart object contents"), std::string::npos);
  // A slot index past the end is not an error: the call succeeds with false, meaning nothing was
  // written.
  auto out_of_range = write_back_contents(e, 7);
  ASSERT_TRUE(out_of_range);
  EXPECT_FALSE(*out_of_range);

  // The smart object deleted in the owner: no such layer, both documents as they were.
  open_and_erase(e, id);
  e.active_document = 0;
  ASSERT_TRUE(commit_edit(e, [&](doc::Document& d) -> base::expected<EditResult, CommandError> {
    d.layers.clear();
    return edit_result("Delete", std::nullopt);
  }));
  // Taken after the deletion, which is itself a commit, so a later difference could come only from
  // the failed write-back.
  const uint64_t owner_revision = e.slots[0].revision;
  auto gone = write_back_contents(e, 1);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().text(), CommandError::no_such_layer(id).text());
  EXPECT_EQ(e.slots[0].revision, owner_revision);
  // The contents stay modified after the failure, so the unsaved edit is not mistaken for a saved
  // one.
  EXPECT_TRUE(e.slots[1].modified());

  // The owner closed first: the contents document is an ordinary document afterwards.
  ASSERT_TRUE(close_document(e, 0).slot);
  // Closing the owner moves the contents document from slot 1 down to slot 0, and the command now
  // runs on it.
  auto orphan = run(e, "layer.smartObjects.saveContents");
  ASSERT_FALSE(orphan);
  EXPECT_NE(orphan.error().text().find("this document isn't smart object contents"), std::string::npos);
  // With no owner left to write to, closing succeeds even though the document was edited.
  EXPECT_TRUE(close_document(e, 0).slot);
}

TEST(SmartContentsCommandsTest, ExportWritesTheBytesAsTheyAre) {
  test::TempDir dir;
  Engine none = commands::new_full_engine();
  // The handler checks "path" before it looks for a document (the dispatcher's availability comes first).
  auto no_path = export_smart_contents(none, {{"path", ""}});
  ASSERT_FALSE(no_path);
  EXPECT_EQ(no_path.error().text(), "invalid parameters for `layer.smartObjects.exportContents`: pass `path`");

  Engine e;
  const doc::LayerId id = smart_engine(e, "art.qvdoc");
  const uint64_t revision = e.slots[0].revision;
  // The .png extension differs from the stored art.qvdoc on purpose: the output name must not
  // trigger a conversion of the bytes.
  const std::string out = dir / "out.png";
  auto exported = run(e, "layer.smartObjects.exportContents", {{"path", out}});
  ASSERT_TRUE(exported) << exported.error().text();
  const auto& bytes = *std::get<doc::SmartSource::Embedded>(smart_in_slot(e, 0, id).source.value).data;
  EXPECT_EQ(std::get<json>(*exported), (json{{"path", out}, {"fileName", "art.qvdoc"}, {"bytes", bytes.size()}}));
  std::ifstream in(out, std::ios::binary);
  EXPECT_EQ(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}), bytes);
  // Exporting reads the document without committing, so the revision stands still.
  EXPECT_EQ(e.slots[0].revision, revision);

  // A file that is there is written over only when the request says so, by either command.
  std::ofstream(out, std::ios::binary | std::ios::trunc) << "old";
  EXPECT_FALSE(run(e, "layer.smartObjects.exportContents", {{"path", out}}));
  EXPECT_EQ(test::read_text(out), "old");
  ASSERT_TRUE(run(e, "layer.smartObjects.exportContents", {{"path", out}, {"overwrite", true}}));
  EXPECT_EQ(test::read_text(out), std::string(bytes.begin(), bytes.end()));
  const std::string linked = dir / "linked.qvdoc";
  std::ofstream(linked, std::ios::binary) << "old";
  EXPECT_FALSE(run(e, "layer.smartObjects.convertToLinked", {{"path", linked}}));
  EXPECT_EQ(test::read_text(linked), "old");
  // The refused conversion must also leave the object embedded, not pointing at a file that it did
  // not write.
  EXPECT_TRUE(std::holds_alternative<doc::SmartSource::Embedded>(smart_in_slot(e, 0, id).source.value));

  // A linked object whose file is gone writes nothing.
  ASSERT_TRUE(run(e, "layer.smartObjects.convertToLinked", {{"path", linked}, {"overwrite", true}}));
  // Only the file goes; the object keeps its linked source and so has no bytes to export.
  ASSERT_TRUE(std::filesystem::remove(linked));
  const std::string missing_out = dir / "never.qvdoc";
  auto missing = run(e, "layer.smartObjects.exportContents", {{"path", missing_out}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "the smart object's contents are unavailable");
  // The failure must come before the output is created, or an empty file would be left behind.
  EXPECT_FALSE(std::filesystem::exists(missing_out));
}

TEST(SmartContentsCommandsTest, StackSwitchesToggleClearAndFailUnchanged) {
  Engine e;
  const doc::LayerId id = smart_engine(e);
  auto off = run(e, "layer.smartFilter.disableSmartFilters");
  ASSERT_FALSE(off);
  EXPECT_NE(off.error().text().find("the smart object has no smart filters"), std::string::npos);

  doc::Document d = doc_of(e);
  auto& smart = std::get<doc::SmartObject>(doc::find_layer(d, id)->content);
  // Three entries let the later clear prove that it empties the whole stack, and the mask gives
  // the mask switches something to act on.
  smart.smart_filters.assign(3, doc::SmartFilter{"filter.none.unknown", {}, color::BlendMode::Normal, 1.0f, true});
  smart.filter_mask = doc::new_white_mask();
  slot_of(e).document = std::make_shared<const doc::Document>(std::move(d));
  const size_t steps = slot_of(e).history.undo.size();

  ASSERT_TRUE(run(e, "layer.smartFilter.disableSmartFilters"));
  EXPECT_FALSE(smart_in_slot(e, 0, id).filters_enabled);
  // The flag starts on, the first call turned it off, and this one turns it on again.
  ASSERT_TRUE(run(e, "layer.smartFilter.disableSmartFilters", {{"enabled", "yes"}}));  // not a bool: toggles
  EXPECT_TRUE(smart_in_slot(e, 0, id).filters_enabled);
  ASSERT_TRUE(run(e, "layer.smartFilter.disableSmartFilters", {{"enabled", true}}));  // a step all the same
  EXPECT_TRUE(smart_in_slot(e, 0, id).filters_enabled);
  // Three calls, three steps: the last counts although the flag was already true. The label below
  // is the same whichever way the switch went.
  EXPECT_EQ(slot_of(e).history.undo.size(), steps + 3);
  EXPECT_EQ(slot_of(e).history.current_label, "Disable Smart Filters");
  ASSERT_TRUE(run(e, "layer.smartFilter.disableFilterMask", {{"layer", id}, {"enabled", false}}));
  EXPECT_FALSE(smart_in_slot(e, 0, id).filter_mask->enabled);

  // Contents that don't resolve: the switch fails and the mask stays.
  const std::string gone = "/nonexistent-folder/contents.qvdoc";
  // Starts from the current document, so the switch states set above carry over, and swaps in the
  // broken source without a history step.
  d = doc_of(e);
  std::get<doc::SmartObject>(doc::find_layer(d, id)->content).source = doc::SmartSource::Linked{gone};
  slot_of(e).document = std::make_shared<const doc::Document>(std::move(d));
  const uint64_t revision = slot_of(e).revision;
  auto broken = run(e, "layer.smartFilter.deleteFilterMask");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().text(), edit::kContentsUnavailableText);
  EXPECT_TRUE(smart_in_slot(e, 0, id).filter_mask);
  // An unchanged revision shows that the failed switch committed nothing, not even a partial edit.
  EXPECT_EQ(slot_of(e).revision, revision);

  // The broken source was never a step of its own, so this undo takes back the mask switch and
  // restores the document from before it, embedded source included.
  ASSERT_TRUE(undo(e));  // back to the embedded contents
  ASSERT_TRUE(run(e, "layer.smartFilter.clearSmartFilters"));
  EXPECT_TRUE(smart_in_slot(e, 0, id).smart_filters.empty());
  // Clearing the stack drops its mask too, so the delete that follows is refused for want of a
  // mask.
  EXPECT_FALSE(smart_in_slot(e, 0, id).filter_mask);
  auto masked = run(e, "layer.smartFilter.deleteFilterMask");
  ASSERT_FALSE(masked);
  EXPECT_NE(masked.error().text().find("the smart object has no filter mask"), std::string::npos);
}

}  // namespace
}  // namespace qv::commands::smart_contents_commands_test
