// The text colour swatch and its picker, which apply the colour as a character style to the target text
// layer (and to nothing without one), the font family and style pickers, and one scratch disk's row,
// which keeps its entry to exactly the two keys it shows.
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <optional>
#include <set>

#include "commands/catalogue.hpp"
#include "text/font_names.hpp"
#include "ui/editor_fixture.hpp"
#include "ui/headless_frames.hpp"
#include "ui/tools/font_pickers.hpp"
#include "ui/toolkit/drawn_texts.hpp"
#include "ui/tools/type_options.hpp"

namespace qv::ui::type_options_test {
namespace {

using nlohmann::json;
using testing::BareFrames;

// One list for the whole test program, since the static outlives any single test. A test that
// counts calls or expects none clears it first, or it would also see what an earlier test
// recorded.
std::vector<json>& styled() {
  static std::vector<json> calls;
  return calls;
}

// The full catalogue with a "type.setStyle" that only records what it was asked.
std::shared_ptr<const engine::Catalogue> with_set_style() {
  // The catalogue is copied and the real entry erased before the recorder goes in, so the id stays
  // unique. The engine keeps its other commands.
  std::vector<engine::CommandSpec> specs = commands::full_catalogue()->commands;
  std::erase_if(specs, [](const engine::CommandSpec& c) { return c.id == "type.setStyle"; });
  engine::CommandSpec s;
  s.id = "type.setStyle";
  // Availability is unconditional here, so whether a call arrives depends on the widget and its
  // target, not on the command's own conditions.
  s.available = engine::always_available;
  // The parameters are stored and a null result reports success, but the document is left as it
  // was. A text layer therefore keeps its stored size and font however many styles a test sends.
  s.run = [](engine::Engine&, const json& p) -> engine::CommandResult {
    styled().push_back(p);
    return json(nullptr);
  };
  specs.push_back(std::move(s));
  return engine::make_catalogue(std::move(specs));
}

// A text layer "Hi", stored at 12 pt in Inter, made the active layer; its transform as given.
uint64_t add_text_layer(AppState& state, std::array<double, 6> transform = {1, 0, 0, 1, 0, 0}) {
  // The slot holds a pointer to a const document, so the change is made on a copy that then
  // replaces it whole.
  doc::Document d = *state.engine.slots[0].document;
  doc::TextContent text;
  text.text = "Hi";
  text.size_pt = 12;
  text.font_family = "Inter";
  text.transform.m = transform;
  doc::Layer layer = doc::new_layer("Hi", raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true}));
  layer.content = text;
  // The id is read before the layer is moved into the document, because the moved-from layer is
  // not to be relied on.
  const uint64_t id = layer.id;
  d.layers.push_back(std::move(layer));
  state.engine.slots[0].document = std::make_shared<const doc::Document>(std::move(d));
  state.engine.slots[0].active_layer_id = id;
  return id;
}

// The families and styles below are the embedded fonts'; the machine's fonts may add to them.
std::string ascii_lower(std::string name) {
  // std::tolower is undefined for negative values other than EOF, and the bytes of a UTF-8 name
  // can be negative as plain char, hence the cast to unsigned char first.
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}
// Only the name is folded, so the part has to be passed in lower case already.
bool contains_caseless(const std::string& name, std::string_view part) {
  return ascii_lower(name).find(part) != std::string::npos;
}

TEST(TextColorSwatch, ComponentsToBytesAndHex) {
  // In-range components scale by 255 and round: 0.5 gives 127.5 and so 128, 0.2 gives 51. Values
  // outside 0 to 1 clamp to the nearer end, and NaN becomes 0 rather than reaching an integer
  // cast.
  const struct {
    float in;
    uint8_t out;
  } cases[] = {{0, 0}, {1, 255}, {0.5f, 128}, {1.2f, 255}, {-0.1f, 0}, {std::nanf(""), 0}, {0.2f, 51}};
  for (const auto& c : cases) EXPECT_EQ(colour_component_byte(c.in), c.out) << c.in;
  EXPECT_EQ(hex_colour({255, 128, 0}), "#ff8000");
  EXPECT_EQ(hex_colour({0, 10, 171}), "#000aab");
}

