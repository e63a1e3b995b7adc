// Every command that works over the whole canvas estimates its working memory before it allocates: on a
// document of the largest size it is refused with a message naming it (or, where its result shares the
// source's tiles, it runs within a small budget), the document stays as it was, and the process never
// grows past a bound; on a small document the same commands run.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "base/memory.hpp"
#include "doc/tree.hpp"
#include "engine/engine.hpp"
#include "engine/history.hpp"
#include "support/engine_fixture.hpp"
#include "support/limited_child.hpp"
#include "support/peak_resident.hpp"

namespace qv::commands::whole_canvas_memory_test {
namespace {

using namespace engine;
using nlohmann::json;
using testing::run;

using test::peak_resident_bytes;
using test::reset_peak_resident;

// The sanitizer builds keep shadow memory and a quarantine of freed blocks resident beside the engine's own.
#if defined(__SANITIZE_ADDRESS__)
constexpr uint64_t kPeakBound = uint64_t{3} << 30;
#else
constexpr uint64_t kPeakBound = uint64_t{2} << 30;
#endif

// Commands outside the Filter menu and the adjustments that also work over every pixel of the canvas.
const char* const kOtherWholeCanvas[] = {
    "image.applyImage",
    "layer.flattenImage",
    "layer.mergeVisible",
    "layer.mergeDown",
    "edit.transform.flipHorizontal",
    "edit.transform.flipVertical",
    "edit.transform.rotate180",
    "edit.transform.rotate90Cw",
    "image.mode.grayscale",
    "image.mode.cmyk",
    "image.mode.lab",
    "image.mode.bits16",
    "image.mode.bits32",
    "image.mode.indexedColor",
    "image.imageRotation.flipCanvasHorizontal",
    "image.imageRotation.flipCanvasVertical",
    "image.imageRotation.180",
    "image.imageRotation.90cw",
    "image.imageRotation.90ccw",
    "image.canvasSize",
    "image.crop",
    "image.imageSize",
    "image.mode.bitmap",
    "image.mode.duotone",
    "image.trim",
    "edit.stroke",
};

// What a whole-canvas command needs besides the document: its parameters for a canvas of `width` x
// `height`, the document's mode and whether it runs on a selection of everything.
struct Setup {
  json params = json::object();
  std::string mode = "rgb";
  bool select_all = false;
  json select_rect;  // a rectangle to select first, when not null
};

Setup setup_of(const std::string& id, int32_t width, int32_t height) {
  Setup s;
  // Shrinking by an odd number of pixels about the centre moves every pixel off the tile grid.
  if (id == "image.canvasSize") s.params = {{"width", width - 3}, {"height", height - 3}};
  if (id == "image.crop") s.params = {{"x", 1}, {"y", 1}, {"width", width - 2}, {"height", height - 2}};
  if (id == "image.imageSize") s.params = {{"width", width / 2}, {"height", height / 2}};
  if (id == "image.mode.bitmap" || id == "image.mode.duotone") s.mode = "gray";
  // A stroke along a rectangle in the middle: its band is a ring of tiles far from the canvas edges.
  if (id == "edit.stroke") {
    s.params = {{"width", 3}};
    s.select_rect = {{"x", width / 4}, {"y", height / 4}, {"width", width / 2}, {"height", height / 2}};
  }
  // On the small document's clouds Trim cuts what matches the bottom-right corner; the large one is a
  // single opaque colour, so its box is the canvas.
  if (id == "image.trim" && width < 1000) s.params = {{"basedOn", "bottomRight"}};
  return s;
}

// Filters and adjustments from the catalogue, then the other whole-canvas commands it holds.
std::vector<std::string> whole_canvas_commands() {
  std::vector<std::string> out;
  const auto& catalogue = *commands::full_catalogue();
  for (const CommandSpec& c : catalogue.commands) {
    const bool filter = !c.menu.empty() && c.menu.front() == "Filter" && c.id.starts_with("filter.");
    const bool adjustment = c.id.starts_with("image.adjustments.");
    if (c.changes_document && (filter || adjustment)) out.push_back(c.id);
  }
  for (const char* id : kOtherWholeCanvas)
    if (catalogue.index.contains(id)) out.push_back(id);
  return out;
}

std::string test_name(const ::testing::TestParamInfo<std::string>& info) {
  std::string out;
  for (char ch : info.param) out += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return out;
}

// Commands whose refusal names the shared step they run through rather than their own label.
const std::pair<std::string_view, std::string_view> kStepNames[] = {
    {"filter.convertForSmartFilters", "Convert to Smart Object"},
    {"edit.transform.flipHorizontal", "Free Transform"},
    {"edit.transform.flipVertical", "Free Transform"},
    {"edit.transform.rotate180", "Free Transform"},
    {"edit.transform.rotate90Cw", "Free Transform"},
    {"image.mode.grayscale", "Mode Change"},
    {"image.mode.cmyk", "Mode Change"},
    {"image.mode.lab", "Mode Change"},
    {"image.imageRotation.180", "Rotate Canvas"},
    {"image.imageRotation.90cw", "Rotate Canvas"},
    {"image.imageRotation.90ccw", "Rotate Canvas"},
};

// The command's name as its messages give it: the label without a trailing ellipsis.
std::string label_of(const std::string& id) {
  for (const auto& [step_id, name] : kStepNames)
    if (id == step_id) return std::string(name);
  const auto& catalogue = *commands::full_catalogue();
  std::string label = catalogue.commands[catalogue.index.at(id)].label;
  for (const std::string_view dots : {"\u2026", "..."})
    if (label.ends_with(dots)) return label.substr(0, label.size() - dots.size());
  return label;
}

// A document of `width` x `height` whose active layer is a copy of the background, so the merges have
// a layer to merge and every command a whole-canvas pixel layer to work on; the small one's pixels
// differ from place to place.
Engine engine_of(int32_t width, int32_t height, const Setup& setup = {}) {
  Engine e = commands::new_full_engine();
  EXPECT_TRUE(run(e, "file.new", {{"width", width}, {"height", height}, {"mode", setup.mode}}));
  if (width < 1000) {
    EXPECT_TRUE(run(e, "filter.render.clouds", {{"seed", 7}}));
  }
  EXPECT_TRUE(run(e, "layer.duplicate"));
  if (setup.select_all) {
    EXPECT_TRUE(run(e, "select.all"));
  }
  if (!setup.select_rect.is_null()) {
    EXPECT_TRUE(run(e, "select.rect", setup.select_rect));
  }
  return e;
}

// CPU time of the whole process, every thread's. A refusal is judged by the work it does, not by the
// clock on the wall: other programs on a loaded machine stretch wall time, not the CPU time spent here.
double process_cpu_seconds() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The most CPU time an up-front refusal may spend: what estimating a document of the largest size
// costs is a walk over its tile map, far less than this; work started before a late refusal is far more.
// The sanitizer build's instrumented code runs several times slower on the same work.
#if defined(__SANITIZE_ADDRESS__)
constexpr double kRefusalCpuSeconds = 4.0;
#else
constexpr double kRefusalCpuSeconds = 1.0;
#endif
// Trim does run on the huge document: it reads the edge tiles inward, about a second of CPU time
// here, which sat right at the refusal's bound. Compositing the 9·10^10 pixels instead would take
// minutes even at a billion pixels a second, so ten seconds tells the two apart on any machine.
constexpr double kTrimCpuSeconds = 10.0;
// What reading each distinct tile (or tile pair) of a document of the largest size once may take: far
// from that reading (about a second) and far below a walk of the canvas's 9·10¹⁰ pixels (minutes); the
// refusal's one second is what a loaded machine misses.
constexpr double kOneReadingCpuSeconds = 20.0;

// The command on a document of the largest size: refused with a memory message naming it, quickly and
// leaving the document as it was, or run sharing the source's tiles; either way within the peak bound.
// First the command runs on a small document; the reason to skip it when it needs more than the table
// gives it or changes nothing there.
std::optional<std::string> check_huge_document(const std::string& id) {
  reset_peak_resident();
  const Setup small_setup = setup_of(id, 96, 80);
  Engine small = engine_of(96, 80, small_setup);
  const DocumentPtr small_before = small.slots[0].document;
  auto ran = run(small, id, small_setup.params);
  if (!ran) return id + " needs parameters of its own: " + ran.error().text();
  if (small.slots[0].document == small_before) return id + " changes no pixels without parameters";

  const Setup huge_setup = setup_of(id, 300000, 300000);
  Engine e = engine_of(300000, 300000, huge_setup);
  const DocumentPtr before = e.slots[0].document;
  const size_t steps = e.slots[0].history.undo.size();
  const double cpu_before = process_cpu_seconds();
  auto r = run(e, id, huge_setup.params);
  const double cpu = process_cpu_seconds() - cpu_before;
  if (r) {
    // Only a result that shares the source's tiles may run: the peak check below holds it to that.
    ::testing::Test::RecordProperty("outcome", "ran sharing tiles");
  } else {
    const std::string text = r.error().text();
    ::testing::Test::RecordProperty("outcome", text);
    ::testing::Test::RecordProperty("refusal_cpu_ms", static_cast<int>(cpu * 1000));
    EXPECT_NE(text.find(" needs about "), std::string::npos) << id << ": " << text;
    EXPECT_NE(text.find(" of memory, but only "), std::string::npos) << id << ": " << text;
    EXPECT_NE(text.find(label_of(id)), std::string::npos) << id << " not named: " << text;
    EXPECT_EQ(e.slots[0].document, before) << id;
    EXPECT_EQ(e.slots[0].history.undo.size(), steps) << id;
    EXPECT_LT(cpu, kRefusalCpuSeconds) << id << " spent " << cpu << " s of CPU time before refusing";
  }
  EXPECT_LT(peak_resident_bytes(), kPeakBound) << id;
  return std::nullopt;
}

class WholeCanvasMemoryTest : public ::testing::TestWithParam<std::string> {};

TEST_P(WholeCanvasMemoryTest, HugeDocumentRefusedBeforeWorkSmallDocumentRuns) {
  if (auto skipped = check_huge_document(GetParam())) GTEST_SKIP() << *skipped;
}

INSTANTIATE_TEST_SUITE_P(Catalogue, WholeCanvasMemoryTest, ::testing::ValuesIn(whole_canvas_commands()),
                         test_name);

constexpr const char* kAddressLimitVariable = "QV_WHOLE_CANVAS_ADDRESS_LIMIT_CHILD";

// Under a 6 GiB address-space limit (a container's or a user's ulimit) the same holds: an estimate that
// counted only the machine's free memory would let a command start that the limit then fails. The
// checks run in a child process that starts under the limit; it reports through its exit status.
TEST(WholeCanvasMemory, HugeDocumentRefusalsHoldUnderAnAddressLimit) {
#if defined(__SANITIZE_ADDRESS__)
  // The address sanitizer reserves terabytes of shadow address space at start, which no 6 GiB limit
  // leaves room for: the child could not start. The optimised build runs this check.
  GTEST_SKIP() << "an address-space limit cannot hold the sanitizer's shadow memory";
#endif
  test::run_in_limited_child(uint64_t{6} << 30, kAddressLimitVariable, "WholeCanvasMemoryLimitChild.*");
}

// The child's side: every whole-canvas command in turn under the limit its parent set.
TEST(WholeCanvasMemoryLimitChild, EveryCommand) {
  if (!::getenv(kAddressLimitVariable))
    GTEST_SKIP() << "runs as the child of HugeDocumentRefusalsHoldUnderAnAddressLimit";
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_AS, &limit), 0);
  ASSERT_EQ(limit.rlim_cur, uint64_t{6} << 30);
  // What the estimates count on never passes what the limit leaves.
  EXPECT_LT(base::available_memory_bytes(), uint64_t{6} << 30);
  for (const std::string& id : whole_canvas_commands()) {
    SCOPED_TRACE(id);
    (void)check_huge_document(id);
  }
}

