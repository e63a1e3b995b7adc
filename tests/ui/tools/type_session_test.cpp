// The type tool's edit over the full engine: a click makes point text and a drag box text, typed text
// replaces the selected placeholder, the keys move, select and delete, the input method's composition
// lives in the text until it is committed or given up, the clipboard keys copy and paste, the
// kerning keys adjust the pair at the caret, and the whole edit is one undo step in the document it
// began on. Bad input (an oversized paste, right-to-left and combining text) changes nothing it
// should not.
#include "ui/tools/type_session.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <string>
#include <vector>

#include "compose/bounds.hpp"
#include "compose/content.hpp"
#include "doc/tree.hpp"
#include "engine/engine.hpp"
#include "io/open_save.hpp"
#include "psd/oracle_tools.hpp"
#include "support/temp_dir.hpp"
#include "text/font_collection.hpp"
#include "text/layout.hpp"
#include "ui/canvas/gestures/tools.hpp"
#include "ui/editor_fixture.hpp"
#include "ui/headless_frames.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/menus/key_input.hpp"
#include "ui/shell/router.hpp"
#include "ui/tools/type_options.hpp"

namespace qv::ui::type_session_test {
namespace {

using nlohmann::json;
using testing::BareFrames;

constexpr int32_t kBackspace = '\b', kDelete = 127, kEscape = 27, kHome = 0x4000004A, kEnd = 0x4000004D;

std::unique_ptr<AppState> type_editor() {
  auto s = testing::painted_editor(400, 200, {0, 0, 2, 2});
  s->ui.active_tool = static_cast<uint8_t>(Tool::Type);
  s->ui.tool_options.type_size = 24;
  return s;
}

void click(AppState& s, double x, double y, KeyMods mods = {}) {
  canvas_pointer_sample(s, 0, 1, x, y, mods);
  canvas_pointer_sample(s, 2, 1, x, y, mods);
}
void drag(AppState& s, std::array<double, 2> from, std::array<double, 2> to) {
  canvas_pointer_sample(s, 0, 1, from[0], from[1], {});
  canvas_pointer_sample(s, 1, 1, (from[0] + to[0]) / 2, (from[1] + to[1]) / 2, {});
  canvas_pointer_sample(s, 1, 1, to[0], to[1], {});
  canvas_pointer_sample(s, 2, 1, to[0], to[1], {});
}

WindowKeyEvent press(int32_t key, uint8_t mods = 0) {
  return WindowKeyEvent{key, true, mods, false};
}
// Runs the frame's events through the edit; what it left.
std::vector<InputEvent> feed(AppState& s, std::vector<InputEvent> events) {
  (void)type_text_input(s, events);
  return events;
}
void keys(AppState& s, int32_t key, uint8_t mods = 0, int times = 1) {
  for (int i = 0; i < times; ++i) (void)feed(s, {press(key, mods), WindowKeyEvent{key, false, mods, false}});
}

const doc::Layer* layer_of(const AppState& s, uint64_t id) {
  return doc::find_layer(*engine::active_slot(s.engine)->document, id);
}
std::string text_of(const AppState& s, uint64_t id) {
  const doc::Layer* l = layer_of(s, id);
  const auto* t = l ? std::get_if<doc::TextContent>(&l->content) : nullptr;
  return t ? t->text : "<none>";
}

// New text made with a click of the type tool and `text` typed, its edit still running; its id.
uint64_t begin_typing(AppState& s, const std::string& text, double x = 20, double y = 80) {
  click(s, x, y);
  EXPECT_TRUE(s.text_edit);
  const uint64_t id = s.text_edit ? s.text_edit->layer : 0;
  (void)feed(s, {TextEvent{text}});
  return id;
}
// The same with its edit ended.
uint64_t made_text(AppState& s, const std::string& text) {
  const uint64_t id = begin_typing(s, text);
  keys(s, kEscape);
  EXPECT_FALSE(s.text_edit);
  return id;
}

TEST(TypeSession, ClickTypeEscapeMakesOneNamedLayerThatOneUndoRemoves) {
  BareFrames toolkit;
  auto s = type_editor();
  const size_t steps = s->engine.slots[0].history.undo.size();
  click(*s, 20, 80);
  ASSERT_TRUE(s->text_edit);
  EXPECT_TRUE(s->text_edit->created);
  EXPECT_EQ(s->text_edit->anchor, 0u);
  EXPECT_EQ(s->text_edit->caret, 11u) << "the placeholder is selected whole";
  const uint64_t id = s->text_edit->layer;

  // A tool letter and the typed letters it brings go to the text, a chord with Ctrl stays.
  const std::vector<InputEvent> left =
      feed(*s, {press('b'), TextEvent{"Hel"}, press('s', kModCtrl), TextEvent{"lo"}});
  EXPECT_EQ(s->ui.active_tool, static_cast<uint8_t>(Tool::Type)) << "B never switches to the Brush";
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(std::get<WindowKeyEvent>(left[0]).key, 's');
  EXPECT_EQ(text_of(*s, id), "Hello");
  EXPECT_EQ(s->text_edit->caret, 5u);
  EXPECT_EQ(s->text_edit->anchor, 5u);

  // Escape commits, and whatever follows it in the frame is left alone.
  const std::vector<InputEvent> after = feed(*s, {press(kEscape), TextEvent{"zz"}});
  EXPECT_FALSE(s->text_edit);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(text_of(*s, id), "Hello");
  const doc::Layer* made = layer_of(*s, id);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->name, "Hello");
  const raster::Surface* px = compose::layer_surface(*made);
  ASSERT_NE(px, nullptr) << "the text is drawn";
  EXPECT_EQ(s->engine.slots[0].history.undo.size(), steps + 1) << "creation, typing and name: one step";

