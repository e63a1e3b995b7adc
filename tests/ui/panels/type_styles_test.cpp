// The Type Styles window's title row and footer buttons, the Style Options close button and the Glyphs
// title row in a toolkit context without a window; the window's body over an engine.
#include "ui/panels/type_styles/type_styles.hpp"
#include "ui/panels/type_styles/style_options.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include "engine/catalogue.hpp"
#include "ui/editor_fixture.hpp"
#include "ui/headless_frames.hpp"

namespace qv::ui::type_styles_test {
namespace {

using nlohmann::json;
using testing::BareFrames;

// A catalogue holding the style commands (the engine registers none yet).
std::shared_ptr<const engine::Catalogue> style_catalogue() {
  // Two prefixes times three verbs give six rows. They carry no run function, since the test that
  // uses them looks at what the buttons queue and does not execute it.
  std::vector<engine::CommandSpec> specs;
  for (std::string prefix : {"type.characterStyle", "type.paragraphStyle"})
    for (const char* verb : {".new", ".delete", ".duplicate"}) {
      engine::CommandSpec spec;
      spec.id = prefix + verb;
      spec.label = spec.id;
      specs.push_back(std::move(spec));
    }
  return engine::make_catalogue(std::move(specs));
}

// The title row keeps no state of its own here: the tab, the editor's target and the close flag
// belong to the caller, and the row writes to them when clicked.
TEST(TypeStylesTitleRow, AnotherTabClosesTheStyleOptionsTheCurrentOneLeavesThemOpen) {
  BareFrames h(ImVec2(400, 100));
  size_t tab = 0;
  StyleOptionsTarget target = TextStyleRef{TextStyleKind::Character, 5};
  bool close = false;
  const auto body = [&] { type_styles_title_row(tab, target, close); };
  h.frame(ImVec2(-10, -10), false, body);
  const RectF character = BareFrames::rect("qv-type-styles-tab.0"), paragraph = BareFrames::rect("qv-type-styles-tab.1");
  EXPECT_FLOAT_EQ(character.y1 - character.y0, 24);
  // The small tolerance lets the two tabs touch in spite of float rounding.
  EXPECT_LT(character.x1, paragraph.x0 + 1e-3f) << "side by side";
  h.click(BareFrames::middle(character), body);
  EXPECT_EQ(tab, 0u);
  EXPECT_TRUE(target) << "the current tab again leaves the editor open";
  // The open editor shows a character style, which the paragraph tab does not list, so changing
  // the tab empties the target. The window's own close flag is separate and stays false.
  h.click(BareFrames::middle(paragraph), body);
  EXPECT_EQ(tab, 1u);
  EXPECT_FALSE(target);
  EXPECT_FALSE(close);
}

// One click on a footer button: what is selected beforehand, which button is pressed, and the
// command and editor target expected afterwards. An empty `selected` means no style is chosen,
// which differs from 0, the id of a real style.
struct FooterCase {
  std::optional<uint32_t> selected;
  TextStyleKind kind;
  const char* icon;
  // Empty when the click must queue nothing.
  PendingCommand slot;
  StyleOptionsTarget target;  // after the click, from an open editor on style 9
};

TEST(StyleActionButtons, EachButtonsCommandAndTheStylesItLeavesAlone) {
  const auto catalogue = style_catalogue();
  const StyleOptionsTarget open9 = TextStyleRef{TextStyleKind::Paragraph, 9};
  // The settings say fromSelection false while both plus cases expect true: the new command keeps
  // the font it is given but replaces that flag.
  const json settings = {{"font", "Serif"}, {"fromSelection", false}};
  // Deleting style 4 empties the target even though the editor was open on style 9, and settings
  // moves the editor to the selected style. Copy and a refused delete leave it on 9. Plus is the
  // one button that acts without a selection.
  const FooterCase cases[] = {
      {0u, TextStyleKind::Paragraph, "trash", std::nullopt, open9},  // "Basic Paragraph" stays
      {0u, TextStyleKind::Paragraph, "copy", std::pair{std::string("type.paragraphStyle.duplicate"), json{{"id", 0}}}, open9},
      {4u, TextStyleKind::Character, "trash", std::pair{std::string("type.characterStyle.delete"), json{{"id", 4}}},
       std::nullopt},
      {4u, TextStyleKind::Character, "settings", std::nullopt, TextStyleRef{TextStyleKind::Character, 4}},
      {4u, TextStyleKind::Character, "plus",
       std::pair{std::string("type.characterStyle.new"), json{{"font", "Serif"}, {"fromSelection", true}}}, open9},
      {std::nullopt, TextStyleKind::Character, "trash", std::nullopt, open9},
      {std::nullopt, TextStyleKind::Character, "copy", std::nullopt, open9},
      {std::nullopt, TextStyleKind::Character, "settings", std::nullopt, open9},
      {std::nullopt, TextStyleKind::Paragraph, "plus",
       std::pair{std::string("type.paragraphStyle.new"), json{{"font", "Serif"}, {"fromSelection", true}}}, open9},
  };
  for (const FooterCase& c : cases) {
    // Each case gets its own context, slot and target, so a click cannot affect the next case.
    BareFrames h(ImVec2(300, 100));
    PendingCommand slot;
    StyleOptionsTarget target = open9;
    StyleActionInputs in{c.selected, style_command_prefix(c.kind), settings, true, c.kind};
    const auto body = [&] {
      // The row is built anew in every frame so that the buttons start from the right edge, 290,
      // each time.
      RightToLeftRow row{290, 40, 70};
      style_action_buttons(*catalogue, in, slot, target, row);
    };
    h.frame(ImVec2(-10, -10), false, body);
    const RectF r = BareFrames::rect(std::string("qv-type-styles-") + c.icon);
    EXPECT_FLOAT_EQ(r.x1 - r.x0, 22) << c.icon;
    h.click(BareFrames::middle(r), body);
    // In the failure text -1 stands for no selection, since 0 is a valid id.
    EXPECT_EQ(slot, c.slot) << c.icon << " " << (c.selected ? int(*c.selected) : -1);
    EXPECT_EQ(target, c.target) << c.icon << " " << (c.selected ? int(*c.selected) : -1);
  }
}

// With no command registered, the three command buttons must do nothing when clicked, while
// settings still works because it only changes the target.
TEST(StyleActionButtons, OrderRightToLeftAndGreyedWithoutTheirCommands) {
  BareFrames h(ImVec2(300, 100));
  PendingCommand slot;
  StyleOptionsTarget target;
  const auto empty = engine::make_catalogue({});
  StyleActionInputs in{3u, "type.characterStyle", json::object(), true, TextStyleKind::Character};
  const auto body = [&] {
    RightToLeftRow row{290, 40, 70};
    style_action_buttons(*empty, in, slot, target, row);
  };
  h.frame(ImVec2(-10, -10), false, body);
  // Starts one point beyond the row's right edge of 290, so the first button passes the strict
  // comparison. After that each button has to end left of where the previous one began.
  float right = 291;
  for (const char* icon : {"trash", "plus", "copy", "settings"}) {
    const RectF r = BareFrames::rect(std::string("qv-type-styles-") + icon);
    EXPECT_LT(r.x1, right) << icon;
    right = r.x0;
    // Each button is clicked in turn into the same slot, so one check after the loop covers them
    // all. Settings comes last, so no later click can change the target it sets.
    h.click(BareFrames::middle(r), body);
  }
  EXPECT_FALSE(slot) << "no style command is registered";
  EXPECT_EQ(target, (StyleOptionsTarget{TextStyleRef{TextStyleKind::Character, 3}})) << "the editor needs no command";
}

// Both close controls are drawn in one frame, to show that a click on one leaves the other's state
// alone.
TEST(TypeWindowRows, CloseButtonsSetTheirFlagsAndNothingClearsThem) {
  BareFrames h(ImVec2(300, 100));
  StyleOptionsTarget target = TextStyleRef{TextStyleKind::Paragraph, 2};
  bool glyphs_close = false;
  const auto body = [&] {
    RightToLeftRow row{290, 60, 80};
    style_options_close_button(target, row);
    // Places the Glyphs row near the top, apart from the style options button, which lies between
    // y 61 and 79.
    ImGui::SetCursorScreenPos(ImVec2(8, 8));
    glyphs_title_row(rgb(0xffffff), glyphs_close);
  };
  h.frame(ImVec2(-10, -10), false, body);
  const RectF x = BareFrames::rect("qv-style-options-close");
  // The row runs from y 60 to 80 and ends at x 290. An 18-point button centred on y 70 therefore
  // spans 61 to 79, and 272 to 290 across.
  EXPECT_EQ(x, (RectF{272, 61, 290, 79}));
  h.click(BareFrames::middle(x), body);
  // An empty target is how the editor is closed; there is no separate flag for it.
  EXPECT_FALSE(target);
  EXPECT_FALSE(glyphs_close);
}

TEST(SpellingDialogColumns, TheButtonColumnStandsRightOfTheContentBothFromTheRowsTop) {
  BareFrames h(ImVec2(400, 300));
  RectF first, second, done;
  // Each rectangle is taken straight after its item, because the helper describes the last item
  // drawn and the next one would replace it.
  h.frame(ImVec2(-10, -10), false, [&] {
    spelling_dialog_columns(
        [&] {
          ImGui::TextUnformatted("Not in Dictionary:");
          first = last_item_rect();
          ImGui::TextUnformatted("Change To:");
          second = last_item_rect();
        },
        [&] {
          ImGui::Button("Done");
          done = last_item_rect();
        });
  });
  EXPECT_FLOAT_EQ(done.y0, first.y0) << "aligned to the top";
  EXPECT_GT(done.x0, first.x1) << "side by side";
  EXPECT_FLOAT_EQ(second.x0, first.x0) << "a left-aligned column";
  EXPECT_GT(second.y0, first.y0);
}

TEST(TypeStylesBody, ListsTheDocumentsStylesAndRunsTheChosenCommand) {
  auto s = testing::painted_editor(16, 16, {0, 0, 4, 4});
  {
    // The slot holds a pointer to a const document, so a style is added by changing a copy and
    // putting a new pointer in the slot.
    doc::Document d = *s->engine.slots[0].document;
    d.text_styles.paragraph.push_back({7, "Heading", {}, {}});
    s->engine.slots[0].document = std::make_shared<const doc::Document>(std::move(d));
  }
  // Tab 1 lists the paragraph styles, and the same number indexes `selected_text_style`.
  s->styles_tab = 1;
  BareFrames h(ImVec2(300, 300));
  bool close = false;
  const auto body = [&] { type_styles_body(*s, close); };
  h.frame(ImVec2(-10, -10), false, body);
  // Row numbers are positions in the list: row 0 is the basic style, which the document does not
  // store, and row 1 is the Heading added above.
  const RectF basic = BareFrames::rect("qv-type-styles-row.0"), heading = BareFrames::rect("qv-type-styles-row.1");
  ASSERT_FALSE(basic == RectF{});
  ASSERT_FALSE(heading == RectF{});
  h.click(BareFrames::middle(heading), body);
  // The selection holds the style's id, 7, and not its row, 1, so it does not depend on the list's
  // order.
  EXPECT_EQ(s->selected_text_style[1], 7u);
  h.click(BareFrames::middle(BareFrames::rect("qv-type-styles-settings")), body);
  EXPECT_EQ(s->style_options, (StyleOptionsTarget{TextStyleRef{TextStyleKind::Paragraph, 7}}));
  // The settings click only sets the target, so another frame is drawn before looking for the
  // editor's close button.
  h.frame(ImVec2(-10, -10), false, body);
  EXPECT_FALSE(BareFrames::rect("qv-style-options-close") == RectF{}) << "the editor is shown";
  // The copy button duplicates the chosen style through its command.
  const size_t log = s->engine.command_log.size();
  // The button's command is run by the body itself, so the log grows by exactly one and the copy
  // is already in the document, after the original.
  h.click(BareFrames::middle(BareFrames::rect("qv-type-styles-copy")), body);
  EXPECT_EQ(s->engine.command_log.size(), log + 1);
  ASSERT_EQ(s->engine.slots[0].document->text_styles.paragraph.size(), 2u);
  EXPECT_EQ(s->engine.slots[0].document->text_styles.paragraph[1].name, "Heading copy");
  // The chosen style leaves with the document's styles.
  {
    doc::Document d = *s->engine.slots[0].document;
    d.text_styles.paragraph.clear();
    s->engine.slots[0].document = std::make_shared<const doc::Document>(std::move(d));
  }
  // The selection is checked against the document while drawing, so it takes a frame for the
  // choice of a removed style to be dropped.
  h.frame(ImVec2(-10, -10), false, body);
  EXPECT_FALSE(s->selected_text_style[1]);
  EXPECT_FALSE(close);
}


// The window reads its list every frame without running a command: what the status line says stays
// (an error is not answered by a "success" of the list), and no command is the last one run.
TEST(TypeStylesBody, DrawingTheListRunsNoCommand) {
  auto s = testing::painted_editor(16, 16, {0, 0, 4, 4});
  {
    doc::Document d = *s->engine.slots[0].document;
    d.text_styles.character.push_back({3, "Bold run", {}});
    s->engine.slots[0].document = std::make_shared<const doc::Document>(std::move(d));
  }
  // An error and a last command are planted first, so that any command run by the drawing would
  // show by replacing them.
  s->ui.status_message = "the file could not be read";
  s->ui.status_error = true;
  s->last_command = "file.open";
  BareFrames h(ImVec2(300, 300));
  bool close = false;
  const auto body = [&] { type_styles_body(*s, close); };
  for (int i = 0; i < 3; ++i) h.frame(ImVec2(-10, -10), false, body);
  // Proves that the list was really drawn; otherwise the unchanged status below would say nothing.
  EXPECT_FALSE(BareFrames::rect("qv-type-styles-row.1") == RectF{}) << "the document's style is listed";
  EXPECT_EQ(s->ui.status_message, "the file could not be read");
  EXPECT_TRUE(s->ui.status_error);
  EXPECT_EQ(s->last_command, "file.open");
}

size_t attribute_rows() {
  size_t n = 0;
  // Each attribute row notes a widget whose id starts with this prefix, and the comparison adds 1
  // for a match and 0 otherwise.
  for (const auto& [salt, rect] : noted_widget_rects()) n += salt.starts_with("qv-style-attr.");
  return n;
}

// The Style Options grid over the document's styles: a character style has ten rows, a paragraph style
// seventeen; switching a row on copies the shown value into the style, switching it off removes it,
// and a removed family takes its face with it.
TEST(StyleOptions, RowsSwitchAttributesOnAndOff) {
  auto s = testing::painted_editor(16, 16, {0, 0, 4, 4});
  {
    doc::Document d = *s->engine.slots[0].document;
    doc::CharacterStyleDef bold{3, "Bold", {}};
    // The style starts with faux_bold and without size_pt, so one can be switched off and the
    // other on.
    bold.attrs.emplace("faux_bold", base::JsonValue(nlohmann::json(true)));
    d.text_styles.character.push_back(bold);
    d.text_styles.paragraph.push_back({7, "Heading", {}, {}});
    s->engine.slots[0].document = std::make_shared<const doc::Document>(std::move(d));
  }
  s->styles_tab = 0;
  s->style_options = TextStyleRef{TextStyleKind::Character, 3};
  BareFrames h(ImVec2(320, 700));
  bool close = false;
  const auto body = [&] { type_styles_body(*s, close); };
  h.frame(ImVec2(-10, -10), false, body);
  EXPECT_EQ(attribute_rows(), 10u);
  ASSERT_FALSE(BareFrames::rect("qv-style-name") == RectF{});
  // Reads the document from the slot on every call and returns a copy, because each edit puts a
  // new document there and a kept reference would show the old one.
  const auto own = [&] { return s->engine.slots[0].document->text_styles.character[0].attrs; };

  h.click(BareFrames::middle(BareFrames::rect("qv-style-attr.size_pt")), body);
  ASSERT_TRUE(own().contains("size_pt")) << s->ui.status_message;
  EXPECT_TRUE(own().contains("faux_bold"));
  h.click(BareFrames::middle(BareFrames::rect("qv-style-attr.faux_bold")), body);
  EXPECT_FALSE(own().contains("faux_bold")) << s->ui.status_message;
  EXPECT_TRUE(own().contains("size_pt"));

  // Tab and target are changed together, since a target of the other kind would not belong to the
  // list shown.
  s->styles_tab = 1;
  s->style_options = TextStyleRef{TextStyleKind::Paragraph, 7};
  h.frame(ImVec2(-10, -10), false, body);
  h.frame(ImVec2(-10, -10), false, body);
  EXPECT_EQ(attribute_rows(), 17u);
  EXPECT_FALSE(close);
}

TEST(StyleOptions, EditsBecomeSetCommands) {
  StyleAttributeEdits edits;
  // Without edits there is no command, so an untouched editor adds nothing to the queue.
  EXPECT_TRUE(style_edit_commands("type.characterStyle", 3, edits).empty());
  // Values to set and names to clear become two commands, the set values first, both built from
  // the same prefix and id.
  edits.attrs = nlohmann::json{{"size", 14}};
  edits.clear = {"font_family", "underline"};
  const auto commands = style_edit_commands("type.paragraphStyle", 9, edits);
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0].first, "type.paragraphStyle.set");
  EXPECT_EQ(commands[0].second, (nlohmann::json{{"id", 9}, {"attrs", {{"size", 14}}}}));
  // Clearing font_family also clears the four attributes that describe its face, and underline
  // brings nothing with it: two names requested and four added make six, with the requested ones
  // first.
  EXPECT_EQ(commands[1].second["clear"],
            (nlohmann::json{"font_family", "underline", "font_style", "postscript_name", "weight", "italic"}));
}

}  // namespace
}  // namespace qv::ui::type_styles_test
