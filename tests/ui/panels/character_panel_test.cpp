// The Character and Paragraph panels: the style they show for a selection, the texts of the kerning
// field, and the rows drawn headless over a text layer, whose edits arrive as style commands holding
// only the changed key (one undo step per drag) and never from a frame the user did nothing in.
#include "ui/panels/character/character_panel.hpp"
#include "ui/panels/character/style_strips.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "commands/catalogue.hpp"
#include "i18n/i18n.hpp"
#include "ui/editor_fixture.hpp"
#include "ui/headless_frames.hpp"
#include "ui/tools/type_options.hpp"
#include "doc/tree.hpp"

namespace qv::ui::character_panel_test {
namespace {

using nlohmann::json;
using testing::BareFrames;

// One command call as a recording runner received it: the id it was registered under and a copy of
// its parameters. Tests read these entries in the order the panel sent them, so an unwanted extra
// command shows up as a wrong count.
struct Sent {
  std::string id;
  json params;
};
// The list lives in a function static, so every test in the process shares it. It is emptied by
// editor() and, inside some tests, before each case.
std::vector<Sent>& sent() {
  static std::vector<Sent> calls;
  return calls;
}

// The order matters: record<I> looks up its id here by index, and recording_catalogue() pairs
// entry i with runs[i].
constexpr std::array<const char*, 3> kRecorded = {"type.setStyle", "type.openType.standardLigatures",
                                                  "type.openType.fractions"};
// A runner gets only the engine and the parameters, not the id it was called by, so the id is
// fixed at compile time through I. It returns a null JSON result and leaves the document as it
// was, which lets a test click several controls in a row against the same text.
template <size_t I>
engine::CommandResult record(engine::Engine&, const json& p) {
  sent().push_back({kRecorded[I], p});
  return json(nullptr);
}

// "type.edit" is recorded and then run, so that a test sees both what was asked and what the text became.
engine::RunFn& real_type_edit() {
  // Null until recording_catalogue() has met "type.edit" and stored its runner here;
  // record_and_run_type_edit calls it without a check, so that must happen first.
  static engine::RunFn run = nullptr;
  return run;
}
engine::CommandResult record_and_run_type_edit(engine::Engine& e, const json& p) {
  // Recorded before running, so the call is listed even if the real command then fails.
  sent().push_back({"type.edit", p});
  return real_type_edit()(e, p);
}

// The full catalogue with the style and OpenType commands recording what they were asked.
std::shared_ptr<const engine::Catalogue> recording_catalogue() {
  // A copy of the command list. The wrapper goes into this copy only; were it written into the
  // shared catalogue, a second call would store the wrapper as the real runner and "type.edit"
  // would call itself without end.
  std::vector<engine::CommandSpec> specs = commands::full_catalogue()->commands;
  for (engine::CommandSpec& c : specs)
    if (c.id == "type.edit") {
      real_type_edit() = c.run;
      c.run = record_and_run_type_edit;
    }
  // The real style and OpenType commands are taken out before their recorders are added, so no id
  // appears twice in the new catalogue.
  std::erase_if(specs, [&](const engine::CommandSpec& c) {
    return std::find(kRecorded.begin(), kRecorded.end(), c.id) != kRecorded.end();
  });
  const std::array<engine::RunFn, 3> runs = {record<0>, record<1>, record<2>};
  for (size_t i = 0; i < kRecorded.size(); ++i) {
    // Only the id, availability and runner are set. With always_available no condition on the
    // document can keep a call from being recorded.
    engine::CommandSpec s;
    s.id = kRecorded[i];
    s.available = engine::always_available;
    s.run = runs[i];
    specs.push_back(std::move(s));
  }
  return engine::make_catalogue(std::move(specs));
}

// A text layer made the active layer: its text, runs (lengths in bytes) and transform as given.
uint64_t add_text_layer(AppState& state, std::string text_value, std::vector<doc::TextRun> runs = {},
                        std::array<double, 6> transform = {1, 0, 0, 1, 0, 0}, float size = 12) {
  // The slot holds a shared const document, so the layer is added to a copy that then replaces it.
  // No command runs: nothing is recorded in sent().
  doc::Document d = *state.engine.slots[0].document;
  doc::TextContent text;
  text.text = std::move(text_value);
  text.size_pt = size;
  text.font_family = "Inter";
  text.transform.m = transform;
  text.runs = std::move(runs);
  doc::Layer layer = doc::new_layer("T", raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true}));
  layer.content = text;
  // The id is read before the layer is moved into the document; afterwards the local layer no
  // longer holds dependable contents.
  const uint64_t id = layer.id;
  d.layers.push_back(std::move(layer));
  state.engine.slots[0].document = std::make_shared<const doc::Document>(std::move(d));
  state.engine.slots[0].active_layer_id = id;
  return id;
}

