// The modal sessions' status object, the sessions' descriptions and new Filter Gallery layers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "algo/gallery_effects.hpp"
#include "base/json.hpp"
#include "ui/tools/distort.hpp"
#include "ui/menus/param_synopsis.hpp"

namespace qv::ui::distort_ui_test {
namespace {

using nlohmann::json;
// JSON can write neither of these values, so the tests below put them into session fields and
// expect null in the description.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A 10 × 5 plane in warp mode whose destination corner 2 was moved to (12.5, NaN). Source and
// destination differ in that corner alone, so a mix-up of the two shows in the text.
PerspectiveWarpSession perspective_with_plane() {
  PerspectiveWarpSession p;
  p.layer = 7;
  p.warp = true;
  algo::PlaneQuad q;
  q.src = {{{0, 0}, {10, 0}, {10, 5}, {0, 5}}};
  q.dst = q.src;
  q.dst[2] = {12.5, kNaN};
  p.planes.push_back(q);
  return p;
}

// A closed session keeps its key with a null value, so a reader can look up all four keys without
// testing for them first.
TEST(ModalSessionJson, FourKeysNullWhileClosed) {
  const json closed = modal_session_json(ModalSessions{});
  EXPECT_EQ(closed, (json{{"liquify", nullptr}, {"puppet", nullptr}, {"perspective", nullptr}, {"gallery", nullptr}}));

  ModalSessions only_perspective;
  only_perspective.perspective = perspective_with_plane();
  const json s = modal_session_json(only_perspective);
  EXPECT_EQ(s.size(), 4u);
  EXPECT_TRUE(s["liquify"].is_null());
  EXPECT_TRUE(s["puppet"].is_null());
  EXPECT_TRUE(s["gallery"].is_null());
  // The combined object holds the session's own description unchanged. The literal after it fixes
  // the content: the NaN coordinate alone turns null, and the 12.5 beside it survives.
  EXPECT_EQ(s["perspective"], perspective_session_json(*only_perspective.perspective));
  EXPECT_EQ(s["perspective"], json::parse(R"({"layer":7,"mode":"warp","planes":[
      {"src":[[0.0,0.0],[10.0,0.0],[10.0,5.0],[0.0,5.0]],"dst":[[0.0,0.0],[10.0,0.0],[12.5,null],[0.0,5.0]]}]})"));

  // Sessions with nothing but their defaults must still give objects, because null is the sign of
  // a closed session.
  ModalSessions all;
  all.liquify.emplace();
  all.puppet.emplace();
  all.perspective.emplace();
  all.gallery.emplace();
  const json open = modal_session_json(all);
  for (const auto& [key, value] : open.items()) EXPECT_TRUE(value.is_object()) << key;
}

TEST(ModalSessionJson, LiquifyDescription) {
  LiquifySession l;
  l.layer = 3;
  l.settings.tool = algo::LiquifyTool::Bloat;
  l.settings.size = 300;
  l.mesh_spacing = 4.0;
  l.region = {0, 0, 10000, 500};
  // The displacement lengths are 5 for (3, 4) and 1 for (-1, 0). The NaN node is passed over and
  // does not spoil the maximum, which stays 5.0.
  l.mesh.displacement = {{3, 4}, {static_cast<float>(kNaN), 1}, {-1, 0}};
  l.proxy.width = 1429;
  l.proxy.height = 72;
  l.dab_ms = kInf;
  l.strokes.resize(2);
  l.stroke.emplace();  // a stroke still held counts
  l.view_tool = ViewTool::Hand;
  l.zoom = 0.5f;
  l.view_center = {20, kNaN};
  EXPECT_EQ(liquify_session_json(l),
            json::parse(R"({"layer":3,"tool":"bloat","size":300.0,"strokes":3,"meshSize":4.0,
      "maxDisplacement":5.0,"proxy":[1429,72],"dabMs":null,"meshLimited":false,"viewTool":"hand","zoom":0.5,
      "viewCenter":[20.0,null]})"));
  // The spacing is still 4.0; shrinking the region alone turns meshLimited from false to true, so
  // the flag is worked out from the region.
  l.region = {0, 0, 100, 100};
  EXPECT_EQ(liquify_session_json(l)["meshLimited"], true) << "4 px per node where the size alone gives 2";
  // An untouched mesh, or one without nodes, has no displacement.
  l.mesh.displacement.assign(4, {0, 0});
  EXPECT_EQ(liquify_session_json(l)["maxDisplacement"], 0.0);
  // Infinity is not passed over as NaN is: it becomes the maximum, and is then written as null.
  l.mesh.displacement = {{static_cast<float>(kInf), 0}};
  EXPECT_TRUE(liquify_session_json(l)["maxDisplacement"].is_null());
}

// Vertices and triangles are reported as counts, here 6 and 4, and not as lists.
TEST(ModalSessionJson, PuppetDescription) {
  PuppetWarpSession p;
  p.layer = 9;
  p.mode = algo::PuppetMode::Rigid;
  p.density = algo::PuppetDensity::More;
  p.expansion = kInf;
  p.mesh.vertices.resize(6);
  p.mesh.triangles.resize(4);
  // With no rotation and a depth of 0 this pin is written without "rotate" and "depth". The next
  // pin sets both and shows both keys.
  p.pins.push_back({std::nullopt, {1, 2}, {3, kNaN}, 0});
  p.pins.push_back({45.0, {5, 6}, {5, 6}, -2});
  p.selected = 1;
  EXPECT_EQ(puppet_session_json(p), json::parse(R"({"layer":9,"pins":[{"src":[1.0,2.0],"dst":[3.0,null]},
      {"src":[5.0,6.0],"dst":[5.0,6.0],"rotate":45.0,"depth":-2}],"mode":"rigid","density":"more",
      "expansion":null,"vertices":6,"triangles":4,"selected":1})"));
  // An index beyond the pins names no pin.
  p.selected = 2;
  EXPECT_TRUE(puppet_session_json(p)["selected"].is_null());
}