  ASSERT_TRUE(run_ui_command(*s, "edit.undo", json::object()));
  EXPECT_EQ(layer_of(*s, id), nullptr);
  EXPECT_EQ(s->engine.slots[0].history.undo.size(), steps);
}

TEST(TypeSession, AGestureOfFourScreenPointsBothWaysMakesBoxText) {
  BareFrames toolkit;
  const struct {
    std::array<double, 2> from, to;
    float zoom;
    std::optional<doc::TextShape::Box> box;  // none: point text
  } cases[] = {
      {{10, 10}, {110, 60}, 1, doc::TextShape::Box{0, 0, 100, 50}},
      {{110, 60}, {10, 10}, 1, doc::TextShape::Box{0, 0, 100, 50}},  // drawn backwards, the same box
      {{10, 10}, {20, 12}, 1, std::nullopt},                         // 2 points down: a click
      {{10, 10}, {20, 20}, 0.25f, std::nullopt},                     // 10 pixels are 2.5 points
  };
  for (const auto& c : cases) {
    auto s = type_editor();
    s->views[0].zoom = c.zoom;
    drag(*s, c.from, c.to);
    ASSERT_TRUE(s->text_edit);
    const doc::Layer* l = layer_of(*s, s->text_edit->layer);
    const auto& t = std::get<doc::TextContent>(l->content);
    if (!c.box) {
      EXPECT_TRUE(std::holds_alternative<doc::TextShape::Point>(t.shape.value));
      EXPECT_DOUBLE_EQ(t.transform.m[4], c.from[0]);
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<doc::TextShape::Box>(t.shape.value));
    const auto& b = std::get<doc::TextShape::Box>(t.shape.value);
    EXPECT_EQ(b.width, c.box->width);
    EXPECT_EQ(b.height, c.box->height);
    EXPECT_DOUBLE_EQ(t.transform.m[4], 10);
    EXPECT_DOUBLE_EQ(t.transform.m[5], 10);
  }
}

TEST(TypeSession, BoxTextWrapsAndItsHandleResizesInTheSameStep) {
  BareFrames toolkit;
  auto s = type_editor();
  drag(*s, {10, 10}, {130, 190});
  ASSERT_TRUE(s->text_edit);
  const uint64_t id = s->text_edit->layer;
  (void)feed(*s, {TextEvent{"one two three four five six"}, press('\r'), TextEvent{"seven eight nine"}});
  const auto got = type_layout_for_layer(*s, id);
  ASSERT_TRUE(got && got->box);
  EXPECT_GE(got->layout->lines.size(), 4u) << "two paragraphs wrapped inside 120 pixels";
  for (const text::LayoutLine& l : got->layout->lines) EXPECT_LE(l.end, 120.5f);

  // The right-middle handle sits at (130, 100); dragging it left of the left edge stops 4 units short.
  const size_t steps = s->engine.slots[0].history.undo.size();
  canvas_pointer_sample(*s, 0, 1, 131, 101, {});
  EXPECT_TRUE(s->text_edit->handle_drag);
  EXPECT_EQ(s->text_edit->handle, 5);
  canvas_pointer_sample(*s, 1, 1, 0, 100, {});
  canvas_pointer_sample(*s, 2, 1, 0, 100, {});
  EXPECT_FALSE(s->text_edit->handle_drag);
  const auto& box =
      std::get<doc::TextShape::Box>(std::get<doc::TextContent>(layer_of(*s, id)->content).shape.value);
  EXPECT_EQ(box.width, 4);
  EXPECT_EQ(box.height, 180);
  EXPECT_EQ(s->engine.slots[0].history.undo.size(), steps) << "the resize joins the edit's step";

  // The text no longer fits: the red mark shows at the box's corner while editing, and afterwards
  // with the type tool and the Move tool, not with another tool.
  const CanvasMapping map{{0, 0, 800, 600}, 1, {200, 100}, false};
  const auto marked = [](const OverlayShapes& shapes) {
    return std::any_of(shapes.begin(), shapes.end(), [](const OverlayShape& sh) {
      return sh.colour == Rgba8{214, 60, 50, 255};
    });
  };
  OverlayShapes shapes;
  type_edit_overlay(*s, map, 0, shapes);
  EXPECT_TRUE(marked(shapes));
  shapes.clear();
  type_overflow_overlay(*s, map, shapes);
  EXPECT_TRUE(shapes.empty()) << "the edit's overlay draws it";
  keys(*s, kEscape);
  for (const Tool tool : {Tool::Type, Tool::Move, Tool::Brush}) {
    s->ui.active_tool = static_cast<uint8_t>(tool);
    shapes.clear();
    type_overflow_overlay(*s, map, shapes);
    EXPECT_EQ(marked(shapes), tool != Tool::Brush) << static_cast<int>(tool);
  }
}

// The layer's text as a context that never saw it lays it out: glyphs and lines.
void expect_fresh_layout(const AppState& s, uint64_t id, const text::TextLayout& got) {
  const doc::Layer* l = layer_of(s, id);
  const auto* content = l ? std::get_if<doc::TextContent>(&l->content) : nullptr;
  ASSERT_TRUE(content);
  text::TextLayout want;
  {
    text::FontsLock fonts = text::global_fonts();
    text::LayoutContext fresh = text::new_layout_context();
    want = text::layout_text(fresh, fonts.fonts(), *content, engine::active_slot(s.engine)->document->resolution_dpi);
  }
  ASSERT_EQ(got.glyphs.size(), want.glyphs.size());
  for (size_t i = 0; i < got.glyphs.size(); ++i)
    EXPECT_TRUE(got.glyphs[i].glyph == want.glyphs[i].glyph && got.glyphs[i].x == want.glyphs[i].x &&
                got.glyphs[i].y == want.glyphs[i].y)
        << "glyph " << i;
  ASSERT_EQ(got.lines.size(), want.lines.size());
  for (size_t i = 0; i < got.lines.size(); ++i)
    EXPECT_TRUE(got.lines[i].text_start == want.lines[i].text_start &&
                got.lines[i].text_end == want.lines[i].text_end && got.lines[i].baseline == want.lines[i].baseline)
        << "line " << i;
}

// A key lays its text out once: the caret, selection and overlays of the new revision read the layout
// the edit drew the layer with. Undo and redo bring back texts that still get their own layouts.
TEST(TypeSession, AKeyLaysTheTextOutOnceAndUndoneTextGetsItsOwnLayout) {
  BareFrames toolkit;
  auto s = type_editor();
  const uint64_t id = made_text(*s, "Hello there\nworld");
  // The edit taken up again with the caret after "Hello", as a press there would.
  s->text_edit = ActiveTextEdit{id, 5, 5, "type-again", false, engine::active_slot(s->engine)->document->id};
  ASSERT_TRUE(type_layout_for_layer(*s, id));
  const std::vector<InputEvent> strokes{TextEvent{"X"}, press(kBackspace), press('\r'), TextEvent{"yz"}};
  for (const InputEvent& key : strokes) {
    const uint64_t made = s->type_layouts.layouts_made;
    const std::string before = text_of(*s, id);
    (void)feed(*s, {key});
    ASSERT_NE(text_of(*s, id), before);
    const auto got = type_layout_for_layer(*s, id);
    ASSERT_TRUE(got);
    EXPECT_EQ(s->type_layouts.layouts_made, made) << "the window laid out what the edit had laid out";
    expect_fresh_layout(*s, id, *got->layout);
  }
  keys(*s, kEscape);
  for (const char* step : {"edit.undo", "edit.redo"}) {
    SCOPED_TRACE(step);
    ASSERT_TRUE(run_ui_command(*s, step, json::object()));
    const auto got = type_layout_for_layer(*s, id);
    ASSERT_TRUE(got);
    expect_fresh_layout(*s, id, *got->layout);
  }
}

TEST(TypeSession, APressOnTextEditsItAtThePressedCharacter) {
  BareFrames toolkit;
  auto s = type_editor();
  const uint64_t id = made_text(*s, "Hello world");
  const auto got = type_layout_for_layer(*s, id);
  ASSERT_TRUE(got);
  const text::TextLayout& L = *got->layout;
  ASSERT_EQ(L.lines.size(), 1u);
  // Just right of the middle of the third character's advance: the caret lands after it.
  const text::LayoutCluster& third = L.clusters.at(2);
  const double x = got->transform.m[4] + third.position + third.advance * 0.8;
  const double y = got->transform.m[5] + L.lines[0].baseline - L.lines[0].ascent / 2;
  const uint64_t made = s->type_layouts.layouts_made;
  click(*s, x, y);
  ASSERT_TRUE(s->text_edit);
  EXPECT_FALSE(s->text_edit->created);
  EXPECT_EQ(s->text_edit->layer, id);
  EXPECT_EQ(s->text_edit->caret, 3u);
  EXPECT_LE(s->type_layouts.layouts_made, made + 1) << "the press lays out at most the edited text";

  keys(*s, kKeyRight, kModShift, 3);
  EXPECT_EQ(s->text_edit->anchor, 3u);
  EXPECT_EQ(s->text_edit->caret, 6u);
  (void)feed(*s, {TextEvent{"X"}});
  EXPECT_EQ(text_of(*s, id), "HelXworld");
  EXPECT_EQ(s->text_edit->caret, 4u);

  // A press outside every text layer commits, and the next one makes new text.
  click(*s, 300, 180);
  EXPECT_FALSE(s->text_edit);
  EXPECT_EQ(layer_of(*s, id)->name, "HelXworld") << "a layer named by its text follows the text";
}

TEST(TypeSession, EditingTextThatWasNeverDrawnDrawsItInTheEditsStep) {
  BareFrames toolkit;
  auto s = type_editor();
  const uint64_t id = made_text(*s, "Undrawn");
  engine::DocumentSlot& slot = s->engine.slots[0];
  auto copy = std::make_shared<doc::Document>(*slot.document);
  std::get<doc::TextContent>(doc::find_layer(*copy, id)->content).cache.reset();
  slot.document = copy;
  ++slot.revision;
  const size_t steps = slot.history.undo.size();
  click(*s, 30, 75);
  ASSERT_TRUE(s->text_edit) << "the laid-out text is hit without pixels";
  EXPECT_EQ(s->text_edit->layer, id);
  EXPECT_NE(compose::layer_surface(*layer_of(*s, id)), nullptr);
  (void)feed(*s, {TextEvent{"!"}});
  EXPECT_EQ(slot.history.undo.size(), steps + 1) << "the drawing and the typing: one step";
}

TEST(TypeSession, StoredPixelsThatDifferFromAFreshDrawingAreDrawnAgainInTheEditsStep) {
  // A pixel outside the drawn text's bounds stands for pixels made with other fonts: one pixel of
  // difference on an edge is rounding and sends nothing, two are drawn again.
  struct Case {
    int32_t right, top;
    bool redrawn;
  };
  for (const Case c : {Case{1, 0, false}, Case{2, 0, true}, Case{0, 2, true}, Case{0, 0, false}}) {
    SCOPED_TRACE(::testing::Message() << "right " << c.right << " top " << c.top);
    BareFrames toolkit;
    auto s = type_editor();
    const uint64_t id = made_text(*s, "Stale");
    engine::DocumentSlot& slot = s->engine.slots[0];
    auto copy = std::make_shared<doc::Document>(*slot.document);
    auto& cache = *std::get<doc::TextContent>(doc::find_layer(*copy, id)->content).cache;
    const geom::Rect drawn = compose::nonzero_bounds(cache);
    ASSERT_FALSE(drawn.empty());
    const std::array<float, 4> ink{0, 0, 0, 1};
    if (c.right) raster::write_pixel(cache, drawn.x1 - 1 + c.right, (drawn.y0 + drawn.y1) / 2, ink);
    if (c.top) raster::write_pixel(cache, (drawn.x0 + drawn.x1) / 2, drawn.y0 - c.top, ink);
    slot.document = copy;
    ++slot.revision;
    EXPECT_EQ(text_pixels_are_current(*copy, *doc::find_layer(*copy, id)), !c.redrawn);
    const size_t steps = slot.history.undo.size();
    click(*s, (drawn.x0 + drawn.x1) / 2.0, (drawn.y0 + drawn.y1) / 2.0);
    ASSERT_TRUE(s->text_edit);
    EXPECT_EQ(s->text_edit->layer, id);
    EXPECT_EQ(slot.history.undo.size(), steps + (c.redrawn ? 1 : 0));
    EXPECT_EQ(compose::nonzero_bounds(*compose::layer_surface(*layer_of(*s, id))),
              c.redrawn ? drawn : compose::nonzero_bounds(cache));
    (void)feed(*s, {TextEvent{"!"}});
    EXPECT_EQ(slot.history.undo.size(), steps + 1) << "a redraw and the typing are one step";
  }
}

TEST(TypeSession, TypedRunsReadBackFromASavedLayeredFile) {
  if (!psd::test::has_psd_tools()) GTEST_SKIP() << "python3-psd-tools is not installed";
  BareFrames toolkit;
  auto s = type_editor();
  // "Hello " at 24 points, then "w😀rld" (a character of two UTF-16 units) selected with the keys and made
  // 36-point faux bold.
  const uint64_t id = begin_typing(*s, "Hello w\U0001F600rld");
  keys(*s, kKeyLeft, kModShift, 5);
  apply_character_style(*s, {{"size", 36}, {"fauxBold", true}});
  keys(*s, kEscape);
  ASSERT_EQ(text_of(*s, id), "Hello w\U0001F600rld");

  test::TempDir dir;
  const std::string path = dir / "typed.psd";
  const MenuAnswer saved = run_menu_command(*s, "file.saveAs", {{"path", path}});
  ASSERT_TRUE(saved) << saved.error();
  const std::string out = psd::test::run(
      fmt::format("{} {}/tests/ui/data/psd_tools_type_runs.py {}", psd::test::kPython, QV_SOURCE_DIR, path));
  const json read = json::parse(out, nullptr, false);
  ASSERT_TRUE(read.is_object()) << out;
  ASSERT_EQ(read["layers"].size(), 1u) << read;
  const json& layer = read["layers"][0];
  EXPECT_EQ(layer["name"], "Hello w\U0001F600rld");
  EXPECT_EQ(layer["text"], "Hello w\U0001F600rld");
  const double scale = 72.0 / engine::active_slot(s->engine)->document->resolution_dpi;
  // UTF-16 units; the closing paragraph mark belongs to the last run.
  EXPECT_EQ(layer["runs"], (json::array({{{"length", 6}, {"size", 24 * scale}, {"bold", false}},
                                         {{"length", 7}, {"size", 36 * scale}, {"bold", true}}})));
}

TEST(TypeSession, KeysMoveSelectAndDelete) {
  BareFrames toolkit;
  auto s = type_editor();
  const uint64_t id = made_text(*s, "abc  def");
  s->text_edit = ActiveTextEdit{id, 8, 8, "type-90", false, engine::active_slot(s->engine)->document->id};
  struct Step {
    int32_t key;
    uint8_t mods;
    std::string text;
    uint64_t caret, anchor;
  };
  const Step steps[] = {
      {kHome, 0, "abc  def", 0, 0},
      {kKeyLeft, kModShift, "abc  def", 0, 0},  // at 0 the caret and anchor stay
      {kEnd, kModShift, "abc  def", 8, 0},
      {kKeyLeft, 0, "abc  def", 0, 0},  // a selection collapses to its start
      {kKeyRight, kModCtrl, "abc  def", 3, 3},
      {kDelete, kModAlt, "abc", 3, 3},  // the spaces and the next word
      {kKeyRight, 0, "abc", 3, 3},      // the end stays the end
      {kBackspace, 0, "ab", 2, 2},
      {'a', kModCtrl, "ab", 2, 0},
      {kBackspace, 0, "", 0, 0},
      {kBackspace, 0, "", 0, 0},  // nothing left: nothing sent
  };
  for (const Step& st : steps) {
    SCOPED_TRACE(st.key);
    keys(*s, st.key, st.mods);
    ASSERT_TRUE(s->text_edit);
    EXPECT_EQ(text_of(*s, id), st.text);
    EXPECT_EQ(s->text_edit->caret, st.caret);
    EXPECT_EQ(s->text_edit->anchor, st.anchor);
  }
  // Enter breaks the line, Ctrl+Enter commits.
  (void)feed(*s, {TextEvent{"ab"}, press('\r'), TextEvent{"cd"}});
  EXPECT_EQ(text_of(*s, id), "ab\ncd");
  keys(*s, kKeyUp);
  EXPECT_EQ(s->text_edit->caret, 2u) << "up onto the first line, under the same place";
  keys(*s, kKeyUp);
  EXPECT_EQ(s->text_edit->caret, 0u) << "up from the first line goes to the start";
  keys(*s, '\r', kModCtrl);
  EXPECT_FALSE(s->text_edit);
}

// Home and End in wrapped text go to the ends of the line the caret is drawn on (a caret at a soft wrap is
// drawn at the start of the line after it), End stopping where the caret is still drawn on that line;
// with Ctrl they go to the text's start and end, and Shift extends the selection.
TEST(TypeSession, HomeAndEndFollowTheDrawnLineOfWrappedText) {
  BareFrames toolkit;
  auto s = type_editor();
  drag(*s, {10, 10}, {110, 190});
  ASSERT_TRUE(s->text_edit);
  const uint64_t id = s->text_edit->layer;
  // One word to a line in 100 pixels: lines at 0, 4 and 8 (soft wraps), then 12 after the line break.
  (void)feed(*s, {TextEvent{"mmm mmm mmm"}, press('\r'), TextEvent{"mmm"}});
  ASSERT_EQ(text_of(*s, id), "mmm mmm mmm\nmmm");
  const auto got = type_layout_for_layer(*s, id);
  ASSERT_TRUE(got);
  std::vector<uint64_t> starts;
  for (const text::LayoutLine& l : got->layout->lines) starts.push_back(l.text_start);
  ASSERT_EQ(starts, (std::vector<uint64_t>{0, 4, 8, 12}));
  const struct {
    uint64_t caret;
    int32_t key;
    uint8_t mods;
    uint64_t to, anchor;
  } cases[] = {
      {4, kHome, 0, 4, 4},        // at a soft wrap: the line it is drawn on
      {4, kEnd, 0, 7, 7},         // before the break's space: still drawn on that line
      {4, kEnd, kModShift, 7, 4},
      {6, kHome, 0, 4, 4},
      {6, kHome, kModShift, 4, 6},
      {7, kEnd, 0, 7, 7},         // already at the line's end
      {0, kEnd, 0, 3, 3},
      {8, kEnd, 0, 11, 11},       // the paragraph's end
      {11, kHome, 0, 8, 8},
      {13, kHome, 0, 12, 12},
      {13, kEnd, 0, 15, 15},
      {6, kHome, kModCtrl, 0, 0},
      {6, kEnd, kModCtrl, 15, 15},
      {6, kHome, kModCtrl | kModShift, 0, 6},
      {6, kEnd, kModCtrl | kModShift, 15, 6},
  };
  const auto drawn_top = [&](uint64_t at) { return text::layout_caret_position(*got->layout, at).top; };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.caret) + " key " + std::to_string(c.key) + " mods " + std::to_string(c.mods));
    s->text_edit->caret = s->text_edit->anchor = c.caret;
    keys(*s, c.key, c.mods);
    ASSERT_TRUE(s->text_edit);
    EXPECT_EQ(s->text_edit->caret, c.to);
    EXPECT_EQ(s->text_edit->anchor, c.anchor);
    if (!(c.mods & kModCtrl)) {
      EXPECT_EQ(drawn_top(c.to), drawn_top(c.caret)) << "the caret left its line";
    }
  }
  EXPECT_EQ(text_of(*s, id), "mmm mmm mmm\nmmm") << "the keys only moved";
}

