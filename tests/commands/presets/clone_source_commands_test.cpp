// The clone-source commands through the dispatcher: the fresh listing, the slot index rules, setting
// sources, offsets, scales, rotations and flips, the overlay, and how strokes pair a source with an anchor.
#include "commands/presets/clone_source_commands.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <tuple>
#include <vector>

#include "commands/paint/clone_source.hpp"
#include "support/engine_fixture.hpp"

namespace qv::commands::clone_source_commands_test {
namespace {

using namespace engine;
using namespace engine::testing;
using nlohmann::json;

std::string error_of(const CommandResult& r) { return r ? std::string("(ok)") : r.error().message; }

json set(Engine& e, json params) {
  const CommandResult r = run(e, "cloneSource.set", std::move(params));
  EXPECT_TRUE(r) << error_of(r);
  return r ? result_json(r) : json();
}

Engine painted_engine() {
  doc::Document d = document_with({"A"}, 2);
  const doc::LayerId id = d.layers.front().id;
  Engine e = engine_with(std::move(d));
  slot_of(e).active_layer_id = id;
  return e;
}

json stroke(json points, json extra = json::object()) {
  extra["points"] = std::move(points);
  extra["size"] = 6;
  return extra;
}

TEST(CloneSources, AFreshEngineListsFiveEmptySlotsAndTheOverlay) {
  Engine e = commands::new_full_engine();
  const CommandResult r = run(e, "cloneSource.list", nullptr);
  ASSERT_TRUE(r) << error_of(r);
  const json& v = result_json(r);
  EXPECT_EQ(v["active"], 0);
  ASSERT_EQ(v["sources"].size(), 5u);
  EXPECT_EQ(v["sources"][4].dump(),
            R"({"anchor":null,"flipH":false,"flipV":false,"height":100.0,"index":4,"layer":null,"offset":null,)"
            R"("rotation":0.0,"source":null,"width":100.0})");
  EXPECT_EQ(v["overlay"].dump(),
            R"({"auto_hide":true,"blend":"normal","clipped":true,"invert":false,"opacity":100.0,"show":true})");
}

TEST(CloneSources, ChangesWaitForTheDocumentsJobButTheListingDoesNot) {
  Engine e = painted_engine();
  const CommandSpec job_spec{"edit.contentAwareFill", "Test", {}, "{}", always_available, start_waiting_job,
                             std::nullopt, true};
  ASSERT_TRUE(started_job(execute_spec(e, job_spec, json::object(), true)));
  EXPECT_TRUE(run(e, "cloneSource.list"));
  for (const char* id : {"cloneSource.select", "cloneSource.set", "cloneSource.resetTransform", "cloneSource.overlay"})
    EXPECT_FALSE(run(e, id, {{"index", 1}})) << id;
  EXPECT_EQ(e.active_clone_source, 0u);
  cancel_all_jobs(e);
}

TEST(CloneSources, IndexRules) {
  Engine e = commands::new_full_engine();
  EXPECT_EQ(error_of(run(e, "cloneSource.set", {{"index", 5}})), "index 5 out of range (0..5)");
  EXPECT_EQ(error_of(run(e, "cloneSource.resetTransform", {{"index", 9}})), "index 9 out of range (0..5)");
  EXPECT_EQ(error_of(run(e, "cloneSource.select", {{"index", 5}})), "index 5 out of range (0..5)");
  EXPECT_EQ(error_of(run(e, "cloneSource.select", {{"index", 1.0}})), "missing `index`");
  EXPECT_EQ(error_of(run(e, "cloneSource.select", {{"index", -1}})), "missing `index`");
  EXPECT_EQ(error_of(run(e, "cloneSource.select", json::object())), "missing `index`");
  EXPECT_EQ(run(e, "cloneSource.select", {{"index", 2}}).value().index(), 0u);
  EXPECT_EQ(e.active_clone_source, 2u);
  // A fractional, negative or missing index on set means the active slot.
  for (const json& index : {json(1.0), json(-3), json("1"), json(nullptr)}) {
    json p = {{"rotation", 10}};
    p["index"] = index;
    EXPECT_EQ(set(e, p)["index"], 2) << index.dump();
  }
  EXPECT_EQ(set(e, {{"index", 3}, {"select", false}})["index"], 3);
  EXPECT_EQ(e.active_clone_source, 2u);
  // A switch that is not a boolean is refused: neither the slot nor the active one changes.
  EXPECT_FALSE(run(e, "cloneSource.set", {{"index", 3}, {"rotation", 20}, {"select", "no"}}));
  EXPECT_EQ(e.active_clone_source, 2u);
  EXPECT_EQ(set(e, {{"index", 3}})["rotation"], 0);
  EXPECT_EQ(e.active_clone_source, 3u);
  ASSERT_TRUE(clone_source_index_param(4, nullptr, "x"));
  EXPECT_EQ(*clone_source_index_param(4, nullptr, "x"), 4u);
}

TEST(CloneSources, SourceOffsetAndLayer) {
  Engine e = painted_engine();
  const doc::LayerId active = *slot_of(e).active_layer_id;
  EXPECT_EQ(error_of(run(e, "cloneSource.set", {{"offset", {5, 5}}})), "set a `source` before an offset");
  EXPECT_EQ(e.clone_sources[0], CloneSource{});

  json r = set(e, {{"source", {10, 10}}});
  EXPECT_EQ(r["layer"], active);
  EXPECT_TRUE(r["anchor"].is_null());
  r = set(e, {{"offset", {5, 5}}});
  EXPECT_EQ(r["anchor"].dump(), "[10.0,10.0]");
  EXPECT_EQ(r["source"].dump(), "[15.0,15.0]");
  // With an anchor, a new offset is taken from it, not from the moved source.
  r = set(e, {{"offset", {-2, 0}}});
  EXPECT_EQ(r["source"].dump(), "[8.0,10.0]");
  // Source and offset together: the new point anchors, the source moves by the offset.
  r = set(e, {{"source", {1, 2}}, {"offset", {3, 4}}, {"layer", 99}});
  EXPECT_EQ(r["anchor"].dump(), "[1.0,2.0]");
  EXPECT_EQ(r["offset"].dump(), "[3.0,4.0]");
  EXPECT_EQ(r["layer"], 99);
  // "layer" alone and a malformed "source" change nothing.
  EXPECT_EQ(set(e, {{"layer", 7}, {"source", {1}}})["layer"], 99);
  EXPECT_EQ(set(e, {{"source", {1, 2}}, {"clear", true}})["source"], nullptr);
  EXPECT_EQ(e.clone_sources[0], CloneSource{});
}

TEST(CloneSources, ScaleRotationAndFlips) {
  Engine e = commands::new_full_engine();
  struct Case {
    json params;
    double width, height;
  };
  const Case cases[] = {
      {{{"width", 0.5}}, 1, 100},
      {{{"width", -50}, {"height", 50}}, -50, 50},
      {{{"width", -50}, {"height", 2000}}, 1, 1000},
      {{{"scale", {50}}}, 50, 100},
      {{{"scale", json::array()}}, 100, 100},
      {{{"scale", {50, 70}}, {"height", 20}}, 50, 20},
  };
  for (const Case& c : cases) {
    e.clone_sources[0] = {};
    const json r = set(e, c.params);
    EXPECT_EQ(r["width"], c.width) << c.params.dump();
    EXPECT_EQ(r["height"], c.height) << c.params.dump();
  }
  set(e, {{"scale", {30, 40}}});
  EXPECT_EQ(set(e, {{"scale", 50}})["width"], 30);

  for (const auto& [given, kept] : std::vector<std::pair<double, double>>{
           {180, -180}, {540, -180}, {-190, 170}, {-180, -180}, {359, -1}, {0, 0}})
    EXPECT_EQ(set(e, {{"rotation", given}})["rotation"], kept) << given;
  EXPECT_FALSE(run(e, "cloneSource.set", {{"flipH", true}, {"flipV", "yes"}}));
  EXPECT_EQ(set(e, json::object())["flipH"], false);
  json r = set(e, {{"flipH", true}, {"flipV", false}});
  EXPECT_EQ(r["flipH"], true);
  EXPECT_EQ(r["flipV"], false);
  set(e, {{"source", {4, 4}}, {"rotation", 45}, {"flipV", true}});
  r = result_json(run(e, "cloneSource.resetTransform", json::object()));
  EXPECT_EQ(r["width"], 100);
  EXPECT_EQ(r["rotation"], 0);
  EXPECT_EQ(r["flipV"], false);
  EXPECT_EQ(r["source"].dump(), "[4.0,4.0]");
}

TEST(CloneSources, OverlaySettings) {
  Engine e = commands::new_full_engine();
  CommandResult r = run(e, "cloneSource.overlay", {{"opacity", 150}, {"autoHide", false}, {"show", true}});
  ASSERT_TRUE(r) << error_of(r);
  EXPECT_EQ(e.clone_overlay.opacity, 100.0f);
  EXPECT_FALSE(e.clone_overlay.auto_hide);
  EXPECT_TRUE(e.clone_overlay.show);
  EXPECT_EQ(result_json(r)["auto_hide"], false);
  run(e, "cloneSource.overlay", {{"opacity", -3}, {"blend", 3}});
  EXPECT_EQ(e.clone_overlay.opacity, 0.0f);
  EXPECT_EQ(e.clone_overlay.blend, "normal");
  // A refused mode keeps the settings the same call made before it.
  r = run(e, "cloneSource.overlay", {{"invert", true}, {"blend", "Darken"}});
  EXPECT_EQ(error_of(r), "unknown overlay mode `Darken` (normal|darken|lighten|difference)");
  EXPECT_TRUE(e.clone_overlay.invert);
  EXPECT_EQ(result_json(run(e, "cloneSource.overlay", {{"blend", "difference"}}))["blend"], "difference");
  // A switch that is not a boolean is refused before anything is set.
  EXPECT_FALSE(run(e, "cloneSource.overlay", {{"opacity", 40}, {"show", false}, {"clipped", 1}}));
  EXPECT_EQ(e.clone_overlay.opacity, 0.0f);
  EXPECT_TRUE(e.clone_overlay.show);
}

TEST(CloneSources, AlignedStrokesPairTheSourceOnceAndKeepTheOffset) {
  Engine e = painted_engine();
  set(e, {{"source", {10, 20}}});
  ASSERT_TRUE(run(e, "paint.cloneStamp", stroke({{110, 20}})));
  json listed = result_json(run(e, "cloneSource.list"));
  EXPECT_EQ(listed["sources"][0]["offset"].dump(), "[-100.0,0.0]");
  ASSERT_TRUE(run(e, "paint.cloneStamp", stroke({{150, 60}})));
  listed = result_json(run(e, "cloneSource.list"));
  EXPECT_EQ(listed["sources"][0]["offset"].dump(), "[-100.0,0.0]");
  // A non-aligned stroke samples from the source point again and leaves the slot alone.
  const CloneSource before = e.clone_sources[0];
  auto mapped =
      clone_mapping_for_stroke(e, stroke({{150, 60}}, {{"aligned", false}}), 150, 60, "paint.cloneStamp");
  ASSERT_TRUE(mapped);
  EXPECT_EQ(mapped->mapping.source.x, 10);
  EXPECT_EQ(mapped->mapping.anchor.x, 150);
  ASSERT_TRUE(run(e, "paint.cloneStamp", stroke({{150, 60}}, {{"aligned", false}})));
  EXPECT_EQ(e.clone_sources[0], before);
}

TEST(CloneSources, TheStrokeTransformReplacesTheSlots) {
  Engine e = commands::new_full_engine();
  set(e, {{"source", {0, 0}}, {"rotation", 90}, {"flipH", true}});
  // The slot's rotation: a destination step right samples one step down.
  auto slot = clone_mapping_for_stroke(e, json::object(), 0, 0, "paint.cloneStamp");
  ASSERT_TRUE(slot);
  const geom::Point p = slot->mapping.apply({1, 0});
  EXPECT_NEAR(p.x, 0, 1e-12);
  EXPECT_NEAR(p.y, 1, 1e-12);
  // Any stroke transform key: the stroke's scale, rotation 0 and no flips.
  auto own = clone_mapping_for_stroke(e, {{"scale", {200, 200}}}, 0, 0, "paint.cloneStamp");
  ASSERT_TRUE(own);
  EXPECT_EQ(own->mapping.m, (std::array<double, 4>{0.5, -0.0, 0.0, 0.5}));
}

// A whole-pixel shift is copied row by row; the same shift written with anchor and source off the
// pixel grid still takes the bilinear path, whose one tap at weight 1 must give the same bytes, over a
// rectangle that reaches past the sampled buffer on every side.
TEST(CloneResample, WholePixelShiftsCopyWhatTheBilinearPathGives) {
  raster::PixelRegion sampled{{}, {-5, 3, 60, 50}, 3};
  sampled.samples.resize(size_t(sampled.rect.area()) * 3);
  for (size_t i = 0; i < sampled.samples.size(); ++i) sampled.samples[i] = float((i * 2654435761u) % 1000 + 1) / 1000;
  const geom::Rect rect{-20, -10, 70, 64};
  for (const auto& [dx, dy] : {std::pair{0, 0}, {3, -2}, {-17, 9}, {200, 0}}) {
    CloneMapping whole, off_grid;
    whole.anchor = {10, 20};
    whole.source = {10.0 + dx, 20.0 + dy};
    off_grid.anchor = {10.25, 20.25};
    off_grid.source = {10.25 + dx, 20.25 + dy};
    const raster::PixelRegion a = resample_clone_patch(sampled, rect, whole, false, 3);
    const raster::PixelRegion b = resample_clone_patch(sampled, rect, off_grid, false, 3);
    EXPECT_EQ(a.samples, b.samples) << dx << "," << dy;
    EXPECT_EQ(a.rect, rect);
  }
  CloneMapping shifted;
  shifted.source = {3, -2};
  const raster::PixelRegion out = resample_clone_patch(sampled, rect, shifted, false, 3);
  EXPECT_EQ(out.px(0, 10)[1], sampled.px(3, 8)[1]);
  EXPECT_EQ(out.px(-20, -10)[0], 0.0f);  // beyond the buffer: nothing
}

// The common channel counts have their own row loops; a turned and scaled mapping gives them the same
// samples as the loop for any count, which here reads the same colours spread over six channels.
TEST(CloneResample, CommonChannelCountsMatchTheGeneralLoop) {
  const geom::Rect area{0, 0, 40, 30};
  raster::PixelRegion three{{}, area, 3}, six{{}, area, 6};
  three.samples.resize(size_t(area.area()) * 3);
  six.samples.resize(size_t(area.area()) * 6);
  for (size_t i = 0; i < size_t(area.area()); ++i)
    for (size_t c = 0; c < 3; ++c) {
      const float v = float((i * 7 + c * 131) % 997) / 997;
      three.samples[i * 3 + c] = six.samples[i * 6 + c] = six.samples[i * 6 + 3 + c] = v;
    }
  CloneMapping turned;
  const double t = 0.3, k = 1.25;
  turned.m = {std::cos(t) * k, -std::sin(t) * k, std::sin(t) * k, std::cos(t) * k};
  turned.anchor = {20.5, 14.25};
  turned.source = {18.75, 16.5};
  const geom::Rect rect{-4, -4, 44, 34};
  const raster::PixelRegion a = resample_clone_patch(three, rect, turned, false, 3);
  const raster::PixelRegion b = resample_clone_patch(six, rect, turned, false, 6);
  size_t differ = 0, nonzero = 0;
  for (size_t i = 0; i < size_t(rect.area()); ++i)
    for (size_t c = 0; c < 3; ++c) {
      differ += a.samples[i * 3 + c] != b.samples[i * 6 + c];
      nonzero += a.samples[i * 3 + c] != 0;
    }
  EXPECT_EQ(differ, 0u);
  EXPECT_GT(nonzero, size_t(area.area()));
}

// The resampling pixel by pixel as the clone tools define it: taps outside the buffer are transparent
// black, colour is premultiplied per tap when there is alpha, two lerps along x and one along y in
// floats, then divided by the alpha (0 where it is at most 1e-6).
std::vector<float> reference_resample(const raster::PixelRegion& src, const geom::Rect& rect,
                                      const CloneMapping& m, bool premultiply, uint32_t alpha) {
  const uint32_t ch = src.channels;
  std::vector<float> out;
  const auto fetch = [&](int64_t x, int64_t y) {
    std::vector<float> p(ch, 0.0f);
    if (x >= src.rect.x0 && y >= src.rect.y0 && x < src.rect.x1 && y < src.rect.y1)
      p.assign(src.px(int32_t(x), int32_t(y)), src.px(int32_t(x), int32_t(y)) + ch);
    if (premultiply)
      for (uint32_t c = 0; c < ch; ++c)
        if (c != alpha) p[c] *= p[alpha];
    return p;
  };
  for (int32_t y = rect.y0; y < rect.y1; ++y)
    for (int32_t x = rect.x0; x < rect.x1; ++x) {
      const double kx = x + 0.5 - m.anchor.x, ky = y + 0.5 - m.anchor.y;
      const double u = m.source.x + m.m[0] * kx + m.m[1] * ky - 0.5;
      const double v = m.source.y + m.m[2] * kx + m.m[3] * ky - 0.5;
      const auto i = int64_t(std::floor(u)), j = int64_t(std::floor(v));
      const auto fx = float(u - double(i)), fy = float(v - double(j));
      const auto p00 = fetch(i, j), p10 = fetch(i + 1, j), p01 = fetch(i, j + 1), p11 = fetch(i + 1, j + 1);
      std::vector<float> r(ch);
      for (uint32_t c = 0; c < ch; ++c) {
        const float top = p00[c] + (p10[c] - p00[c]) * fx;
        const float bottom = p01[c] + (p11[c] - p01[c]) * fx;
        r[c] = top + (bottom - top) * fy;
      }
      if (premultiply)
        for (uint32_t c = 0; c < ch; ++c)
          if (c != alpha) r[c] = r[alpha] > 1e-6f ? r[c] / r[alpha] : 0.0f;
      out.insert(out.end(), r.begin(), r.end());
    }
  return out;
}

// Every row loop (the common channel counts and the general one, with and without alpha) gives the
// reference's samples bit for bit, over the buffer's edges and beyond, turned, scaled and mirrored.
TEST(CloneResample, EveryLoopFollowsTheReferenceBitForBit) {
  struct Channels {
    uint32_t count;
    bool alpha;
  };
  const Channels layouts[] = {{2, true}, {3, false}, {4, true}, {5, true}, {6, false}, {7, true}};
  const geom::Rect area{-3, 2, 29, 23};
  const geom::Rect rect{-9, -4, 35, 30};
  for (const Channels& layout : layouts) {
    raster::PixelRegion src{{}, area, layout.count};
    src.samples.resize(size_t(area.area()) * layout.count);
    for (size_t i = 0; i < src.samples.size(); ++i) src.samples[i] = float((i * 2654435761u) % 1009) / 1008;
    if (layout.alpha)  // some fully transparent pixels among the others
      for (size_t i = 0; i < size_t(area.area()); i += 5)
        src.samples[i * layout.count + layout.count - 1] = 0.0f;
    for (const auto& [turn, sx, sy] :
         {std::tuple{0.0, 1.0, 1.0}, {0.35, 1.3, 0.8}, {-2.0, -0.7, 1.9}, {3.0, 1.0, -1.0}}) {
      CloneMapping m;
      m.m = {std::cos(turn) / sx, -std::sin(turn) / sx, std::sin(turn) / sy, std::cos(turn) / sy};
      m.anchor = {11.3, 9.85};
      m.source = {7.6, 13.2};
      const uint32_t alpha = layout.count - 1;
      const raster::PixelRegion got = resample_clone_patch(src, rect, m, layout.alpha, alpha);
      EXPECT_EQ(got.samples, reference_resample(src, rect, m, layout.alpha, alpha))
          << layout.count << " channels, turn " << turn;
    }
  }
  // Four transparent taps give transparent black, colour included.
  raster::PixelRegion clear{{}, {0, 0, 4, 4}, 4};
  clear.samples.assign(64, 0.5f);
  for (size_t i = 0; i < 16; ++i) clear.samples[i * 4 + 3] = 0.0f;
  CloneMapping half;
  half.source = {0.25, 0.75};
  const raster::PixelRegion out = resample_clone_patch(clear, {0, 0, 3, 3}, half, true, 3);
  EXPECT_EQ(out.samples, std::vector<float>(36, 0.0f));
}

}  // namespace
}  // namespace qv::commands::clone_source_commands_test