TEST(ModalSessionJson, GalleryDescription) {
  FilterGallerySession g;
  g.layer = 4;
  // The numbers are positions in the effect catalogue; 24 comes out as "glass" and 46 as
  // "texturizer".
  g.effects = {new_gallery_layer(24), new_gallery_layer(46)};
  g.effects[1].visible = false;
  g.selected = 1;
  g.preview_ms = kNaN;
  json d = gallery_session_json(g);
  EXPECT_EQ(d["layer"], 4);
  EXPECT_EQ(d["selected"], 1);
  // Until a zoom is set the description says "fit"; once set, it is a plain number. 2.5 is exact
  // in a float, so the later comparison with a double holds.
  EXPECT_EQ(d["zoom"], "fit");
  EXPECT_TRUE(d["previewMs"].is_null());
  ASSERT_EQ(d["effects"].size(), 2u);
  EXPECT_EQ(d["effects"][0]["filter"], "glass");
  EXPECT_EQ(d["effects"][0]["params"], g.effects[0].params);
  EXPECT_EQ(d["effects"][1], (json{{"filter", "texturizer"}, {"params", g.effects[1].params}, {"visible", false}}));
  g.zoom = 2.5f;
  EXPECT_EQ(gallery_session_json(g)["zoom"], 2.5);
}

TEST(PerspectiveCorners, MoveFollowsTheModeAndSnapTakesTheFirstCornerInReach) {
  PerspectiveWarpSession p;
  algo::PlaneQuad a;
  // Corner 2 lies exactly 5 from (100, 100), as its offset is (4, 3). The snap checks below rest
  // on that distance.
  a.src = {{{0, 0}, {100, 0}, {104, 103}, {0, 100}}};
  a.dst = a.src;
  algo::PlaneQuad b = a;
  // Only the source corner moves, to about 1.41 from (100, 100), while this plane's destination
  // corner stays at (0, 0). A snap to (101, 101) therefore proves that source corners are
  // searched.
  b.src[0] = {101, 101};  // nearer to (100, 100) than a's corner 2, but later
  p.planes = {a, b};

  const PlaneCorner corner2{0, 2};
  // Outside warp mode a move sets source and destination together, which keeps the plane
  // undistorted. In warp mode, below, only the destination follows and the source stays put.
  move_plane_corners(p, std::span(&corner2, 1), {10, 20});
  EXPECT_EQ(p.planes[0].src[2], (geom::Point{10, 20}));
  EXPECT_EQ(p.planes[0].dst[2], (geom::Point{10, 20}));
  p.warp = true;
  const PlaneCorner moves[] = {{0, 2}, {1, 0}, {5, 0}, {0, 4}};  // the last two name nothing
  move_plane_corners(p, moves, {30, 40});
  EXPECT_EQ(p.planes[0].src[2], (geom::Point{10, 20}));
  EXPECT_EQ(p.planes[0].dst[2], (geom::Point{30, 40}));
  EXPECT_EQ(p.planes[1].src[0], (geom::Point{101, 101}));
  EXPECT_EQ(p.planes[1].dst[0], (geom::Point{30, 40}));

  // A fresh list, because the moves above have changed the corners held in the session.
  const std::vector<algo::PlaneQuad> planes = {a, b};
  // Planes and corners are searched in order and the first within reach wins, so the corner at
  // distance 5 beats the later one at 1.41.
  EXPECT_EQ(snap_to_plane_corner(planes, {100, 100}, 8, {}), (geom::Point{104, 103}));
  const PlaneCorner skip_a[] = {{0, 2}};
  EXPECT_EQ(snap_to_plane_corner(planes, {100, 100}, 8, skip_a), (geom::Point{101, 101}));
  // The second plane was copied from the first, so its corner 2 also lies at (104, 103) and has to
  // be skipped too. With no corner left in reach, the point comes back unchanged.
  const PlaneCorner skip_both[] = {{0, 2}, {1, 0}, {1, 2}};
  EXPECT_EQ(snap_to_plane_corner(planes, {100, 100}, 8, skip_both), (geom::Point{100, 100}));
  EXPECT_EQ(snap_to_plane_corner(planes, {100, 100}, 5, {}), (geom::Point{104, 103}));  // reach is inclusive
  EXPECT_EQ(snap_to_plane_corner(planes, {100, 100}, 4.99, {}), (geom::Point{101, 101}));
  EXPECT_EQ(snap_to_plane_corner({}, {1, 2}, 8, {}), (geom::Point{1, 2}));
}

