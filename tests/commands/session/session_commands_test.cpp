// "file.new", the session commands and the document queries.
#include <gtest/gtest.h>

#include <set>
#include <tuple>

#include "cms/profile.hpp"
#include "doc/tree.hpp"
#include "engine/dispatch.hpp"
#include "engine/engine.hpp"
#include "support/engine_fixture.hpp"

namespace qv::commands::session_commands_test {
namespace {

using namespace engine;

using testing::run;

using nlohmann::json;

TEST(FileNewTest, Defaults) {
  Engine e = commands::new_full_engine();
  ASSERT_EQ(result_value(run(e, "file.new")), (json{{"document", 0}}));
  const doc::Document& d = *e.slots[0].document;
  EXPECT_EQ(d.width, 1920u);
  EXPECT_EQ(d.height, 1080u);
  EXPECT_EQ(d.mode, raster::ColorMode::Rgb);
  EXPECT_EQ(d.depth, raster::SampleType::U8);
  EXPECT_EQ(d.name, "Untitled");
  EXPECT_EQ(d.resolution_dpi, 72.0f);
  // Tagged with the RGB working space, so that other programs read its colours as this one does.
  ASSERT_TRUE(d.icc_profile);
  EXPECT_EQ(d.icc_profile->description, "sRGB IEC61966-2.1");
  ASSERT_EQ(d.layers.size(), 1u);
  const doc::Layer& bg = d.layers[0];
  EXPECT_EQ(bg.name, "Background");
  // The Background layer is fixed in place and in transparency, but its pixels can still be
  // painted.
  EXPECT_TRUE(bg.locks.transparency && bg.locks.position && !bg.locks.pixels);
  float px[4];
  // This is the last pixel of the canvas, at width - 1 and height - 1. Together with the sample at
  // x = 1920 it pins the exact right edge.
  raster::sample_pixel(std::get<raster::Surface>(bg.content), 1919, 1079, px);
  EXPECT_EQ(px[0], 1.0f);
  EXPECT_EQ(px[3], 1.0f);
  raster::sample_pixel(std::get<raster::Surface>(bg.content), 1920, 0, px);
  EXPECT_EQ(px[3], 0.0f);  // nothing outside the canvas
  EXPECT_EQ(e.slots[0].active_layer_id, bg.id);
  // Creating a document is not an undoable step of that document.
  EXPECT_EQ(run(e, "edit.undo").error().text(),
            "command `edit.undo` is not available right now: nothing to undo");
  // A second document goes into a new slot and becomes the active one, with an id of its own.
  ASSERT_TRUE(run(e, "file.new"));
  EXPECT_EQ(*e.active_document, 1u);
  EXPECT_NE(e.slots[0].document->id, e.slots[1].document->id);
}

// The largest canvas costs four tiles (inner, right edge, bottom edge, corner), not one per edge tile,
// and its edges end exactly at the canvas border.
TEST(FileNewTest, LargestCanvasSharesItsEdgeTiles) {
  Engine e = commands::new_full_engine();
  // Stored in full this canvas would need about 1.8 TB: 9 x 10^10 pixels of five 4-byte samples.
  // The sides differ by one, so swapping width and height would show up in the edge samples below.
  ASSERT_TRUE(
      run(e, "file.new", json{{"width", 300000}, {"height", 299999}, {"depth", 32}, {"mode", "cmyk"}}));
  const auto& s = std::get<raster::Surface>(e.slots[0].document->layers[0].content);
  // A set of addresses folds tiles shared between positions into one entry, so its size counts the
  // tiles really allocated.
  std::set<const raster::Tile*> distinct;
  for (const auto& [key, tile] : s.tiles) distinct.insert(tile.get());
  EXPECT_EQ(distinct.size(), 4u);
  // CMYK has four inks, which puts alpha fifth, at index 4.
  float px[5];
  for (auto [x, y, alpha] : {std::tuple{299999, 299998, 1.0f}, std::tuple{300000, 5, 0.0f},
                             std::tuple{5, 299999, 0.0f}, std::tuple{299999, 0, 1.0f}}) {
    raster::sample_pixel(s, x, y, px);
    EXPECT_EQ(px[4], alpha) << x << "," << y;
  }
}

TEST(FileNewTest, ParameterClamps) {
  struct Case {
    json params;
    uint32_t width;
    raster::ColorMode mode;
    raster::SampleType depth;
    float resolution;
  };
  using M = raster::ColorMode;
  using S = raster::SampleType;
  // A fractional width rounds, 99.5 to 100, and a string counts as not given. Mode names are
  // case-sensitive, so "Lab" falls back to Rgb while "lab" works. An unsupported depth of 12 and a
  // floating-point 16.0 both fall back to 8 bits. Resolution is the value that is clamped: 0
  // becomes 1 and 50000 becomes 30000.
  const Case cases[] = {
      {{{"width", 99.5}}, 100, M::Rgb, S::U8, 72},
      {{{"width", "5"}}, 1920, M::Rgb, S::U8, 72},
      {{{"mode", "Lab"}}, 1920, M::Rgb, S::U8, 72},
      {{{"mode", "grayscale"}, {"depth", 16}}, 1920, M::Grayscale, S::U16, 72},
      {{{"mode", "lab"}, {"depth", 32}}, 1920, M::Lab, S::F32, 72},
      {{{"mode", "cmyk"}, {"depth", 12}}, 1920, M::Cmyk, S::U8, 72},
      {{{"depth", 16.0}}, 1920, M::Rgb, S::U8, 72},
      {{{"resolution", 0}}, 1920, M::Rgb, S::U8, 1},
      {{{"resolution", 50000}}, 1920, M::Rgb, S::U8, 30000},
      {{{"resolution", "300"}}, 1920, M::Rgb, S::U8, 72},
  };
  for (const auto& c : cases) {
    Engine e = commands::new_full_engine();
    json p = c.params;
    p["height"] = 2;  // keep the documents small
    // Rows without a width get 1920 from here, so their expected width does not test the command's
    // own default. The row with "5" does, because its key is present and stays.
    if (!p.contains("width")) p["width"] = 1920;
    ASSERT_TRUE(run(e, "file.new", p)) << c.params.dump();
    const doc::Document& d = *e.slots[0].document;
    EXPECT_EQ(d.width, c.width) << c.params.dump();
    EXPECT_EQ(d.mode, c.mode) << c.params.dump();
    EXPECT_EQ(d.depth, c.depth) << c.params.dump();
    EXPECT_EQ(d.resolution_dpi, c.resolution) << c.params.dump();
  }
}

// A side outside 1..300000 is refused rather than clamped, and no slot is made.
TEST(FileNewTest, SidesOutsideTheLimitsAreRefused) {
  // The messages quote the value as it was given: 0.4 is not shown rounded and 1e12 prints as a
  // float. In the first row both sides are too large and the text names the width, so width is
  // reported first.
  const std::pair<json, const char*> cases[] = {
      {{{"width", 4294967295u}, {"height", 4294967295u}}, "`width` 4294967295 is outside 1..300000"},
      {{{"width", 300001}}, "`width` 300001 is outside 1..300000"},
      {{{"height", 0}}, "`height` 0 is outside 1..300000"},
      {{{"width", -3}}, "`width` -3 is outside 1..300000"},
      {{{"width", 1e12}}, "`width` 1000000000000.0 is outside 1..300000"},
      {{{"width", 0.4}}, "`width` 0.4 is outside 1..300000"},
  };
  for (const auto& [params, text] : cases) {
    Engine e = commands::new_full_engine();
    json p = params;
    // A valid height is filled in so that a row fails on the side it means to test.
    if (!p.contains("height")) p["height"] = 2;
    auto r = run(e, "file.new", p);
    ASSERT_FALSE(r) << params.dump();
    EXPECT_EQ(r.error().text(), std::string("invalid parameters for `file.new`: ") + text);
    EXPECT_TRUE(e.slots.empty());
  }
  Engine e = commands::new_full_engine();
  // Both limits are accepted in one document, 300000 as width and 1 as height.
  ASSERT_TRUE(run(e, "file.new", {{"width", 300000}, {"height", 1}}));
  EXPECT_EQ(e.slots[0].document->width, 300000u);
}

TEST(FileNewTest, Backgrounds) {
  Engine e = commands::new_full_engine();
  // Alpha 0 here while the "backgroundColor" row expects 1: the layer takes the colour and ignores
  // its alpha.
  e.background_color = {0.2f, 0.4f, 0.6f, 0.0f};
  struct Case {
    const char* background;
    const char* layer;
    std::array<float, 4> pixel;
  };
  // "Transparent" with a capital is not recognised and gives the white default. The hex digits run
  // red, green, blue, alpha: ff is 1, 80 is 128/255, and the last two pairs are 0. Even with alpha
  // 0 that layer is still a Background; the word "transparent" is what makes a "Layer 1".
  const Case cases[] = {
      {"transparent", "Layer 1", {0, 0, 0, 0}},
      {"Transparent", "Background", {1, 1, 1, 1}},
      {"black", "Background", {0, 0, 0, 1}},
      {"backgroundColor", "Background", {0.2f, 0.4f, 0.6f, 1}},
      {"#ff800000", "Background", {1, 128 / 255.0f, 0, 0}},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(
        run(e, "file.new", json{{"width", 300}, {"height", 3}, {"background", c.background}, {"name", ""}}));
    // One engine serves all rows, so each result is read through the active slot, which moves to
    // the newest document.
    const doc::Document& d = *active_slot(e)->document;
    EXPECT_EQ(d.name, "");
    ASSERT_EQ(d.layers.size(), 1u);
    EXPECT_EQ(d.layers[0].name, c.layer);
    EXPECT_EQ(d.layers[0].locks.transparency, std::string(c.layer) == "Background");
    float px[4];
    raster::sample_pixel(std::get<raster::Surface>(d.layers[0].content), 299, 2, px);
    // The tolerance covers 8-bit rounding, which can be off by half a step, 0.5 / 255 or about
    // 0.002.
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(px[i], c.pixel[i], 0.003f) << c.background << " " << i;
  }
}

TEST(FileNewTest, OtherProfilesAreRefusedWithoutAddingASlot) {
  Engine e = commands::new_full_engine();
  for (const char* p : {"working", ""})
    ASSERT_TRUE(run(e, "file.new", json{{"width", 4}, {"height", 4}, {"profile", p}}));
  CommandResult r = run(e, "file.new", json{{"width", 4}, {"height", 4}, {"profile", "coated-cmyk"}});
  EXPECT_EQ(r.error().kind, CommandError::Kind::InvalidParams);
  // Both slots come from the loop above; the refused call neither adds one nor changes which is
  // active.
  EXPECT_EQ(e.slots.size(), 2u);
  EXPECT_EQ(*e.active_document, 1u);
}

TEST(SessionTest, CloseAndActivate) {
  Engine e = commands::new_full_engine();
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(run(e, "file.new", json{{"width", 4}, {"height", 4}}));
  EXPECT_TRUE(run(e, "document.activate", json{{"document", 0}}));
  EXPECT_EQ(*e.active_document, 0u);
  // An integer without a matching slot and a value of the wrong type fail differently: the first
  // finds no document, the second counts as a missing parameter.
  EXPECT_EQ(run(e, "document.activate", json{{"document", 2}}).error().text(), "no active document");
  EXPECT_EQ(run(e, "document.activate", json{{"document", "1"}}).error().text(),
            "invalid parameters for `document.activate`: missing `document`");
  // The id is remembered because closing slot 0 moves this document from index 1 to index 0.
  const uint64_t second = e.slots[1].document->id;
  // A present but unusable index is refused, never read as "the active document".
  for (json bad : {json(-1), json(1.0), json("1")}) {
    EXPECT_EQ(run(e, "file.close", json{{"document", bad}}).error().text(),
              "invalid parameters for `file.close`: `document` must be a document index");
  }
  // 9 is a well-formed index, so it passes the type check above and fails for want of a slot.
  EXPECT_EQ(run(e, "file.close", json{{"document", 9}}).error().text(), "no active document");
  EXPECT_EQ(e.slots.size(), 2u);
  // Null counts as leaving the parameter out and closes the active document, which is index 0
  // after the activation above.
  ASSERT_TRUE(run(e, "file.close", json{{"document", nullptr}}));
  EXPECT_EQ(e.slots.size(), 1u);
  EXPECT_EQ(e.slots[0].document->id, second);
}

TEST(SessionTest, InspectUndoAndCommandList) {
  Engine e = commands::new_full_engine();
  json s = result_value(run(e, "session.inspect"));
  EXPECT_EQ(s, (json{{"active", nullptr},
                     {"background", {1.0, 1.0, 1.0, 1.0}},
                     {"documents", json::array()},
                     {"foreground", {0.0, 0.0, 0.0, 1.0}}}));
  e.foreground_color[0] = 0.1f;
  // The float 0.1f is widened to a double unrounded, and the printed text shows its full digits.
  EXPECT_EQ(result_value(run(e, "session.inspect"))["foreground"][0].dump(), "0.10000000149011612");

  ASSERT_TRUE(run(e, "file.new", json{{"width", 4}, {"height", 4}}));
  json doc0 = result_value(run(e, "session.inspect"))["documents"][0];
  EXPECT_EQ(doc0["path"], nullptr);
  // A new document starts at revision 1 and is not dirty, although it has not been saved to a
  // path.
  EXPECT_EQ(doc0["revision"], 1);
  EXPECT_EQ(doc0["dirty"], false);

  json list = result_value(run(e, "command.list"));
  EXPECT_EQ(list[0]["id"], "file.new");
  EXPECT_EQ(list[0]["shortcut"], "Cmd+N");
  // json{"File"} with braces makes a one-element array, so the menu is compared as a path and not
  // as a string.
  EXPECT_EQ(list[0]["menu"], (json{"File"}));
  for (const auto& c : list)
    if (c["id"] == "edit.undo") {
      // Right after file.new there is nothing to undo, and the list reflects that state of the
      // engine.
      EXPECT_EQ(c["enabled"], false);
    }
}

TEST(SessionTest, DocumentPixel) {
  Engine e = commands::new_full_engine();
  ASSERT_TRUE(run(e, "file.new", json{{"width", 4}, {"height", 4}, {"background", "#ff0000"}}));
  // The canvas is red throughout, so a fractional x gives the same answer whether it lands on
  // pixel 2 or 3.
  EXPECT_EQ(result_value(run(e, "document.pixel", json{{"x", 2.5}, {"y", 0}})), (json{1.0, 0.0, 0.0, 1.0}));
  EXPECT_EQ(result_value(run(e, "document.pixel")), (json{1.0, 0.0, 0.0, 1.0}));
  // y = 4 is the first row below a canvas 4 px high. Reading there is no error and gives alpha 0.
  EXPECT_EQ(result_value(run(e, "document.pixel", json{{"x", 3}, {"y", 4}}))[3], 0.0);
  // Converting a double as large as 1e300 to a 32-bit integer is undefined in C++, so such a
  // coordinate has to be refused before the conversion. The limit in the message is the largest
  // 32-bit signed value.
  CommandResult edge = run(e, "document.pixel", json{{"x", 1e300}, {"y", 0}});
  EXPECT_EQ(edge.error().text(),
            "invalid parameters for `document.pixel`: `x` and `y` must be below 2147483647");
}

}  // namespace
}  // namespace qv::commands::session_commands_test