// A held key's repeats arrive many to a frame: the frame's plain typing is one edit, whatever the
// number of keys, and the text and caret are what the keys one by one would have left. A key that
// needs the layout (Up, Home, Cmd+Backspace) ends the run, so what follows it edits the text it saw.
TEST(TypeSession, AFramesTypingIsOneEditWithTheTextTheKeysLeave) {
  BareFrames toolkit;
  auto s = type_editor();
  const uint64_t id = made_text(*s, "abcdef ghij");
  const auto& slot = s->engine.slots[0];
  const size_t steps = slot.history.undo.size();
  s->text_edit = ActiveTextEdit{id, 6, 6, "type-91", false, slot.document->id};
  struct Frame {
    std::vector<InputEvent> events;
    std::string text;
    uint64_t caret, anchor;
    uint64_t revisions;  // how many edits the frame sent
  };
  // A key held for `n` repeats, then let go.
  const auto repeats = [](int32_t key, size_t n) {
    std::vector<InputEvent> out(n + 1, WindowKeyEvent{key, true, 0, true});
    std::get<WindowKeyEvent>(out.front()).repeat = false;
    std::get<WindowKeyEvent>(out.back()) = WindowKeyEvent{key, false, 0, false};
    return out;
  };
  const Frame frames[] = {
      {repeats(kBackspace, 30), " ghij", 0, 0, 1},  // past the start the repeats do nothing
      {{TextEvent{"xy"}, press('\r'), TextEvent{"z"}, press(kDelete), press(kDelete)}, "xy\nzhij", 4, 4, 1},
      {repeats(kDelete, 9), "xy\nz", 4, 4, 1},
      {{TextEvent{"1"}, press(kBackspace)}, "xy\nz", 4, 4, 0},  // typed and taken back: nothing sent
      {{TextEvent{"w"}, press(kHome), TextEvent{"v"}}, "xy\nvzw", 4, 4, 2},
      {{press(kBackspace, kModAlt), TextEvent{"Q"}}, "xy\nQzw", 4, 4, 1},  // the word before the caret
  };
  for (size_t i = 0; i < std::size(frames); ++i) {
    SCOPED_TRACE(i);
    const uint64_t revision = slot.revision;
    const std::vector<InputEvent> left = feed(*s, frames[i].events);
    EXPECT_TRUE(left.empty()) << "every key and text of the frame is the edit's";
    ASSERT_TRUE(s->text_edit);
    EXPECT_EQ(text_of(*s, id), frames[i].text);
    EXPECT_EQ(s->text_edit->caret, frames[i].caret);
    EXPECT_EQ(s->text_edit->anchor, frames[i].anchor);
    EXPECT_EQ(slot.revision - revision, frames[i].revisions);
  }
  EXPECT_EQ(slot.history.undo.size(), steps + 1) << "the whole edit is one step";
  cancel_type_edit(*s);
  EXPECT_EQ(text_of(*s, id), "abcdef ghij");
}

