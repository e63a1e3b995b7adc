// Layer comps through PSD: the resource and the per-layer records written and read back, offsets against
// each kind's bounds, malformed pieces skipped, and the test that lets kept bytes be written back.
#include "io/psd/comps.hpp"

#include <gtest/gtest.h>

#include "support/doc_fixture.hpp"
#include "psd/blocks.hpp"
#include "raster/surface.hpp"

namespace qv::io::psd_comps_test {
namespace {

using psd::DescKey;
using psd::DescValue;
using psd::Descriptor;

// A raster layer whose content starts at (100, 30).
doc::Layer raster_layer(doc::LayerId id) {
  // Two pixels are set so that the content bounds start away from the surface origin; stored
  // offsets are measured from that start.
  auto surface = raster::new_surface(doc::testing::rgba8());
  const float px[4] = {1, 0, 0, 1};
  raster::write_pixel(surface, 100, 30, px);
  raster::write_pixel(surface, 110, 35, px);
  auto l = doc::new_layer("r", std::move(surface));
  l.id = id;
  return l;
}

// An adjustment has no pixels and so no bounds to measure an offset from.
doc::Layer adjustment_layer(doc::LayerId id) {
  auto l = doc::new_layer("a", doc::Adjustment{});
  l.id = id;
  return l;
}

// Wraps the settings the way the importer looks for them: as a "cmls" metadata item inside a
// "shmd" block on the layer itself.
void keep_settings(doc::Layer& layer, std::vector<uint8_t> cmls) {
  psd::MetadataItem item{psd::os_type("8BIM"), psd::os_type("cmls"), false, {}, std::move(cmls)};
  doc::PsdBlock block;
  block.key = {'s', 'h', 'm', 'd'};
  block.data = std::make_shared<const std::vector<uint8_t>>(psd::write_metadata_items({&item, 1}));
  layer.psd_blocks.push_back(std::move(block));
}

// Writes the comps, then imports them into a copy whose layers keep the written records.
doc::Document exported_and_read(const doc::Document& d) {
  doc::Document back = d;
  const auto resource = build_layer_comps_resource(d);
  // The copy starts with the original comps, so they are cleared here. Otherwise the later
  // equality checks could pass without anything having been read.
  back.layer_comps.clear();
  back.last_applied_comp.reset();
  back.last_document_state.reset();
  uint32_t psd_id = 1;
  // The number goes up for each layer, whether or not a record is written for it, so it follows
  // layer order from 1.
  for (auto& l : back.layers)
    if (auto cmls = build_layer_comp_settings(d.layer_comps, d.last_document_state, l, psd_id++)) keep_settings(l, *cmls);
  // The resource is also kept in the metadata, because layer_comps_resource_unchanged looks at the
  // document alone and needs the kept bytes to compare with.
  if (resource) back.metadata.psd_resources.push_back({kPsdResourceLayerComps, "", std::make_shared<const std::vector<uint8_t>>(*resource), {'8', 'B', 'I', 'M'}});
  // Layer records must be attached before this call, since the reader takes the per-layer states
  // from the layers of the document it is given.
  auto read = read_layer_comps(resource ? std::optional<std::span<const uint8_t>>(*resource) : std::nullopt, back);
  back.layer_comps = std::move(read.comps);
  back.last_applied_comp = read.last_applied;
  back.last_document_state = std::move(read.last_document_state);
  return back;
}

// Covers a layer with visibility and position, one with visibility only and one that no comp
// mentions. The last document state uses id 0, apart from the real comps 5 and 9.
doc::Document two_comp_document() {
  auto d = doc::new_document("c", 400, 300, raster::ColorMode::Rgb, raster::SampleType::U8);
  d.layers.push_back(raster_layer(11));
  d.layers.push_back(adjustment_layer(12));
  d.layers.push_back(raster_layer(13));  // in no comp
  doc::LayerComp a{5, "First", "a note", true, true, false, {}};
  // Positions in the document are absolute. With content starting at (100, 30), (120, 40) is
  // stored as the offset (20, 10).
  a.states.push_back({11, true, std::pair{120, 40}, std::nullopt});
  a.states.push_back({12, false, std::nullopt, std::nullopt});
  doc::LayerComp b{9, "Second", "", true, false, false, {}};
  b.states.push_back({11, false, std::nullopt, std::nullopt});
  d.layer_comps = {a, b};
  d.last_applied_comp = 9;
  doc::LayerComp last{0, "Last Document State", "", true, true, false, {}};
  last.states.push_back({12, true, std::nullopt, std::nullopt});
  d.last_document_state = last;
  return d;
}

TEST(PsdComps, RoundTripThroughResourceAndRecords) {
  const auto d = two_comp_document();
  const auto back = exported_and_read(d);
  EXPECT_EQ(back.layer_comps, d.layer_comps);
  EXPECT_EQ(back.last_applied_comp, std::optional<uint32_t>(9));
  EXPECT_EQ(back.last_document_state, d.last_document_state);
  // Kept bytes count as unchanged only while they still match the document. Each copy below alters
  // one thing, so each mismatch has to be noticed by itself.
  EXPECT_TRUE(layer_comps_resource_unchanged(back));
  auto renamed = back;
  renamed.layer_comps[1].name = "Other";
  EXPECT_FALSE(layer_comps_resource_unchanged(renamed));
  auto moved = back;
  // One pixel of movement alters only a layer's record, not the resource, so the check has to
  // cover the layer records as well.
  moved.layer_comps[0].states[0].position = std::pair{121, 40};
  EXPECT_FALSE(layer_comps_resource_unchanged(moved));
  auto no_last = back;
  no_last.last_document_state.reset();
  EXPECT_FALSE(layer_comps_resource_unchanged(no_last));
}

TEST(PsdComps, RecordsOfEveryLayer) {
  const auto d = two_comp_document();
  // The raster layer's position is written relative to its content origin (100, 30).
  auto parsed = psd::parse_versioned_descriptor(*build_layer_comp_settings(d.layer_comps, d.last_document_state, d.layers[0], 7));
  ASSERT_TRUE(parsed.has_value());
  const Descriptor& rec = parsed->value.descriptor;
  EXPECT_EQ(std::get<int32_t>(psd::descriptor_get(rec, "LyrI")->v), 7);
  const auto& settings = std::get<psd::DescList>(psd::descriptor_get(rec, "layerSettings")->v).values;
  // Two comps plus the last document state make three entries, in that order, so entry 0 belongs
  // to "First".
  ASSERT_EQ(settings.size(), 3u);
  const auto& first = std::get<psd::DescObject>(settings[0].v).descriptor;
  const auto& ofst = std::get<psd::DescObject>(psd::descriptor_get(first, "Ofst")->v).descriptor;
  EXPECT_EQ(std::get<int32_t>(psd::descriptor_get(ofst, "Hrzn")->v), 20);
  EXPECT_EQ(std::get<int32_t>(psd::descriptor_get(ofst, "Vrtc")->v), 10);
  // Every record ends with the last document state's entry, comp id 0, even without one.
  for (const auto& last : {d.last_document_state, std::optional<doc::LayerComp>()}) {
    auto r = psd::parse_versioned_descriptor(*build_layer_comp_settings(d.layer_comps, last, d.layers[2], 1));
    const auto& s = std::get<psd::DescList>(psd::descriptor_get(r->value.descriptor, "layerSettings")->v).values;
    ASSERT_EQ(s.size(), 3u);
    // No comp mentions this layer, so each entry holds its compList and nothing else: no
    // visibility and no offset.
    for (const auto& entry : s) EXPECT_EQ(std::get<psd::DescObject>(entry.v).descriptor.items.size(), 1u);
    const auto& ids = std::get<psd::DescList>(psd::descriptor_get(std::get<psd::DescObject>(s[2].v).descriptor, "compList")->v);
    EXPECT_EQ(std::get<int32_t>(ids.values[0].v), 0);
  }
  // An adjustment layer never gets an offset.
  auto with_position = d.layer_comps;
  // Even a position set in the comp must not reach the record, as there is no origin to subtract
  // from it.
  with_position[0].states[1].position = std::pair{5, 5};
  EXPECT_EQ(layer_comp_origin(d.layers[1]), std::nullopt);
  auto adj = psd::parse_versioned_descriptor(*build_layer_comp_settings(with_position, std::nullopt, d.layers[1], 2));
  const auto& as = std::get<psd::DescList>(psd::descriptor_get(adj->value.descriptor, "layerSettings")->v).values;
  EXPECT_EQ(psd::descriptor_get(std::get<psd::DescObject>(as[0].v).descriptor, "Ofst"), nullptr);
  // No comps: no resource and no records.
  auto none = d;
  none.layer_comps.clear();
  EXPECT_EQ(build_layer_comps_resource(none), std::nullopt);
  // The last document state alone is not enough to produce a record; at least one comp is needed.
  EXPECT_EQ(build_layer_comp_settings({}, d.last_document_state, d.layers[0], 1), std::nullopt);
}

// Builds one entry of the comp list. The captured info is a set of bits: 7 turns on visibility,
// position and appearance, while 8 lies outside those three and turns on none. Without an id the
// key is left out.
Descriptor comp_object(std::optional<DescValue> id, std::string_view name, int32_t info) {
  Descriptor c{{}, DescKey::char_id("Comp"), {}};
  c = psd::descriptor_with(std::move(c), "Nm  ", {psd::DescText{psd::encode_utf16_nul(name)}});
  if (id) c = psd::descriptor_with(std::move(c), "compID", std::move(*id));
  return psd::descriptor_with(std::move(c), "capturedInfo", {info});
}

TEST(PsdComps, MalformedPiecesAreSkipped) {
  psd::DescList list;
  list.values.push_back({psd::DescObject{comp_object(DescValue{psd::DescText{{'1'}}}, "text id", 7)}});
  list.values.push_back({psd::DescObject{comp_object(std::nullopt, "no id", 7)}});
  // The value is 2^32 + 3. Cut to 32 bits it would become 3, the id that 2.5 rounds to two entries
  // later, so it must be rejected and not truncated.
  list.values.push_back({psd::DescObject{comp_object(DescValue{int64_t(1) << 32 | 3}, "wide id", 7)}});
  // A bare number in place of a comp object is passed over, and reading goes on with the entries
  // after it.
  list.values.push_back({int32_t(4)});
  list.values.push_back({psd::DescObject{comp_object(DescValue{2.5}, "All", 7)}});
  list.values.push_back({psd::DescObject{comp_object(DescValue{int32_t(4)}, "None", 8)}});
  Descriptor d{{}, DescKey::text("CompList"), {}};
  d = psd::descriptor_with(std::move(d), "list", {list});
  // No comp that survives reading has the id 77, so the last applied comp must come back empty.
  d = psd::descriptor_with(std::move(d), "lastAppliedComp", {int32_t(77)});
  const auto resource = psd::write_versioned_descriptor(d, 16);

  auto doc = doc::new_document("m", 10, 10, raster::ColorMode::Rgb, raster::SampleType::U8);
  doc.layers.push_back(adjustment_layer(1));
  // Settings: one naming comps 3 (text id, skipped) and 4 with an offset on a layer without bounds, one
  // with neither visibility nor offset, one naming the last document state.
  Descriptor ofst{{0}, DescKey::char_id("null"), {}};
  ofst = psd::descriptor_with(std::move(ofst), "Hrzn", {int32_t(3)});
  ofst = psd::descriptor_with(std::move(ofst), "Vrtc", {int32_t(4)});
  Descriptor s1{{0}, DescKey::char_id("null"), {}};
  s1 = psd::descriptor_with(std::move(s1), "Ofst", {psd::DescObject{ofst}});
  // Of the ids 1, 4 and 2.0 only 4 belongs to a comp that was read; the others are ignored without
  // dropping the entry.
  s1 = psd::descriptor_with(std::move(s1), "compList", {psd::DescList{{DescValue{int32_t(1)}, DescValue{int32_t(4)}, DescValue{2.0}}}});
  Descriptor s2{{0}, DescKey::char_id("null"), {}};
  // This entry names the valid comp 3 but carries no setting, so it must add no state to it.
  s2 = psd::descriptor_with(std::move(s2), "compList", {psd::DescList{{DescValue{int32_t(3)}}}});
  Descriptor s3{{0}, DescKey::char_id("null"), {}};
  s3 = psd::descriptor_with(std::move(s3), "enab", {true});
  // Id 0 is never in the comp list, yet it must not be treated as unknown: it leads to the last
  // document state.
  s3 = psd::descriptor_with(std::move(s3), "compList", {psd::DescList{{DescValue{int32_t(0)}}}});
  // The record has no "LyrI" number. Its states still get layer id 1, because they belong to the
  // layer that carries the block.
  Descriptor rec{{}, DescKey::char_id("null"), {}};
  rec = psd::descriptor_with(std::move(rec), "layerSettings",
                             {psd::DescList{{DescValue{psd::DescObject{s1}}, DescValue{psd::DescObject{s2}}, DescValue{psd::DescObject{s3}}}}});
  keep_settings(doc.layers[0], psd::write_versioned_descriptor(rec, 16));

  const auto read = read_layer_comps(std::span<const uint8_t>(resource), doc);
  ASSERT_EQ(read.comps.size(), 2u);
  // Only two of the six list entries survive. This one has an empty comment because the key was
  // absent, and no states because its only layer entry held no setting.
  EXPECT_EQ(read.comps[0], (doc::LayerComp{3, "All", "", true, true, true, {}}));
  EXPECT_EQ(read.comps[1].id, 4u);
  EXPECT_FALSE(read.comps[1].apply_visibility || read.comps[1].apply_position || read.comps[1].apply_appearance);
  // The offset is dropped for want of bounds, but its presence still makes the layer part of the
  // comp, so a state with nothing set remains.
  EXPECT_EQ(read.comps[1].states, (std::vector<doc::CompState>{{1, std::nullopt, std::nullopt, std::nullopt}}));
  EXPECT_EQ(read.last_applied, std::nullopt);
  ASSERT_TRUE(read.last_document_state.has_value());
  // The resource holds no entry with this name; the reader supplies it when a layer record names
  // id 0.
  EXPECT_EQ(read.last_document_state->name, "Last Document State");
  EXPECT_EQ(read.last_document_state->states, (std::vector<doc::CompState>{{1, true, std::nullopt, std::nullopt}}));
  // Without the resource the per-layer records are not read at all.
  const auto none = read_layer_comps(std::nullopt, doc);
  EXPECT_TRUE(none.comps.empty());
  EXPECT_EQ(none.last_document_state, std::nullopt);
}

}  // namespace
}  // namespace qv::io::psd_comps_test
