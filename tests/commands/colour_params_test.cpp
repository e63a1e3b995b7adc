// Every command that takes a colour reads it by one rule: a present value that is no colour is refused
// with the key named and nothing changed, never replaced by the command's default. The same holds for the
// commands' on/off flags: a value that is not true or false is refused, not read as the default, and an
// export it stops writes nothing.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/engine_fixture.hpp"
#include "support/image_files.hpp"
#include "support/temp_dir.hpp"

namespace qv::engine::testing::colour_params_test {
namespace {

using nlohmann::json;

// Feeds good and malformed values into one parameter of many commands and checks that a refusal
// names the parameter and leaves the engine as it was. Two tables drive the tests: colour_cases,
// shared by both colour tests, and a local one for the boolean flags. A row holds parameters that
// work, the place where the tested value is written and any commands that must run first. The
// tests build a new engine for each value, run the row's setup, patch a copy of the parameters
// through a JSON pointer and run the command. The runs with good values matter to the refusals as
// well, since they show that a row's other parameters are not what fails.
struct ColourCase {
  std::string id;
  json params;                // runs with a good colour under `pointer`
  std::string pointer;        // where the colour goes
  std::string key;            // the key the refusal names
  std::vector<std::pair<std::string, json>> setup = {};  // commands run first (a note, a channel, …)
  // Three rows set this to false: the second colour in select.colorRange's list and the gradient
  // stops of shape.create and shape.edit. The paint.gradient row keeps the default although its
  // pointer is /colors/1, so the null run includes it.
  bool null_is_default = true;  // null there is the command's default (not so inside a list)
};

// The tables are function statics, built on the first call and shared by both colour tests. The
// three constants come first because the rows copy from them.
const std::vector<ColourCase>& colour_cases() {
  // In the JSON library a brace list becomes an object only when each element is a pair starting
  // with a string; otherwise it is an array. So {"points", ...} is a key with its value, while
  // {{20, 20}, {120, 20}} stays an array of two points.
  static const json kLine = {{"points", {{20, 20}, {120, 20}}}, {"size", 10}};
  // The additional brace level inside "subpaths" makes an array holding one object. Without it the
  // value would be the object itself and not a list of subpaths.
  static const json kSquare = {{"subpaths", {{{"knots", {{10, 10}, {60, 10}, {60, 60}, {10, 60}}}}}}};
  // A setup entry, not parameters: it creates the text that the type.setStyle and type.edit rows
  // then work on.
  static const std::pair<std::string, json> kText = {"type.create", {{"x", 10}, {"y", 40}, {"text", "Ab"}}};
  // `pointer` and `key` name the same place in two notations, and both must change together. For
  // shape.create, /fill/gradient/stops/1/1 goes to the second stop, [1, "#ffffff"], and its
  // element 1, the colour; the refusal calls that fill.gradient.stops[1][1]. A command with
  // several colour parameters, such as tools.setColors, has one row for each.
  static const std::vector<ColourCase> cases = {
      {"channel.new", json::object(), "/color", "color"},
      {"channel.newSpot", json::object(), "/color", "color"},
      {"channel.options", {{"channel", 0}}, "/color", "color", {{"channel.new", json::object()}}},
      {"edit.fill", {{"contents", "color"}}, "/color", "color"},
      {"edit.stroke", {{"width", 2}}, "/color", "color", {{"select.all", json::object()}}},
      {"notes.add", {{"x", 5}, {"y", 5}}, "/color", "color"},
      {"notes.set", {{"index", 0}}, "/color", "color", {{"notes.add", {{"x", 1}, {"y", 1}}}}},
      {"image.canvasSize", {{"width", 600}, {"height", 300}}, "/extensionColor", "extensionColor"},
      {"image.adjustments.replaceColor", {{"hue", 90}}, "/color", "color"},
      {"layer.newFillLayer.solidColor", json::object(), "/color", "color"},
      {"layer.newFillLayer.gradient", json::object(), "/from", "from"},
      {"layer.newFillLayer.gradient", json::object(), "/to", "to"},
      {"paint.stroke", kLine, "/color", "color"},
      {"paint.pencil", kLine, "/color", "color"},
      {"paint.mixerBrush", kLine, "/color", "color"},
      {"paint.bucket", {{"x", 10}, {"y", 10}}, "/color", "color"},
      {"path.fill", json::object(), "/color", "color", {{"path.set", {{"path", kSquare}}}}},
      {"path.stroke", json::object(), "/color", "color", {{"path.set", {{"path", kSquare}}}}},
      {"paint.gradient",
       {{"from", {0, 0}}, {"to", {100, 0}}, {"colors", {"#000000", "#ffffff"}}},
       "/colors/1",
       "colors[1]"},
      {"layer.new.artboard", {{"rect", {0, 0, 100, 100}}, {"background", "custom"}}, "/color", "color"},
      {"filter.lensCorrection", {{"distortion", 20}, {"edge", "color"}}, "/edgeColor", "edgeColor"},
      {"count.newGroup", json::object(), "/color", "color"},
      {"count.setGroup", json::object(), "/color", "color", {{"count.newGroup", json::object()}}},
      {"tools.setColors", json::object(), "/foreground", "foreground"},
      {"tools.setColors", json::object(), "/background", "background"},
      {"filter.gallery.grain", json::object(), "/foreground", "foreground"},
      {"filter.filterGallery", {{"effects", {{{"filter", "grain"}}}}}, "/background", "background"},
      {"filter.filterGallery",
       {{"effects", {{{"filter", "grain"}, {"params", json::object()}}}}},
       "/effects/0/params/foreground",
       "effects[0].params.foreground"},
      {"filter.filterGallery",
       {{"effects", {{{"filter", "grain"}}, {{"filter", "neonGlow"}}}}},
       "/effects/1/glowColor",
       "effects[1].glowColor"},
      {"layer.layerStyle.colorOverlay", json::object(), "/color", "color"},
      {"layer.layerStyle.outerGlow", json::object(), "/color", "color"},
      {"layer.layerStyle.stroke", json::object(), "/color", "color"},
      {"layer.layerStyle.gradientOverlay", json::object(), "/to", "to"},
      {"type.create", {{"x", 10}, {"y", 40}, {"text", "Ab"}}, "/color", "color"},
      {"type.setStyle", json::object(), "/color", "color", {kText}},
      {"type.edit", {{"runs", {{{"start", 0}, {"end", 1}}}}}, "/runs/0/color", "runs[0].color", {kText}},
      {"type.characterStyle.new", {{"attrs", {{"size", 12}}}}, "/attrs/color", "attrs.color"},
      {"select.colorRange", {{"fuzziness", 10}}, "/color", "color"},
      {"select.colorRange", {{"colors", {"#000000", "#ffffff"}}}, "/colors/1", "colors[1]", {}, false},
      {"shape.create",
       {{"rect", {0, 0, 50, 50}}, {"fill", {{"gradient", {{"stops", {{0, "#000000"}, {1, "#ffffff"}}}}}}}},
       "/fill/gradient/stops/1/1",
       "fill.gradient.stops[1][1]",
       {},
       false},
      {"shape.edit",
       {{"stroke", {{"color", {{"gradient", {{"stops", {{0, "#000000"}}}}}}}}}},
       "/stroke/color/gradient/stops/0/1",
       "stroke.color.gradient.stops[0][1]",
       {{"shape.create", {{"rect", {0, 0, 50, 50}}}}},
       false},
  };
  return cases;
}

// Builds the state a row needs. A failing setup command is reported with EXPECT, since the fatal
// ASSERT macros cannot be used in a function that returns a value; the caller then carries on, so
// a broken setup may show up as a second failure in the command under test.
Engine colour_engine(const ColourCase& c) {
  Engine e = engine_with(document_with({"Background", "Paint"}));
  for (const auto& [id, params] : c.setup) {
    CommandResult r = run(e, id, params);
    EXPECT_TRUE(r) << c.id << ": setup " << id << ": " << (r ? "" : r.error().text());
  }
  return e;
}

// Works on a copy, so the shared row stays as written for the next value.
json with_colour(const ColourCase& c, const json& colour) {
  json params = c.params;
  // Indexing by pointer replaces a value that is there and adds a missing object member. /colors/1
  // overwrites the second colour of the list, while /effects/1/glowColor adds a key to the second
  // effect. The containers on the way are already in the row's parameters.
  params[json::json_pointer(c.pointer)] = colour;
  return params;
}

// Runs each row with each malformed value. A value counts as refused only if the error is about
// the parameter itself, so a command that fails later for another reason does not pass.
TEST(ColourParamsTest, MalformedColoursAreRefusedAndChangeNothing) {
  // The braces are filled with the row's key. An unusable form gets this message; numbers in the
  // right form but out of range for a float get the next one.
  const std::string shape = "`{}` must be \"#rrggbb\" or [r, g, b] in 0..1";
  const std::string finite = "`{}` must hold finite numbers";
  // A null for the whole colour is not listed, because in most rows it selects the default; a null
  // inside the array is refused. The four-value arrays check that the last value is read as
  // strictly as the first three. 1e39 and -1e300 are finite as doubles but lie beyond the float
  // limit of about 3.4e38, so a finiteness test on the parsed double alone would let them through.
  const std::vector<std::pair<json, std::string>> bad = {
      {json{{"r", 1}}, shape},          {json("red"), shape},         {json("#ff80"), shape},
      {json("#gg8000"), shape},         {json("#ff8000zz"), shape},   {json(""), shape},
      {json::array({1, 0.5}), shape},   {json::array(), shape},       {json::array({1, "x", 0}), shape},
      {json::array({1, 0, 0, "a"}), shape}, {json::array({1, nullptr, 0}), shape}, {json(true), shape},
      {json(0.5), shape},               {json::array({1e39, 0, 0}), finite}, {json::array({0, 0, 0, -1e300}), finite},
  };
  for (const ColourCase& c : colour_cases()) {
    for (const auto& [value, message] : bad) {
      // A new engine for each value, so that a value which wrongly runs cannot change what the
      // next one is compared with.
      Engine e = colour_engine(c);
      // Used only before the command runs. The checks afterwards call slot_of again, so they look
      // at whichever slot is active then.
      const DocumentSlot& slot = slot_of(e);
      const uint64_t revision = slot.revision;
      const size_t steps = slot.history.undo.size();
      // Copies of the two engine colours, compared separately because they are held by the engine
      // and not by the document slot. The tools.setColors rows aim at exactly these.
      const auto fg = e.foreground_color, bg = e.background_color;
      const CommandResult r = run(e, c.id, with_colour(c, value));
      const std::string where = c.id + " " + c.pointer + " = " + value.dump();
      // A successful result has no error to read, so the checks below must be skipped. ADD_FAILURE
      // does not stop the test, and the remaining values are still tried.
      if (r) {
        ADD_FAILURE() << where << ": ran";
        continue;
      }
      // The kind separates a refused parameter from a command that read its parameters and failed
      // afterwards.
      EXPECT_EQ(r.error().kind, CommandError::Kind::InvalidParams) << where;
      EXPECT_EQ(r.error().id, c.id) << where;
      // fmt::runtime is needed because the template comes from the table and is not a compile-time
      // constant. With the key colors[1] the first template reads `colors[1]` must be "#rrggbb" or
      // [r, g, b] in 0..1.
      EXPECT_EQ(r.error().message, fmt::format(fmt::runtime(message), c.key)) << where;
      EXPECT_EQ(slot_of(e).revision, revision) << where;
      // The revision and the number of undo steps are checked separately, so a step pushed without
      // a new revision is noticed too.
      EXPECT_EQ(slot_of(e).history.undo.size(), steps) << where;
      EXPECT_EQ(e.foreground_color, fg) << where;
      EXPECT_EQ(e.background_color, bg) << where;
    }
  }
}

// Checks that the commands run, not which colour they end up using.
TEST(ColourParamsTest, EveryAcceptedFormRuns) {
  // All six describe nearly the same colour: 0x33 is 51, and 51/255 = 0.2; 0x66 gives 0.4 and 0xcc
  // gives 0.8. The fourth value is 0x80, about 0.502, in one form and 0.5 in the other. The
  // leading # may be missing or doubled, and the case of the digits does not matter.
  const std::vector<json> good = {json("#3366cc"), json("3366cc"), json("##3366CC"), json("#3366cc80"),
                                  json::array({0.2, 0.4, 0.8}), json::array({0.2, 0.4, 0.8, 0.5})};
  for (const ColourCase& c : colour_cases()) {
    for (const json& value : good) {
      Engine e = colour_engine(c);
      const CommandResult r = run(e, c.id, with_colour(c, value));
      EXPECT_TRUE(r) << c.id << " " << c.pointer << " = " << value.dump() << ": " << (r ? "" : r.error().text());
    }
    // Absent (or null) is the command's own default, as before.
    if (!c.null_is_default) continue;
    Engine e = colour_engine(c);
    // Writes an explicit JSON null under the key, so this covers a key that is present but null,
    // not one that is absent.
    const CommandResult r = run(e, c.id, with_colour(c, nullptr));
    EXPECT_TRUE(r) << c.id << " " << c.pointer << " = null: " << (r ? "" : r.error().text());
  }
}

TEST(FlagParamsTest, FlagsThatAreNotBooleansAreRefused) {
  // Short rows rely on the defaults. A row that needs `setup` has to spell out the fields before
  // it, usually as true, {}, nullptr. `out` does not own its folder; it points to a local of this
  // test that is declared before the table and so outlives it.
  struct Case {
    std::string id;
    json params;
    std::string key;
    bool runs = true;  // with a boolean; loading an empty list of files fails for its own reason
    std::string pointer = {};            // where the flag goes, when not at the top as `key`
    const test::TempDir* out = nullptr;  // the folder an export writes to, empty after a refusal
    std::vector<std::pair<std::string, json>> setup = {};  // commands run first (a note, a mask, …)
  };
  const json kLine = {{"points", {{20, 20}, {120, 20}}}, {"size", 10}};
  const json kSquare = {{"subpaths", {{{"knots", {{10, 10}, {60, 10}, {60, 60}, {10, 60}}}}}}};
  const std::vector<std::pair<std::string, json>> kWithPath = {{"path.set", {{"path", kSquare}}}};
  const std::vector<std::pair<std::string, json>> kWithMask = {{"layer.vectorMask.add", json::object()}};
  // Each folder watched through `out` belongs to a single row. The run with a good value may fill
  // it, so a second row sharing the folder would find it full and fail its emptiness check.
  const test::TempDir web, layers;
  const json kStroke = {{"brush", {{{"radius", 5}, {"points", {{10, 10}}}}}}};
  // `pictures` holds input files and is therefore not used as any row's `out`; `copies` is the
  // watched folder of file.saveACopy.
  const test::TempDir pictures, copies;
  // Real files on disk, because the rows that merge, place or tile pictures also run with a good
  // value and have to open them.
  const std::string picture = test::write_picture(pictures / "one.png", 4, 4);
  const std::string second = test::write_picture(pictures / "two.png", 4, 4);
  const std::vector<std::pair<std::string, json>> kAllLayers = {{"select.allLayers", json::object()}};
  // Defines the pattern under the name "P", which the rows using this setup then look up by that
  // name.
  const std::vector<std::pair<std::string, json>> kWithPattern = {
      {"edit.definePattern", {{"rect", {0, 0, 8, 8}}, {"name", "P"}}}};
  const json kClone = {{"points", {{20, 20}, {120, 20}}}, {"size", 10}, {"offset", {30, 0}}};
  const json kHdr = {{"paths", {picture, second}}};
  const test::TempDir droplets;
  // The droplet's path lies inside the watched folder, so a droplet written despite the refusal
  // makes that folder non-empty.
  const json kDroplet = {{"path", droplets / "d"}, {"steps", json::array({"layer.flattenImage"})}};
  // Keeps dryRun on for the print rows that run to the end. The row that tests dryRun itself has
  // `runs` off, so file.print is not run here with dryRun set to false.
  const json kPrint = {{"dryRun", true}, {"keepPdf", false}};
  const std::vector<std::pair<std::string, json>> kWithArtboard = {
      {"layer.new.artboard", {{"rect", {0, 0, 100, 100}}}}};
  const std::vector<std::pair<std::string, json>> kWithCount = {{"count.newGroup", json::object()}};
  const std::vector<std::pair<std::string, json>> kWithRuler = {
      {"image.analysis.rulerTool", {{"start", {0, 0}}, {"end", {100, 10}}}}};
  const std::vector<std::pair<std::string, json>> kWithText = {
      {"type.create", {{"x", 10}, {"y", 40}, {"text", "Ab"}}}};
  const std::vector<std::pair<std::string, json>> kWithNote = {{"notes.add", {{"x", 1}, {"y", 1}}}};
  const test::TempDir assets, lens_out, comp_files;
  const json kPlanes = {{"planes", {{{"corners", {{10, 10}, {150, 12}, {160, 150}, {8, 140}}}}}}};
  const std::vector<std::pair<std::string, json>> kWithComp = {{"layerComp.new", json::object()}};
  // Links to the picture written above, so the file must stay in place while the rows are running.
  const std::vector<std::pair<std::string, json>> kWithLinked = {{"file.placeLinked", {{"path", picture}}}};
  const json kGallery = {{"effects", {{{"filter", "grain"}}}}};
  // Several rows could not succeed whatever the flag holds: plugin.install names a file that does
  // not exist, and loadFilesIntoStack gets an empty list. They still expect the message about the
  // flag, so those commands have to check it before they report the other problem. Such rows turn
  // `runs` off.
  const Case cases[] = {
      {"paint.bucket", {{"x", 10}, {"y", 10}}, "contiguous"},
      {"paint.bucket", {{"x", 10}, {"y", 10}}, "antiAlias"},
      {"paint.magicEraser", {{"x", 10}, {"y", 10}}, "antiAlias"},
      {"paint.magicEraser", {{"x", 10}, {"y", 10}}, "contiguous"},
      {"paint.magicEraser", {{"x", 10}, {"y", 10}}, "sampleAllLayers"},
      {"paint.backgroundEraser", kLine, "protectForegroundColor"},
      {"select.refineEdge", json::object(), "smartRadius"},
      {"select.refineEdge", json::object(), "decontaminate"},
      {"select.refineEdge", json::object(), "sampleAllLayers"},
      {"select.refineEdge", json::object(), "refineHair"},
      {"file.automate.fitImage", {{"width", 100}, {"height", 100}}, "dontEnlarge"},
      {"file.scripts.loadFilesIntoStack", {{"paths", json::array()}}, "createSmartObject", false},
      {"file.export.saveForWebLegacy", {{"dir", web.path.string()}}, "html", true, {}, &web},
      {"file.export.layersToFiles", {{"dir", layers.path.string()}}, "visibleOnly", true, {}, &layers},
      {"select.refineEdge", kStroke, "brush[0].erase", true, "/brush/0/erase"},
      {"select.magicWand", {{"x", 10}, {"y", 10}}, "sampleAllLayers"},
      {"select.magicWand", {{"x", 10}, {"y", 10}}, "contiguous"},
      {"select.magicWand", {{"x", 10}, {"y", 10}}, "antiAlias"},
      {"select.grow", json::object(), "sampleAllLayers"},
      {"select.similar", json::object(), "sampleAllLayers"},
      {"select.colorRange", json::object(), "sampleAllLayers"},
      {"select.colorRange", json::object(), "invert"},
      {"select.colorRange", json::object(), "localized"},
      {"select.lasso", {{"points", {{0, 0}, {50, 0}, {50, 50}}}}, "antiAlias"},
      {"paint.dodge", kLine, "protectTones"},
      {"paint.sponge", kLine, "vibrance"},
      {"paint.sharpen", kLine, "protectDetail"},
      {"paint.blur", kLine, "sampleAllLayers"},
      {"paint.smudge", kLine, "fingerPainting"},
      {"paint.smudge", kLine, "sampleAllLayers"},
      {"paint.mixerBrush", kLine, "sampleAllLayers"},
      {"paint.mixerBrush", kLine, "cleanAfterStroke"},
      {"paint.mixerBrush", kLine, "loadAfterStroke"},
      {"paint.colorReplacement", kLine, "antiAlias"},
      {"image.canvasSize", {{"width", 10}, {"height", 10}}, "relative"},
      {"image.crop", {{"x", 0}, {"y", 0}, {"width", 10}, {"height", 10}}, "deleteCroppedPixels"},
      {"image.trim", json::object(), "left"},
      {"image.trim", json::object(), "bottom"},
      {"select.subject", json::object(), "sampleAllLayers"},
      {"select.focusArea", json::object(), "sampleAllLayers"},
      {"select.sky", json::object(), "sampleAllLayers"},
      {"select.object", {{"rect", {10, 10, 40, 40}}}, "sampleAllLayers"},
      {"select.quick", {{"points", {{20, 20}}}}, "sampleAllLayers"},
      {"select.quick", {{"points", {{20, 20}}}}, "enhanceEdge"},
      {"view.newGuideLayout", {{"columns", 3}}, "centerColumns"},
      {"view.newGuideLayout", {{"columns", 3}}, "clearExisting"},
      {"image.adjustments.matchColor", json::object(), "neutralize"},
      {"image.adjustments.matchColor", json::object(), "useSelectionInTarget"},
      {"edit.contentAwareFill", json::object(), "mirror"},
      {"edit.contentAwareScale", {{"width", 50}}, "protectSkinTones"},
      {"file.automate.contactSheetII", {{"input", {picture}}}, "caption"},
      {"file.automate.contactSheetII", {{"input", {picture}}}, "autoSpacing"},
      {"file.automate.rizovuzeda", json::object(), "blend", false},
      {"file.automate.rizovuzeda", json::object(), "contentAwareFill", false},
      {"layer.setProps", json::object(), "visible"},
      {"layer.setProps", json::object(), "clipped"},
      {"layer.setProps", json::object(), "locked"},
      {"select.rect", {{"x", 0}, {"y", 0}, {"width", 20}, {"height", 20}}, "ellipse"},
      {"select.rect", {{"x", 0}, {"y", 0}, {"width", 20}, {"height", 20}}, "antiAlias"},
      {"paint.gradient", {{"from", {0, 0}}, {"to", {100, 0}}}, "reverse"},
      {"paint.gradient", {{"from", {0, 0}}, {"to", {100, 0}}}, "dither"},
      {"paint.stroke", kLine, "erase"},
      {"paint.pencil", kLine, "autoErase"},
      {"notes.add", {{"x", 5}, {"y", 5}}, "open"},
      {"channel.duplicate", {{"channel", "red"}}, "invert"},
      {"notes.set", {{"index", 0}}, "open", true, {}, nullptr, {{"notes.add", {{"x", 1}, {"y", 1}}}}},
      {"layer.vectorMask.add", {{"name", "work"}}, "hide", true, {}, nullptr, kWithPath},
      {"layer.vectorMask.edit", {{"density", 50}}, "enabled", true, {}, nullptr, kWithMask},
      {"layer.vectorMask.edit", {{"density", 50}}, "invert", true, {}, nullptr, kWithMask},
      {"file.saveACopy", {{"path", copies / "copy.qvdoc"}}, "layers", true, {}, &copies},
      {"image.applyImage", json::object(), "preserveTransparency"},
      {"channel.newSpot", json::object(), "fromSelection"},
      {"channel.split", json::object(), "closeOriginal"},
      {"edit.autoAlignLayers", json::object(), "geometricCorrection", false, {}, nullptr, kAllLayers},
      {"file.automate.mergeToHdrPro", kHdr, "align"},
      {"file.automate.mergeToHdrPro", kHdr, "removeGhosts"},
      {"file.automate.mergeToHdrPro", kHdr, "useOpenDocuments"},
      {"gradient.presets.select", json::object(), "applyToLayer"},
      {"gradient.presets.apply", json::object(), "reverse"},
      {"gradient.presets.reset", json::object(), "append"},
      {"pattern.presets.select", {{"pattern", "P"}}, "applyToLayer", true, {}, nullptr, kWithPattern},
      {"shape.presets.reset", json::object(), "append"},
      {"shape.presets.place", {{"preset", "Heart"}}, "keepAspect"},
      {"tool.presets.new", {{"tool", "brush"}}, "includeColor"},
      {"brush.texturePattern", {{"pattern", "P"}}, "enabled", true, {}, nullptr, kWithPattern},
      {"paint.cloneStamp", kClone, "aligned"},
      {"paint.cloneStamp", kClone, "flipH"},
      {"paint.healingBrush", kClone, "aligned"},
      {"cloneSource.set", json::object(), "flipV"},
      {"cloneSource.set", json::object(), "clear"},
      {"cloneSource.set", json::object(), "select"},
      {"cloneSource.overlay", json::object(), "show"},
      {"cloneSource.overlay", json::object(), "autoHide"},
      {"file.scripts.scriptEventsManager", json::object(), "enabled"},
      {"file.scripts.scriptEventsManager", json::object(), "removeAll"},
      {"file.scripts.scriptEventsManager",
       {{"add", {{"event", "print"}, {"steps", json::array()}}}},
       "add.enable",
       true,
       "/add/enable"},
      {"file.automate.createDroplet", kDroplet, "shim", true, {}, &droplets},
      {"file.scripts.statistics", {{"input", {picture, second}}}, "align"},
      {"layer.artboard.set", json::object(), "moveContents", true, {}, nullptr, kWithArtboard},
      {"file.print", kPrint, "labels"},
      {"file.print", kPrint, "scaleToFit"},
      {"file.print", {{"send", false}, {"keepPdf", false}}, "dryRun", false},
      {"file.printOneCopy", kPrint, "centerCropMarks"},
      {"view.proofSetup", json::object(), "bpc"},
      {"view.proofSetup", json::object(), "simulatePaper"},
      {"image.duplicate", json::object(), "mergedOnly"},
      {"image.mode.indexedColor", json::object(), "transparency"},
      {"image.analysis.rulerTool", json::object(), "clear"},
      {"count.setGroup", json::object(), "visible", true, {}, nullptr, kWithCount},
      {"count.setGroup", json::object(), "active", true, {}, nullptr, kWithCount},
      {"image.analysis.placeScaleMarker", json::object(), "displayText"},
      {"image.analysis.straightenLayer", json::object(), "crop", true, {}, nullptr, kWithRuler},
      {"image.analysis.selectDataPoints", json::object(), "reset"},
      {"style.presets.new", json::object(), "includeEffects"},
      {"style.presets.reset", json::object(), "append"},
      {"style.presets.apply", {{"preset", "Drop Shadow"}}, "add"},
      {"type.characterStyle.new", json::object(), "fromSelection", true, {}, nullptr, kWithText},
      {"type.paragraphStyle.new", json::object(), "apply", true, {}, nullptr, kWithText},
      {"type.paragraphStyle.set", {{"id", 0}}, "replace", true, {}, nullptr, kWithText},
      {"type.characterStyle.apply", json::object(), "clearOverrides", true, {}, nullptr, kWithText},
      {"filter.render.tree", json::object(), "newLayer"},
      {"filter.render.flame", {{"color", "#ff0000"}}, "useCustomColor"},
      {"layer.pickAt", {{"x", 10}, {"y", 10}}, "list"},
      {"layer.pickAt", {{"x", 10}, {"y", 10}}, "select"},
      {"notes.delete", {{"index", 0}}, "all", true, {}, nullptr, kWithNote},
      {"brush.presets.importAbr", json::object(), "replace", false},
      {"brush.presets.importAbr", json::object(), "select", false},
      {"gradient.presets.importGrd", json::object(), "replace", false},
      {"edit.presets.exportImportPresets", {{"action", "export"}}, "includeBuiltins"},
      {"layer.newFillLayer.gradient", json::object(), "reverse"},
      {"filter.filterGallery", kGallery, "list"},
      {"filter.filterGallery",
       {{"effects", {{{"filter", "grain"}}, {{"filter", "grain"}}}}},
       "effects[0].visible",
       true,
       "/effects/0/visible"},
      {"type.pasteLoremIpsum", json::object(), "new"},
      {"type.openType.swash", json::object(), "on", true, {}, nullptr, kWithText},
      {"layer.layerStyle.dropShadow", json::object(), "add"},
      {"layer.layerStyle.dropShadow", json::object(), "remove"},
      {"layer.layerStyle.outerGlow", json::object(), "keep"},
      {"layer.layerStyle.dropShadow", json::object(), "useGlobalLight"},
      {"layer.layerStyle.dropShadow", json::object(), "knocksOut"},
      {"layer.layerStyle.innerGlow", json::object(), "enabled"},
      {"layer.layerStyle.gradientOverlay", json::object(), "reverse"},
      {"layer.layerStyle.satin", json::object(), "invert"},
      {"layer.layerStyle.bevelEmboss", json::object(), "contour"},
      {"layer.layerStyle.bevelEmboss", json::object(), "textureInvert"},
      {"filter.gallery.glass", json::object(), "invert"},
      {"filter.filterGallery", {{"effects", {{{"filter", "glass"}}}}}, "effects[0].invert", true, "/effects/0/invert"},
      {"filter.filterGallery",
       {{"effects", {{{"filter", "grain"}}, {{"filter", "texturizer"}, {"params", json::object()}}}}},
       "effects[1].params.invert",
       true,
       "/effects/1/params/invert"},
      {"file.generate.imageAssets", {{"dir", assets.path.string()}}, "on", true, {}, &assets},
      {"filter.lensCorrection", {{"distortion", 20}}, "correctDistortion"},
      {"filter.lensCorrection", {{"distortion", 20}}, "autoScale"},
      {"file.automate.lensCorrection",
       {{"input", {picture}}, {"output", lens_out.path.string()}},
       "correctCA",
       false,
       {},
       &lens_out},
      {"edit.checkSpelling", json::object(), "allLayers", true, {}, nullptr, kWithText},
      {"tools.setBrush", json::object(), "reset"},
      {"brush.presets.list", json::object(), "full"},
      {"view.lockSlices", json::object(), "on"},
      {"slice.new", {{"rect", {0, 0, 20, 20}}}, "cellTextIsHtml"},
      {"select.isolateLayers", json::object(), "on"},
      {"edit.keyboardShortcuts", json::object(), "list"},
      {"edit.keyboardShortcuts", {{"set", {{"edit.copy", "F2"}}}}, "removeConflicts"},
      {"edit.menus", json::object(), "reset"},
      {"edit.toolbar", json::object(), "reset"},
      {"layer.smartObjects.revealInFinder", json::object(), "dryRun", false, {}, nullptr, kWithLinked},
      {"layer.lockLayers", json::object(), "pixels"},
      {"layer.lockLayers", json::object(), "all"},
      {"plugin.install", {{"path", "/nonexistent/plug-in.wasm"}}, "replace", false},
      {"filter.noise.addNoise", json::object(), "monochromatic"},
      {"filter.stylize.oilPaint", json::object(), "lighting"},
      {"filter.blur.lensBlur", json::object(), "invert"},
      {"filter.vanishingPoint", kPlanes, "newLayer"},
      {"layerComp.new", json::object(), "visibility"},
      {"layerComp.setOptions", json::object(), "position", true, {}, nullptr, kWithComp},
      {"layerComp.updateWarnings", json::object(), "clear"},
      {"file.export.layerCompsToFiles",
       {{"dir", comp_files.path.string()}},
       "selectedOnly",
       true,
       {},
       &comp_files,
       kWithComp},
  };
  // Selects everything before the row's setup runs, which colour_engine does not do, so commands
  // that work on a selection have one. The result of that first command is dropped, while a
  // failing setup command is reported.
  const auto flag_engine = [](const Case& c) {
    Engine e = engine_with(document_with({"Background", "Paint"}));
    (void)run(e, "select.all");
    for (const auto& [id, params] : c.setup) {
      const CommandResult r = run(e, id, params);
      EXPECT_TRUE(r) << c.id << ": setup " << id << ": " << (r ? "" : r.error().text());
    }
    return e;
  };
  for (const Case& c : cases) {
    // A string, a number and a list: 1 is refused although C++ would convert it to true, and
    // [true] although its only element is a boolean. These runs come before the one with a good
    // value, while a watched folder must still be empty.
    for (const json& bad : {json("yes"), json(1), json::array({true})}) {
      Engine e = flag_engine(c);
      // Taken after the setup, whose own edits may already have raised the revision.
      const uint64_t revision = slot_of(e).revision;
      // A command that opens its result as a new document could leave the old one untouched, so
      // the number of slots is compared as well as the revision.
      const size_t documents = e.slots.size();
      json params = c.params;
      // Without a pointer the key itself is the path, so "contiguous" becomes /contiguous. Nested
      // flags need the pointer: "/" + "add.enable" would add one top-level member with a dot in
      // its name and would not reach `enable` inside `add`.
      params[json::json_pointer(c.pointer.empty() ? "/" + c.key : c.pointer)] = bad;
      const CommandResult r = run(e, c.id, params);
      const std::string where = c.id + " " + c.key + " = " + bad.dump();
      // Comes before the check for success, so a command that wrongly ran and also wrote files is
      // reported for both.
      if (c.out) {
        EXPECT_TRUE(std::filesystem::is_empty(c.out->path)) << where;
      }
      if (r) {
        ADD_FAILURE() << where << ": ran";
        continue;
      }
      // Compares the whole text, which includes the command id, where the colour test checks kind,
      // id and message one by one. For the brush row it ends in `brush[0].erase` must be true or
      // false.
      EXPECT_EQ(r.error().text(), fmt::format("invalid parameters for `{}`: `{}` must be true or false", c.id, c.key))
          << where;
      EXPECT_EQ(slot_of(e).revision, revision) << where;
      EXPECT_EQ(e.slots.size(), documents) << where;
    }
    if (!c.runs) continue;
    Engine e = flag_engine(c);
    json params = c.params;
    // Only false is tried as the good value, on another new engine; a flag set to true is not
    // covered by this table.
    params[json::json_pointer(c.pointer.empty() ? "/" + c.key : c.pointer)] = false;
    const CommandResult r = run(e, c.id, params);
    EXPECT_TRUE(r) << c.id << " " << c.key << " = false: " << (r ? "" : r.error().text());
  }
}

}  // namespace
}  // namespace qv::engine::testing::colour_params_test