// Builds a run in the same font as add_text_layer's text. The length counts bytes, so a character
// such as é takes two.
doc::TextRun run(uint64_t len, bool bold, float size = 12) {
  doc::TextRun r;
  r.len = len;
  r.style.font_family = "Inter";
  r.style.faux_bold = bold;
  r.style.size_pt = size;
  return r;
}

// An editor whose style and OpenType commands are recorded without effect, while "type.edit" is
// recorded and also carried out. The list is cleared here because calls from an earlier test would
// otherwise count in this one.
std::unique_ptr<AppState> editor() {
  auto state = testing::painted_editor(16, 16, {0, 0, 1, 1});
  state->engine.catalogue = recording_catalogue();
  sent().clear();
  return state;
}

TEST(CharacterPanel, StyleAtTheSelectionStart) {
  auto state = editor();
  EXPECT_FALSE(caret_text_styles(*state)) << "a pixel layer is no text target";
  // "ab" bold, then "cdé" regular: the last run is four bytes long.
  const uint64_t layer = add_text_layer(*state, "abcd\xc3\xa9", {run(2, true), run(4, false)});
  // The text has five characters in six bytes, and selections count characters while runs count
  // bytes. {4, 1} starts at 1, inside the bold "ab"; {2, 4} starts at 2, where the bold run has
  // ended, so the regular run answers; {4, 5} selects é, which begins at byte 4 and ends at byte
  // 6.
  const struct {
    std::optional<std::pair<uint64_t, uint64_t>> selection;  // anchor, caret in characters
    bool bold;
  } cases[] = {
      {std::nullopt, true},  // no edit: the first run
      {std::pair{3, 3}, true},  // a caret without a selection: the first run too
      {std::pair{2, 4}, false},  // starting on the boundary: the run after it
      {std::pair{4, 1}, true},  // either order: the start is the smaller end
      {std::pair{4, 5}, false},  // the last character
      {std::pair{0, 5}, true},  // the whole text
  };
  for (const auto& c : cases) {
    state->text_edit.reset();
    // ActiveTextEdit takes the caret before the anchor, the reverse of the pair in the table,
    // hence second and then first.
    if (c.selection) state->text_edit = ActiveTextEdit{layer, c.selection->second, c.selection->first, "k", false};
    const auto styles = caret_text_styles(*state);
    ASSERT_TRUE(styles);
    // The 99 only labels the case without an edit in a failure message; no anchor in the table has
    // that value.
    EXPECT_EQ(styles->character.faux_bold, c.bold) << (c.selection ? c.selection->first : 99);
    EXPECT_FLOAT_EQ(styles->paragraph.auto_leading, 1.2f) << "text without paragraphs has the default one";
  }
  // The new empty layer becomes the active one. The edit is reset because it still names the first
  // layer.
  add_text_layer(*state, "");
  state->text_edit.reset();
  EXPECT_FALSE(caret_text_styles(*state)) << "an empty text shows nothing";
}