TEST(TextColorSwatch, DraggingInThePickerAppliesEachChangeAsOneUndoStep) {
  auto state = testing::painted_editor(16, 16, {0, 0, 1, 1});
  state->engine.catalogue = with_set_style();
  const uint64_t text_layer = add_text_layer(*state);
  BareFrames bare(ImVec2(500, 400));
  // Two of the components lie outside 0 to 1, so the swatch and picker are also driven with a
  // colour that has to be clamped. The same colour is passed every frame, as the recorder never
  // changes it.
  const auto body = [&] { text_color_swatch(*state, {1.2f, 0.5f, -0.1f}); };
  bare.frame(0, 0, false, body);
  ASSERT_TRUE(noted_widget_rects().contains("qv-text-color-swatch"));
  EXPECT_FALSE(noted_widget_rects().contains("qv-text-color-picker"));
  bare.click(BareFrames::middle(BareFrames::rect("qv-text-color-swatch")), body);
  // The click opens the picker; one more frame is drawn so that its rectangle is noted before it
  // is looked up.
  bare.frame(0, 0, false, body);
  const RectF picker = BareFrames::rect("qv-text-color-picker");
  ASSERT_GT(picker.x1, picker.x0) << "the picker did not open";
  styled().clear();
  // Across the saturation and value square, one frame at a time; then a frame that changes nothing.
  const float y = picker.y0 + 20;
  // The pointer arrives with the button up first, so that the next frame is a press inside the
  // square and not a drag that began elsewhere.
  bare.frame(picker.x0 + 10, y, false, body);
  // The last position is given twice: the second of those frames holds the button without moving,
  // and must send nothing.
  for (float x : {picker.x0 + 10, picker.x0 + 30, picker.x0 + 60, picker.x0 + 60})
    bare.frame(x, y, true, body);
  ASSERT_GE(styled().size(), 2u);
  std::set<std::string> colours, keys;
  for (const json& p : styled()) {
    ASSERT_TRUE(p["style"]["color"].is_string()) << p;
    colours.insert(p["style"]["color"].get<std::string>());
    // A call without a coalesce key counts as the empty string, which the check after the loop
    // rejects. One shared, non-empty key is what lets the whole drag become a single undo step.
    keys.insert(p.value("coalesce", std::string()));
    EXPECT_EQ(p["layer"], text_layer);
  }
  // The set drops duplicates, so equal sizes mean that no colour was sent twice.
  EXPECT_EQ(colours.size(), styled().size()) << "a frame without a change ran the command";
  EXPECT_EQ(keys.size(), 1u);
  EXPECT_NE(*keys.begin(), "");
  EXPECT_EQ(colours.begin()->size(), 7u);
  // The button is let go at the same place, which ends the drag before the test does.
  bare.frame(picker.x0 + 60, y, false, body);
}

TEST(TextColorSwatch, GreyedWithoutTheCommand) {
  auto state = testing::painted_editor(16, 16, {0, 0, 1, 1});
  std::vector<engine::CommandSpec> specs = commands::full_catalogue()->commands;
  // Here the command is removed and not replaced, so the swatch has nothing to run and a click on
  // it must not open the picker.
  std::erase_if(specs, [](const engine::CommandSpec& c) { return c.id == "type.setStyle"; });
  state->engine.catalogue = engine::make_catalogue(std::move(specs));
  BareFrames bare;
  const auto body = [&] { text_color_swatch(*state, {0, 0, 0}); };
  bare.frame(0, 0, false, body);
  bare.click(BareFrames::middle(BareFrames::rect("qv-text-color-swatch")), body);
  bare.frame(0, 0, false, body);
  EXPECT_FALSE(noted_widget_rects().contains("qv-text-color-picker"));
}

TEST(ScratchDiskRow, TheEntryKeepsExactlyItsTwoKeys) {
  // An entry is rebuilt to its two keys: foreign keys go, a missing or wrongly typed value falls
  // back to false or the empty path, and an entry that is no object at all becomes an object with
  // both defaults.
  const struct {
    json in, out;
  } cases[] = {
      {{{"path", "/scratch"}, {"other", 1}}, {{"enabled", false}, {"path", "/scratch"}}},
      {{{"enabled", true}, {"path", "/a"}}, {{"enabled", true}, {"path", "/a"}}},
      {{{"enabled", "yes"}, {"path", 7}}, {{"enabled", false}, {"path", ""}}},
      {json(5), {{"enabled", false}, {"path", ""}}},
      {json(nullptr), {{"enabled", false}, {"path", ""}}},
  };
  BareFrames bare;
  for (const auto& c : cases) {
    // The row rewrites the entry it is given, so it works on a copy. Drawing alone, without a
    // click, is enough to bring the entry into shape.
    json entry = c.in;
    bare.frame(0, 0, false, [&] { scratch_disk_row(entry); });
    EXPECT_EQ(entry, c.out) << c.in;
  }
  // The checkbox switches the disk on.
  json entry = {{"path", "/x"}};
  const auto body = [&] { scratch_disk_row(entry); };
  // This first frame notes where the checkbox is and fills in "enabled" as false, which the click
  // then turns to true.
  bare.frame(0, 0, false, body);
  bare.click(BareFrames::middle(BareFrames::rect("qv-scratch-disk-enabled")), body);
  EXPECT_EQ(entry, (json{{"enabled", true}, {"path", "/x"}}));
}