TEST(TypeSession, InVerticalTextUpAndDownStepCharactersAndLeftAndRightColumns) {
  BareFrames toolkit;
  auto s = type_editor();
  const uint64_t id = made_text(*s, "abc\nde");
  ASSERT_TRUE(run_ui_command(*s, "type.orientation.vertical", {{"layer", id}}));
  s->text_edit = ActiveTextEdit{id, 1, 1, "type-96", false, engine::active_slot(s->engine)->document->id};
  keys(*s, kKeyDown);
  EXPECT_EQ(s->text_edit->caret, 2u);
  keys(*s, kKeyUp);
  EXPECT_EQ(s->text_edit->caret, 1u);
  keys(*s, kKeyLeft);
  EXPECT_GE(s->text_edit->caret, 4u) << "the next column";
  keys(*s, kKeyRight);
  EXPECT_LE(s->text_edit->caret, 3u) << "back to the first column";
  keys(*s, kKeyLeft, kModCtrl);
  EXPECT_EQ(s->text_edit->caret, 6u);
  keys(*s, kKeyRight, kModCtrl);
  EXPECT_EQ(s->text_edit->caret, 0u);
}

TEST(TypeSession, CompositionLivesInTheTextUntilCommittedOrGivenUp) {
  BareFrames toolkit;
  auto s = type_editor();
  const uint64_t id = made_text(*s, "ab");
  s->text_edit = ActiveTextEdit{id, 1, 1, "type-91", false, engine::active_slot(s->engine)->document->id};
  (void)feed(*s, {TextEvent{"n", true}, TextEvent{"ni", true}});
  EXPECT_EQ(text_of(*s, id), "anib");
  ASSERT_TRUE(s->text_edit->preedit);
  EXPECT_EQ(*s->text_edit->preedit, (std::pair<uint64_t, uint64_t>{1, 2}));
  (void)feed(*s, {TextEvent{"\xe4\xbd\xa0"}});  // the input method's commit
  EXPECT_EQ(text_of(*s, id),
            "a\xe4\xbd\xa0"
            "b");
  EXPECT_FALSE(s->text_edit->preedit);
  EXPECT_EQ(s->text_edit->caret, 2u);

  // Given up half way: the composition leaves the text as it was.
  (void)feed(*s, {TextEvent{"hao", true}});
  EXPECT_EQ(text_of(*s, id),
            "a\xe4\xbd\xa0"
            "haob");
  (void)feed(*s, {TextEvent{"", true}});
  EXPECT_EQ(text_of(*s, id),
            "a\xe4\xbd\xa0"
            "b");
  EXPECT_FALSE(s->text_edit->preedit);
  EXPECT_EQ(s->text_edit->caret, 2u);
}

