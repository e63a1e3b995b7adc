// The New Document dialog's columns in a bare context: the preset tables and cards, applying a preset,
// the details column's fallbacks and its profile choice, and the dialog confirmed.
#include <gtest/gtest.h>
#include <imgui.h>

#include <map>

#include "commands/catalogue.hpp"
#include "ui/dialogs/form.hpp"
#include "ui/dialogs/new_document/new_document.hpp"
#include "ui/dialogs/stack.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/headless_frames.hpp"
#include "ui/shell/router.hpp"

namespace qv::ui::new_document_test {
namespace {

using nlohmann::json;

TEST(NewDocumentPresets, TablesHeadingsAndRows) {
  EXPECT_EQ(document_preset_categories().size(), 7u);
  EXPECT_EQ(document_presets("Print").size(), 6u);
  EXPECT_EQ(document_presets("Web").size(), 5u);
  // Comparing the data pointers shows that an unknown category gets the very table of Recent, not
  // a list that merely looks like it.
  EXPECT_EQ(document_presets("Nonsense").data(), document_presets("Recent").data());
  EXPECT_EQ(preset_column_heading(6), "BLANK DOCUMENT PRESETS (6)");
  EXPECT_EQ(preset_column_heading(0), "BLANK DOCUMENT PRESETS (0)");

  // Print: two rows of three cards; Web: three then two.
  testing::BareFrames bare(ImVec2(900, 700));
  json f = new_document_fields();
  // Counts the rows of cards by their top edges: each card's top is compared with the last one
  // kept, and a different one starts a new row. The six Print cards give three equal tops and then
  // three lower ones, so 2.
  const auto rows_of = [&](std::string_view category) {
    bare.frame(0, 0, false, [&] { new_document_preset_column(document_presets(category), theme_palette(), "", f); });
    std::vector<float> tops;
    for (const DocumentPreset& p : document_presets(category)) {
      const RectF r = testing::BareFrames::rect("qv-nd-preset-" + std::string(p.name));
      EXPECT_EQ(r.x1 - r.x0, 164) << p.name;
      if (tops.empty() || tops.back() != r.y0) tops.push_back(r.y0);
    }
    return tops.size();
  };
  EXPECT_EQ(rows_of("Print"), 2u);
  EXPECT_EQ(rows_of("Web"), 2u);
  // Four cards: three in the first row and one in the second.
  EXPECT_EQ(rows_of("Art & Illustration"), 2u);
  EXPECT_EQ(rows_of("Recent"), 1u);
}

TEST(NewDocumentPresets, BrowserTabsChooseTheListAndAnUnknownOneShowsRecent) {
  testing::BareFrames bare(ImVec2(900, 700));
  json f = new_document_fields();
  // The browser takes its category from this field, and a click on a tab writes it back there.
  f["__category"] = "Nonsense";
  const auto body = [&] { new_document_preset_browser(f, theme_palette()); };
  // Noted rectangles outlast the frame that drew them, so they are dropped before a check that a
  // card is absent. An id not noted since then gives an empty rectangle.
  forget_noted_widget_rects();
  bare.frame(0, 0, false, body);
  EXPECT_NE(testing::BareFrames::rect("qv-nd-preset-Default Dorarezoz Size"), RectF{});
  EXPECT_EQ(testing::BareFrames::rect("qv-nd-preset-A4"), RectF{});
  bare.click(testing::BareFrames::middle(testing::BareFrames::rect("qv-nd-category-Print")), body);
  EXPECT_EQ(f["__category"], "Print");
  // Dropped again, so that the A4 rectangle found below must come from the frame drawn after the
  // click.
  forget_noted_widget_rects();
  bare.frame(0, 0, false, body);
  EXPECT_NE(testing::BareFrames::rect("qv-nd-preset-A4"), RectF{});
}

TEST(NewDocumentPresets, ClickingA4SetsItsSizeInInches) {
  testing::BareFrames bare(ImVec2(900, 700));
  json f = new_document_fields();
  const auto body = [&] { new_document_preset_column(document_presets("Print"), theme_palette(), "", f); };
  bare.frame(0, 0, false, body);
  bare.click(testing::BareFrames::middle(testing::BareFrames::rect("qv-nd-preset-A4")), body);
  // The sides are kept in pixels although the unit becomes inches: 2480 / 300 is about 8.27 in and
  // 3508 / 300 about 11.69 in.
  EXPECT_EQ(f["width"], 2480);
  EXPECT_EQ(f["height"], 3508);
  EXPECT_EQ(f["resolution"], 300.0);
  EXPECT_EQ(f["__preset"], "A4");
  EXPECT_EQ(f["__unit"], "in");
  EXPECT_EQ(f["name"], "Untitled-1");  // the name stays
  // Applies the third Web preset directly, without a click, over the fields that A4 left; unit and
  // preset name must both be replaced.
  apply_document_preset_fields(f, document_presets("Web")[2]);
  EXPECT_EQ(f["__unit"], "px");
  EXPECT_EQ(f["__preset"], "Web Large");
}

// Every card's size line, in the preset's own terms whatever unit the dialog's fields are in: inches to
// one decimal (none when whole) from 300 ppi, pixels below.
TEST(NewDocumentPresets, EveryCardSaysItsSizeInThePresetsOwnTerms) {
  // The texts stand in the order of each category's table, because the loop below compares them by
  // index. A4, for example, is 2480 x 3508 px at 300 ppi, which rounds to 8.3 x 11.7 in.
  const std::map<std::string_view, std::vector<const char*>> expected = {
      {"Recent", {"7 x 5 in @ 300 ppi", "1920 x 1080 px @ 72 ppi"}},
      {"Photo",
       {"6 x 4 in @ 300 ppi", "7 x 5 in @ 300 ppi", "10 x 8 in @ 300 ppi", "4 x 6 in @ 300 ppi", "5 x 7 in @ 300 ppi",
        "5 x 5 in @ 300 ppi"}},
      {"Print",
       {"8.5 x 11 in @ 300 ppi", "8.5 x 14 in @ 300 ppi", "11 x 17 in @ 300 ppi", "8.3 x 11.7 in @ 300 ppi",
        "11.7 x 16.5 in @ 300 ppi", "5.8 x 8.3 in @ 300 ppi"}},
      {"Art & Illustration",
       {"18 x 24 in @ 300 ppi", "6 x 4 in @ 300 ppi", "6.6 x 10.3 in @ 300 ppi", "12 x 12 in @ 300 ppi"}},
      {"Web",
       {"1366 x 768 px @ 72 ppi", "1024 x 768 px @ 72 ppi", "1920 x 1080 px @ 72 ppi", "3456 x 2234 px @ 72 ppi",
        "4480 x 2520 px @ 72 ppi"}},
      {"Mobile",
       {"1179 x 2556 px @ 72 ppi", "1320 x 2868 px @ 72 ppi", "2064 x 2752 px @ 72 ppi", "1080 x 1920 px @ 72 ppi",
        "396 x 484 px @ 72 ppi"}},
      {"Film & Video",
       {"1920 x 1080 px @ 72 ppi", "1280 x 720 px @ 72 ppi", "3840 x 2160 px @ 72 ppi", "4096 x 2160 px @ 72 ppi",
        "7680 x 4320 px @ 72 ppi"}},
  };
  for (std::string_view category : document_preset_categories()) {
    const auto presets = document_presets(category);
    // The lookup throws for a category without an entry, so a new category needs its texts added
    // to the map.
    const std::vector<const char*>& texts = expected.at(category);
    // Stops the test on a different count, before the loop could read past the end of the texts.
    ASSERT_EQ(presets.size(), texts.size()) << category;
    for (size_t i = 0; i < presets.size(); ++i)
      EXPECT_EQ(preset_size_text(presets[i]), texts[i]) << category << " " << presets[i].name;
  }
  EXPECT_EQ(document_presets("Web")[3].name, "MacBook Pro 16\"");
  EXPECT_EQ(document_presets("Mobile")[2].name, "iPad Pro 13\"");
  // Just under the print line: pixels.
  EXPECT_EQ(preset_size_text({"x", 600, 300, 299.5f}), "600 x 300 px @ 299.5 ppi");
}

// The size rows in the dialog's unit, the resolution in its own unit, and which edits keep the preset
// marked: typed sizes drop it, the resolution and the orientation keep it.
TEST(NewDocumentDetails, TypedSizesAndResolutionsAreStoredInPixelsAndPixelsPerInch) {
  testing::BareFrames bare(ImVec2(900, 700));
  prefs::ColorSettings colors;
  // The sides are pixels and the resolution is per inch, whatever unit the rows show; here the
  // size rows take and show inches.
  json f = {{"width", 1920}, {"height", 1080}, {"resolution", 72.0}, {"__unit", "in"}, {"__preset", "HDTV 1080p"}};
  const auto body = [&] { new_document_details_column(theme_palette().text_faint, f, colors); };
  bare.frame(0, 0, false, body);
  bare.type_into("qv-nd-resolution", "96", body);
  EXPECT_EQ(f["resolution"], 96.0);
  EXPECT_EQ(f["__preset"], "HDTV 1080p");
  // Put back to 72 so that the inches typed below convert at that figure and not at the 96 just
  // entered.
  f["resolution"] = 72.0;
  bare.type_into("qv-nd-width", "10", body);
  EXPECT_EQ(f["width"], 720);  // 10 in at 72 ppi
  // Typing a size removes the key altogether instead of blanking it.
  EXPECT_FALSE(f.contains("__preset"));
  bare.type_into("qv-nd-height", "0.01", body);
  EXPECT_EQ(f["height"], 1);  // 0.72 px, the smallest side
  // Pixels per centimetre: shown as such, kept per inch.
  f["__resUnit"] = "cm";
  bare.type_into("qv-nd-resolution", "100", body);
  // 100 pixels per centimetre x 2.54 is 254 per inch; the tolerance allows for rounding in the
  // conversion.
  EXPECT_NEAR(f["resolution"].get<double>(), 254.0, 1e-4);
  EXPECT_EQ(f["__resUnit"], "cm");
}

// The JSON type counts as well as the value: 16 is taken, but 16.0, which is stored as a
// floating-point number, and the text "16" both fall back to 8. A negative whole number falls back
// too, while 7 comes through unchanged, so the result is not limited to the usual depths.
TEST(NewDocumentDetails, DepthsOtherThanWholeNumbersShowEightBits) {
  const struct {
    json depth;
    int64_t shown;
  } cases[] = {{16, 16}, {32, 32}, {16.5, 8}, {-8, 8}, {16.0, 8}, {"16", 8}, {nullptr, 8}, {7, 7}};
  for (const auto& c : cases) EXPECT_EQ(new_document_depth({{"depth", c.depth}}), c.shown) << c.depth;
  // Fields without a depth, and a value that is no object at all, give the same fallback.
  EXPECT_EQ(new_document_depth(json::object()), 8);
  EXPECT_EQ(new_document_depth(json::array()), 8);
}

TEST(NewDocumentDetails, UnitsResolutionAndProfile) {
  testing::BareFrames bare(ImVec2(900, 700));
  prefs::ColorSettings colors;
  json f = {{"width", 1920}, {"height", 1080}, {"mode", "cmyk"}, {"profile", "display-p3"}};
  // Taken before the first draw, to show that drawing the column leaves the sizes alone even
  // though the fields have no resolution.
  const json before_sizes = {f["width"], f["height"]};
  bare.frame(0, 0, false, [&] { new_document_details_column(theme_palette().text_faint, f, colors); });
  // Drawing the column writes to the fields: a profile that is not among the choices for the mode
  // is replaced by the working one.
  EXPECT_EQ(f["profile"], "working");  // an RGB profile is no choice for CMYK
  EXPECT_EQ(json({f["width"], f["height"]}), before_sizes);  // shown at 72 ppi, not rewritten
  const auto choices = new_document_profile_choices({{"mode", "cmyk"}}, colors);
  ASSERT_GE(choices.size(), 2u);
  EXPECT_EQ(choices[0].first, "working");
  EXPECT_TRUE(choices[0].second.starts_with("Working: "));
  EXPECT_EQ(choices[1].first, "coated-cmyk");
  // An unknown mode gets srgb in the place where CMYK has coated-cmyk.
  EXPECT_EQ(new_document_profile_choices({{"mode", "weird"}}, colors)[1].first, "srgb");

  // Hostile values draw without harm.
  json hostile = {{"width", 1e300}, {"height", -4}, {"resolution", std::nan("")}, {"name", std::string(10000, 'x')},
                  {"__unit", 7},     {"depth", 1e300}, {"mode", json::array()}, {"profile", "nonsense"}};
  // The main check is that this frame completes with sizes out of range and fields of the wrong
  // type; the unknown profile is then replaced as above.
  bare.frame(0, 0, false, [&] { new_document_details_column(theme_palette().text_faint, hostile, colors); });
  EXPECT_EQ(hostile["profile"], "working");
}

// The orientation toggles swap the sides only from the other orientation, keeping the preset marked.
TEST(NewDocumentDetails, OrientationTogglesSwapTheSides) {
  testing::BareFrames bare(ImVec2(900, 700));
  prefs::ColorSettings colors;
  json f = {{"width", 1920}, {"height", 1080}, {"__preset", "HDTV 1080p"}};
  const auto body = [&] { new_document_details_column(theme_palette().text_faint, f, colors); };
  // Drawn once first, because the clicks below need the rectangles of the toggles.
  bare.frame(0, 0, false, body);
  bare.click(testing::BareFrames::middle(testing::BareFrames::rect("qv-nd-landscape")), body);
  EXPECT_EQ(f["width"], 1920);  // already landscape: nothing
  bare.click(testing::BareFrames::middle(testing::BareFrames::rect("qv-nd-portrait")), body);
  EXPECT_EQ(f["width"], 1080);
  EXPECT_EQ(f["height"], 1920);
  // The toggle changes both sides, yet unlike a typed size it does not remove the preset.
  EXPECT_EQ(f["__preset"], "HDTV 1080p");
  bare.click(testing::BareFrames::middle(testing::BareFrames::rect("qv-nd-landscape")), body);
  EXPECT_EQ(f["width"], 1920);
  EXPECT_EQ(f["height"], 1080);
}

TEST(NewDocumentDialog, A4ConfirmedMakesAnA4Document) {
  auto s = new_app_state(commands::new_full_engine(), PlatformServices{});
  s->background_jobs = false;
  // The id returned here is what submit_dialog takes to find the dialog.
  const uint64_t id = push_dialog(*s, DialogKind::NewDocument, new_document_fields());
  // The preset goes into the fields held by the dialog on the stack, since those are what gets
  // submitted. Index 3 of Print is A4.
  apply_document_preset_fields(s->dialogs.back().fields, document_presets("Print")[3]);
  auto r = submit_dialog(*s, id);
  ASSERT_TRUE(r) << r.error();
  const engine::DocumentSlot* slot = engine::active_slot(s->engine);
  ASSERT_TRUE(slot);
  EXPECT_EQ(slot->document->width, 2480u);
  EXPECT_EQ(slot->document->height, 3508u);
  EXPECT_FLOAT_EQ(slot->document->resolution_dpi, 300);
}

// What Create refuses, each with a reason the dialog shows; what it takes, with none.
TEST(NewDocumentDialog, RefusedEntriesNameTheirReason) {
  struct Case {
    const char* what;
    // Laid over the default fields, which are accepted as they are, so a refusal must come from
    // the entry changed.
    json change;
    const char* reason_part;  // nullptr: accepted
  };
  // The largest side is tested from both directions: 300000 is accepted and 300001 refused. A name
  // made of spaces counts as empty.
  const Case cases[] = {
      {"defaults", json::object(), nullptr},
      {"zero width", {{"width", 0}}, "Width must be"},
      {"300001 high", {{"height", 300001}}, "Height must be"},
      {"not a number", {{"width", nullptr}}, "Width must be"},
      {"NaN", {{"height", std::nan("")}}, "Height must be"},
      {"largest", {{"width", 300000}, {"height", 1}}, nullptr},
      {"name of 10,000", {{"name", std::string(10000, 'x')}}, "too long"},
      {"name with a slash", {{"name", "a/b"}}, "cannot contain"},
      {"empty name", {{"name", "  "}}, "Enter a name"},
  };
  for (const Case& c : cases) {
    json f = new_document_fields();
    f.update(c.change);
    const std::optional<std::string> reason = new_document_fields_error(f);
    // Accepted cases end here; they are not submitted, so no document 300000 pixels wide is made.
    if (!c.reason_part) {
      EXPECT_FALSE(reason) << c.what << ": " << *reason;
      continue;
    }
    ASSERT_TRUE(reason) << c.what;
    // Looks for a part of the message, so the rest of its wording may change without breaking the
    // case.
    EXPECT_NE(reason->find(c.reason_part), std::string::npos) << c.what << ": " << *reason;

    // Create keeps the dialog with the reason and makes nothing.
    auto s = new_app_state(commands::new_full_engine(), PlatformServices{});
    s->background_jobs = false;
    const uint64_t id = push_dialog(*s, DialogKind::NewDocument, f);
    EXPECT_FALSE(submit_dialog(*s, id)) << c.what;
    EXPECT_TRUE(s->engine.slots.empty()) << c.what;
    ASSERT_EQ(s->dialogs.size(), 1u) << c.what;
    // The dialog must hold exactly the text that the check returned, so both give the user one and
    // the same reason.
    EXPECT_EQ(s->dialogs[0].fields["__error"], *reason) << c.what;
  }
}

// The proposed name counts up past what this session made and what is open.
TEST(NewDocumentDialog, UntitledNamesCountUp) {
  auto s = new_app_state(commands::new_full_engine(), PlatformServices{});
  s->background_jobs = false;
  // Asking for a proposal does not use the number up: the first dialog in the loop is offered
  // Untitled-1 again.
  EXPECT_EQ(new_document_dialog_fields(*s)["name"], "Untitled-1");
  for (const char* expected : {"Untitled-1", "Untitled-2"}) {
    const uint64_t id = push_dialog(*s, DialogKind::NewDocument, new_document_dialog_fields(*s));
    EXPECT_EQ(s->dialogs.back().fields["name"], expected);
    // The number moves on once a document has been made, so the second round is offered
    // Untitled-2.
    ASSERT_TRUE(submit_dialog(*s, id));
    EXPECT_EQ(engine::active_slot(s->engine)->document->name, expected);
  }
  // Closing them does not hand a number out twice.
  ASSERT_TRUE(run_ui_command(*s, "file.closeAll", json::object()));
  // With nothing open, the open documents cannot account for the next number; it has to come from
  // what the session remembers.
  ASSERT_TRUE(s->engine.slots.empty());
  EXPECT_EQ(new_document_dialog_fields(*s)["name"], "Untitled-3");
}

}  // namespace
}  // namespace qv::ui::new_document_test
