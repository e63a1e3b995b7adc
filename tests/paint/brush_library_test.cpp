// The built-in brush library and the lookup of presets by name.
#include "paint/brush_library.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "paint/brush_settings_json.hpp"
#include "paint/brush_tips.hpp"

namespace qv::paint::brush_library_test {
namespace {

// The reference points into lib, so the list must outlive it. A missing name records a failure
// without ending the test, and the default preset returned instead keeps the caller from
// dereferencing null.
const BrushPreset& preset(const std::vector<BrushPreset>& lib, std::string_view name) {
  const BrushPreset* p = find_preset_by_name(lib, name);
  EXPECT_NE(p, nullptr) << name;
  static const BrushPreset none;
  return p ? *p : none;
}

// Names come back in library order, so a test can compare them directly with a literal list, and
// an empty result means that no preset satisfied the predicate.
std::vector<std::string> names_where(const std::vector<BrushPreset>& lib, auto&& pred) {
  std::vector<std::string> out;
  for (const BrushPreset& p : lib)
    if (pred(p.brush)) out.push_back(p.name);
  return out;
}

TEST(BrushLibrary, GroupsOrderAndEqualOnRebuild) {
  const std::vector<BrushPreset> lib = default_brush_library();
  ASSERT_EQ(lib.size(), 36u);
  // Groups are contiguous runs, in this order and of these sizes.
  std::vector<std::pair<std::string, size_t>> runs;
  // A new run starts whenever the group differs from the previous preset's. A group split in two
  // would therefore show up as an extra run, which a count by group name would hide.
  for (const BrushPreset& p : lib) {
    if (runs.empty() || runs.back().first != p.group) runs.emplace_back(p.group, 0);
    ++runs.back().second;
  }
  const std::vector<std::pair<std::string, size_t>> want{
      {"General", 12}, {"Dry Media", 8}, {"Wet Media", 6}, {"Special Effects", 10}};
  EXPECT_EQ(runs, want);
  EXPECT_EQ(lib.front().name, "Hard Round");
  EXPECT_EQ(lib.back().name, "Dual Grain");
  // A set drops repeated names, so its size equals the list's only when no two presets share a
  // name. Lookup by name relies on that, since it returns the first match.
  std::set<std::string> unique;
  for (const BrushPreset& p : lib) {
    EXPECT_TRUE(p.builtin) << p.name;
    unique.insert(p.name);
  }
  EXPECT_EQ(unique.size(), 36u);
  ASSERT_EQ(builtin_brush_names().size(), 36u);
  // The name list must follow the library's order as well as its contents, because index i has to
  // mean the same preset in both.
  for (size_t i = 0; i < lib.size(); ++i) EXPECT_EQ(builtin_brush_names()[i], lib[i].name);

  // A rebuild is equal sample for sample, yet shares nothing with the first list.
  std::vector<BrushPreset> again = default_brush_library();
  ASSERT_EQ(again.size(), lib.size());
  size_t sampled = 0;
  for (size_t i = 0; i < lib.size(); ++i) {
    EXPECT_EQ(again[i].name, lib[i].name);
    EXPECT_EQ(again[i].group, lib[i].group);
    EXPECT_EQ(again[i].brush, lib[i].brush) << lib[i].name;
    // Both the main tip and the dual tip of a preset are counted, so the tip of "Dual Grain" is
    // included although its main tip has no samples.
    for (auto tip : {&lib[i].brush.tip, &lib[i].brush.dual_brush.tip}) sampled += tip->sampled != nullptr;
    if (lib[i].brush.tip.sampled) {
      // The brushes compared equal just above, so equality looks at the samples and not at the
      // pointers; here the pointers must differ, which shows that each build makes its own tiles.
      EXPECT_NE(lib[i].brush.tip.sampled.get(), again[i].brush.tip.sampled.get());
    }
  }
  EXPECT_EQ(sampled, 14u);
  // Changing one list must not reach a later one: the third build still has size 30.
  again[0].brush.size = 999;
  EXPECT_EQ(default_brush_library()[0].brush.size, 30.0f);
}

TEST(BrushLibrary, PresetsAndBase) {
  const std::vector<BrushPreset> lib = default_brush_library();
  const BrushSettings& hard = preset(lib, "Hard Round").brush;
  EXPECT_EQ(hard.size, 30.0f);
  EXPECT_EQ(hard.hardness, 1.0f);
  // The base differs from a brush read from JSON: wider spacing, no pressure size, no smoothing.
  EXPECT_EQ(hard.spacing, 0.25f);
  EXPECT_FALSE(hard.pressure_size);
  EXPECT_EQ(hard.smoothing.amount, 0.0f);
  EXPECT_FALSE(hard.tip.sampled);

  const BrushSettings& soft = preset(lib, "Soft Round").brush;
  EXPECT_EQ(soft.size, 45.0f);
  EXPECT_EQ(soft.hardness, 0.0f);

  using Names = std::vector<std::string>;
  // Each of these expectations names the only preset that departs from the base in that respect. A
  // new preset using the feature has to be added to the list here.
  EXPECT_EQ(names_where(lib, [](const BrushSettings& b) { return b.aliased; }), Names{"Hard Pencil"});
  EXPECT_EQ(names_where(lib, [](const BrushSettings& b) { return b.noise; }), Names{"Dual Grain"});
  EXPECT_EQ(names_where(lib, [](const BrushSettings& b) { return !b.color_dynamics.per_tip; }),
            Names{"Oil Bristle"});
  EXPECT_EQ(names_where(lib, [](const BrushSettings& b) { return b.smoothing.amount != 0; }),
            Names{"Ink Pen"});
  EXPECT_EQ(names_where(lib, [](const BrushSettings& b) { return b.dual_brush.enabled; }),
            Names{"Dual Grain"});
  // Nothing changes opacity, colours, mode, spacing switch, seed, pose, mixer or locks.
  const BrushSettings plain;
  // The predicate is true for a preset that departs from a default brush, so the empty list means
  // none does. pressure_size is tested for being off instead of being compared with plain, because
  // the library's base turns it off.
  EXPECT_TRUE(names_where(lib, [&](const BrushSettings& b) {
                return b.opacity != 1 || b.color != plain.color || b.background != plain.background ||
                       b.mode != plain.mode || b.erase || !b.spacing_enabled || b.seed != 0 ||
                       b.pose != plain.pose || b.mixer != plain.mixer || b.locks != plain.locks ||
                       b.pressure_size;
              }).empty());

  for (auto [name, minimum, steps] :
       {std::tuple{"Dry Bristle", 0.1f, 400u}, std::tuple{"Gouache Flat", 0.35f, 600u}}) {
    // This reference stays valid because lib lives until the end of the test.
    const Dynamic& flow = preset(lib, name).brush.transfer.flow;
    EXPECT_EQ(flow.control, "fade") << name;
    EXPECT_EQ(flow.minimum, minimum) << name;
    EXPECT_EQ(flow.fade_steps, steps) << name;
  }

  // Texture patterns: paper 128 with a new seed, paper 256, canvas 64, dots 64.
  const std::vector<std::tuple<const char*, const char*, uint32_t, uint32_t, std::string>> textures{
      {"Soft Pencil", "paper", 128, 21, "multiply"},
      {"Chalk", "paper", 128, 3, "multiply"},
      {"Charcoal", "paper", 128, 5, "subtract"},
      {"Wax Crayon", "paper", 128, 17, "hardMix"},
      {"Watercolor Wet Edges", "paper", 256, 9, "multiply"},
      {"Watercolor Wash", "paper", 256, 13, "multiply"},
      {"Pastel", "canvas", 64, 2, "subtract"},
      {"Oil Bristle", "canvas", 64, 4, "multiply"},
      {"Canvas Texture", "canvas", 64, 1, "subtract"},
      {"Halftone Dots", "dots", 64, 1, "hardMix"}};
  // The count closes the table: with unique names, ten enabled textures and ten rows that are each
  // found enabled, no textured preset can be left out.
  EXPECT_EQ(names_where(lib, [](const BrushSettings& b) { return b.texture.enabled; }).size(),
            textures.size());
  for (const auto& [name, style, size, seed, mode] : textures) {
    const Texture& t = preset(lib, name).brush.texture;
    EXPECT_TRUE(t.enabled) << name;
    EXPECT_EQ(t.pattern.procedural, (ProceduralPattern{style, size, seed})) << name;
    // The library stores a pattern as style, size and seed only; no tile samples are attached to
    // it.
    EXPECT_FALSE(t.pattern.tile) << name;
    EXPECT_EQ(t.mode, mode) << name;
  }

  const DualBrush& dual = preset(lib, "Dual Grain").brush.dual_brush;
  // The expected tip is generated afresh with the same arguments and compared by its samples, so
  // this pins both the arguments and the repeatability of the generator.
  EXPECT_EQ(dual.tip, (TipShape{std::make_shared<const GrayTile>(spatter_tip(48, 23, 20))}));
  EXPECT_EQ(dual.size, 30.0f);
  EXPECT_EQ(dual.count, 2u);
  EXPECT_FALSE(preset(lib, "Dual Grain").brush.tip.sampled);
  EXPECT_EQ(preset(lib, "Ink Wash Sponge").brush.tip,
            (TipShape{std::make_shared<const GrayTile>(sponge_tip(96, 8))}));
  EXPECT_EQ(preset(lib, "Ink Wash Sponge").group, "Wet Media");
}

TEST(BrushLibrary, EveryPresetSurvivesItsJsonText) {
  // The presets are saved and exchanged as JSON text; each must read back equal, tips included.
  for (const BrushPreset& p : default_brush_library()) {
    // Writing can fail, for instance on a number that is not finite, so the text is checked before
    // it is parsed.
    const auto text = brush_settings_to_json_text(p.brush);
    ASSERT_TRUE(text) << p.name;
    const auto back = json_parse_brush_settings(*text);
    ASSERT_TRUE(back) << p.name;
    // Brush equality includes the tip samples, so a tip that lost precision on its way through the
    // text would fail here.
    EXPECT_EQ(*back, p.brush) << p.name;
  }
}

TEST(BrushLibrary, CloneCopiesTipSamples) {
  const std::vector<BrushPreset> lib = default_brush_library();
  const BrushSettings& dual = preset(lib, "Dual Grain").brush;
  // The clone must be equal in value yet own its samples. This brush covers the dual tip and the
  // chalk brush below covers the main tip, as the two are separate pointers.
  const BrushSettings copy = clone_brush_settings(dual);
  EXPECT_EQ(copy, dual);
  EXPECT_NE(copy.dual_brush.tip.sampled.get(), dual.dual_brush.tip.sampled.get());
  const BrushSettings& chalk = preset(lib, "Chalk").brush;
  EXPECT_NE(clone_brush_settings(chalk).tip.sampled.get(), chalk.tip.sampled.get());
}

TEST(FindPresetByName, FoldsAsciiOnlyAndTakesTheFirst) {
  // The order matters. "Soft Round 2" stands before "Soft Round", so a prefix match would return
  // the wrong one, and "SOFT ROUND" comes after it, so the earlier of two names that fold alike
  // must win.
  std::vector<BrushPreset> list;
  for (const char* n : {"Soft Round 2", "Soft R\xc3\xb6und", "Soft Round", "SOFT ROUND", "Hard Round"})
    list.push_back(BrushPreset{n, "g", {}, false});
  const std::vector<std::pair<std::string, std::string>> cases{{"soft round", "Soft Round"},
                                                               {"SOFT round", "Soft Round"},
                                                               {"soft round 2", "Soft Round 2"},
                                                               {"hard round", "Hard Round"},
                                                               {"soft r\xc3\xb6und", "Soft R\xc3\xb6und"}};
  // The umlaut query matches because its two bytes are identical to the stored ones; only the
  // ASCII letters around them are folded.
  for (const auto& [query, found] : cases) {
    const BrushPreset* p = find_preset_by_name(list, query);
    ASSERT_NE(p, nullptr) << query;
    EXPECT_EQ(p->name, found) << query;
  }
  // Non-ASCII letters are not folded, and length must match.
  for (const char* miss : {"soft r\xc3\x96und", "soft roun", "soft round ", "", "soft_round"})
    EXPECT_EQ(find_preset_by_name(list, miss), nullptr) << miss;
  // An empty list gives null like any other miss.
  EXPECT_EQ(find_preset_by_name({}, "soft round"), nullptr);
}

// Only style, seed and scale vary; the pattern size is 64 and the depth 0.4 for each brush built
// here.
BrushSettings textured(const char* style, uint32_t seed, float scale) {
  BrushSettings b;
  b.texture.enabled = true;
  b.texture.pattern.procedural = {style, 64, seed};
  b.texture.scale = scale;
  b.texture.depth = 0.4f;
  return b;
}

TEST(ApplyBrushPreset, PresetReplacesAllButSmoothingAndLocks) {
  const std::vector<BrushPreset> lib = default_brush_library();
  // The current brush is given values unlike the preset's, so each result below shows which side
  // it came from. Noise is unlocked and must be replaced; scattering is locked and must survive
  // with its count of 9.
  BrushSettings current;
  current.smoothing.amount = 0;
  current.size = 7;
  current.noise = true;
  current.locks.noise = false;
  current.locks.scattering = true;
  current.scattering.enabled = true;
  current.scattering.count = 9;
  BrushSettings preset_brush = preset(lib, "Spatter").brush;
  preset_brush.smoothing.amount = 0.8f;
  preset_brush.locks.texture = true;  // a preset's own locks are never used

  const BrushSettings r = apply_brush_preset(clone_brush_settings(preset_brush), current);
  // Smoothing stays with the current brush without needing a lock, so the preset's 0.8 does not
  // arrive.
  EXPECT_EQ(r.smoothing.amount, 0.0f);
  EXPECT_EQ(r.size, 60.0f);
  EXPECT_FALSE(r.noise);
  EXPECT_EQ(r.tip, preset_brush.tip);
  EXPECT_EQ(r.shape_dynamics, preset_brush.shape_dynamics);
  EXPECT_EQ(r.scattering, current.scattering);
  // The preset's texture lock is absent from the result because the locks are taken whole from the
  // current brush.
  EXPECT_EQ(r.locks, current.locks);

  // The locks stay through any number of changes.
  BrushSettings now = r;
  // Each result is fed in as the next current brush, so a lock lost in any one step would let the
  // following preset replace the scattering.
  for (const char* name : {"Chalk", "Hard Round", "Dual Grain"})
    now = apply_brush_preset(preset(lib, name).brush, now);
  EXPECT_EQ(now.locks, current.locks);
  EXPECT_EQ(now.scattering, current.scattering);
  // Size has no lock, so it is that of the last preset applied, "Dual Grain".
  EXPECT_EQ(now.size, 50.0f);
}

TEST(ApplyBrushPreset, EachLockKeepsItsSection) {
  // Each section is moved away from what the incoming brush holds. Without a difference, the check
  // that an unlocked section is replaced could not tell the two brushes apart.
  BrushSettings current = textured("dots", 5, 3);
  current.shape_dynamics.enabled = true;
  current.color_dynamics.hue_jitter = 0.5f;
  current.transfer.enabled = true;
  current.pose.tilt_x = 30;
  current.wet_edges = true;
  current.build_up = true;
  current.build_up_rate = 77;
  current.dual_brush.enabled = true;
  current.dual_brush.tip.sampled = std::make_shared<const GrayTile>(sparkle_tip(8));
  const BrushSettings incoming = default_brush_library()[0].brush;

  using Check = bool (*)(const BrushSettings& r, const BrushSettings& c);
  // Each row pairs a lock, as a pointer to member, with a check that the section it guards equals
  // the current brush's. Build-up covers two fields, the switch and its rate.
  const std::vector<std::tuple<const char*, bool SectionLocks::*, Check>> cases{
      {"shapeDynamics", &SectionLocks::shape_dynamics,
       [](auto& r, auto& c) { return r.shape_dynamics == c.shape_dynamics; }},
      {"texture", &SectionLocks::texture, [](auto& r, auto& c) { return r.texture == c.texture; }},
      {"dualBrush", &SectionLocks::dual_brush, [](auto& r, auto& c) { return r.dual_brush == c.dual_brush; }},
      {"colorDynamics", &SectionLocks::color_dynamics,
       [](auto& r, auto& c) { return r.color_dynamics == c.color_dynamics; }},
      {"transfer", &SectionLocks::transfer, [](auto& r, auto& c) { return r.transfer == c.transfer; }},
      {"pose", &SectionLocks::pose, [](auto& r, auto& c) { return r.pose == c.pose; }},
      {"wetEdges", &SectionLocks::wet_edges, [](auto& r, auto& c) { return r.wet_edges == c.wet_edges; }},
      {"buildUp", &SectionLocks::build_up,
       [](auto& r, auto& c) { return r.build_up == c.build_up && r.build_up_rate == c.build_up_rate; }},
  };
  for (const auto& [name, lock, kept] : cases) {
    // A fresh copy for each row means that exactly one lock is set at a time, so a lock guarding
    // the wrong section fails its own row.
    BrushSettings c = current;
    EXPECT_FALSE(kept(apply_brush_preset(incoming, c), c)) << name << " taken without its lock";
    c.locks.*lock = true;
    const BrushSettings r = apply_brush_preset(incoming, c);
    EXPECT_TRUE(kept(r, c)) << name;
    // The unlocked remainder still comes from the preset: 30 is the size of "Hard Round", the
    // library's first entry.
    EXPECT_EQ(r.size, 30.0f) << name;
  }
}

TEST(ApplyBrushPreset, ProtectedTexture) {
  BrushSettings current = textured("dots", 5, 3);
  current.protect_texture = true;
  const BrushSettings preset_on = textured("paper", 9, 0.5f);

  // Both textures on: the pattern and scale carry over, the preset's other texture fields stay.
  BrushSettings r = apply_brush_preset(preset_on, current);
  EXPECT_EQ(r.texture.pattern, current.texture.pattern);
  EXPECT_EQ(r.texture.scale, 3.0f);
  EXPECT_EQ(r.texture.depth, 0.4f);
  EXPECT_TRUE(r.protect_texture);

  // A tile pattern is copied, not shared.
  current.texture.pattern.tile = std::make_shared<const GrayTile>(leaf_tip(16));
  // Called directly here, without the rest of a preset change, to show that the carrying step
  // itself makes the copy.
  r = carry_protected_texture(preset_on, current);
  ASSERT_TRUE(r.texture.pattern.tile);
  EXPECT_EQ(*r.texture.pattern.tile, *current.texture.pattern.tile);
  EXPECT_NE(r.texture.pattern.tile.get(), current.texture.pattern.tile.get());

  // The preset's texture off, or the current one off: nothing carries and protection is the preset's.
  BrushSettings preset_off = preset_on;
  preset_off.texture.enabled = false;
  // Protection needs an enabled texture on both sides. With the preset's off there is nothing to
  // carry onto, and the result takes the preset's own unset flag.
  r = apply_brush_preset(preset_off, current);
  EXPECT_EQ(r.texture, preset_off.texture);
  EXPECT_FALSE(r.protect_texture);
  BrushSettings current_off = current;
  current_off.texture.enabled = false;
  EXPECT_EQ(apply_brush_preset(preset_on, current_off).texture, preset_on.texture);

  // With the texture lock as well, the whole current texture stays.
  current.locks.texture = true;
  // The lock outranks protection: the entire texture section stays, not just pattern and scale.
  r = apply_brush_preset(preset_on, current);
  EXPECT_EQ(r.texture, current.texture);
}

}  // namespace
}  // namespace qv::paint::brush_library_test
