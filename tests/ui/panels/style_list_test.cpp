// The Character and Paragraph Styles lists' rows: what a click, an Alt-click and a double-click record,
// the bare-caret refusal, and the rows of elements that are not styles, in a toolkit context without a
// window.
#include <gtest/gtest.h>
#include <imgui.h>

#include <string>

#include "ui/headless_frames.hpp"
#include "ui/panels/type_styles/style_list.hpp"

namespace qv::ui::style_list_test {
namespace {

using nlohmann::json;
using testing::BareFrames;

// `in` points at this object's own `styles` and `base`, so a test may change those between frames
// and the next draw sees it; a copied Rows would still draw from the original's.
struct Rows {
  // Positions and ids differ: row 2 is id 9, so a position sent in place of an id would show.
  json styles = json::array({{{"id", 0}, {"name", "None"}}, {{"id", 3}, {"name", "Body"}}, {{"id", 9}, {"name", "Head"}}});
  json base = {{"layer", 5}, {"range", {2, 8}}, {"coalesce", "type:1"}};
  StyleListInputs in;
  StyleOptionsTarget options;
  std::string message;
  // Starts true, so a notice has to set it to false to be told from an error.
  bool error = true;
  PendingCommand pending;

  Rows() {
    in.styles = &styles;
    in.has_target = true;
    in.current = 3;
    in.base_params = &base;
    in.prefix = "type.characterStyle";
    in.colors = style_list_colors(theme_palette());
  }
  // `pending` is emptied before each draw, so after several frames it tells just what the last one
  // recorded. A check on it has to follow the frame of the release directly.
  void operator()() {
    pending.reset();
    StyleListOutputs out{options, message, error, pending, {}};
    style_list_rows(in, out);
  }
};

ImVec2 row(size_t i) { return BareFrames::middle(BareFrames::rect("qv-type-styles-row." + std::to_string(i))); }

// Without a target the refusal is silent. A bare caret, where both ends of the range are equal,
// gives the notice for a character style, while the same range passes for a paragraph style.
TEST(StyleApplyParams, BaseKeysPassAndABareCaretRefusesOnlyCharacterStyles) {
  const json base = {{"layer", 5}, {"range", {4, 4}}, {"coalesce", "k"}};
  std::string notice;
  EXPECT_FALSE(style_apply_params(base, 3, false, false, false, notice)) << "no target";
  EXPECT_TRUE(notice.empty());
  EXPECT_FALSE(style_apply_params(base, 3, false, true, false, notice));
  EXPECT_EQ(notice, "Select text to apply a character style");
  notice.clear();
  const auto paragraph = style_apply_params(base, 3, true, true, true, notice);
  ASSERT_TRUE(paragraph);
  EXPECT_EQ(*paragraph, (json{{"layer", 5}, {"range", {4, 4}}, {"coalesce", "k"}, {"id", 3}, {"clearOverrides", true}}));
  // 4 and 4.0 are not one position: a range of two kinds of number is not a bare caret.
  EXPECT_TRUE(style_apply_params(json{{"range", {4, 4.0}}}, 1, false, true, false, notice));
  // No range at all is not a caret, so this passes. A base that is not an object is dropped, and
  // the result then holds just the id and the override flag.
  EXPECT_TRUE(style_apply_params(json::object(), 0, false, true, false, notice));
  EXPECT_EQ(*style_apply_params(json("not an object"), 2, false, true, false, notice),
            (json{{"id", 2}, {"clearOverrides", false}}));
}

TEST(StyleRows, AClickAppliesAnAltClickClearsOverridesAndAnUnregisteredApplyRecordsNothing) {
  Rows r;
  BareFrames h;
  const auto body = [&] { r(); };
  // The rows need a first draw: row() is evaluated before click() draws anything.
  h.frame(-100, -100, false, body);
  h.click(row(2), body);
  ASSERT_TRUE(r.pending);
  EXPECT_EQ(r.pending->first, "type.characterStyle.apply");
  EXPECT_EQ(r.pending->second, (json{{"layer", 5}, {"range", {2, 8}}, {"coalesce", "type:1"}, {"id", 9}, {"clearOverrides", false}}));
  ImGui::GetIO().KeyAlt = true;
  h.frame(-100, -100, false, body);  // a frame between, so the next click is no double click
  h.click(row(1), body);
  ImGui::GetIO().KeyAlt = false;
  ASSERT_TRUE(r.pending);
  EXPECT_EQ(r.pending->second["clearOverrides"], true);
  EXPECT_EQ(r.pending->second["id"], 3);

  // The row and target are those of the first click, so the empty `pending` comes from the missing
  // registration.
  r.in.apply_registered = false;
  h.frame(-100, -100, false, body);
  h.click(row(2), body);
  EXPECT_FALSE(r.pending);
}

TEST(StyleRows, ADoubleClickOpensStyleOptionsExceptOnTheCharacterListsNoStyleRow) {
  Rows r;
  BareFrames h;
  const auto body = [&] { r(); };
  const auto twice = [&](ImVec2 at) {
    // Half a second first, so that this double click does not continue the last one's count.
    for (int i = 0; i < 30; ++i) h.frame(-100, -100, false, body);
    // Hover, press, release, press, release. Anything the first release recorded is cleared by the
    // next draw, so the checks below see the last release alone.
    for (bool down : {false, true, false, true, false}) h.frame(at, down, body);
  };
  h.frame(-100, -100, false, body);
  twice(row(2));
  EXPECT_EQ(r.options, (StyleOptionsTarget{TextStyleRef{TextStyleKind::Character, 9}}));
  EXPECT_FALSE(r.pending) << "the completing release applies nothing";
  r.options.reset();
  h.frame(-100, -100, false, body);
  // Row 0 is id 0. In the character list it has no options to open, so the second release applies
  // it like a plain click; in the paragraph list below the same row opens its options.
  twice(row(0));
  EXPECT_FALSE(r.options);
  ASSERT_TRUE(r.pending) << "id 0 applies no character style";
  EXPECT_EQ(r.pending->second["id"], 0);

  r.in.is_paragraph = true;
  r.in.prefix = "type.paragraphStyle";
  h.frame(-100, -100, false, body);
  twice(row(0));
  EXPECT_EQ(r.options, (StyleOptionsTarget{TextStyleRef{TextStyleKind::Paragraph, 0}})) << "Basic Paragraph has options";
}

TEST(StyleRows, WithoutATargetAClickOnlyRetargetsAnOpenEditorOfItsKind) {
  Rows r;
  r.in.has_target = false;
  // An open editor follows the click when its kind matches the list's: Character 3 becomes 9 here,
  // while Paragraph 3 further down stays.
  r.options = TextStyleRef{TextStyleKind::Character, 3};
  BareFrames h;
  const auto body = [&] { r(); };
  h.frame(-100, -100, false, body);
  h.click(row(2), body);
  EXPECT_FALSE(r.pending);
  EXPECT_EQ(r.options->id, 9u);
  r.options = TextStyleRef{TextStyleKind::Paragraph, 3};
  h.frame(-100, -100, false, body);
  h.click(row(1), body);
  EXPECT_EQ(r.options->id, 3u) << "the paragraph editor stays on its style";
}

TEST(StyleRows, ACaretOnlyEditRefusesWithANoticeAndOddElementsStillDraw) {
  Rows r;
  r.base["range"] = {6, 6};
  // The additions become rows 3, 4 and 5: a bare number, an object with a negative id and a
  // numeric name, and an id of 2^40. What cannot be read as an id or a name counts as 0 or as
  // empty text.
  r.styles.push_back(7);
  r.styles.push_back({{"id", -4}, {"name", 12}});
  r.styles.push_back({{"id", uint64_t{1} << 40}, {"name", "Far"}});
  r.options = TextStyleRef{TextStyleKind::Character, 3};
  BareFrames h;
  const auto body = [&] { r(); };
  h.frame(-100, -100, false, body);
  EXPECT_NE(BareFrames::rect("qv-type-styles-row.4"), RectF{});
  EXPECT_EQ(style_row_id(r.styles[3]), 0u);
  EXPECT_EQ(style_row_id(r.styles[4]), 0u);
  EXPECT_EQ(style_row_name(r.styles[4]), "");
  h.click(row(1), body);
  EXPECT_FALSE(r.pending);
  EXPECT_EQ(r.message, "Select text to apply a character style");
  EXPECT_FALSE(r.error) << "a notice, not an error";
  // An id past 32 bits names no style the editor can hold: it stays on its own.
  r.base["range"] = {1, 6};
  h.frame(-100, -100, false, body);
  h.click(row(5), body);
  // The low 32 bits of 2^40 are all zero, so cutting it to fit would select id 0. The apply
  // command below still carries the full id.
  EXPECT_EQ(r.options->id, 3u);
  ASSERT_TRUE(r.pending);
  EXPECT_EQ(r.pending->second["id"], uint64_t{1} << 40);

  json none = json::array();
  r.in.styles = &none;
  h.frame(-100, -100, false, body);
  // Row 0 was drawn in the earlier frames, so its old rectangle must not linger once the list is
  // empty.
  EXPECT_EQ(BareFrames::rect("qv-type-styles-row.0"), RectF{});
}

}  // namespace
}  // namespace qv::ui::style_list_test