// Commands that make a plane as large as the canvas (a layer mask, an alpha channel, a selection) or
// read every pixel of one (a matte, a brush tip): the selection and channel families of the catalogue
// and the commands of the Layer Mask and Matting menus.
std::vector<std::string> plane_commands() {
  static constexpr std::string_view kFamilies[] = {"select.",
                                                   "channel.",
                                                   "layer.layerMask.",
                                                   "layer.matting.",
                                                   "layer.maskAllObjects",
                                                   "image.calculations",
                                                   "edit.defineBrushPreset",
                                                   "brush.defineFromSelection"};
  std::vector<std::string> out;
  for (const CommandSpec& c : commands::full_catalogue()->commands)
    if (c.changes_document &&
        std::ranges::any_of(kFamilies, [&](std::string_view f) { return c.id.starts_with(f); }))
      out.push_back(c.id);
  return out;
}

// What the plane commands read besides the canvas: a selection of everything and an empty alpha channel.
Engine plane_engine(int32_t width, int32_t height) {
  Engine e = engine_of(width, height);
  EXPECT_TRUE(run(e, "channel.new"));
  EXPECT_TRUE(run(e, "select.all"));
  return e;
}

// What a plane command needs besides the canvas, the selection of everything and the alpha channel: its
// parameters on a canvas of `width` x `height`, and the commands that first make what it works on (a
// layer mask, more channels, a spot channel, other documents, something to find).
struct PlaneSetup {
  json params = json::object();
  std::vector<std::pair<std::string, json>> before;
};

