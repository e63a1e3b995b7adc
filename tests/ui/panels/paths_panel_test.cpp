// The Paths panel's list drawn in a toolkit context without a window: which row a click and a double
// click choose, what a double click on the work path asks for, what the rows paint, and the tab's
// body over a real engine.
#include "ui/panels/paths/paths.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <limits>

#include "engine/catalogue.hpp"
#include "engine/engine.hpp"
#include "ui/headless_frames.hpp"
#include "ui/menus/command_entry.hpp"

namespace qv::ui::paths_panel_test {
namespace {

using nlohmann::json;
using testing::BareFrames;

vector::Knot corner(double x, double y) { return {{x, y}, {x, y}, {x, y}}; }

doc::Document document(std::vector<std::string> saved, bool work) {
  doc::Document d = doc::new_document("t", 200, 100, raster::ColorMode::Rgb, raster::SampleType::U8);
  vector::Path p;
  p.subpaths.push_back({true, {corner(10, 10), corner(190, 10), corner(100, 90)}});
  for (std::string& n : saved) d.paths.push_back({std::move(n), p, {}});
  if (work) d.work_path = p;
  return d;
}

PathListColours colours() { return path_list_colours(theme_palette()); }

// Whether the last frame filled the rectangle from (x0, y0) to (x1, y1) with `c` (a quad with those corners).
bool filled(const RectF& r, Rgba8 c) {
  const ImDrawData* data = ImGui::GetDrawData();
  const ImU32 colour = toolkit_colour(c);
  for (int l = 0; l < data->CmdListsCount; ++l) {
    const ImDrawList* dl = data->CmdLists[l];
    for (int i = 0; i + 3 < dl->VtxBuffer.Size; ++i) {
      const ImDrawVert& a = dl->VtxBuffer[i];
      const ImDrawVert& b = dl->VtxBuffer[i + 2];
      if (a.col == colour && b.col == colour && a.pos.x == r.x0 && a.pos.y == r.y0 && b.pos.x == r.x1 && b.pos.y == r.y1)
        return true;
    }
  }
  return false;
}

struct ListHarness {
  BareFrames h{ImVec2(320, 400)};
  doc::Document doc;
  std::vector<PathListEntry> entries;
  std::optional<PathKey> selected;
  PendingCommand last;
  std::vector<std::pair<std::string, json>> asked;
  bool rename_available = true;
  explicit ListHarness(doc::Document d) : doc(std::move(d)), entries(path_list_entries(doc, std::nullopt)) {}
  void body() {
    PendingCommand pending;
    path_list_rows(entries, colours(), selected, doc, pending, rename_available);
    if (pending) asked.push_back(*pending);
    last = std::move(pending);
  }
  void frame(ImVec2 at, bool down) {
    h.frame(at, down, [&] { body(); });
  }
  RectF row(size_t i) { return BareFrames::rect("qv-paths-row." + std::to_string(i)); }
};

TEST(PathListRows, NoPathsShowsOnlyTheHintAndAsksForNothing) {
  ListHarness t(document({}, false));
  t.frame(ImVec2(50, 20), false);
  t.frame(ImVec2(50, 20), true);
  t.frame(ImVec2(50, 20), false);
  EXPECT_TRUE(BareFrames::rect("qv-paths-row.0") == RectF{});
  EXPECT_FALSE(t.selected);
  EXPECT_TRUE(t.asked.empty());
}

TEST(PathListRows, AClickChoosesTheRowByKindAndOnlyThatRowIsFilled) {
  // A saved path called "work" and the work path are two rows with two keys.
  ListHarness t(document({"work", "Outline"}, true));
  t.frame(ImVec2(-10, -10), false);
  ASSERT_EQ(t.entries.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    const RectF r = t.row(i);
    EXPECT_FLOAT_EQ(r.y1 - r.y0, 36) << i;
    EXPECT_FLOAT_EQ(r.x1 - r.x0, 320 - 2 * ImGui::GetStyle().WindowPadding.x) << i;
    EXPECT_FALSE(filled(r, colours().selection_fill)) << "nothing is chosen yet: " << i;
  }
  const ImVec2 work = BareFrames::middle(t.row(2));
  t.h.click(work, [&] { t.body(); });
  EXPECT_EQ(t.selected, PathKey::work());
  t.frame(ImVec2(-10, -10), false);
  EXPECT_TRUE(filled(t.row(2), colours().selection_fill));
  EXPECT_FALSE(filled(t.row(0), colours().selection_fill)) << "the saved path called \"work\" is another row";
  t.h.click(BareFrames::middle(t.row(0)), [&] { t.body(); });
  EXPECT_EQ(t.selected, PathKey::saved("work"));
  t.frame(ImVec2(-10, -10), false);
  EXPECT_TRUE(filled(t.row(0), colours().selection_fill));
  EXPECT_FALSE(filled(t.row(2), colours().selection_fill));
  // A hovered row that is not chosen gets the control fill at half strength.
  t.frame(BareFrames::middle(t.row(1)), false);
  EXPECT_TRUE(filled(t.row(1), scale_color(colours().control_fill, 0.5f)));
  EXPECT_TRUE(t.asked.empty()) << "clicks only choose";
}

TEST(PathListRows, DoubleClickingTheWorkPathSavesItAsTheNextFreePathNumber) {
  struct Case {
    std::vector<std::string> saved;
    const char* to;
  };
  const Case cases[] = {{{"Path 1", "Path 2", "Path 3"}, "Path 4"}, {{"Path 1", "Path 3"}, "Path 2"}};
  for (const Case& c : cases) {
    ListHarness t(document(c.saved, true));
    t.frame(ImVec2(-10, -10), false);
    const ImVec2 at = BareFrames::middle(t.row(c.saved.size()));
    t.frame(at, false);
    t.frame(at, true);
    t.frame(at, false);
    EXPECT_EQ(t.selected, PathKey::work()) << "the first click has chosen the work path";
    EXPECT_TRUE(t.asked.empty());
    t.frame(at, true);
    ASSERT_EQ(t.asked.size(), 1u);
    EXPECT_EQ(t.asked[0].first, "path.rename");
    EXPECT_EQ(t.asked[0].second, (json{{"name", "work"}, {"to", c.to}}));
    t.frame(at, false);
    t.frame(at, false);
    EXPECT_EQ(t.asked.size(), 1u) << "one double click, one request";
    EXPECT_FALSE(t.last);
  }
  // Without a rename's memory, double-clicking a saved path only chooses it; without "path.rename" the
  // work path asks for nothing.
  ListHarness t(document({"A"}, true));
  t.frame(ImVec2(-10, -10), false);
  for (bool available : {true, false}) {
    t.rename_available = available;
    const ImVec2 at = BareFrames::middle(t.row(available ? 0 : 1));
    for (bool down : {false, true, false, true, false}) t.frame(at, down);
    EXPECT_TRUE(t.asked.empty()) << available;
  }
  EXPECT_EQ(t.selected, PathKey::work());
}

// A Ctrl-click chooses the row and loads its path as a selection, the modifiers with it saying how it
// meets the selection there is; a plain click only chooses.
TEST(PathListRows, ACtrlClickLoadsThePathAsASelection) {
  struct Case {
    bool shift, alt;
    size_t row;
    const char* name;
    const char* mode;
  };
  const Case cases[] = {{false, false, 0, "Outline", "replace"},
                        {true, false, 1, "work", "add"},
                        {false, true, 0, "Outline", "subtract"},
                        {true, true, 1, "work", "intersect"}};
  for (const Case& c : cases) {
    ListHarness t(document({"Outline"}, true));
    t.frame(ImVec2(-10, -10), false);
    ImGuiIO& io = ImGui::GetIO();
    io.KeyCtrl = true;
    io.KeyShift = c.shift;
    io.KeyAlt = c.alt;
    t.h.click(BareFrames::middle(t.row(c.row)), [&] { t.body(); });
    io.KeyCtrl = io.KeyShift = io.KeyAlt = false;
    SCOPED_TRACE(c.mode);
    ASSERT_EQ(t.asked.size(), 1u);
    EXPECT_EQ(t.asked[0].first, "path.toSelection");
    EXPECT_EQ(t.asked[0].second, (json{{"name", c.name}, {"mode", c.mode}}));
    EXPECT_EQ(t.selected, c.row == 0 ? PathKey::saved("Outline") : PathKey::work());
    // The other row, so that the click is no double click on the first.
    t.h.click(BareFrames::middle(t.row(1 - c.row)), [&] { t.body(); });
    EXPECT_EQ(t.asked.size(), 1u) << "a plain click loads nothing";
    EXPECT_EQ(t.selected, c.row == 1 ? PathKey::saved("Outline") : PathKey::work());
  }
}

TEST(PathListRows, LongNamesAndWildCoordinatesDrawWithoutHarm) {
  doc::Document d = document({std::string(10000, 'n')}, true);
  d.width = 0;
  d.height = 0;
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  d.paths[0].path.subpaths.push_back({true, {corner(nan, 1), corner(1e300, -1e300), corner(inf, 2), corner(3, 3)}});
  d.work_path->subpaths.push_back({false, {corner(5, 5)}});  // one knot: a point, nothing drawn
  ListHarness t(std::move(d));
  t.frame(ImVec2(-10, -10), false);
  t.frame(BareFrames::middle(t.row(0)), false);
  const ImDrawData* data = ImGui::GetDrawData();
  for (int l = 0; l < data->CmdListsCount; ++l)
    for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer)
      ASSERT_TRUE(std::isfinite(v.pos.x) && std::isfinite(v.pos.y));
  EXPECT_FLOAT_EQ(t.row(0).y1 - t.row(0).y0, 36);
}

// The work and layer paths' names lean (the atlas has no italic face); saved paths' names stand upright.
TEST(PathListRows, TheWorkPathsNameLeansAndASavedPathsStandsUpright) {
  ListHarness t(document({"Saved"}, true));
  t.frame(ImVec2(-10, -10), false);
  t.frame(ImVec2(-10, -10), false);
  const ImU32 text = toolkit_colour(colours().text_primary);
  // The lean of the glyph quads whose top-left corner lies in the row: top-left x less bottom-left x.
  const auto leans = [&](const RectF& row) {
    std::vector<float> out;
    const ImDrawData* data = ImGui::GetDrawData();
    for (int l = 0; l < data->CmdListsCount; ++l) {
      const ImVector<ImDrawVert>& v = data->CmdLists[l]->VtxBuffer;
      for (int i = 0; i + 3 < v.Size; i += 1)
        if (v[i].col == text && v[i + 3].col == text && v[i].pos.y >= row.y0 && v[i].pos.y < row.y1 &&
            v[i].pos.x >= row.x0 + 46 && v[i + 3].pos.y > v[i].pos.y && v[i + 1].pos.y == v[i].pos.y &&
            v[i + 2].pos.y == v[i + 3].pos.y)
          out.push_back((v[i].pos.x - v[i + 3].pos.x) / (v[i + 3].pos.y - v[i].pos.y));
    }
    return out;
  };
  const std::vector<float> saved = leans(t.row(0)), work = leans(t.row(1));
  ASSERT_FALSE(saved.empty());
  ASSERT_FALSE(work.empty());
  for (float f : saved) EXPECT_NEAR(f, 0, 1e-3);
  for (float f : work) EXPECT_NEAR(f, 0.2f, 1e-3);
}

TEST(PathThumbnail, KeepsTheDocumentsAspectWithinTheBoxAndAtLeastOnePoint) {
  struct Case {
    uint32_t w, h;
    float iw, ih;
  };
  const Case cases[] = {{200, 100, 28, 14}, {4000, 1, 28, 1}, {0, 0, 28, 28}, {0, 50, 1, 28}, {1, 1, 28, 28}};
  for (const Case& c : cases) {
    const PathThumbnail t = path_thumbnail(100, 50, c.w, c.h);
    EXPECT_EQ(t.box, (RectF{108, 54, 136, 82}));
    EXPECT_FLOAT_EQ(t.image.x1 - t.image.x0, c.iw) << c.w << "x" << c.h;
    EXPECT_FLOAT_EQ(t.image.y1 - t.image.y0, c.ih) << c.w << "x" << c.h;
    EXPECT_FLOAT_EQ((t.image.x0 + t.image.x1) / 2, 122);
    EXPECT_FLOAT_EQ((t.image.y0 + t.image.y1) / 2, 68);
    // The document's corners land inside the picture.
    const double w = std::max(c.w, 1u), h = std::max(c.h, 1u);
    for (geom::Point p : {geom::Point{0, 0}, geom::Point{w, h}}) {
      const geom::Point q = t.map.apply(p);
      EXPECT_GE(q.x, t.image.x0 - 1e-4);
      EXPECT_LE(q.x, t.image.x1 + 1e-4);
      EXPECT_GE(q.y, t.image.y0 - 1e-4);
      EXPECT_LE(q.y, t.image.y1 + 1e-4);
    }
  }
}

// The tab over an engine whose "path.rename" refuses: the list shows the document's paths, a click
// chooses one, and the refusal's text is the status line's error, the document unchanged.
TEST(PathsPanel, AFailedRenameIsTheStatusLinesErrorAndChangesNothing) {
  engine::CommandSpec rename;
  rename.id = "path.rename";
  rename.label = "Rename Path";
  rename.available = [](const engine::Engine&) -> engine::Availability { return std::nullopt; };
  rename.run = [](engine::Engine&, const json&) -> engine::CommandResult {
    return engine::command_error(engine::CommandError::failed("`to` cannot name the work path"));
  };
  auto s = new_app_state(engine::new_engine(engine::make_catalogue({rename})), PlatformServices{});
  s->background_jobs = false;
  doc::Document d = document({"Path 1"}, true);
  engine::add_document(s->engine, std::move(d));
  const std::shared_ptr<const doc::Document> before = s->engine.slots[0].document;
  BareFrames h(ImVec2(300, 300));
  const auto body = [&] { paths_panel(*s); };
  h.frame(ImVec2(-10, -10), false, body);
  const ImVec2 saved = BareFrames::middle(BareFrames::rect("qv-paths-row.0"));
  h.click(saved, body);
  EXPECT_EQ(s->selected_path, PathKey::saved("Path 1"));
  const ImVec2 work = BareFrames::middle(BareFrames::rect("qv-paths-row.1"));
  for (bool down : {false, true, false, true, false}) h.frame(work, down, body);
  EXPECT_EQ(s->selected_path, PathKey::work());
  EXPECT_EQ(s->ui.status_message, "`to` cannot name the work path");
  EXPECT_TRUE(s->ui.status_error);
  EXPECT_EQ(s->engine.slots[0].document, before);
}

// The tab over an engine whose "path.rename" renames: a double click on a saved path opens its name
// field; what is typed and Entered renames it (trimmed) and the chosen row follows the new name; Escape
// and an unchanged name send nothing; a blank one sends nothing and the status line says why; a field
// whose path is gone ends without a command.
// What the fake "path.rename" was asked, in order (a command's run is a plain function).
std::vector<json>& renames_sent() {
  static std::vector<json> sent;
  return sent;
}

TEST(PathsPanel, ADoubleClickedSavedPathIsRenamedInPlace) {
  std::vector<json>& sent = renames_sent();
  engine::CommandSpec rename;
  rename.id = "path.rename";
  rename.label = "Rename Path";
  rename.available = [](const engine::Engine&) -> engine::Availability { return std::nullopt; };
  rename.run = [](engine::Engine&, const json& p) -> engine::CommandResult {
    renames_sent().push_back(p);
    return json{{"name", p["to"]}};
  };
  auto s = new_app_state(engine::new_engine(engine::make_catalogue({rename})), PlatformServices{});
  s->background_jobs = false;
  engine::add_document(s->engine, document({"Path 1", "Path 2"}, true));
  BareFrames h(ImVec2(300, 300));
  const auto body = [&] { paths_panel(*s); };
  const auto open_field = [&](size_t row) {
    // Past the double-click time since the last clicks, so that these two make a double click.
    for (int i = 0; i < 30; ++i) h.frame(ImVec2(-10, -10), false, body);
    const ImVec2 at = BareFrames::middle(BareFrames::rect("qv-paths-row." + std::to_string(row)));
    for (bool down : {false, true, false, true, false}) h.frame(at, down, body);
    h.frame(ImVec2(-10, -10), false, body);
    return BareFrames::rect("qv-paths-rename") != RectF{};
  };
  const auto press = [&](Key key) {
    KeyEvent e;
    e.key = key;
    s->frame_keys = {e};
    h.frame(ImVec2(-10, -10), false, body);
    s->frame_keys.clear();
  };
  struct Case {
    const char* typed;
    Key end;
    std::optional<std::string> to;
    bool refused = false;
  };
  const Case cases[] = {{" Sky ", Key::Enter, "Sky"},
                        {"Sky", Key::Escape, std::nullopt},
                        {"Path 2", Key::Tab, std::nullopt},
                        {"  ", Key::Enter, std::nullopt, true}};
  for (const Case& c : cases) {
    sent.clear();
    s->ui.status_message.clear();
    ASSERT_TRUE(open_field(1)) << c.typed;
    EXPECT_EQ(s->selected_path, PathKey::saved("Path 2")) << "the first click chose the row";
    ImGui::GetIO().AddInputCharactersUTF8(c.typed);  // the field's text was selected: typing replaces it
    h.frame(ImVec2(-10, -10), false, body);
    press(c.end);
    EXPECT_FALSE(current_path_rename(s->widget_memory)) << c.typed;
    if (c.to) {
      ASSERT_EQ(sent.size(), 1u) << c.typed;
      EXPECT_EQ(sent[0], (json{{"name", "Path 2"}, {"to", *c.to}}));
      EXPECT_EQ(s->selected_path, PathKey::saved(*c.to)) << "the chosen row follows its new name";
      s->selected_path = PathKey::saved("Path 2");  // the fake command renamed nothing
    } else {
      EXPECT_TRUE(sent.empty()) << c.typed << ": " << (sent.empty() ? "" : sent[0].dump());
    }
    EXPECT_EQ(s->ui.status_message.find("can't be empty") != std::string::npos, c.refused) << s->ui.status_message;
  }
  // The active layer's vector mask is named after the layer: its double click opens no field and says so.
  {
    doc::Document masked = *s->engine.slots[0].document;
    masked.layers.push_back(doc::new_layer("Photo", raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true})));
    masked.layers.back().vector_mask = vector::VectorMask{};
    s->engine.slots[0].active_layer_id = masked.layers.back().id;
    s->engine.slots[0].document = std::make_shared<const doc::Document>(std::move(masked));
    sent.clear();
    s->ui.status_message.clear();
    EXPECT_FALSE(open_field(3)) << "Path 1, Path 2, the work path, then Photo Vector Mask";
    EXPECT_TRUE(sent.empty());
    EXPECT_NE(s->ui.status_message.find("named after its layer"), std::string::npos) << s->ui.status_message;
  }
  // The path goes while its name is being typed: the field ends and renames nothing.
  sent.clear();
  ASSERT_TRUE(open_field(0));
  ImGui::GetIO().AddInputCharactersUTF8("Gone");
  h.frame(ImVec2(-10, -10), false, body);
  doc::Document fewer = *s->engine.slots[0].document;
  fewer.paths.erase(fewer.paths.begin());
  s->engine.slots[0].document = std::make_shared<const doc::Document>(std::move(fewer));
  h.frame(ImVec2(-10, -10), false, body);
  EXPECT_FALSE(current_path_rename(s->widget_memory));
  EXPECT_TRUE(sent.empty()) << sent.size();
}

}  // namespace
}  // namespace qv::ui::paths_panel_test