// The field shows the stored size times the layer's scale, 12 x 2 = 24, and divides what is typed
// by the same scale before sending it: 30 / 2 = 15. The tool's own option keeps the 30 as typed.
TEST(TypeOptionsBar, TheSizeIsShownInTheTargetsScaleAndSentInItsOwn) {
  auto state = testing::painted_editor(64, 64, {0, 0, 1, 1});
  state->engine.catalogue = with_set_style();
  EXPECT_FLOAT_EQ(text_layer_scale(*state), 1.0f) << "a pixel layer is no target";
  // A text layer scaled by two in both directions, its stored size 12.
  const uint64_t id = add_text_layer(*state, {2, 0, 0, 2, 0, 0});
  EXPECT_FLOAT_EQ(text_layer_scale(*state), 2.0f);

  BareFrames h(ImVec2(1600, 60), ImVec2(1700, 400));
  const auto draw = [&] { type_options_bar(*state); };
  for (int i = 0; i < 30; ++i) h.frame(-50, -50, false, draw);
  // A double click makes the size field a text entry; 30 replaces the shown 24.
  const ImVec2 at = BareFrames::middle(BareFrames::rect("qv-type-size"));
  // Two presses at one spot with a release between them make the double click; the frames before
  // and after have the button up.
  for (bool down : {false, true, false, true, false}) h.frame(at, down, draw);
  ImGuiIO& io = ImGui::GetIO();
  for (char ch : std::string("30")) {
    io.AddInputCharacter(static_cast<unsigned>(ch));
    h.frame(at, false, draw);
  }
  // The key map holds -1 for a key without an index, which cannot be used to index KeysDown, so
  // Enter gets an index if it has none.
  if (io.KeyMap[ImGuiKey_Enter] < 0) io.KeyMap[ImGuiKey_Enter] = 13;
  io.KeysDown[io.KeyMap[ImGuiKey_Enter]] = true;
  // Cleared after the typing and just before Enter is seen, so that the calls checked below come
  // from confirming the value.
  styled().clear();
  h.frame(at, false, draw);
  // Enter is released and another frame drawn, so that the key does not count as held during the
  // later click.
  io.KeysDown[io.KeyMap[ImGuiKey_Enter]] = false;
  h.frame(at, false, draw);
  EXPECT_FLOAT_EQ(state->ui.tool_options.type_size, 30.0f);
  ASSERT_FALSE(styled().empty());
  EXPECT_DOUBLE_EQ(styled().back()["style"]["size"].get<double>(), 15.0);
  EXPECT_EQ(styled().back()["layer"], id);
  // The alignment is the tool's option, sent to the target as well.
  h.click(BareFrames::middle(BareFrames::rect("qv-type-align.right")), draw);
  EXPECT_EQ(state->ui.tool_options.type_align, "right");
  EXPECT_EQ(styled().back()["style"]["align"], "right");
}

