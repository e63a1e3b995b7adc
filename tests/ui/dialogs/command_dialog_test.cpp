// The generated parameter dialog: its starting field map, the parameters it sends, the field titles, and
// its body over the map (rows, normalisation, the limits on what the map may ask for).
#include <gtest/gtest.h>

#include <cmath>

#include "cms/builtin.hpp"
#include "commands/catalogue.hpp"
#include "doc/document.hpp"
#include "edit/color/profile_convert.hpp"
#include "engine/catalogue.hpp"
#include "engine/engine.hpp"
#include "ui/canvas/render/dialog_previews.hpp"
#include "ui/dialogs/command/command_dialog.hpp"
#include "ui/dialogs/stack.hpp"
#include "ui/headless_frames.hpp"
#include "ui/toolkit/focus_walk.hpp"

namespace qv::ui::command_dialog_test {
namespace {

using nlohmann::json;

engine::CommandSpec spec(std::string id, std::string params) {
  engine::CommandSpec s;
  s.label = "Label of " + id;
  s.id = std::move(id);
  s.params = std::move(params);
  return s;
}

// An engine whose catalogue holds the synopses the cases need, beside a few real ones.
std::unique_ptr<AppState> state_with(std::vector<engine::CommandSpec> extra) {
  auto s = new_app_state(engine::new_engine(engine::make_catalogue(std::move(extra))), PlatformServices{});
  s->background_jobs = false;
  return s;
}

TEST(CommandDialogOpen, MarkersByCommand) {
  auto s = state_with({spec("filter.blur.gaussianBlur", R"({"radius":0.1..1000=1})"),
                       spec("select.modify.expand", R"({"radius":1..500=1})"), spec("select.refineEdge", R"({"smooth":0..100=0})"),
                       spec("layer.new", R"({"name":text})"), spec("image.adjustments.shadowsHighlights", R"({"amount":0..100=35})"),
                       spec("image.adjustments.desaturate", R"({"x":bool})")});
  struct Case {
    const char* id;
    bool preview, view;
  };
  for (const Case& c : {Case{"filter.blur.gaussianBlur", true, false}, Case{"select.modify.expand", true, true},
                        Case{"select.refineEdge", true, true}, Case{"layer.new", false, false},
                        Case{"image.adjustments.shadowsHighlights", true, false},
                        Case{"image.adjustments.desaturate", false, false}}) {
    const auto [opened, id] = open_command_dialog(*s, c.id);
    ASSERT_TRUE(opened) << c.id;
    const OpenDialog& d = s->dialogs.back();
    EXPECT_EQ(d.id, id);
    EXPECT_EQ(d.kind, DialogKind::Command);
    EXPECT_EQ(d.fields["__command"], c.id);
    EXPECT_EQ(d.fields["__label"], std::string("Label of ") + c.id);
    EXPECT_EQ(d.fields["__filter"], true);
    EXPECT_EQ(d.fields.contains("__preview"), c.preview) << c.id;
    if (c.preview) {
      EXPECT_EQ(d.fields["__preview"], true);
    }
    EXPECT_EQ(d.fields.contains("__view"), c.view) << c.id;
    if (c.view) {
      EXPECT_EQ(d.fields["__view"], "overlay");
    }
  }
  EXPECT_EQ(s->dialogs[0].fields, (json{{"__command", "filter.blur.gaussianBlur"}, {"__filter", true},
                                        {"__label", "Label of filter.blur.gaussianBlur"}, {"__preview", true}, {"radius", 1.0}}));
  // Consecutive ids; an unknown command opens nothing.
  EXPECT_EQ(s->dialogs[1].id, s->dialogs[0].id + 1);
  const size_t open = s->dialogs.size();
  EXPECT_FALSE(open_command_dialog(*s, "filter.blur.gaussianblur").first);
  EXPECT_EQ(s->dialogs.size(), open);
}

TEST(CommandDialogOpen, StartingValuesByKind) {
  auto s = state_with({spec("filter.other.custom", R"({"kernel":int[25],"scale":1..9999=1,"offset":-9999..9999=0})"),
                       spec("filter.x", R"({"seed":u32=0,"quality":"high|medium|low","align":"left|center|right"=center,)"
                                        R"("fine":0.01..1=0.15,"on":bool=true,"note":text,"mapDocument":doc,"big":int[5000]})"),
                       spec("filter.gallery", R"({"foreground":json,"background":json,"other":json})")});
  s->engine.foreground_color = {1, 0.5f, 0, 1};
  ASSERT_TRUE(open_command_dialog(*s, "filter.other.custom").first);
  json kernel = json::array();
  for (int i = 0; i < 25; ++i) kernel.push_back(i == 12 ? 1 : 0);
  EXPECT_EQ(s->dialogs.back().fields["kernel"], kernel);
  EXPECT_TRUE(s->dialogs.back().fields["scale"].is_number_float());
  EXPECT_EQ(s->dialogs.back().fields["scale"], 1.0);
  EXPECT_EQ(s->dialogs.back().fields["offset"], 0.0);

  ASSERT_TRUE(open_command_dialog(*s, "filter.x").first);
  const json& f = s->dialogs.back().fields;
  EXPECT_TRUE(f["seed"].is_number_integer());
  EXPECT_EQ(f["seed"], 0);
  EXPECT_EQ(f["quality"], "high");
  EXPECT_EQ(f["align"], "left");  // the first choice, whatever follows "="
  EXPECT_EQ(f["fine"].get<double>(), static_cast<double>(0.15f));
  EXPECT_EQ(f["on"], true);
  EXPECT_EQ(f["note"], "");
  EXPECT_EQ(f["mapDocument"], -1);
  EXPECT_EQ(f["__docs"], json::array());
  EXPECT_FALSE(f.contains("big"));  // more cells than any kernel: refused, not allocated

  ASSERT_TRUE(open_command_dialog(*s, "filter.gallery").first);
  EXPECT_EQ(s->dialogs.back().fields["foreground"], json({1.0, 0.5, 0.0, 1.0}));
  EXPECT_EQ(s->dialogs.back().fields["background"], json({1.0, 1.0, 1.0, 1.0}));
  EXPECT_FALSE(s->dialogs.back().fields.contains("other"));

  engine::add_document(s->engine, doc::new_document("First", 8, 8, raster::ColorMode::Rgb, raster::SampleType::U8));
  engine::add_document(s->engine, doc::new_document("Second", 8, 8, raster::ColorMode::Rgb, raster::SampleType::U8));
  ASSERT_TRUE(open_command_dialog(*s, "filter.x").first);
  EXPECT_EQ(s->dialogs.back().fields["__docs"], json({"First", "Second"}));
}

TEST(CommandDialogParams, MarkersAndUnsetMapDocumentDrop) {
  EXPECT_EQ(dialog_fields_to_params(
                {{"__command", "x"}, {"__preview", true}, {"radius", 3.5}, {"mapDocument", -1}, {"mapLayer", -1}}),
            (json{{"mapLayer", -1}, {"radius", 3.5}}));
  EXPECT_EQ(dialog_fields_to_params({{"mapDocument", 0}}), (json{{"mapDocument", 0}}));
  EXPECT_EQ(dialog_fields_to_params({{"__only", 1}}), json::object());
}

TEST(CommandDialogTitles, FromCamelCase) {
  for (const auto& [key, title] : std::vector<std::pair<std::string, std::string>>{
           {"shadowAmount", "Shadow Amount"}, {"centerX", "Center X"}, {"channel1", "Channel1"},
           {"maxRadius", "Max Radius"}, {"", ""}, {"a", "A"}, {"\u00dfig", "SSig"}, {"\u00e9tatFinal", "\u00c9tat Final"},
           {std::string("a\xff" "B"), std::string("A\xff" " B")}})
    EXPECT_EQ(title_from_camel(key), title) << key;
}

// Keys and words that read wrongly split at their capitals get their own titles; a built-in profile id
// is offered under the profile's own description, as the colour settings' answers name it.
TEST(CommandDialogTitles, ProperTitlesForKeysAndWordsThatReadWrongly) {
  EXPECT_EQ(field_title("bpc"), "Black Point Compensation");
  EXPECT_EQ(field_title("workingRgb"), "Working RGB");
  EXPECT_EQ(field_title("shadowAmount"), "Shadow Amount");
  for (std::string_view id : edit::builtin_profile_ids())
    EXPECT_EQ(choice_title("profile", id), cms::builtin_profile(id)->description) << id;
  EXPECT_EQ(choice_title("profile", "working-cmyk"), "Working CMYK");
  EXPECT_EQ(choice_title("intent", "relative"), "Relative Colorimetric");
  // The intent's words are its own: another field's "relative" keeps its plain title.
  EXPECT_EQ(choice_title("mode", "relative"), "Relative");
  EXPECT_EQ(choice_title("profile", "none"), "None");
}

TEST(CommandDialogRanges, UnitsStepsAndClamp) {
  EXPECT_EQ(range_field_unit("radius", {0.1f, 100, 3}), "px");
  EXPECT_EQ(range_field_unit("shadowRadius", {0, 2500, 30}), "");
  EXPECT_EQ(range_field_unit("amount", {0, 500, 100}), "%");
  EXPECT_EQ(range_field_unit("amount", {0, 1000, 100}), "");
  EXPECT_EQ(range_field_unit("angle", {-180, 180, -60}), "\u00b0");
  EXPECT_TRUE(range_is_logarithmic({0.1f, 100, 3}));
  EXPECT_FALSE(range_is_logarithmic({0, 2500, 30}));
  EXPECT_EQ(stored_range_value(0.15f, {0.01f, 1, 0.15f}), 0.15);
  EXPECT_EQ(stored_range_value(12.34f, {0, 100, 0}), 12.3);
  EXPECT_EQ(stored_range_value(1234.6f, {0, 2500, 0}), 1235.0);
  EXPECT_EQ(stored_range_value(900, {313, 135, 0}), 313.0);  // crossed ends still clamp
  EXPECT_EQ(stored_range_value(-5, {0, 1, 0}), 0.0);
  EXPECT_TRUE(stored_range_value(std::nanf(""), {0, 1, 0}).is_null());
  EXPECT_EQ(saturating_integer(1e30), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(saturating_integer(-1e30), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(saturating_integer(std::nan("")), 0);
  EXPECT_EQ(saturating_integer(-2.5), -3);
}

struct Body {
  testing::BareFrames bare{ImVec2(900, 900)};
  std::shared_ptr<const engine::Catalogue> catalogue = engine::make_catalogue({});
  void frame(json& fields) {
    bare.frame(0, 0, false, [&] { filter_dialog_ui(*catalogue, fields); });
  }
};

TEST(CommandDialogBody, NormalisesTheMapEveryFrame) {
  Body b;
  json f = {{"__command", "filter.x"},
            {"__spec", R"({"fine":0.01..1=0.15,"radius":0.1..100=3,"quality":"high|low","on":bool=true,"n":int=4,)"
                       R"("note":text,"doc":doc,"kernel":int[25],"small":int[9],"eight":int[8],"opaque":json})"},
            {"quality", "bogus"}, {"n", "seven"}, {"note", ""}, {"doc", "x"}, {"small", json::array({1, 2, 3})},
            {"eight", json::array({1, 2, 3, 4, 5, 6, 7, 8, 9, 10})}, {"opaque", {{"k", 1}}}, {"on", 3}};
  b.frame(f);
  EXPECT_EQ(f["fine"].get<double>(), static_cast<double>(0.15f));  // untouched: the default's digits stay
  EXPECT_EQ(f["radius"].get<double>(), 3.0);
  EXPECT_EQ(f["quality"], "bogus");  // kept until the user picks a choice
  EXPECT_EQ(f["on"], true);          // a wrong type reads as the default
  EXPECT_EQ(f["n"], 4);
  EXPECT_TRUE(f["n"].is_number_integer());
  EXPECT_FALSE(f.contains("note"));  // an empty text is not sent
  EXPECT_EQ(f["doc"], -1);
  EXPECT_EQ(f["kernel"].size(), 25u);
  EXPECT_EQ(f["small"], json({1, 2, 3, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(f["eight"], json({1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(f["opaque"], (json{{"k", 1}}));
  EXPECT_FALSE(f.contains("__preview"));
  const json settled = f;
  b.frame(f);
  EXPECT_EQ(f, settled);

  // A text field with text keeps it; integer fields saturate and round.
  f["note"] = "hello";
  f["n"] = 2.6;
  b.frame(f);
  EXPECT_EQ(f["note"], "hello");
  EXPECT_EQ(f["n"], 3);
}

// The arrows on a ringed logarithmic slider: a step of its scale finer than the value's one decimal
// still moves the value (before, Right at a radius of 1 asked for 1.01, kept as 1, and did nothing).
TEST(CommandDialogBody, EveryArrowPressMovesALogarithmicSlidersValue) {
  Body b;
  json f = {{"__command", "filter.x"}, {"__spec", R"({"radius":0.1..1000=1})"}};
  const auto frame = [&](FocusWalkKeys keys, int arrows = 0) {
    take_ring_arrow_steps(arrows);
    b.bare.frame(-50, -50, false, [&] {
      focus_walk_begin(keys);
      filter_dialog_ui(*b.catalogue, f);
      (void)focus_walk_end();
    });
  };
  frame({});
  for (int i = 0; i < 2; ++i) {  // the radius's field, then its slider
    frame({1, false});
    frame({});
  }
  std::vector<double> radii;
  for (const int arrows : {1, 1, -1, -1, 10, -20}) {
    frame({}, arrows);
    radii.push_back(f["radius"].get<double>());
  }
  // Shift's ten steps are a tenth of the logarithm: from 1 to 1.1, and twenty down from 1.1 to 0.9.
  EXPECT_EQ(radii, (std::vector<double>{1.1, 1.2, 1.1, 1.0, 1.1, 0.9}));
  EXPECT_EQ(range_key_step(1000, 1000, 1, {0.1f, 1000, 1}), 1000) << "kept within the range";
  EXPECT_EQ(range_key_step(0.1f, 0.1f, -1, {0.1f, 1000, 1}), 0.1f);
}

TEST(CommandDialogBody, GridsBeyondTheCapAreNotDrawnOrRewritten) {
  Body b;
  json f = {{"__command", "x"}, {"__spec", R"({"kernel":int[1234567890123456]})"}, {"kernel", json::array({5})}};
  b.frame(f);
  EXPECT_EQ(f["kernel"], json({5}));
  f["__spec"] = R"({"kernel":int[1024]})";
  b.frame(f);
  EXPECT_EQ(f["kernel"].size(), 1024u);
}

// A synopsis set over the port may name the markers themselves: they get no row, so a cleared text
// cannot erase the command the body is drawing for, nor the synopsis it reads.
TEST(CommandDialogBody, MarkersInTheSynopsisGetNoRow) {
  Body b;
  json f = {{"__command", "filter.x"}, {"__spec", R"({"__command":text,"__spec":text,"__preview":int,"r":0..9=2})"},
            {"__preview", true}};
  b.frame(f);
  b.frame(f);
  EXPECT_EQ(f["__command"], "filter.x");
  EXPECT_TRUE(f["__spec"].is_string());
  EXPECT_EQ(f["__preview"], true);
  EXPECT_EQ(f["r"], 2.0);
  // The same synopsis after another one keeps its rows: the parse is kept by its text.
  f["__spec"] = R"({"q":"a|b"})";
  b.frame(f);
  EXPECT_EQ(f["q"], "a");
}

TEST(CommandDialogBody, NoSynopsisDrawsNothingAndChangesNothing) {
  Body b;
  json f = {{"__command", "no.such"}, {"radius", "x"}};
  const json before = f;
  b.frame(f);
  EXPECT_EQ(f, before);
}

}  // namespace
}  // namespace qv::ui::command_dialog_test