PlaneSetup plane_setup(const std::string& id, int32_t width, int32_t height) {
  PlaneSetup s;
  const json box = {{"x", width / 4}, {"y", height / 4}, {"width", width / 2}, {"height", height / 2}};
  const json corners = {{width / 4, height / 4}, {3 * width / 4, height / 4}, {width / 2, 3 * height / 4}};
  if (id == "select.loadSelection") s.params = {{"channel", "Alpha 1"}};
  if (id == "image.calculations")
    s.params = {
        {"source1", {{"channel", "red"}}}, {"source2", {{"channel", "green"}}}, {"blending", "multiply"}};
  if (id == "select.rect") s.params = box;
  if (id == "select.quick") s.params = {{"points", {{width / 2, height / 2}}}};
  if (id == "select.object") s.params = {{"rect", {width / 4, height / 4, width / 2, height / 2}}};
  if (id == "select.lasso" || id == "select.magneticLasso") s.params = {{"points", corners}};
  if (id == "select.reselect") s.before = {{"select.deselect", json::object()}};
  if (id == "select.findLayers") s.params = {{"name", "copy"}};
  if (id == "brush.defineFromSelection") s.params = {{"name", "Sweep"}};
  // A mask that hides a rectangle off the tile grid: its inside hides whole tiles, its outside reveals
  // them, and a ring of tiles along its edges mixes both.
  if (id == "layer.layerMask.apply")
    s.before = {{"select.rect", box}, {"layer.layerMask.hideSelection", json::object()}};
  if (id == "layer.layerMask.enabled" || id == "layer.layerMask.linked")
    s.before = {{"layer.layerMask.revealAll", json::object()}};
  if (id == "channel.duplicate" || id == "channel.setVisible") s.params = {{"channel", "Alpha 1"}};
  if (id == "channel.rename") s.params = {{"channel", "Alpha 1"}, {"name", "Renamed"}};
  if (id == "channel.options") s.params = {{"channel", "Alpha 1"}, {"opacity", 40}};
  if (id == "channel.move") {
    s.before = {{"channel.new", json::object()}};
    s.params = {{"channel", "Alpha 1"}, {"to", 1}};
  }
  if (id == "channel.mergeSpot") {
    s.before = {{"channel.newSpot", json::object()}};
    s.params = {{"channel", "Spot Color 1"}};
  }
  // Merge Channels takes three open grayscale documents of the active one's size.
  if (id == "channel.merge") {
    const json gray = {{"width", width}, {"height", height}, {"mode", "gray"}};
    s.before = {{"file.new", gray}, {"file.new", gray}, {"file.new", gray}};
  }
  // Ctrl+6 targets the first alpha channel; each further slot needs one more.
  for (const int slot : {7, 8, 9})
    if (id == "channel.target.slot" + std::to_string(slot))
      s.before.assign(static_cast<size_t>(slot - 6), {"channel.new", json::object()});
  // An object to find: a red square on a plain backdrop, painted on the layer (the new alpha channel is
  // targeted). The small document's clouds are painted over; the large one is white already. The
  // square's inner tiles share one solid tile, so the large one is as large as the small one's.
  if (id == "layer.maskAllObjects") {
    s.before = {{"channel.target.composite", json::object()}};
    if (width < 1000) s.before.push_back({"edit.fill", {{"contents", "gray"}}});
    s.before.push_back({"select.rect", box});
    s.before.push_back({"edit.fill", {{"contents", "color"}, {"color", "#d93326"}}});
    s.before.push_back({"select.deselect", json::object()});
  }
  return s;
}