// The bar shows the family, style and size at the target's caret (the first selected character), as
// the Character panel does, not those of the text's first run.
TEST(TypeOptionsBar, ShowsTheFontAndSizeOfTheSelectedText) {
  auto state = testing::painted_editor(64, 64, {0, 0, 1, 1});
  state->engine.catalogue = with_set_style();
  styled().clear();
  const uint64_t id = add_text_layer(*state);
  {
    doc::Document d = *state->engine.slots[0].document;
    auto& text = std::get<doc::TextContent>(d.layers.back().content);
    doc::TextRun first, second;
    // The text "Hi" has two characters, so the first run covers "H" and the second "i". Both sizes
    // differ from the layer's own 12, which shows that the run is what is read.
    first.len = second.len = 1;
    first.style.font_family = "Inter";
    first.style.font_style = "Regular";
    first.style.size_pt = 36;
    second.style.font_family = "DejaVu Serif";
    second.style.font_style = "Bold";
    second.style.size_pt = 60;
    text.runs = {first, second};
    state->engine.slots[0].document = std::make_shared<const doc::Document>(std::move(d));
  }
  const struct {
    // Offsets lie between characters: 1 to 2 selects "i", whichever end holds the caret, so the
    // first two cases must show the same font. 0 to 1 selects "H".
    std::optional<std::pair<uint64_t, uint64_t>> selection;  // anchor, caret
    const char *family, *style, *size;
  } cases[] = {
      {std::pair<uint64_t, uint64_t>{1, 2}, "DejaVu Serif", "Bold", "60"},
      {std::pair<uint64_t, uint64_t>{2, 1}, "DejaVu Serif", "Bold", "60"},
      {std::pair<uint64_t, uint64_t>{0, 1}, "Inter", "Regular", "36"},
      {std::nullopt, "Inter", "Regular", "36"},  // the active type layer without an edit: its first run
  };
  BareFrames h(ImVec2(1600, 60), ImVec2(1700, 400));
  const auto draw = [&] { type_options_bar(*state); };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.family);
    state->text_edit.reset();
    // The edit takes the caret before the anchor, the reverse of the pair in the table, so the two
    // are swapped here.
    if (c.selection) state->text_edit = ActiveTextEdit{id, c.selection->second, c.selection->first, "k", false};
    record_drawn_texts(true);
    for (int i = 0; i < 2; ++i) h.frame(-50, -50, false, draw);
    // The texts are copied while recording is still on, and recording is switched off again before
    // the next case.
    const std::vector<std::string> texts = last_frame_texts();
    record_drawn_texts(false);
    const auto drawn = [&](std::string_view t) { return std::find(texts.begin(), texts.end(), t) != texts.end(); };
    EXPECT_TRUE(drawn(c.family));
    EXPECT_TRUE(drawn(c.style));
    // The size is matched by its beginning, so the field may show more after the digits, such as
    // decimals or a unit.
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [&](const std::string& t) { return t.starts_with(c.size); }));
    // The family of the other run must not appear anywhere in the bar, which rules out both being
    // drawn.
    for (const char* other : {"DejaVu Serif", "Inter"}) {
      if (std::string_view(other) != c.family) {
        EXPECT_FALSE(drawn(other)) << other;
      }
    }
  }
  EXPECT_TRUE(styled().empty()) << "showing the text sent a style";
}

TEST(CharacterStyle, NothingIsSentWithoutATargetTextLayer) {
  auto state = testing::painted_editor(16, 16, {0, 0, 1, 1});
  state->engine.catalogue = with_set_style();
  styled().clear();
  // The active layer is the painted one here, so there is no text layer to receive the style and
  // the command must not run at all.
  apply_character_style(*state, json{{"size", 30}});
  EXPECT_TRUE(styled().empty()) << "a pixel layer got a character style";
  const uint64_t id = add_text_layer(*state);
  apply_character_style(*state, json{{"size", 30}}, "drag");
  ASSERT_EQ(styled().size(), 1u);
  // The whole object is compared: the target's id and the coalesce key are added around the style,
  // and the style itself passes unchanged.
  EXPECT_EQ(styled()[0], (json{{"layer", id}, {"style", {{"size", 30}}}, {"coalesce", "drag"}}));
}

TEST(FontPickers, StyleNamesFollowWeightAndSlant) {
  // A weight takes the nearest named one, and a tie goes to the lighter: 150 is still Thin while
  // 151 is ExtraLight, and 450 stays with Regular. An italic Regular is called just "Italic";
  // other weights put "Italic" after their name.
  const struct {
    float weight;
    bool italic;
    const char* name;
  } cases[] = {{100, false, "Thin"},       {150, false, "Thin"},          {151, false, "ExtraLight"},
               {300, true, "Light Italic"}, {400, false, "Regular"},       {400, true, "Italic"},
               {450, true, "Italic"},       {500, false, "Medium"},        {600, true, "SemiBold Italic"},
               {700, false, "Bold"},        {800, false, "ExtraBold"},     {900, true, "Black Italic"}};
  for (const auto& c : cases) EXPECT_EQ(font_style_name(c.weight, c.italic), c.name) << c.weight << " " << c.italic;

  // A family that is not known still offers one style, so the style picker is not left empty.
  EXPECT_EQ(font_style_names("No Such Family"), std::vector<std::string>{"Regular"});
  // Inter's embedded faces come by weight (the machine's Inter may add lighter, heavier and italic ones).
  const std::vector<std::string> inter = font_style_names("Inter");
  // A missing name gives the list's size. SemiBold is first shown to be present, and the two
  // comparisons after it then also prove that Regular and Medium are, since a missing one would
  // not come before it.
  const auto at = [&](std::string_view n) { return std::find(inter.begin(), inter.end(), n) - inter.begin(); };
  ASSERT_LT(at("SemiBold"), static_cast<long>(inter.size()));
  EXPECT_LT(at("Regular"), at("Medium"));
  EXPECT_LT(at("Medium"), at("SemiBold"));
  EXPECT_EQ(std::set<std::string>(inter.begin(), inter.end()).size(), inter.size()) << "a name came twice";
  const std::vector<std::string>& families = font_family_list();
  // In the order a reader expects, letter case aside.
  EXPECT_TRUE(std::is_sorted(families.begin(), families.end(),
                             [](const std::string& a, const std::string& b) { return text::unicode_lower(a) < text::unicode_lower(b); }));
  EXPECT_NE(std::find(families.begin(), families.end(), "JetBrains Mono"), families.end());
}