TEST(CharacterPanel, KerningTextsBothWays) {
  // A kern that isn't zero wins over the mode: Metrics with -12.5 shows "-13", a half being
  // rounded away from zero. Zero under Metrics or Optical shows the mode's name, under Off "0",
  // and NaN counts as no kern.
  const struct {
    doc::Kerning mode;
    float kern;
    const char* text;
  } shown[] = {{doc::Kerning::Metrics, 0, "Metrics"}, {doc::Kerning::Optical, 0, "Optical"}, {doc::Kerning::Off, 0, "0"},
               {doc::Kerning::Metrics, -12.5f, "-13"},  {doc::Kerning::Off, 12.5f, "13"},     {doc::Kerning::Optical, std::nanf(""), "Optical"}};
  for (const auto& c : shown) EXPECT_EQ(kerning_text(c.mode, c.kern), c.text) << c.text;

  // Names are read in either case and with spaces around them, and numbers are rounded to whole
  // ones, 12.5 to 13. -1000 is accepted, but -1000.5 and 10001 are refused rather than clamped, as
  // is a number with text after it.
  const struct {
    const char* text;
    std::optional<json> value;
  } typed[] = {{" Optical ", json("optical")}, {"METRICS", json("metrics")}, {"12.5", json(13.0)}, {"-1000", json(-1000.0)},
               {"+7", json(7.0)},           {"-1000.5", std::nullopt},   {"10001", std::nullopt},  {"inf", std::nullopt},
               {"nan", std::nullopt},       {"auto", std::nullopt},      {"", std::nullopt},       {"12pt", std::nullopt}};
  for (const auto& c : typed) EXPECT_EQ(parse_kerning_text(c.text), c.value) << '"' << c.text << '"';

  // In another interface language the field shows the named kernings in it, and reads them back.
  const i18n::Language& japanese = *i18n::language_from_code("ja");
  // The language is global to the process, so it must be set back to English at the end or later
  // tests would see Japanese labels. The checks in between are EXPECTs, which carry on after a
  // failure; an ASSERT would return before the language is restored.
  i18n::set_language(japanese);
  for (const auto& [named, value] : {std::pair{"Metrics", "metrics"}, std::pair{"Optical", "optical"}}) {
    const std::string shown(i18n::tr(named));
    // Without a real translation the round trip below would only repeat the English case and prove
    // nothing.
    EXPECT_NE(shown, named) << "the catalogue translates " << named;
    EXPECT_EQ(parse_kerning_text(" " + shown + " "), json(value)) << shown;
  }
  EXPECT_EQ(parse_kerning_text("Optical"), json("optical")) << "the English word still reads";
  i18n::set_language(i18n::english());
}

// The field width has a floor of 36, which a NaN width also gets. Leading is taken from the style
// when it sets one; otherwise it is size times auto-leading: 10 × 1.2 = 12, and with the factor
// raised to its floor 10 × 0.01 = 0.1.
TEST(CharacterPanel, FieldWidthAndAutomaticLeading) {
  EXPECT_FLOAT_EQ(character_field_width(260), 100);
  EXPECT_FLOAT_EQ(character_field_width(100), 36);
  EXPECT_FLOAT_EQ(character_field_width(std::nanf("")), 36);
  doc::CharStyle c;
  doc::ParagraphStyle p;
  c.size_pt = 10;
  p.auto_leading = 1.2f;
  EXPECT_FLOAT_EQ(shown_leading_pt(c, p), 12);
  p.auto_leading = 0.001f;
  EXPECT_FLOAT_EQ(shown_leading_pt(c, p), 0.1f) << "auto-leading below 0.01 counts as 0.01";
  c.leading_pt = 30;
  EXPECT_FLOAT_EQ(shown_leading_pt(c, p), 30);
}