// Runs the setup's commands on `e`; the first refusal's text, if any.
std::optional<std::string> run_setup(Engine& e, const PlaneSetup& setup) {
  for (const auto& [step, params] : setup.before)
    if (auto r = run(e, step, params); !r) return step + ": " + r.error().text();
  return std::nullopt;
}

struct PlaneCounts {
  int estimated = 0, finished = 0, refused_otherwise = 0, need_parameters = 0, setup_refused = 0;
};

// One plane command on a small document, then on one of the largest size: refused quickly with an
// estimate naming it (the document and its history as they were), or finished within the peak bound.
// `e` is the huge document's engine, shared by the commands (building one per command costs more than
// the commands): it is put back as it was after each.
void check_plane_command(const std::string& id, Engine& e, PlaneCounts& counts) {
  reset_peak_resident();
  const PlaneSetup small_setup = plane_setup(id, 96, 80);
  Engine small = plane_engine(96, 80);
  std::optional<std::string> small_refusal = run_setup(small, small_setup);
  if (!small_refusal)
    if (auto ran = run(small, id, small_setup.params); !ran) small_refusal = ran.error().text();
  if (small_refusal) {
    ++counts.need_parameters;
    ADD_FAILURE() << id << " needs more than the sweep gives it: " << *small_refusal;
    return;
  }
  const PlaneSetup setup = plane_setup(id, 300000, 300000);
  const DocumentSlot saved = e.slots[0];
  struct PutBack {
    Engine& e;
    const DocumentSlot& saved;
    ~PutBack() {
      e.slots.erase(e.slots.begin() + 1, e.slots.end());
      e.slots[0] = saved;
      e.active_document = 0;
    }
  } put_back{e, saved};
  if (auto refused = run_setup(e, setup)) {
    ++counts.setup_refused;
    std::printf("  %-40s its setup was refused: %s\n", id.c_str(), refused->c_str());
    return;
  }
  const DocumentPtr before = e.slots[0].document;
  const size_t steps = e.slots[0].history.undo.size();
  const double cpu_before = process_cpu_seconds();
  auto r = run(e, id, setup.params);
  const double cpu = process_cpu_seconds() - cpu_before;
  const std::string text = r ? std::string() : r.error().text();
  const bool estimated = !r && text.find(" needs about ") != std::string::npos &&
                         text.find(" of memory, but only ") != std::string::npos;
  if (r) {
    ++counts.finished;
  } else if (estimated) {
    ++counts.estimated;
  } else {
    ++counts.refused_otherwise;
  }
  std::printf("  %-40s %s (%.2f s of CPU time)\n", id.c_str(),
              r ? "finished" : (estimated ? "refused with an estimate" : "refused otherwise"), cpu);
  if (!r) {
    std::printf("  %-40s   %s\n", "", text.c_str());
    EXPECT_EQ(text.find("ran out of memory"), std::string::npos) << id << ": " << text;
    EXPECT_EQ(text.find("internal error"), std::string::npos) << id << ": " << text;
    EXPECT_EQ(e.slots[0].document, before) << id;
    EXPECT_EQ(e.slots[0].history.undo.size(), steps) << id;
    // An estimate refuses before any work; the other answers (a brush tip with no paint) come after
    // reading each distinct tile once, about a second here, and still far from a walk over the canvas.
    EXPECT_LT(cpu, estimated ? kRefusalCpuSeconds : kOneReadingCpuSeconds)
        << id << " spent " << cpu << " s of CPU time before refusing";
  }
  EXPECT_LT(peak_resident_bytes(), kPeakBound) << id;
}

