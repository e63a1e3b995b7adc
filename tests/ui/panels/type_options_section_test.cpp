// The Properties panel's Type Options section: the anti-aliasing choices the catalogue registers, the
// box and the orientation toggles, and the one command a pick queues; the Character panel's kerning
// drop-down putting its preset into the output, its named presets read in the interface language.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "commands/catalogue.hpp"
#include "i18n/i18n.hpp"
#include "ui/headless_frames.hpp"
#include "ui/menus/view_cmds.hpp"
#include "ui/panels/character/character_panel.hpp"
#include "ui/panels/properties/type_options_section.hpp"
#include "ui/toolkit/drawn_texts.hpp"

namespace qv::ui::type_options_section_test {
namespace {

using nlohmann::json;
using testing::BareFrames;
using Choices = std::vector<std::pair<std::string, std::string>>;

// The order matters to the tests below: the choices come out in this order and the drop-down
// numbers its entries from 0, so index 5 is windowsLcd and index 6 is windows. Moving a name here
// changes the entry that the click on "qv-choice.props-type-aa.6" reaches.
constexpr std::string_view kSeven[] = {"none", "sharp", "crisp", "strong", "smooth", "windowsLcd", "windows"};

// Succeeds with an empty object whatever it is given, so a row can be registered without a
// document to act on.
engine::CommandResult answer(engine::Engine&, const json&) { return engine::CommandValue{json::object()}; }
engine::CommandSpec row(std::string id, std::string label) {
  engine::CommandSpec s;
  s.id = std::move(id);
  s.label = std::move(label);
  s.available = engine::always_available;
  s.run = answer;
  return s;
}

// The result is driven by the list of names, each looked up in the catalogue by its full id, and
// the label is taken from the row found.
TEST(AntiAliasChoices, OnlyRegisteredMethodsInTheGivenOrderWithTheirMenuLabels) {
  // Windows is registered before Sharp and still comes second in the result, because the order is
  // that of kSeven. The last two rows differ from a real id by a capital letter and by a missing
  // dot, so neither yields an entry.
  const auto some = engine::make_catalogue(
      {row("type.antiAlias.windows", "Windows"), row("type.antiAlias.sharp", "Sharp"),
       row("type.antiAlias.Crisp", "Crisp (wrong case)"), row("type.antiAliasstrong", "no dot")});
  EXPECT_EQ(anti_alias_choices(*some, kSeven), (Choices{{"sharp", "Sharp"}, {"windows", "Windows"}}))
      << "ids compare exactly";
  EXPECT_TRUE(anti_alias_choices(*engine::empty_catalogue(), kSeven).empty());
  // The full catalogue has a command for each of the seven names, so positions in the result match
  // positions in kSeven.
  const Choices all = anti_alias_choices(*commands::full_catalogue(), kSeven);
  ASSERT_EQ(all.size(), 7u);
  EXPECT_EQ(all[5], (std::pair<std::string, std::string>{"windowsLcd", "Windows LCD"}));
}

TEST(AntiAliasChoices, TheLayersMethodNamesTheTypeRows) {
  EXPECT_EQ(text_antialias_name(doc::TextAntialias::None), "none");
  EXPECT_EQ(text_antialias_name(doc::TextAntialias::WindowsLcd), "windowsLcd");
  EXPECT_EQ(text_antialias_name(static_cast<doc::TextAntialias>(200)), "smooth") << "an unknown byte reads as smooth";
}

// The section only adds to `queued` and nothing here runs the queue, so `text` stays Crisp and
// horizontal throughout.
TEST(TypeOptionsSection, APickAndAClickOnTheOtherOrientationQueueTheirCommands) {
  const auto catalogue = commands::full_catalogue();
  doc::TextContent text;
  text.antialias = doc::TextAntialias::Crisp;
  BareFrames h(ImVec2(300, 400));
  PendingCommands queued;
  const auto body = [&] { type_options_section(*catalogue, text, queued); };
  // A first frame with the pointer outside the window lays the widgets out. The rectangles looked
  // up afterwards come from drawn frames, so this has to come before the first lookup.
  h.frame(-100, -100, false, body);
  EXPECT_TRUE(queued.empty()) << "drawing alone queues nothing";
  const RectF box = BareFrames::rect("qv-props-type-aa");
  ASSERT_GT(box.x1, box.x0);
  // 300 less 92 leaves at most 208 points for the box, and the next check keeps it above 150.
  EXPECT_LE(box.x1 - box.x0, 300 - 92) << "the section's width less the badge and the orientation's room";
  EXPECT_GT(box.x1 - box.x0, 150);

  // The click opens the list, and one more frame draws its entries so that their rectangles can be
  // found.
  h.click(BareFrames::middle(box), body);
  h.frame(-100, -100, false, body);
  const RectF windows = BareFrames::rect("qv-choice.props-type-aa.6");
  ASSERT_GT(windows.x1, windows.x0) << "seven entries while the list is open";
  h.click(BareFrames::middle(windows), body);
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0], (std::pair<std::string, json>{"type.antiAlias.windows", json::object()}));