TEST(TypeOptionsBar, PickingAFamilyThroughTheSearchSetsTheToolAndTheTarget) {
  auto state = testing::painted_editor(64, 64, {0, 0, 1, 1});
  state->engine.catalogue = with_set_style();
  const uint64_t id = add_text_layer(*state);
  BareFrames h(ImVec2(1600, 60), ImVec2(1700, 600));
  const auto draw = [&] { type_options_bar(*state); };
  for (int i = 0; i < 3; ++i) h.frame(-50, -50, false, draw);
  h.click(BareFrames::middle(BareFrames::rect("qv-type-family")), draw);
  // The list opened by the click gets a frame to be laid out before its search field is looked up.
  h.frame(-50, -50, false, draw);
  ASSERT_GT(BareFrames::rect("qv-font-search").x1, 0) << "the family list did not open";
  // The search field has the keyboard: "MONO" leaves the families whose names hold it, whatever the case.
  ImGuiIO& io = ImGui::GetIO();
  for (char ch : std::string("MONO")) {
    io.AddInputCharacter(static_cast<unsigned>(ch));
    h.frame(-50, -50, false, draw);
  }
  const std::vector<std::string>& families = font_family_list();
  std::optional<RectF> mono;
  size_t listed = 0;
  for (size_t i = 0; i < families.size(); ++i) {
    // Rows are named by their index in the full family list, not by their place among the matches,
    // so the index stays valid while the search narrows the list.
    const RectF r = BareFrames::rect("qv-font-family." + std::to_string(i));
    // A rectangle without width counts as a family that was not drawn, meaning the search left it
    // out.
    if (r.x1 <= r.x0) continue;
    ++listed;
    EXPECT_TRUE(contains_caseless(families[i], "mono")) << families[i] << " was kept";
    if (families[i] == "JetBrains Mono") mono = r;
  }
  ASSERT_TRUE(mono) << "JetBrains Mono was not listed";
  // Fewer rows than families shows that the search really removed some.
  EXPECT_LT(listed, families.size());
  styled().clear();
  h.click(BareFrames::middle(*mono), draw);
  EXPECT_EQ(state->ui.tool_options.type_font, "JetBrains Mono");
  // The shown style, Regular, is one of the new family's: it is kept.
  EXPECT_EQ(state->ui.tool_options.type_style, "Regular");
  // Family and style go out together in a single call, so one pick does not become two changes to
  // the layer.
  ASSERT_EQ(styled().size(), 1u);
  EXPECT_EQ(styled()[0]["layer"], id);
  EXPECT_EQ(styled()[0]["style"], (json{{"font", "JetBrains Mono"}, {"fontStyle", "Regular"}}));
  // The next opening starts with an empty search.
  h.frame(-50, -50, false, draw);
  h.click(BareFrames::middle(BareFrames::rect("qv-type-family")), draw);
  h.frame(-50, -50, false, draw);
  size_t shown = 0;
  for (size_t i = 0; i < font_family_list().size(); ++i)
    if (BareFrames::rect("qv-font-family." + std::to_string(i)).x1 > 0) ++shown;
  // With the earlier "MONO" still in force some families would have no row, so a full count proves
  // that the search was emptied.
  EXPECT_EQ(shown, font_family_list().size());
}

}  // namespace
}  // namespace qv::ui::type_options_test