constexpr const char* kPlaneLimitVariable = "QV_PLANE_COMMANDS_ADDRESS_LIMIT_CHILD";

// Under a 6 GiB address-space limit every command that makes a whole-canvas plane, run on a document of
// the largest size with a selection, refuses at once with its estimate or finishes; none runs until an
// allocation fails. The counts are printed for the record.
TEST(WholeCanvasMemory, PlaneCommandsRefuseWithAnEstimateOrFinishUnderAnAddressLimit) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "an address-space limit cannot hold the sanitizer's shadow memory";
#endif
  test::run_in_limited_child(uint64_t{6} << 30, kPlaneLimitVariable,
                             "WholeCanvasMemoryLimitChild.PlaneCommands");
}

TEST(WholeCanvasMemoryLimitChild, PlaneCommands) {
  if (!::getenv(kPlaneLimitVariable))
    GTEST_SKIP() << "runs as the child of PlaneCommandsRefuseWithAnEstimateOrFinishUnderAnAddressLimit";
  PlaneCounts counts;
  Engine e = plane_engine(300000, 300000);
  for (const std::string& id : plane_commands()) {
    SCOPED_TRACE(id);
    check_plane_command(id, e, counts);
  }
  std::printf(
      "plane commands on 300000 x 300000: %d refused with an estimate, %d finished, %d refused otherwise"
      " (%d need more than the sweep gives, %d had their setup refused)\n",
      counts.estimated, counts.finished, counts.refused_otherwise, counts.need_parameters,
      counts.setup_refused);
  // Every command runs: none is left out for want of what it works on.
  EXPECT_EQ(counts.need_parameters + counts.setup_refused, 0);
  EXPECT_GT(counts.estimated + counts.finished, 0);
}