  // Emptied so that the counts below belong to the orientation clicks alone.
  queued.clear();
  h.click(BareFrames::middle(BareFrames::rect("qv-props-type-orientation.horizontal")), body);
  EXPECT_TRUE(queued.empty()) << "the selected orientation does nothing";
  h.click(BareFrames::middle(BareFrames::rect("qv-props-type-orientation.vertical")), body);
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].first, "type.orientation.vertical");
  // 100 less the 92 points above would leave 8, so the lower bound of 60 decides.
  EXPECT_EQ(type_antialias_combo_width(100), 60.0f) << "a narrow panel keeps a 60-point box";
}

TEST(KerningValueCombo, APresetFromTheDropDownIsTheOutput) {
  ASSERT_EQ(kerning_presets().size(), 16u);
  EXPECT_EQ(kerning_presets().front(), "Metrics");
  EXPECT_EQ(kerning_presets().back(), "200");
  BareFrames bare(ImVec2(300, 600));
  std::string text = "Metrics";
  std::optional<json> output;
  const auto body = [&] { (void)kerning_value_combo(text, 120, 7, "Metrics", output); };
  bare.frame(-100, -100, false, body);
  const RectF field = BareFrames::rect("qv-char-kerning"), arrow = BareFrames::rect("qv-char-kerning-presets");
  EXPECT_NEAR(field.x1 - field.x0, 80, 1);
  // The arrow starts where the field ends, with half a point allowed for rounding.
  EXPECT_GE(arrow.x0, field.x1 - 0.5f);
  bare.click(BareFrames::middle(arrow), body);
  bare.frame(-100, -100, false, body);
  // A preset row's id ends in the preset's own text, not in its position in the list.
  const RectF preset = BareFrames::rect("qv-char-kerning-preset.-25");
  ASSERT_GT(preset.x1, preset.x0);
  bare.click(BareFrames::middle(preset), body);
  ASSERT_TRUE(output);
  // A numeric preset arrives as a JSON number, while a named one arrives as a lower-case string,
  // as "optical" does in the next test.
  EXPECT_EQ(*output, json(-25.0));
  EXPECT_FALSE(BareFrames::rect("qv-char-kerning").x1 <= 0);
}

// In another interface language the named presets read in it, and a row still picks its own preset.
TEST(KerningValueCombo, TheNamedPresetsReadInTheInterfaceLanguage) {
  const i18n::Language& japanese = *i18n::language_from_code("ja");
  i18n::set_language(japanese);
  BareFrames bare(ImVec2(300, 600));
  std::string text = "0";
  std::optional<json> output;
  const auto body = [&] { (void)kerning_value_combo(text, 120, 7, "0", output); };
  bare.frame(-100, -100, false, body);
  bare.click(BareFrames::middle(BareFrames::rect("qv-char-kerning-presets")), body);
  // Recording covers just the frame that draws the open list, and the texts are copied out before
  // it is switched off.
  record_drawn_texts(true);
  bare.frame(-100, -100, false, body);
  const std::vector<std::string> texts = last_frame_texts();
  record_drawn_texts(false);
  // The row's id keeps the English preset name in every language, so the lookup does not depend on
  // the translation. If the row was not drawn there is no click, `output` stays empty and the last
  // check reports it.
  const RectF optical = BareFrames::rect("qv-char-kerning-preset.Optical");
  if (optical.x1 > optical.x0) bare.click(BareFrames::middle(optical), body);
  // The language is shared state, so English is put back before the checks. The lookup with `at`
  // below throws when a translation is absent, and by then later tests are already protected.
  i18n::set_language(i18n::english());
  const auto drawn = [&](std::string_view t) { return std::find(texts.begin(), texts.end(), t) != texts.end(); };
  for (std::string_view preset : {"Metrics", "Optical"}) {
    const std::string_view shown = i18n::catalog(japanese).plain.at(std::string(preset));
    EXPECT_TRUE(drawn(shown)) << shown;
    EXPECT_FALSE(drawn(preset)) << preset << " is drawn in English";
  }
  EXPECT_EQ(output, json("optical")) << "the translated row picks the preset";
}

}  // namespace
}  // namespace qv::ui::type_options_section_test