TEST(CharacterPanel, KerningOfTheCharacterBeforeTheCaret) {
  auto state = editor();
  doc::TextRun manual = run(2, false);
  manual.style.kerning = doc::Kerning::Off;
  manual.style.kern = 40;
  const uint64_t layer = add_text_layer(*state, "abcd", {run(2, false), manual});
  // The panel's style is given a mode that neither run has, so the result shows whether it came
  // from the text or from this fallback.
  doc::CharStyle panel;
  panel.kerning = doc::Kerning::Optical;
  // With the caret at 3 the character before it is "c" at index 2, the first one of the manually
  // kerned run.
  state->text_edit = ActiveTextEdit{layer, 3, 3, "k", false};
  EXPECT_EQ(caret_kerning(*state, panel), (std::pair{doc::Kerning::Off, 40.0f}));
  state->text_edit = ActiveTextEdit{layer, 0, 0, "k", false};
  EXPECT_EQ(caret_kerning(*state, panel).first, doc::Kerning::Optical) << "no character before the caret";
  // The character before this caret, "d", is manually kerned too, but the selection from 2 to 4
  // makes the panel's style the answer.
  state->text_edit = ActiveTextEdit{layer, 4, 2, "k", false};
  EXPECT_EQ(caret_kerning(*state, panel).first, doc::Kerning::Optical) << "a selection shows the panel's style";
}