TEST(TypeSession, ClipboardKeysAndAnOversizedPaste) {
  BareFrames toolkit;
  auto s = type_editor();
  const uint64_t id = made_text(*s, "copy me");
  s->text_edit = ActiveTextEdit{id, 4, 0, "type-92", false, engine::active_slot(s->engine)->document->id};
  keys(*s, 'c', kModCtrl);
  EXPECT_STREQ(ImGui::GetClipboardText(), "copy");
  keys(*s, kEnd);
  keys(*s, 'v', kModCtrl);
  EXPECT_EQ(text_of(*s, id), "copy mecopy");
  keys(*s, kHome, kModShift);
  keys(*s, 'x', kModCtrl);
  EXPECT_EQ(text_of(*s, id), "");
  EXPECT_STREQ(ImGui::GetClipboardText(), "copy mecopy");

  // Ten megabytes of text are refused with a message and the text stays.
  (void)feed(*s, {TextEvent{"kept"}});
  const std::string huge(10u << 20, 'w');
  ImGui::SetClipboardText(huge.c_str());
  keys(*s, 'v', kModCtrl);
  EXPECT_EQ(text_of(*s, id), "kept");
  EXPECT_TRUE(s->ui.status_error);
  EXPECT_NE(s->ui.status_message.find("262144"), std::string::npos) << s->ui.status_message;
  // "\r\n" and a lone "\r" arrive as line breaks.
  (void)feed(*s, {TextEvent{"a\r\nb\rc"}});
  EXPECT_EQ(text_of(*s, id), "kepta\nb\nc");
}