constexpr const char* kHugeFillVariable = "QV_HUGE_FILL_ADDRESS_LIMIT_CHILD";

// A fill of a quarter of a canvas of the largest size, under the same 6 GiB limit, finishes: the tiles
// wholly inside the selection share one solid tile, those it leaves out stay as they were, and only the
// ring of edge tiles is computed.
TEST(WholeCanvasMemory, FillOfAHugeSelectionSharesItsWholeTiles) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "an address-space limit cannot hold the sanitizer's shadow memory";
#endif
  test::run_in_limited_child(uint64_t{6} << 30, kHugeFillVariable, "WholeCanvasMemoryLimitChild.HugeFill");
}

TEST(WholeCanvasMemoryLimitChild, HugeFill) {
  if (!::getenv(kHugeFillVariable))
    GTEST_SKIP() << "runs as the child of FillOfAHugeSelectionSharesItsWholeTiles";
  reset_peak_resident();
  Engine e = engine_of(300000, 300000);
  // Off the tile grid on every side, so each side cuts a row or column of tiles.
  ASSERT_TRUE(run(e, "select.rect", {{"x", 75001}, {"y", 74999}, {"width", 150000}, {"height", 150000}}));
  const DocumentPtr before = e.slots[0].document;
  auto r = run(e, "edit.fill", {{"contents", "color"}, {"color", "#d93326"}});
  ASSERT_TRUE(r) << r.error().text();
  const doc::Document& d = *e.slots[0].document;
  const auto pixels = [&](const doc::Document& doc) -> const raster::Surface& {
    return std::get<raster::Surface>(doc::find_layer(doc, *e.slots[0].active_layer_id)->content);
  };
  const raster::Surface& s = pixels(d);
  const auto rgb = [&](int32_t x, int32_t y) {
    std::array<float, 4> v{};
    raster::sample_pixel(s, x, y, v);
    return std::array<long, 3>{std::lround(v[0] * 255), std::lround(v[1] * 255), std::lround(v[2] * 255)};
  };
  EXPECT_EQ(rgb(150000, 150000), (std::array<long, 3>{217, 51, 38}));
  EXPECT_EQ(rgb(75001, 74999), (std::array<long, 3>{217, 51, 38}));
  EXPECT_EQ(rgb(225000, 224998), (std::array<long, 3>{217, 51, 38}));
  EXPECT_EQ(rgb(75000, 150000), (std::array<long, 3>{255, 255, 255}));
  EXPECT_EQ(rgb(150000, 224999), (std::array<long, 3>{255, 255, 255}));
  // Two tiles far apart inside hold the same tile; one outside is the tile it was.
  EXPECT_EQ(raster::tile_id(s.tiles.at({400, 400})), raster::tile_id(s.tiles.at({800, 700})));
  EXPECT_EQ(raster::tile_id(s.tiles.at({100, 100})), raster::tile_id(pixels(*before).tiles.at({100, 100})));
  EXPECT_LT(peak_resident_bytes(), kPeakBound);
}

