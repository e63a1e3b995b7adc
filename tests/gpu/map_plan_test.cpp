// Effect-map plans without a GPU: which passes each effect gets, the fields they read, the key, and the
// bookkeeping the builder relies on (levels, refusals).
#include "gpu/fx/map_plan.hpp"

#include <gtest/gtest.h>

#include "gpu/random_document.hpp"

namespace qv::gpu::map_plan_test {
namespace {

// Holds every argument but the effect, the vector flag and the patterns fixed, so two plans that
// differ in key differ because of what the test changed. With no patterns given, a bevel texture
// finds nothing to read.
EffectMapPlan plan(const doc::Effect& e, bool vector = false, std::span<const doc::Pattern> patterns = {}) {
  return plan_effect_maps(e, 120.0f, 30.0f, vector, patterns, {0.0, 0.0});
}

// Keeps the order of the passes, so comparing the result checks their sequence as well as which
// ones are there.
std::vector<PassKind> kinds(const EffectMapPlan& p) {
  std::vector<PassKind> k;
  for (const MapPass& m : p.passes) k.push_back(m.kind);
  return k;
}

using K = PassKind;

TEST(PlanEffectMaps, PassesPerEffect) {
  struct Case {
    const char* what;
    doc::Effect effect;
    std::vector<PassKind> passes;
    std::vector<FieldRequest> fields;
    // The maps the effect owns, not the passes that fill them: a stroke of size 0 has no pass and
    // still counts 2, while overlays count 0.
    uint64_t maps;
  };
  // Size 1 leaves nothing to blur, so the finish pass stands alone; size 5 brings in the pair of
  // blurs.
  doc::DropShadow flat;
  flat.size = 1.0f;
  doc::DropShadow soft = flat;
  soft.size = 5.0f;
  // Spread divides the size between dilating and blurring. At 1 the whole 5 goes to the dilation
  // and no blur is left; the distance then adds two shifts, because the shape and its distance
  // field both have to move.
  doc::DropShadow spread = soft;
  spread.spread = 1.0f;
  spread.distance = 10.0f;
  doc::InnerShadow inner;
  inner.size = 1.0f;
  doc::OuterGlow precise;
  precise.technique = doc::GlowTechnique::Precise;
  precise.size = 600.0f;
  doc::InnerGlow centre;
  centre.technique = doc::GlowTechnique::Precise;
  centre.size = 8.0f;
  // Half of size 4 is dilated and the other half blurred, so the choke needs a distance of only 2
  // from the field.
  doc::InnerGlow softer;
  softer.size = 4.0f;
  softer.spread = 0.5f;
  doc::StrokeFx inside;
  inside.size = 3.0f;
  inside.position = doc::StrokePosition::Inside;
  doc::StrokeFx none = inside;
  none.size = 0.0f;
  doc::Satin satin;
  satin.distance = 5.0f;
  satin.size = 4.0f;
  doc::Bevel smooth;
  smooth.size = 4.0f;
  doc::Bevel chisel = smooth;
  chisel.technique = doc::BevelTechnique::ChiselSoft;
  chisel.size = 12.0f;
  doc::Bevel contoured = smooth;
  contoured.size = 1.0f;
  contoured.contour = doc::BevelContour{doc::LinearContour{}, 1.0f, false};
  // Each field request is a field index and a reach, which is the distance wanted plus 2: the
  // spread shadow asks for 5 + 2 = 7, the choked glow for 2 + 2 = 4 and the inside stroke for 3 +
  // 2 = 5. The precise outer glow of size 600 stops at 514 instead of asking for 602.
  const std::vector<Case> cases{
      {"drop shadow of size 1", flat, {K::MFinish}, {}, 1},
      {"drop shadow of size 5", soft, {K::MBlur, K::MBlur, K::MFinish}, {}, 1},
      {"spread 1: dilated, no blur", spread, {K::MShift, K::MShift, K::MDilate, K::MFinish}, {{2, 7}}, 1},
      {"inner shadow in place still inverts", inner, {K::MShift, K::MFinish}, {}, 1},
      {"precise outer glow, far", precise, {K::MGlow, K::MFinish}, {{0, 514}}, 1},
      {"precise inner glow from the centre", centre, {K::MGlow, K::MFinish}, {{1, 10}}, 1},
      {"softer inner glow with a choke", softer, {K::MShift, K::MDilate, K::MBlur, K::MBlur, K::MFinish}, {{3, 4}}, 1},
      {"inside stroke", inside, {K::MStroke}, {{4, 5}}, 2},
      {"stroke of size 0", none, {}, {}, 2},
      {"satin", satin, {K::MShift, K::MBlur, K::MBlur, K::MShift, K::MBlur, K::MBlur, K::MFinish}, {}, 1},
      {"smooth bevel", smooth, {K::MBlur, K::MBlur, K::MBevelShade, K::MBevelShade}, {}, 2},
      {"soft chisel", chisel, {K::MBevelH, K::MBlur, K::MBlur, K::MBevelShade, K::MBevelShade}, {{1, 14}, {0, 14}}, 2},
      {"linear bevel contour still runs", contoured, {K::MFinish, K::MBevelShade, K::MBevelShade}, {}, 2},
      {"colour overlay", doc::ColorOverlay{}, {}, {}, 0},
      {"gradient overlay", doc::GradientOverlay{}, {}, {}, 0},
      {"pattern overlay", doc::PatternOverlay{}, {}, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const EffectMapPlan p = plan(c.effect);
    EXPECT_EQ(kinds(p), c.passes);
    EXPECT_EQ(p.fields, c.fields);
    EXPECT_EQ(p.map_count, c.maps);
    // Key 0 is kept for effects without maps. It follows the map count, not the passes, so the
    // stroke of size 0 still has a key.
    EXPECT_EQ(p.key == 0, c.maps == 0);
    if (p.key) {
      // The low bit is set in every real key, so none can come out as 0 and be taken for an effect
      // without maps.
      EXPECT_EQ(p.key & 1, 1u);
    }
    // A pass may read only the results of passes before it, so running the list in order finds
    // each input ready.
    for (size_t i = 0; i < p.passes.size(); ++i)
      for (const MapInput* m : {&p.passes[i].a, &p.passes[i].b, &p.passes[i].c}) {
        if (m->kind == MapInput::Kind::Pass) {
          EXPECT_LT(m->index, i);
        }
      }
  }
}

TEST(PlanEffectMaps, ParametersOfTheSteps) {
  // 120 degrees at distance 10: -cos 120° × 10 = 5, sin 120° × 10 = 8.66, so (5, 9) and a margin of 9.
  doc::DropShadow s;
  s.angle = 120.0f, s.distance = 10.0f, s.size = 5.0f;
  const EffectMapPlan drop = plan(s);
  ASSERT_EQ(drop.passes[0].kind, K::MShift);
  EXPECT_EQ(drop.passes[0].p0, (Vec4{5, 9, 0, 0}));
  // One margin serves both axes, so it is the larger of the two offsets.
  EXPECT_EQ(drop.passes[0].margin, 9);
  // Both blur passes share one weight list; the second reads the first, vertically.
  ASSERT_EQ(drop.passes[1].kind, K::MBlur);
  EXPECT_EQ(drop.passes[1].table, drop.passes[2].table);
  EXPECT_EQ(drop.passes[2].a, MapInput::pass(1));
  EXPECT_EQ(drop.passes[2].p0[0], 1.0f);
  // The blur's radius is its margin, and its weights cover both sides and the centre: a radius of
  // 4 would need 2 × 4 + 1 = 9.
  EXPECT_EQ(drop.passes[1].margin, static_cast<int32_t>(drop.passes[1].p0[1]));
  EXPECT_EQ(drop.passes[1].table->size(), 2 * static_cast<size_t>(drop.passes[1].p0[1]) + 1);
  EXPECT_EQ(drop.passes.back().output, 0u);

  doc::InnerShadow in;
  in.size = 1.0f;
  const EffectMapPlan inner = plan(in);
  // Without an offset the shift pass still runs, since it is the one that inverts the shape. The
  // finish pass then takes the uninverted shape as its third input.
  EXPECT_EQ(inner.passes[0].p0, (Vec4{0, 0, 1, 1}));
  EXPECT_EQ(inner.passes[1].c, MapInput::shape());
  EXPECT_EQ(inner.passes[1].p0[3], 1.0f);

  doc::OuterGlow og;
  og.technique = doc::GlowTechnique::Precise, og.size = 10.0f, og.spread = 0.25f;
  // Spread splits the size here too: 10 × 0.25 = 2.5, and the remaining 7.5.
  EXPECT_EQ(plan(og).passes[0].p0, (Vec4{2.5f, 7.5f, 0, 0}));
  doc::InnerGlow ig;
  ig.technique = doc::GlowTechnique::Precise, ig.size = 4.0f;
  EXPECT_EQ(plan(ig).passes[0].a, MapInput::field(1));
  EXPECT_EQ(plan(ig).passes[0].p0[2], 1.0f);  // from the centre: inverted
  // Centre and edge glows read the same field; only the inversion flag tells them apart.
  ig.source = doc::GlowSource::Edge;
  EXPECT_EQ(plan(ig).passes[0].a, MapInput::field(1));
  EXPECT_EQ(plan(ig).passes[0].p0[2], 0.0f);

  doc::StrokeFx st;
  st.size = 4.0f;
  EXPECT_EQ(plan(st, false).passes[0].a, MapInput::field(2));
  // The vector flag changes which field the stroke measures from, 5 in place of 2, with the same
  // effect settings.
  EXPECT_EQ(plan(st, true).passes[0].a, MapInput::field(5));

  // The two shadings of a bevel differ only in their shadow flag and output.
  doc::Bevel b;
  b.size = 3.0f;
  b.technique = doc::BevelTechnique::ChiselHard;
  // The custom gloss contour gives the shading passes a table, which both of them must carry.
  b.gloss_contour = doc::CustomContour{"g", {{0.0f, 0.3f}, {1.0f, 1.0f}}};
  const EffectMapPlan bev = plan(b);
  const MapPass& hi = bev.passes[bev.passes.size() - 2];
  const MapPass& lo = bev.passes.back();
  EXPECT_EQ(hi.p0, lo.p0);
  EXPECT_EQ(hi.table, lo.table);
  ASSERT_TRUE(hi.table);
  EXPECT_EQ(hi.p1[2], 0.0f);
  EXPECT_EQ(lo.p1[2], 1.0f);
  EXPECT_EQ(hi.output, 0u);
  EXPECT_EQ(lo.output, 1u);
  EXPECT_EQ(hi.margin, 1);
}

TEST(PlanEffectMaps, KeysFollowWhatReachesAPass) {
  test::RandomDocs rd(3);
  const doc::Pattern pattern = rd.pattern();
  doc::Bevel b;
  b.size = 6.0f;
  b.texture = doc::BevelTexture{pattern.name, pattern.id, 1.0f, 1.0f, false, true, {0, 0}};
  std::vector<doc::Pattern> patterns{pattern};
  const uint64_t key = plan(b, false, patterns).key;
  EXPECT_EQ(plan(b, false, patterns).key, key);
  // The texture pass comes after the two blurs of the bevel's height and before its shadings.
  EXPECT_EQ(kinds(plan(b, false, patterns))[2], K::MBevelTex);
  doc::Bevel recoloured = b;
  // Colour, opacity and blend mode do not reach a map pass, so changing them must leave the key
  // alone; size and angle do reach one and must change it.
  recoloured.highlight_color.c[0] = 0.7f;
  recoloured.shadow.opacity = 0.2f;
  recoloured.highlight.blend = color::BlendMode::Multiply;
  EXPECT_EQ(plan(recoloured, false, patterns).key, key);
  doc::Bevel bigger = b;
  bigger.size = 7.0f;
  EXPECT_NE(plan(bigger, false, patterns).key, key);
  doc::Bevel relit = b;
  relit.angle = 10.0f;
  EXPECT_NE(plan(relit, false, patterns).key, key);
  // A rewritten tile of the texture changes the key; a copy sharing its tiles does not.
  std::vector<doc::Pattern> copied = patterns;
  EXPECT_EQ(plan(b, false, copied).key, key);
  ASSERT_TRUE(raster::fill_region(copied[0].surface, {0, 0, 1, 1}, std::vector<float>{0.1f, 0.2f, 0.3f, 1.0f}));
  EXPECT_NE(plan(b, false, copied).key, key);
  // Without its pattern the texture adds no pass, and the rest stays.
  const EffectMapPlan bare = plan(b);
  EXPECT_EQ(kinds(bare), (std::vector<PassKind>{K::MBlur, K::MBlur, K::MBevelShade, K::MBevelShade}));
  doc::Satin s;
  s.size = 3.0f;
  s.contour = doc::CustomContour{"c", {{0.0f, 0.0f}, {0.5f, 0.8f}, {1.0f, 1.0f}}};
  const uint64_t sk = plan(s).key;
  // Moving one contour point from 0.8 to 0.7 is enough: the key covers the contour's values, not
  // just its type or its number of points.
  std::get<doc::CustomContour>(s.contour).points[1].output = 0.7f;
  EXPECT_NE(plan(s).key, sk);
}

TEST(PlanEffectMaps, WideBlursAreRefusedWithoutWeights) {
  // The limit falls between sizes 2047 and 2049. The last two sizes check that a huge or infinite
  // radius is refused as well.
  for (const auto& [size, wide] : std::vector<std::pair<float, bool>>{{2047.0f, false}, {2049.0f, true}, {1e9f, true},
                                                                      {INFINITY, true}}) {
    SCOPED_TRACE(size);
    doc::Satin s;
    s.size = size;  // satins blur whatever their size, infinite ones included
    const EffectMapPlan p = plan(s);
    const auto why = map_plan_refusal(p, 16384);
    EXPECT_EQ(why.has_value(), wide);
    if (wide) {
      // The weights are left out before the refusal is reported, so a size of 1e9 never allocates
      // a table to match.
      EXPECT_FALSE(p.passes[0].table);
      EXPECT_NE(why->find("too wide for the GPU"), std::string::npos);
    }
  }
  // Shadows leave an infinite blur out altogether.
  doc::DropShadow d;
  d.size = INFINITY;
  EXPECT_EQ(kinds(plan(d)), std::vector<PassKind>{K::MFinish});
  // A bevel texture larger than the device's textures is refused too.
  doc::Pattern big;
  big.id = "big";
  // One side over the limit is enough: 9000 exceeds 8192 and fits in 16384, while the height of 10
  // fits both. The plan is the same each time; the device's size enters only in the refusal.
  big.width = 9000;
  big.height = 10;
  doc::Bevel b;
  b.texture = doc::BevelTexture{"", "big", 1.0f, 1.0f, false, false, {0, 0}};
  std::vector<doc::Pattern> patterns{big};
  EXPECT_EQ(map_plan_refusal(plan(b, false, patterns), 8192), "the bevel texture `` is larger than this GPU's textures");
  EXPECT_FALSE(map_plan_refusal(plan(b, false, patterns), 16384));
}

TEST(PlanEffectMaps, LevelsAddMarginsAndSaturate) {
  doc::DropShadow s;
  // Angle 0 puts the whole shift on one axis, giving a margin of 3. Spread 0.4 of size 5 dilates
  // by 2, so field 2 is asked for a reach of 2 + 2 = 4, and the other 3 is blurred.
  s.angle = 0.0f, s.distance = 3.0f, s.size = 5.0f, s.spread = 0.4f;
  const EffectMapPlan p = plan(s);
  ASSERT_EQ(kinds(p), (std::vector<PassKind>{K::MShift, K::MShift, K::MDilate, K::MBlur, K::MBlur, K::MFinish}));
  const auto reaches = field_reaches(std::span<const EffectMapPlan>(&p, 1));
  ASSERT_EQ(reaches.at(2), 4);
  const int32_t r = p.passes[3].margin;
  // shift 3; field (4 + 3) shifted by 3; dilate reads both; two blurs of margin r; finish.
  EXPECT_EQ(pass_levels(p, reaches), (std::vector<int32_t>{3, 10, 10, 10 + r, 10 + 2 * r, 10 + 2 * r}));
  doc::DropShadow far = s;
  far.distance = 3e38f;
  // Without spread the plan asks for no field, which is why an empty set of reaches will do below.
  far.spread = 0.0f;
  const EffectMapPlan f = plan(far);
  // The shift alone is beyond 32 bits, so its level is held at the maximum, and the margins added
  // by later passes must not wrap it to a negative number.
  for (int32_t level : pass_levels(f, {})) EXPECT_EQ(level, std::numeric_limits<int32_t>::max());
}

// The reach of a layer's maps: 2 beyond its widest output pass, a field counting the largest reach any
// plan asks of it; 2 with overlays alone or no plan; saturating.
TEST(PlanEffectMaps, EffectsReachIsTheWidestOutputLevel) {
  EXPECT_EQ(effects_reach({}), 2);
  const std::vector<EffectMapPlan> overlays{plan(doc::ColorOverlay{})};
  EXPECT_EQ(effects_reach(overlays), 2);
  doc::StrokeFx narrow, wide;
  narrow.size = 8.0f, wide.size = 38.0f;  // field 2 asked for reaches 10 and 40
  narrow.position = wide.position = doc::StrokePosition::Outside;
  const std::vector<EffectMapPlan> strokes{plan(narrow), plan(wide)};
  // The field counts 40, the larger of the two requests, the stroke pass adds its margin of 3, and
  // the fixed 2 makes 45.
  EXPECT_EQ(effects_reach(strokes), 2 + 40 + 3);
  doc::DropShadow far;
  far.distance = 3e38f;
  const std::vector<EffectMapPlan> shadow{plan(far), plan(narrow)};
  // The final 2 is added to a level already at the maximum, so this sum has to saturate too.
  EXPECT_EQ(effects_reach(shadow), std::numeric_limits<int32_t>::max());
}

TEST(IdentityLut, IsTheRamp) {
  const auto t = identity_lut();
  ASSERT_EQ(t->size(), 4096u);
  EXPECT_EQ((*t)[0], 0.0f);
  EXPECT_EQ((*t)[4095], 1.0f);
  // Entry i is i / 4095, not i / 4096, so the last one is exactly 1 and none is exactly 0.5: entry
  // 2048 is about 0.50012.
  EXPECT_EQ((*t)[2048], 2048.0f / 4095.0f);
}

}  // namespace
}  // namespace qv::gpu::map_plan_test