TEST(NewGalleryLayer, DefaultsFromTheEffectsParameterText) {
  const GalleryEffectLayer pencil = new_gallery_layer(0);
  EXPECT_EQ(pencil.effect, 0);
  EXPECT_TRUE(pencil.visible);
  // Defaults are floating-point numbers even where the text writes an integer.
  EXPECT_EQ(pencil.params.dump(), R"({"paperBrightness":25.0,"pencilWidth":4.0,"strokePressure":8.0})");
  // Ordinary json equality treats 25 and 25.0 as equal; the strict comparison also holds the
  // number type to floating point.
  EXPECT_TRUE(base::json_strict_equal(pencil.params, json::parse(R"({"pencilWidth":4.0,"strokePressure":8.0,"paperBrightness":25.0})")));

  // The colour is a json field and gets no entry.
  EXPECT_EQ(new_gallery_layer(5).params.dump(), R"({"glowBrightness":15.0,"glowSize":5.0})");

  // This effect mixes the parameter kinds: ranges give numbers, choices give a text and switches
  // give a bool.
  const json pastels = new_gallery_layer(10).params;
  EXPECT_EQ(pastels, json::parse(R"({"strokeLength":6.0,"strokeDetail":4.0,"texture":"canvas","scaling":100.0,
      "relief":20.0,"light":"bottom","invert":false})"));

  // These two effects have equal parameters, so only the effect number tells their layers apart.
  const GalleryEffectLayer dry = new_gallery_layer(2), fresco = new_gallery_layer(4);
  EXPECT_EQ(dry.params, fresco.params);
  EXPECT_EQ(dry.params.size(), 3u);
  EXPECT_EQ(dry.effect, 2);
  EXPECT_EQ(fresco.effect, 4);

  // A number past the catalogue is kept as given, with an empty object for parameters instead of
  // null.
  const GalleryEffectLayer beyond = new_gallery_layer(47);
  EXPECT_EQ(beyond.params, json::object());
  EXPECT_EQ(beyond.effect, 47);
}

// Every text of the catalogue reads: one default per declared parameter, colours excepted.
TEST(NewGalleryLayer, EveryCatalogueEffectHasParameters) {
  const auto specs = algo::gallery_effect_specs();
  for (size_t i = 0; i < specs.size(); ++i) {
    const std::vector<SpecField> fields = parse_param_spec(specs[i].spec);
    size_t colours = 0;
    for (const SpecField& f : fields) {
      // Adds 1 for a json field, the kind used for colours, and 0 for the others.
      colours += std::holds_alternative<SpecJson>(f.kind);
      EXPECT_TRUE(std::holds_alternative<SpecJson>(f.kind) || std::holds_alternative<SpecRange>(f.kind) ||
                  std::holds_alternative<SpecChoice>(f.kind) || std::holds_alternative<SpecBool>(f.kind))
          << specs[i].id << " " << f.key;
      if (const auto* r = std::get_if<SpecRange>(&f.kind)) {
        // Both ends are allowed as defaults. A NaN in any of the three numbers would fail here,
        // since comparisons with it are false.
        EXPECT_TRUE(r->lo <= r->def && r->def <= r->hi) << specs[i].id << " " << f.key;
      }
    }
    const json params = new_gallery_layer(static_cast<uint8_t>(i)).params;
    EXPECT_GE(params.size(), 2u) << specs[i].id;
    // Effect 5, for example, has two defaults and one colour, which makes three fields. Two fields
    // with the same key would share one entry in the object and break the sum.
    EXPECT_EQ(params.size() + colours, fields.size()) << specs[i].id;
  }
}

}  // namespace
}  // namespace qv::ui::distort_ui_test