// A kerning picked from the field's presets: at a caret it kerns the pair around it (the character
// before the caret) and nothing else, with a selection the selection, and at the text's start nothing.
TEST(CharacterPanel, AKerningPickAtTheCaretKernsOnlyThatPair) {
  // A caret at n gives the range {n - 1, n}: at 5 in "Wavy Tokyo" that is {4, 5}, the space before
  // the "T". At 0 there is no such character and no command is expected. The selection {2, 5} goes
  // through "type.setStyle" instead.
  const struct {
    uint64_t anchor, caret;
    const char* preset;
    std::optional<std::pair<uint64_t, uint64_t>> pair;  // the "type.edit" range, when one is sent
    std::optional<json> style;                          // the "type.setStyle" style, when one is sent
  } cases[] = {
      {5, 5, "-50", std::pair<uint64_t, uint64_t>{4, 5}, std::nullopt},
      {1, 1, "25", std::pair<uint64_t, uint64_t>{0, 1}, std::nullopt},
      {0, 0, "-50", std::nullopt, std::nullopt},
      {2, 5, "Optical", std::nullopt, json{{"kerning", "optical"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.preset + std::string(" at ") + std::to_string(c.caret));
    // A fresh editor for each case, because "type.edit" really changes the text here and the calls
    // are counted from zero.
    auto state = editor();
    const uint64_t layer = add_text_layer(*state, "Wavy Tokyo", {run(10, false)});
    state->text_edit = ActiveTextEdit{layer, c.caret, c.anchor, "k", false};
    BareFrames bare(ImVec2(300, 700));
    const auto body = [&] { character_panel_body(*state, false); };
    // Widget rectangles are known only once a frame has drawn them, so one frame runs with the
    // pointer outside the window before the first click. The frame after that click serves the
    // same purpose for the preset entries, which are looked up next.
    bare.frame(-100, -100, false, body);
    bare.click(BareFrames::middle(BareFrames::rect("qv-char-kerning-presets")), body);
    bare.frame(-100, -100, false, body);
    const RectF preset = BareFrames::rect(std::string("qv-char-kerning-preset.") + c.preset);
    // An empty rectangle means that the entry wasn't drawn; stopping here gives a clearer failure
    // than a click on nothing.
    ASSERT_GT(preset.x1, preset.x0);
    bare.click(BareFrames::middle(preset), body);

    if (!c.pair && !c.style) {
      // The streamed text is evaluated only when the check fails, that is when the list has an
      // entry, so front() is never called on an empty list.
      EXPECT_TRUE(sent().empty()) << sent().front().id << " " << sent().front().params;
      continue;
    }
    ASSERT_EQ(sent().size(), 1u);
    if (c.style) {
      EXPECT_EQ(sent()[0].id, "type.setStyle");
      EXPECT_EQ(sent()[0].params["range"], json({2, 5}));
      EXPECT_EQ(sent()[0].params["style"], *c.style);
      continue;
    }
    const json& p = sent()[0].params;
    ASSERT_EQ(sent()[0].id, "type.edit");
    // The kerning is compared with itself here, so this line checks the layer, the range and that
    // no other key was sent. The value is checked on the next line.
    EXPECT_EQ(p, (json{{"layer", layer}, {"range", {c.pair->first, c.pair->second}}, {"kerning", p["kerning"]}}));
    EXPECT_EQ(p["kerning"], json(std::stod(c.preset)));
    // The text holds the kern on that one character; every other character keeps its kerning.
    const doc::Layer* l = doc::find_layer(*state->engine.slots[0].document, layer);
    ASSERT_NE(l, nullptr);
    const doc::TextContent& t = std::get<doc::TextContent>(l->content);
    // Counts bytes from the start of the text. "Wavy Tokyo" is plain ASCII, so a byte offset
    // equals the character index in the expected pair.
    uint64_t at = 0, kerned_runs = 0;
    for (const doc::TextRun& r : doc::text_runs_for_text(t)) {
      const bool kerned = r.style.kerning == doc::Kerning::Off && r.style.kern == std::stof(c.preset);
      if (kerned) {
        ++kerned_runs;
        EXPECT_EQ(at, c.pair->first);
        EXPECT_EQ(r.len, 1u);
      }
      at += r.len;
    }
    EXPECT_EQ(kerned_runs, 1u);
    // The run lengths must still add up to the ten bytes of the text after the kerned character
    // was split off.
    EXPECT_EQ(at, 10u);
  }
}

// The noted rectangles show which widgets a frame drew, so the body is drawn again after each
// change: first without a text layer, then with one, then as the paragraph rows.
TEST(CharacterPanel, WithoutATextLayerItSaysHowToGetOne) {
  auto state = editor();
  BareFrames bare(ImVec2(300, 600));
  bare.frame(0, 0, false, [&] { character_panel_body(*state, false); });
  EXPECT_TRUE(noted_widget_rects().contains("qv-character-hint"));
  EXPECT_FALSE(noted_widget_rects().contains("qv-char-size"));
  add_text_layer(*state, "Hi");
  bare.frame(0, 0, false, [&] { character_panel_body(*state, false); });
  EXPECT_FALSE(noted_widget_rects().contains("qv-character-hint"));
  EXPECT_TRUE(noted_widget_rects().contains("qv-char-size"));
  EXPECT_FALSE(noted_widget_rects().contains("qv-para-hyphenate")) << "the Character tab shows no paragraph rows";
  bare.frame(0, 0, false, [&] { character_panel_body(*state, true); });
  EXPECT_TRUE(noted_widget_rects().contains("qv-para-hyphenate"));
  EXPECT_FALSE(noted_widget_rects().contains("qv-char-size"));
  EXPECT_TRUE(sent().empty()) << "drawing sent a command";
}

// The layer's transform doubles its 12 pt text, so the field shows 24 pt while commands must carry
// stored points, half of what is shown.
TEST(CharacterPanel, DraggingTheScaledSizeSendsStoredPointsAsOneStep) {
  auto state = editor();
  const uint64_t layer = add_text_layer(*state, "Hi", {}, {2, 0, 0, 2, 0, 0});
  BareFrames bare(ImVec2(300, 600));
  const auto body = [&] { character_panel_body(*state, false); };
  bare.frame(0, 0, false, body);
  const RectF field = BareFrames::rect("qv-char-size");
  ASSERT_GT(field.x1, field.x0);
  const ImVec2 at = BareFrames::middle(field);
  // The pointer rests on the field for one frame before the button goes down, so the toolkit
  // already knows the field as hovered when the press arrives.
  bare.frame(at, false, body);
  for (float dx : {0.0f, 6.0f, 12.0f, 20.0f, 30.0f}) bare.frame(ImVec2(at.x + dx, at.y), true, body);
  bare.frame(ImVec2(at.x + 30, at.y), false, body);
  // At least two commands are needed; with a single one, the check for one common key would say
  // nothing about coalescing.
  ASSERT_GE(sent().size(), 2u);
  std::set<std::string> keys;
  for (const Sent& s : sent()) {
    ASSERT_EQ(s.id, "type.setStyle");
    EXPECT_EQ(s.params["layer"], layer);
    ASSERT_EQ(s.params["style"].size(), 1u) << s.params;
    const double size = s.params["style"]["size"].get<double>();
    EXPECT_GT(size, 12) << "the shown 24 pt grew";
    // A command without a coalesce key puts an empty string in the set, which fails one of the two
    // checks below.
    keys.insert(s.params.value("coalesce", std::string()));
  }
  EXPECT_EQ(keys.size(), 1u) << "one drag, one undo step";
  EXPECT_TRUE(keys.begin()->starts_with("type-drag-")) << *keys.begin();
  // The tool keeps the shown size for the next text; the layer gets half of it.
  EXPECT_NEAR(state->ui.tool_options.type_size, sent().back().params["style"]["size"].get<double>() * 2, 1e-3);
}

TEST(CharacterPanel, AValueShownClampedIsNeverSentBack) {
  auto state = editor();
  // 2000 pt shows as the field's 1296 at most, at twice the scale too.
  add_text_layer(*state, "Big", {run(3, false, 2000)}, {2, 0, 0, 2, 0, 0}, 2000);
  // If the field wrote back what it shows, a plain click would turn the stored 2000 pt into 1296 /
  // 2 = 648 pt.
  BareFrames bare(ImVec2(300, 600));
  const auto body = [&] { character_panel_body(*state, false); };
  bare.frame(0, 0, false, body);
  const ImVec2 at = BareFrames::middle(BareFrames::rect("qv-char-size"));
  bare.frame(at, false, body);
  bare.frame(at, true, body);  // pressed without moving
  bare.frame(at, false, body);
  // Further frames with the pointer away from the field, so that a value sent only after the field
  // loses the pointer is caught as well.
  for (int i = 0; i < 3; ++i) bare.frame(0, 0, false, body);
  EXPECT_TRUE(sent().empty()) << sent().front().params;
}

TEST(CharacterPanel, TogglesSendTheirOwnKey) {
  auto state = editor();
  // The text starts with bold, small caps and ligatures on, so the cases cover switching off as
  // well as on.
  doc::TextRun styled = run(2, true);
  styled.style.caps = doc::Caps::SmallCaps;
  styled.style.ligatures = true;
  const uint64_t layer = add_text_layer(*state, "Hi", {styled});
  BareFrames bare(ImVec2(320, 700));
  const auto body = [&] { character_panel_body(*state, false); };
  bare.frame(0, 0, false, body);
  const struct {
    const char* salt;
    const char* command;
    json expected;  // the style, or the OpenType parameters
  } cases[] = {
      {"qv-char-toggle.allCaps", "type.setStyle", json{{"caps", "allCaps"}}},
      {"qv-char-toggle.smallCaps", "type.setStyle", json{{"caps", "normal"}}},
      {"qv-char-toggle.fauxBold", "type.setStyle", json{{"fauxBold", false}}},
      {"qv-char-toggle.underline", "type.setStyle", json{{"underline", true}}},
      {"qv-char-opentype.liga", "type.openType.standardLigatures", json{{"layer", layer}, {"on", false}}},
      {"qv-char-opentype.frac", "type.openType.fractions", json{{"layer", layer}, {"on", true}}},
  };
  // The recorders don't change the text, so each click starts from the same style and the order of
  // the cases doesn't matter.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.salt);
    sent().clear();
    const RectF r = BareFrames::rect(c.salt);
    ASSERT_GT(r.x1, r.x0);
    bare.click(BareFrames::middle(r), body);
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_EQ(sent()[0].id, c.command);
    // For a style command only the style object is compared; for an OpenType command all
    // parameters are, so an extra key would fail.
    EXPECT_EQ(sent()[0].id == "type.setStyle" ? sent()[0].params["style"] : sent()[0].params, c.expected);
  }
}

TEST(StyleStrips, TogglesSendTheOtherStateAndButtonsKeepTheirLeastWidth) {
  doc::CharStyle s;
  s.caps = doc::Caps::SmallCaps;
  s.underline = true;
  const std::vector<StyleToggle> t = style_toggle_entries(s);
  // The entries are checked by position below, so a change in their order has to be followed here.
  ASSERT_EQ(t.size(), 6u);
  EXPECT_EQ(t[2].style, (json{{"caps", "allCaps"}})) << "All Caps is off while small caps are on";
  EXPECT_FALSE(t[2].on);
  EXPECT_EQ(t[3].style, (json{{"caps", "normal"}}));
  EXPECT_TRUE(t[3].on);
  EXPECT_EQ(t[4].style, (json{{"underline", false}}));
  EXPECT_EQ(t[0].style, (json{{"fauxBold", true}}));
  // (available − gaps) ÷ count, rounded down, never under 20.
  EXPECT_FLOAT_EQ(strip_button_width(300, 6), 48);
  // Without the gaps this would be 300 / 7 = 42.86, or 42; the result of 41 shows that they are
  // subtracted first. A width of 90 for six buttons would give at most 15 and is raised to 20.
  EXPECT_FLOAT_EQ(strip_button_width(300, 7), 41);
  EXPECT_FLOAT_EQ(strip_button_width(90, 6), 20);
  EXPECT_FLOAT_EQ(strip_button_width(std::nanf(""), 7), 20);
}

TEST(StyleStrips, AlignmentIconsSetTheirShortLinesWhereTheKindSaysAndOnlyTheCurrentIsFilled) {
  const struct {
    size_t kind;
    size_t line;
    float x, length;
  } cases[] = {
      {0, 1, 94, 7.44f}, {0, 0, 94, 12},           {1, 3, 100 - 3.72f, 7.44f}, {2, 1, 106 - 7.44f, 7.44f},
      {3, 3, 94, 6.6f},  {4, 3, 100 - 3.3f, 6.6f}, {5, 3, 106 - 6.6f, 6.6f},   {5, 1, 94, 12},
      {6, 3, 94, 12},
  };
  for (const auto& c : cases) {
    const auto lines = align_icon_lines(c.kind, 100, 50);
    EXPECT_NEAR(lines[c.line].x, c.x, 1e-4) << c.kind << "/" << c.line;
    EXPECT_NEAR(lines[c.line].length, c.length, 1e-4) << c.kind << "/" << c.line;
  }
  EXPECT_NEAR(align_icon_lines(0, 100, 50)[0].y, 45, 1e-5);
  EXPECT_NEAR(align_icon_lines(0, 100, 50)[2].y, 50 + 5.0f / 3, 1e-5);

  // The selected fill is drawn behind the current button alone: count the filled rectangles of the
  // strip's draw list that carry it.
  auto state = editor();
  add_text_layer(*state, "Hi");
  BareFrames bare(ImVec2(320, 120));
  std::vector<float> washed_x;
  // The draw list is read inside the frame's callback, while the window being drawn is still the
  // current one.
  bare.frame(-100, -100, false, [&] {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // Vertices from here on belong to the strip; anything the window drew earlier is left out.
    const int before = dl->VtxBuffer.Size;
    // The current button is passed in as index 6, and the loop below expects that entry to be
    // justifyAll. The width of 40 is checked at the end.
    paragraph_align_buttons(*state, align_entries(), 40, 6, theme_palette().text_muted);
    const uint32_t wash = toolkit_colour(theme_palette().accent_wash);
    for (int i = before; i < dl->VtxBuffer.Size; ++i)
      if (dl->VtxBuffer[i].col == wash) washed_x.push_back(dl->VtxBuffer[i].pos.x);
  });
  ASSERT_FALSE(washed_x.empty());
  for (const AlignEntry& e : align_entries()) {
    const RectF r = BareFrames::rect("qv-para-align." + std::string(e.value));
    // The inset of one pixel on both sides keeps vertices on a button's border from counting as a
    // fill inside it.
    const bool filled = std::any_of(washed_x.begin(), washed_x.end(), [&](float x) { return x > r.x0 + 1 && x < r.x1 - 1; });
    EXPECT_EQ(filled, e.value == "justifyAll") << e.value;
  }
  EXPECT_GT(BareFrames::rect("qv-para-align.justifyAll").x0, BareFrames::rect("qv-para-align.left").x1);
  EXPECT_NEAR(BareFrames::rect("qv-para-align.left").x1 - BareFrames::rect("qv-para-align.left").x0, 40, 0.5);
  EXPECT_TRUE(sent().empty());
}

TEST(CharacterPanel, ParagraphRowsSendParagraphKeys) {
  auto state = editor();
  add_text_layer(*state, "Hi");
  BareFrames bare(ImVec2(320, 700));
  const auto body = [&] { character_panel_body(*state, true); };
  bare.frame(0, 0, false, body);
  const struct {
    const char* salt;
    json style;
  } cases[] = {{"qv-para-align.justifyCenter", json{{"align", "justifyCenter"}}},
               {"qv-para-align.right", json{{"align", "right"}}},
               {"qv-para-hyphenate", json{{"hyphenate", true}}}};
  // As with the character toggles, nothing sent here alters the paragraph, so each case sees the
  // same starting style.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.salt);
    sent().clear();
    const RectF r = BareFrames::rect(c.salt);
    ASSERT_GT(r.x1, r.x0);
    bare.click(ImVec2(r.x0 + 6, (r.y0 + r.y1) / 2), body);
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_EQ(sent()[0].params["style"], c.style);
  }
  // Dragging the space before sends that key alone.
  sent().clear();
  // The drag follows the same pattern as for the size: hover, press, move, then release where the
  // last move ended, so the release adds no movement.
  const ImVec2 at = BareFrames::middle(BareFrames::rect("qv-para-space-before"));
  bare.frame(at, false, body);
  for (float dx : {0.0f, 8.0f, 16.0f}) bare.frame(ImVec2(at.x + dx, at.y), true, body);
  bare.frame(ImVec2(at.x + 16, at.y), false, body);
  ASSERT_FALSE(sent().empty());
  EXPECT_TRUE(sent().back().params["style"].contains("spaceBefore")) << sent().back().params;
  EXPECT_EQ(sent().back().params["style"].size(), 1u);
}