TEST(TypeSession, AHundredThousandTypedCharactersGoInWhole) {
  BareFrames toolkit;
  auto s = type_editor();
  std::string many;
  for (int i = 0; i < 10'000; ++i) many += "word word ";  // 100,000 characters
  const uint64_t id = begin_typing(*s, many);
  ASSERT_TRUE(s->text_edit);
  EXPECT_EQ(text_of(*s, id).size(), 100'000u);
  EXPECT_EQ(s->text_edit->caret, 100'000u);
  keys(*s, kBackspace, kModAlt);
  EXPECT_EQ(text_of(*s, id).size(), 99'995u) << "the last word and the space after it";
}

TEST(TypeSession, RightToLeftAndCombiningTextCountCharacters) {
  BareFrames toolkit;
  auto s = type_editor();
  const std::string rtl = "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d";  // four Hebrew letters
  const std::string combining = "e\xcc\x81";                   // e and a combining acute
  const uint64_t id = made_text(*s, rtl + " " + combining);
  s->text_edit = ActiveTextEdit{id, 0, 0, "type-93", false, engine::active_slot(s->engine)->document->id};
  keys(*s, kEnd);
  EXPECT_EQ(s->text_edit->caret, 7u);
  keys(*s, kBackspace);
  EXPECT_EQ(text_of(*s, id), rtl + " e") << "one character, the mark, goes";
  keys(*s, kHome);
  keys(*s, kDelete, kModAlt);
  EXPECT_EQ(text_of(*s, id), " e");
  // Each click lands on a character of the text, never past it.
  const auto got = type_layout_for_layer(*s, id);
  ASSERT_TRUE(got);
  for (double x : {-50.0, 20.0, 60.0, 400.0}) EXPECT_LE(type_caret_at_point(*s, id, x, 70), 2u);
}

TEST(TypeSession, KerningKeysAdjustThePairAtTheCaretAsStepsOfTheirOwn) {
  BareFrames toolkit;
  auto s = type_editor();
  const uint64_t id = made_text(*s, "AV\nx");
  s->text_edit = ActiveTextEdit{id, 1, 1, "type-94", false, engine::active_slot(s->engine)->document->id};
  const auto last_kern = [&]() -> json {
    const auto& log = s->engine.command_log;
    return !log.empty() && log.back().params.contains("kernPair") ? log.back().params["kernPair"] : json();
  };
  keys(*s, kKeyRight, kModAlt);
  EXPECT_EQ(last_kern(), (json{{"at", 1}, {"by", 20.0}}));
  EXPECT_FALSE(s->engine.command_log.back().params.contains("coalesce"));
  keys(*s, kKeyLeft, kModAlt | kModCtrl);
  EXPECT_EQ(last_kern(), (json{{"at", 1}, {"by", -100.0}}));
  EXPECT_EQ(s->text_edit->caret, 1u) << "the caret stays";
  const size_t logged = s->engine.command_log.size();
  s->text_edit->caret = s->text_edit->anchor = 2;  // next to the line break
  keys(*s, kKeyRight, kModAlt);
  s->text_edit->caret = s->text_edit->anchor = 4;  // at the end
  keys(*s, kKeyRight, kModAlt);
  EXPECT_EQ(s->engine.command_log.size(), logged);
}

TEST(TypeSession, TheEditStaysWithTheDocumentItBeganOn) {
  BareFrames toolkit;
  auto s = type_editor();
  const uint64_t id = begin_typing(*s, "First");
  ASSERT_TRUE(s->text_edit);
  // A second document comes to the front while the edit runs.
  ASSERT_TRUE(run_ui_command(*s, "file.new", {{"width", 64}, {"height", 64}}));
  ASSERT_EQ(s->engine.active_document, std::optional<size_t>(1));
  const size_t other_steps = s->engine.slots[1].history.undo.size();
  const size_t steps = s->engine.slots[0].history.undo.size();
  const std::vector<InputEvent> left = feed(*s, {TextEvent{"typed elsewhere"}});
  EXPECT_FALSE(s->text_edit) << "the edit is committed in its own document";
  EXPECT_EQ(left.size(), 1u) << "the text is not the edit's any more";
  EXPECT_EQ(s->engine.active_document, std::optional<size_t>(1)) << "the front document stays in front";
  EXPECT_EQ(s->engine.slots[1].history.undo.size(), other_steps);
  const doc::Layer* l = doc::find_layer(*s->engine.slots[0].document, id);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->name, "First");
  EXPECT_EQ(s->engine.slots[0].history.undo.size(), steps) << "the name joined the edit's step";
}

TEST(TypeSession, SwitchingToolsCommitsAndAGoneLayerEndsTheEditSilently) {
  BareFrames toolkit;
  auto s = type_editor();
  const uint64_t id = begin_typing(*s, "Tools");
  ASSERT_TRUE(s->text_edit);
  s->ui.active_tool = static_cast<uint8_t>(Tool::Brush);
  type_session_upkeep(*s);
  EXPECT_FALSE(s->text_edit);
  EXPECT_EQ(layer_of(*s, id)->name, "Tools");

  s->ui.active_tool = static_cast<uint8_t>(Tool::Type);
  click(*s, 20, 150);
  ASSERT_TRUE(s->text_edit);
  const uint64_t other = s->text_edit->layer;
  ASSERT_TRUE(run_ui_command(*s, "layer.delete", {{"layer", other}}));
  const size_t logged = s->engine.command_log.size();
  std::vector<InputEvent> none;
  EXPECT_FALSE(type_text_input(*s, none));
  EXPECT_FALSE(s->text_edit);
  EXPECT_EQ(s->engine.command_log.size(), logged);
}

TEST(TypeSession, WordBoundariesAndDoubleClickWords) {
  EXPECT_EQ(type_word_boundary("abc  ", 5, false), 0u);
  EXPECT_EQ(type_word_boundary("  abc", 0, true), 5u);
  EXPECT_EQ(type_word_boundary("one, two", 3, true), 8u);
  EXPECT_EQ(type_word_boundary("one, two", 99, false), 5u);
  BareFrames toolkit;
  auto s = type_editor();
  const uint64_t id = made_text(*s, "one, two");
  const uint64_t doc_id = engine::active_slot(s->engine)->document->id;
  const struct { uint64_t caret, anchor, start_caret; } cases[] = {{8, 5, 6}, {4, 4, 4}, {8, 5, 5}};
  for (const auto& c : cases) {
    s->text_edit = ActiveTextEdit{id, c.start_caret, c.start_caret, "type-95", false, doc_id};
    type_select_word(*s);
    EXPECT_EQ(s->text_edit->caret, c.caret);
    EXPECT_EQ(s->text_edit->anchor, c.anchor);
  }
}

// After a double or triple click the drag's samples grow the selection by whole words or paragraphs
// from the clicked one; one still on the clicked word keeps that word whole.
TEST(TypeSession, ADragAfterADoubleOrTripleClickSelectsWholeUnits) {
  BareFrames toolkit;
  auto s = type_editor();
  const uint64_t id = made_text(*s, "one, two\nthree four");
  const uint64_t doc_id = engine::active_slot(s->engine)->document->id;
  struct Case {
    bool paragraph;
    uint64_t clicked, dragged_to, anchor, caret;
  };
  for (const Case& k : {Case{false, 6, 6, 5, 8}, Case{false, 6, 7, 5, 8}, Case{false, 6, 1, 8, 0},
                        Case{false, 6, 16, 5, 19}, Case{false, 1, 4, 0, 4}, Case{true, 2, 3, 0, 8},
                        Case{true, 2, 12, 0, 19}, Case{true, 12, 1, 19, 0}}) {
    s->text_edit = ActiveTextEdit{id, k.clicked, k.clicked, "type-96", false, doc_id};
    if (k.paragraph)
      type_select_paragraph(*s);
    else
      type_select_word(*s);
    extend_selection_to(*s, k.dragged_to);
    EXPECT_EQ(s->text_edit->anchor, k.anchor) << k.clicked << " to " << k.dragged_to;
    EXPECT_EQ(s->text_edit->caret, k.caret) << k.clicked << " to " << k.dragged_to;
  }
}

}  // namespace
}  // namespace qv::ui::type_session_test