// Define Brush Preset with a selection of a whole canvas of the largest size reads each distinct tile
// once: it answers at once whether the paint is missing, too large for a tip (naming the paint's whole
// box, as the limit is on that box) or small enough to become one.
TEST(WholeCanvasMemory, BrushPresetFromAHugeSelectionAnswersAtOnce) {
  struct Case {
    json paint;         // a black rectangle painted on the layer first, or null
    const char* error;  // the refusal, or null when the brush is defined
    json reply;
  };
  const Case cases[] = {
      {nullptr, "the selected pixels contain no paint (all white or transparent)", nullptr},
      {{{"x", 100000}, {"y", 200000}, {"width", 3000}, {"height", 10}},
       "selection too large for a brush tip (3000\u00d710; max 2500 px)",
       nullptr},
      {{{"x", 299990}, {"y", 7}, {"width", 10}, {"height", 20}},
       nullptr,
       {{"name", "Spot"}, {"width", 10}, {"height", 20}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.paint.dump());
    Engine e = commands::new_full_engine();
    ASSERT_TRUE(run(e, "file.new", {{"width", 300000}, {"height", 300000}}));
    ASSERT_TRUE(run(e, "layer.duplicate"));
    if (!c.paint.is_null()) {
      ASSERT_TRUE(run(e, "select.rect", c.paint));
      ASSERT_TRUE(run(e, "edit.fill", {{"contents", "black"}}));
    }
    ASSERT_TRUE(run(e, "select.all"));
    const double cpu_before = process_cpu_seconds();
    auto r = run(e, "edit.defineBrushPreset", {{"name", "Spot"}});
    const double cpu = process_cpu_seconds() - cpu_before;
    if (c.error) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message, c.error);
    } else {
      ASSERT_TRUE(r) << r.error().text();
      EXPECT_EQ(testing::result_json(r), c.reply);
    }
    EXPECT_LT(cpu, kOneReadingCpuSeconds) << "spent " << cpu << " s of CPU time";
  }
}