// The style a panel applies reaches the engine's own command as the one "style" object it sends, and a
// drag's changes under one key are one undo step.
TEST(CharacterPanel, AppliedStylesReachTheTypeCommand) {
  // The plain painted editor keeps the real catalogue, where editor() would swap "type.setStyle"
  // for a recorder; only so do the size and the undo history really change.
  auto state = testing::painted_editor(16, 16, {0, 0, 1, 1});
  const uint64_t layer = add_text_layer(*state, "Hi");
  // Looks the layer up anew on each call, because a change puts a new document into the slot and
  // an earlier pointer would show the old size. The layer was added without runs, so its first run
  // is the one text_runs_for_text supplies.
  const auto size = [&] {
    const auto* l = doc::find_layer(*state->engine.slots[0].document, layer);
    return doc::text_runs_for_text(std::get<doc::TextContent>(l->content))[0].style.size_pt;
  };
  apply_character_style(*state, json{{"size", 20.0}}, std::string("type-drag-x"));
  EXPECT_FLOAT_EQ(size(), 20) << state->ui.status_message;
  // Were the style's keys merged into the command's own parameters, this "layer" would replace the
  // real target and the size would stay at 20.
  apply_character_style(*state, json{{"size", 30.0}, {"layer", 0}}, std::string("type-drag-x"));
  EXPECT_FLOAT_EQ(size(), 30) << "a style key named like a parameter changed the target";
  // Both changes carry the key "type-drag-x", so a single undo must go from 30 back to 12;
  // stopping at 20 would mean two steps.
  ASSERT_TRUE(run_ui_command(*state, "edit.undo", json::object()));
  EXPECT_FLOAT_EQ(size(), 12) << "the two changes of one drag were two steps";
}

}  // namespace
}  // namespace qv::ui::character_panel_test