// A shape layer's cached picture is estimated before it is drawn: on a canvas of the largest size a
// selection of a small area becomes a shape at once (its trace walks only where the selection holds
// something), while one of everything, or a shape drawn over the whole canvas, is refused up front with
// its estimate, the document as it was.
TEST(WholeCanvasMemory, ShapesOnAHugeCanvasAreDrawnOrRefusedWithAnEstimate) {
  reset_peak_resident();
  struct Case {
    json select;  // a rectangle to select first, or null for everything
    const char* command;
    json params;
    bool runs;
  };
  const json small_area = {{"x", 150001}, {"y", 7}, {"width", 300}, {"height", 200}};
  const Case cases[] = {
      {small_area, "select.convertToShape", json::object(), true},
      {nullptr, "select.convertToShape", json::object(), false},
      {nullptr, "shape.create", {{"rect", {1000, 2000, 30, 20}}}, true},
      {nullptr, "shape.create", {{"rect", {0, 0, 300000, 300000}}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.params.dump() + " after " + c.select.dump());
    Engine e = commands::new_full_engine();
    ASSERT_TRUE(run(e, "file.new", {{"width", 300000}, {"height", 300000}}));
    ASSERT_TRUE(c.select.is_null() ? run(e, "select.all") : run(e, "select.rect", c.select));
    const DocumentPtr before = e.slots[0].document;
    const double cpu_before = process_cpu_seconds();
    auto r = run(e, c.command, c.params);
    const double cpu = process_cpu_seconds() - cpu_before;
    if (c.runs) {
      ASSERT_TRUE(r) << r.error().text();
      EXPECT_EQ(e.slots[0].document->layers.size(), before->layers.size() + 1);
      EXPECT_LT(cpu, kOneReadingCpuSeconds) << "spent " << cpu << " s of CPU time";
    } else {
      ASSERT_FALSE(r);
      const std::string text = r.error().text();
      EXPECT_NE(text.find(" needs about "), std::string::npos) << text;
      EXPECT_EQ(e.slots[0].document, before);
      EXPECT_LT(cpu, kRefusalCpuSeconds) << "spent " << cpu << " s of CPU time before refusing";
    }
  }
  EXPECT_LT(peak_resident_bytes(), kPeakBound);
}

// The estimate covers what a run writes, not the canvas: a filter over a small painted area of a
// document of the largest size runs, and only the tiles near that area change.
TEST(WholeCanvasMemory, SmallContentOnAHugeCanvasIsFiltered) {
  reset_peak_resident();
  Engine e = commands::new_full_engine();
  ASSERT_TRUE(run(e, "file.new", {{"width", 300000}, {"height", 300000}, {"background", "transparent"}}));
  ASSERT_TRUE(run(e, "select.rect", {{"x", 1000}, {"y", 2000}, {"width", 300}, {"height", 200}}));
  ASSERT_TRUE(run(e, "edit.fill", {{"contents", "black"}}));
  ASSERT_TRUE(run(e, "select.deselect"));
  for (const char* id : {"filter.blur.gaussianBlur", "filter.stylize.emboss", "image.adjustments.equalize"}) {
    const DocumentPtr before = e.slots[0].document;
    auto r = run(e, id);
    ASSERT_TRUE(r) << id << ": " << r.error().text();
    EXPECT_NE(e.slots[0].document, before) << id;
  }
  EXPECT_LT(peak_resident_bytes(), kPeakBound);
}

// Trim on a document of the largest size reads tiles rather than compositing the canvas: an opaque
// single colour answers from its edges, one that matches its corner everywhere from one tile, and a
// small painted area on a transparent canvas is found and cut to, all in a small part of the CPU time a
// composite would take.
TEST(WholeCanvasMemory, TrimOfAHugeDocumentReadsTilesNotTheComposite) {
  reset_peak_resident();
  struct Case {
    const char* background;
    json params;
    json reply;  // null: nothing to trim to
  };
  const Case cases[] = {
      {"white", json::object(), {{"x", 0}, {"y", 0}, {"width", 300000}, {"height", 300000}}},
      {"white", {{"basedOn", "topLeft"}}, nullptr},
      {"transparent", json::object(), {{"x", 1000}, {"y", 2000}, {"width", 300}, {"height", 200}}},
      {"transparent",
       {{"basedOn", "bottomRight"}, {"left", false}},
       {{"x", 0}, {"y", 2000}, {"width", 1300}, {"height", 200}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params.dump() + " on " + c.background);
    Engine e = commands::new_full_engine();
    ASSERT_TRUE(run(e, "file.new", {{"width", 300000}, {"height", 300000}, {"background", c.background}}));
    if (std::string_view(c.background) == "transparent") {
      ASSERT_TRUE(run(e, "select.rect", {{"x", 1000}, {"y", 2000}, {"width", 300}, {"height", 200}}));
      ASSERT_TRUE(run(e, "edit.fill", {{"contents", "black"}}));
      ASSERT_TRUE(run(e, "select.deselect"));
    }
    const double cpu_before = process_cpu_seconds();
    auto r = run(e, "image.trim", c.params);
    const double cpu = process_cpu_seconds() - cpu_before;
    if (c.reply.is_null()) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message, "nothing to trim to");
    } else {
      ASSERT_TRUE(r) << r.error().text();
      EXPECT_EQ(testing::result_json(r), c.reply);
      EXPECT_EQ(e.slots[0].document->width, c.reply["width"].get<uint32_t>());
    }
    EXPECT_LT(cpu, kTrimCpuSeconds) << "spent " << cpu << " s of CPU time";
  }
  EXPECT_LT(peak_resident_bytes(), kPeakBound);
}

}  // namespace
}  // namespace qv::commands::whole_canvas_memory_test
