/*
 * Checks how a document is turned into PSD or PSB data, by comparing the result with expected
 * records, blocks, planes and notes. Whole-file tests build a small document and call export_psd,
 * and some write the result and read it back to check the bytes rather than the in-memory form.
 * Step tests fill an ExportState by hand and run one part: export_layer_blocks gives the blocks,
 * build_layer_record turns them into a record, and encode_pending_channels finishes the records
 * stored in the state. That state also carries the ids in use and the notes to the user. A rule
 * that returns in many tests is that bytes kept from an import go back unchanged while they still
 * describe the document, and are rebuilt or dropped once they do not.
 */
#include "io/psd/export.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "base/fault.hpp"
#include "cms/lut_file.hpp"
#include "color/display_convert.hpp"
#include "doc/effects.hpp"
#include "doc/patterns.hpp"
#include "io/open_save.hpp"
#include "io/psd/adjustment_blocks.hpp"
#include "io/psd/effects.hpp"
#include "io/psd/import.hpp"
#include "io/psd/planes.hpp"
#include "psd/blocks.hpp"
#include "psd/psd_fixture.hpp"
#include "psd/records.hpp"
#include "psd/resources.hpp"
#include "text/type_import.hpp"
#include "vector/live_shape.hpp"
#include "vector/shape_content.hpp"

namespace qv::io::psd_export_test {
namespace {

using raster::ColorMode;
using raster::SampleType;

// One colour fills the whole rectangle, so values needs a float for each sample of the document's
// layer format, with alpha last. The rectangle is left, top, right, bottom with the right and
// bottom edges outside. The check is an EXPECT because an ASSERT cannot be used in a function that
// returns a value.
doc::Layer pixel_layer(const doc::Document& d, std::string name, geom::Rect rect, std::vector<float> values) {
  auto s = raster::new_surface(doc::layer_pixel_format(d));
  EXPECT_TRUE(raster::fill_region(s, rect, values));
  return doc::new_layer(std::move(name), std::move(s));
}

// The children are taken bottom to top, the order in which the records come out.
doc::Layer group_of(std::string name, std::vector<doc::Layer> children, bool expanded = true) {
  doc::GroupContent g;
  g.children = std::move(children);
  g.expanded = expanded;
  return doc::new_layer(std::move(name), std::move(g));
}

std::string key_text(const psd::OsType& k) { return std::string(k.begin(), k.end()); }

// Returns the first block with this key. The pointer goes into r.blocks, so the record has to
// outlive it and its block list must not change meanwhile.
const psd::AdditionalInfo* find_block(const psd::LayerRecord& r, std::string_view key) {
  for (const auto& b : r.blocks)
    if (key_text(b.key) == key) return &b;
  return nullptr;
}

// A missing block gives an empty vector, which lets a table of cases write {} for "this block must
// not be there". An absent block and one without data look the same here.
std::vector<uint8_t> bytes_of(const psd::AdditionalInfo* b) { return b ? b->data.to_vector() : std::vector<uint8_t>{}; }

// A record without an id counts as 0, so two such records show up as a repeated id in the
// uniqueness check below.
uint32_t id_of(const psd::LayerRecord& r) { return psd::layer_record_id(r).value_or(0); }

// Written, read back: what another reader would see.
psd::PsdFile round_trip(const psd::PsdFile& f) {
  // The writer's message is read only on failure, since a successful result holds no error.
  auto bytes = psd::write_psd(f);
  EXPECT_TRUE(bytes) << (bytes ? "" : bytes.error().message);
  auto buffer = std::make_shared<const std::vector<uint8_t>>(std::move(*bytes));
  auto back = psd::read_psd(buffer);
  EXPECT_TRUE(back);
  return *back;
}

// A group has no record of its own kind: it is a bounding divider below its children and a folder
// record above them. Nesting therefore reads like brackets, and a group without children still
// needs both ends.
TEST(PsdExportTree, GroupsBecomeDividerPairsBottomToTop) {
  auto d = doc::new_document("t", 40, 30, ColorMode::Rgb, SampleType::U8);
  auto inner = group_of("B", {pixel_layer(d, "L", {10, 5, 20, 7}, {1, 0, 0, 1})}, false);
  inner.blend = color::BlendMode::Multiply;
  d.layers.push_back(group_of("A", {std::move(inner)}));
  d.layers.back().blend = color::BlendMode::PassThrough;
  d.layers.push_back(group_of("Empty", {}));

  const auto out = export_psd(d, false, 0);
  const auto& recs = out.file.layer_info->layers;
  // kind is empty for a record that is no section at all. blend is compared only where the section
  // carries a blend key, so the empty strings of the dividers are placeholders.
  struct Row {
    std::string name;
    std::optional<psd::SectionKind> kind;
    std::string blend;
  };
  // Read bottom to top: A opens, B opens inside it, L, B closes, A closes, then the pair for
  // Empty. The first two dividers look alike, and only their position says which group each
  // belongs to. Blend keys have four characters, hence the trailing space in "mul ".
  const Row want[] = {
      {"</Layer group>", psd::SectionKind::BoundingDivider, ""}, {"</Layer group>", psd::SectionKind::BoundingDivider, ""},
      {"L", std::nullopt, ""},
      {"B", psd::SectionKind::ClosedFolder, "mul "},  {"A", psd::SectionKind::OpenFolder, "pass"},
      {"</Layer group>", psd::SectionKind::BoundingDivider, ""}, {"Empty", psd::SectionKind::OpenFolder, "pass"},
  };
  ASSERT_EQ(recs.size(), std::size(want));
  // Ids are gathered over all the records, dividers included, because a divider that shared its
  // folder's id would make the id ambiguous.
  std::set<uint32_t> ids;
  for (size_t i = 0; i < recs.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(psd::layer_display_name(recs[i]), want[i].name);
    const auto section = psd::layer_section_divider(recs[i]);
    EXPECT_EQ(section ? std::optional(section->kind) : std::nullopt, want[i].kind);
    if (section && section->blend_mode) { EXPECT_EQ(key_text(section->blend_mode->key), want[i].blend); }
    // Every record (dividers included) carries n + 1 channels and its own id.
    EXPECT_GE(recs[i].channels.size(), 4u);
    EXPECT_TRUE(ids.insert(id_of(recs[i])).second) << "id " << id_of(recs[i]) << " repeats";
  }
  // The pixel layer covers x 10..20, y 5..7: four planes of 20 samples.
  EXPECT_EQ(recs[2].rect, (psd::PsdRect{5, 10, 7, 20}));
  // The layer is opaque red, so channel 0 and the transparency channel -1 are 255 and the green
  // and blue planes are 0.
  for (const auto& ch : recs[2].channels) {
    const auto plane = psd::decode_layer_channel(recs[2], ch.id, 8, false);
    ASSERT_TRUE(plane);
    EXPECT_EQ(plane->size(), 20u);
    EXPECT_EQ((*plane)[0], ch.id == 0 || ch.id == -1 ? 255 : 0) << ch.id;
  }
  // A document without layers leaves the layer section out altogether instead of writing an empty
  // list.
  EXPECT_TRUE(export_psd(doc::new_document("e", 4, 4, ColorMode::Rgb, SampleType::U8), false, 0).file.layer_info == std::nullopt);
}

// Ids that came with the layers are kept where possible. Here a keeps 1, b loses the duplicate 1,
// and c keeps 3, so b has to get 2, the lowest number that neither neighbour holds.
TEST(PsdExportTree, KeptIdsWinInWalkOrderAndNewIdsSkipTaken) {
  auto d = doc::new_document("t", 8, 8, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(pixel_layer(d, "a", {0, 0, 1, 1}, {0, 0, 0, 1}));
  d.layers.push_back(pixel_layer(d, "b", {0, 0, 1, 1}, {0, 0, 0, 1}));
  d.layers.push_back(pixel_layer(d, "c", {0, 0, 1, 1}, {0, 0, 0, 1}));
  d.layers[0].psd_id = 1;
  d.layers[1].psd_id = 1;  // duplicate: the first in walk order keeps it
  d.layers[2].psd_id = 3;
  // The list is copied because the export result is a temporary: a reference into it would dangle
  // at the end of this statement.
  const auto recs = export_psd(d, false, 0).file.layer_info->layers;
  EXPECT_EQ(id_of(recs[0]), 1u);
  EXPECT_EQ(id_of(recs[1]), 2u);
  EXPECT_EQ(id_of(recs[2]), 3u);

  // Past the largest id the count wraps to 1 and skips ids in use.
  ExportState s;
  // Counting on from UINT32_MAX starts again at 1. Since 1 and 2 are taken the first call gives 3,
  // and the second goes on from there to 4 instead of handing out 3 again.
  s.used_ids = {1, 2, UINT32_MAX};
  s.last_id = UINT32_MAX;
  EXPECT_EQ(take_next_layer_id(s), 3u);
  EXPECT_EQ(take_next_layer_id(s), 4u);
}

// Builds single records outside export_psd, so that opacity, flags, lock bytes and mask parameters
// can be checked one edit at a time.
TEST(PsdExportRecord, FieldsMasksAndLocks) {
  auto d = doc::new_document("t", 16, 16, ColorMode::Rgb, SampleType::U8);
  // An empty mask_flags means that the record has no mask at all, and an empty param_flags that
  // the mask has no parameters. An empty lspf means that the block is not written, while iOpa is
  // expected in every case, even at full fill opacity.
  struct Case {
    const char* what;
    std::function<void(doc::Layer&)> edit;
    uint8_t opacity, flags;
    std::optional<uint8_t> mask_flags, param_flags;
    std::vector<uint8_t> lspf;
    std::vector<uint8_t> iopa;
  } cases[] = {
      {"plain", [](doc::Layer&) {}, 255, 0, {}, {}, {}, {255, 0, 0, 0}},
      {"half opacity, hidden, transparency lock",
       [](doc::Layer& l) { l.opacity = 0.5f, l.visible = false, l.locks.transparency = true, l.fill_opacity = 0.0f; },
       128, 3, {}, {}, {0, 0, 0, 1}, {0, 0, 0, 0}},
      {"every lock",
       [](doc::Layer& l) { l.locks = {true, true, true, true, true}; }, 255, 1, {}, {}, {0x80, 0, 0, 0x17},
       {255, 0, 0, 0}},
      {"mask, plain", [](doc::Layer& l) { l.mask = doc::new_white_mask(); }, 255, 0, 0, {}, {}, {255, 0, 0, 0}},
      {"mask, half density, unlinked, disabled",
       [](doc::Layer& l) {
         // Density 0.5 is what brings in the mask parameters: it adds 16 to the mask flags and
         // sets parameter flag 1. The plain mask above has neither. Being unlinked and disabled
         // accounts for the remaining 1 and 2.
         l.mask = doc::new_white_mask();
         l.mask->density = 0.5f, l.mask->linked = false, l.mask->enabled = false;
       },
       255, 0, 1 | 2 | 16, 1, {}, {255, 0, 0, 0}},
      {"vector mask feather only",
       [](doc::Layer& l) {
         // There is no pixel mask here, yet the record still gets a mask entry, because the
         // feather of a vector mask is stored among the mask parameters. With the default feather,
         // as in the next case, no entry is written.
         l.vector_mask = vector::VectorMask{};
         l.vector_mask->feather = 2.5f;
       },
       255, 0, 16, 8, {}, {255, 0, 0, 0}},
      {"vector mask plain", [](doc::Layer& l) { l.vector_mask = vector::VectorMask{}; }, 255, 0, {}, {}, {},
       {255, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh layer for each case keeps one edit from leaking into the next.
    auto l = pixel_layer(d, "x", {0, 0, 4, 4}, {1, 1, 1, 1});
    c.edit(l);
    ExportState s;
    // The fields that export_psd would fill from the document are set by hand: three colour
    // channels, the layer's own format, and one grey channel without alpha for masks.
    s.colors = 3, s.layer_format = doc::layer_pixel_format(d), s.mask_format = {ColorMode::Grayscale, SampleType::U8, false};
    s.canvas = {0, 0, 16, 16};
    // The blocks are made first because the record takes them in. The last argument is the layer's
    // pixel surface, a pointer into l.content.
    auto r = build_layer_record(s, l, export_layer_blocks(s, l), &std::get<raster::Surface>(l.content));
    s.records.push_back(std::move(r));
    // The record has to be in s.records before this call, which is given nothing but the state.
    // The checks read it from there afterwards, when its channels are complete.
    encode_pending_channels(s);
    const auto& rec = s.records.back();
    // Opacity 0.5 is 127.5 of 255 and rounds up to 128.
    EXPECT_EQ(rec.opacity, c.opacity);
    // Hidden with a transparency lock gives 3 and all the locks on a visible layer give 1, so the
    // lock is bit 0 and hidden is bit 1.
    EXPECT_EQ(rec.flags, c.flags);
    EXPECT_EQ(bytes_of(find_block(rec, "lspf")), c.lspf);
    EXPECT_EQ(bytes_of(find_block(rec, "iOpa")), c.iopa);
    const auto* m = std::get_if<psd::LayerMask>(&rec.mask);
    ASSERT_EQ(m != nullptr, c.mask_flags.has_value());
    // The remaining checks need a mask entry. The plain vector mask ends here too, as it leaves
    // none.
    if (!m) continue;
    EXPECT_EQ(m->flags, *c.mask_flags);
    EXPECT_EQ(m->params ? std::optional(m->params->flags) : std::nullopt, c.param_flags);
    // Density is stored in one byte like opacity, so 0.5 becomes 128, while the feather stays a
    // floating-point number and must come back as exactly 2.5.
    if (m->params && m->params->user_density) { EXPECT_EQ(*m->params->user_density, 128); }
    if (m->params && m->params->vector_feather) { EXPECT_EQ(*m->params->vector_feather, 2.5); }
    // The mask data ends either with its parameters or with two filler bytes, never with both.
    EXPECT_EQ(m->trailer.size(), m->params ? 0u : 2u);
    // A pixel mask adds the -2 channel after the colour channels; a vector mask adds none.
    EXPECT_EQ(rec.channels.back().id == -2, l.mask.has_value());
    if (l.mask) { EXPECT_EQ(m->default_color, 255); }
  }
}

// The effects block has two possible sources: the bytes kept from an import, or a new block
// written from the effect list. Any edit since the import must switch from the first to the
// second.
TEST(PsdExportRecord, KeptEffectsBytesOnlyWhileTheyStillHold) {
  auto d = doc::new_document("t", 8, 8, ColorMode::Rgb, SampleType::U8);
  doc::Effects fx;
  fx.items.push_back(doc::DropShadow{});
  const auto written = write_layer_effects_block(true, fx.items);
  // Bytes as an import keeps them: recognisably different from what this build writes.
  auto kept = written;
  // One extra byte makes the kept block differ from a newly written one. Without it the test could
  // not tell whether the bytes were passed through or rebuilt to the same result.
  kept.push_back(0x42);
  fx.psd_raw = std::make_shared<const std::vector<uint8_t>>(kept);
  // Called last, when the items and the raw bytes are both in place, because the later edit is
  // judged against the state recorded here.
  doc::record_psd_import(fx);

  for (bool edited : {false, true}) {
    SCOPED_TRACE(edited);
    auto l = pixel_layer(d, "x", {0, 0, 1, 1}, {0, 0, 0, 1});
    l.effects = fx;
    // Only the on/off switch changes and the items stay as they were, which is already enough to
    // make the kept bytes stale.
    if (edited) l.effects.enabled = false;
    ExportState s;
    s.colors = 3, s.layer_format = doc::layer_pixel_format(d);
    // No blocks and no pixels are passed in, so the lfx2 block found below comes from
    // build_layer_record itself.
    const auto r = build_layer_record(s, l, {}, nullptr);
    auto got = bytes_of(find_block(r, "lfx2"));
    const auto want = edited ? write_layer_effects_block(false, fx.items) : kept;
    // The padding byte is cut off before comparing. The kept bytes are one longer than the written
    // ones, so exactly one of the two runs has an odd length and needs this.
    if (want.size() % 2) got.resize(want.size());  // records pad odd blocks to even
    EXPECT_EQ(got, want);
  }
}

// Two Satins and two Inner Glows on one layer: the format holds one of each, so the first of each is
// written and the save says what was left out; the kinds it can repeat (Drop Shadow) are all kept.
TEST(PsdExportRecord, EffectsTheFormatCannotRepeatAreNamedInTheNotes) {
  // Goes through save_document and open_document, to show that the notes reach the caller and that
  // the surviving effects can be read again.
  doc::Document d = doc::new_document("fx", 16, 16, ColorMode::Rgb, SampleType::U8);
  raster::Surface s = raster::new_surface(doc::layer_pixel_format(d));
  EXPECT_TRUE(raster::fill_region(s, {2, 2, 10, 10}, std::vector<float>{1, 0, 0, 1}));
  doc::Layer l = doc::new_layer("Styled", std::move(s));
  // The two of each kind get different sizes or distances, so that the reopened layer shows which
  // one was written: 3 and 4 belong to the first, 9 and 12 to the second.
  doc::Satin first_satin, second_satin;
  first_satin.distance = 3;
  second_satin.distance = 9;
  doc::InnerGlow first_glow, second_glow;
  first_glow.size = 4;
  second_glow.size = 12;
  l.effects.items = {first_satin, second_satin,      first_glow,
                     second_glow, doc::DropShadow{}, doc::DropShadow{}};
  d.layers.push_back(std::move(l));

  auto saved = save_document(d, "fx.psd");
  ASSERT_TRUE(saved) << saved.error().text();
  const std::vector<std::string> want{
      "layer \"Styled\": only the first of its 2 Inner Glow effects is written: the PSD format holds one of "
      "that "
      "kind per layer",
      "layer \"Styled\": only the first of its 2 Satin effects is written: the PSD format holds one of that "
      "kind "
      "per layer"};
  // Other notes may come with the save, so only those about repeated effects are gathered.
  std::vector<std::string> got;
  for (const std::string& n : saved->notes)
    if (n.find("only the first of its") != std::string::npos) got.push_back(n);
  // Sorting makes the comparison independent of the order in which the kinds are reported. "Inner
  // Glow" sorts before "Satin", as in the expected list.
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, want);

  auto reopened = open_document("fx.psd", std::span<const uint8_t>(saved->bytes));
  ASSERT_TRUE(reopened) << reopened.error().text();
  const auto& items = reopened->document.layers.back().effects.items;
  size_t satins = 0, glows = 0, shadows = 0;
  for (const doc::Effect& e : items) {
    if (const auto* satin = std::get_if<doc::Satin>(&e)) {
      ++satins;
      EXPECT_EQ(satin->distance, 3);
    }
    if (const auto* glow = std::get_if<doc::InnerGlow>(&e)) {
      ++glows;
      EXPECT_EQ(glow->size, 4);
    }
    // The test yields a bool, which adds 1 for a shadow and 0 for other effects.
    shadows += std::holds_alternative<doc::DropShadow>(e);
  }
  EXPECT_EQ(satins, 1u);
  EXPECT_EQ(glows, 1u);
  EXPECT_EQ(shadows, 2u);
}

// Each plane is encoded, its compression checked, and then decoded again, so a fallback must lose
// no samples.
TEST(PsdExportChannels, EncodingFallsBackToRawAndRefusesAWrongLength) {
  // One row of 70000 samples that RLE cannot shrink: its count does not fit 16 bits in a PSD.
  std::vector<uint8_t> wide(70000);
  // Neighbouring bytes differ by 7 or 8, so there are no runs. RLE then needs a header for every
  // 128 literal bytes, 547 for this row, which makes 70547 bytes. That is over the 65535 a PSD row
  // count can hold but fits the 32-bit count of a PSB, so the same plane is Raw in one and Rle in
  // the other.
  for (size_t i = 0; i < wide.size(); ++i) wide[i] = uint8_t(i * 7 + (i >> 3));
  // w and h count samples while plane holds bytes, so the 16-bit row of two samples has four
  // bytes. The empty planes make sure that a channel of no size still gets a valid compression.
  struct Case {
    SampleType sample;
    bool psb;
    std::vector<uint8_t> plane;
    uint64_t w, h;
    psd::CompressionKind kind;
  } cases[] = {
      {SampleType::U8, false, {}, 0, 0, psd::CompressionKind::Rle},
      {SampleType::U16, false, {}, 0, 0, psd::CompressionKind::Rle},
      {SampleType::F32, false, {}, 0, 0, psd::CompressionKind::ZipPrediction},
      {SampleType::U8, false, wide, 70000, 1, psd::CompressionKind::Raw},
      {SampleType::U8, true, wide, 70000, 1, psd::CompressionKind::Rle},
      {SampleType::U16, false, {1, 2, 3, 4}, 2, 1, psd::CompressionKind::Rle},
  };
  for (const auto& c : cases) {
    const auto ch = encode_channel(c.sample, c.psb, -2, c.plane, c.w, c.h);
    EXPECT_EQ(ch.id, -2);
    ASSERT_TRUE(ch.compression);
    EXPECT_EQ(ch.compression->kind, c.kind) << c.w << " psb " << c.psb;
    // The decoder is told one channel and the depth in bits, worked out from the sample type. It
    // needs the psb flag as well, since that sets the width of the RLE row counts.
    const psd::ChannelLayout layout{1, c.w, c.h, uint16_t(8 * raster::bytes_per_sample(c.sample)), c.psb};
    const auto back = psd::decode_channel_data(*ch.compression, ch.data.span(), layout);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, c.plane);
  }
  // A plane that does not fill its rectangle is the caller's fault, never stored as a channel.
  const std::vector<uint8_t> short_plane(5);
  // A rectangle of 3 by 2 needs 6 bytes at 8 bits and gets 5.
  EXPECT_THROW(encode_channel(SampleType::U8, false, 0, short_plane, 3, 2), base::InternalFault);
}

// Encoding in bands must give the same channel, compressed bytes and row counts included, as
// encoding the whole plane at once.
TEST(PsdExportChannels, BandedEncodingMatchesWholePlanes) {
  // Taller than one band, with rows that vary, in both count widths.
  for (bool psb : {false, true}) {
    auto d = doc::new_document("t", 300, 700, ColorMode::Rgb, SampleType::U16);
    const auto fmt = doc::layer_pixel_format(d);
    // 290 by 650 is the size of the rectangle below: 295 - 5 across and 690 - 40 down.
    std::vector<uint8_t> raw(size_t(290) * 650 * raster::bytes_per_pixel(fmt));
    // Set inside the loop, so the PSD and the PSB pass get the same pixels.
    uint32_t x = 7;
    for (size_t i = 0; i < raw.size(); ++i) {
      x = x * 1664525u + 1013904223u;
      // Of every three stretches of 64 bytes, two are pseudo-random and one is nearly constant, so
      // rows mix literals and runs. A row has 2320 bytes, no multiple of 64, which shifts the
      // pattern from row to row and makes a swapped or repeated row visible.
      raw[i] = (i / 64) % 3 ? uint8_t(x >> 24) : uint8_t(i / 1000);
    }
    auto s = raster::surface_from_raw(fmt, {5, 40, 295, 690}, raw);
    ASSERT_TRUE(s);
    auto l = doc::new_layer("p", std::move(*s));
    l.mask = doc::new_white_mask();
    // Only this part of the mask is written to, and it alone sets the size of the mask channel,
    // 200 by 600.
    ASSERT_TRUE(raster::fill_region(l.mask->surface, {0, 0, 200, 600}, std::vector<float>{0.25f}));
    d.layers.push_back(std::move(l));
    const auto rec = export_psd(d, psb, 0).file.layer_info->layers.at(0);
    const std::array<uint8_t, 4> flags{0, 0, 0, 0};
    const auto planes = split_planes(raw, 4, SampleType::U16, flags);
    // Three colours, transparency and the mask.
    ASSERT_EQ(rec.channels.size(), 5u);
    for (const auto& ch : rec.channels) {
      if (ch.id == -2) {
        // The expected sample is 0x4040 and not 0x4000: 0.25 is 63.75 at 8 bits, stored as 64 or
        // 0x40, and widening to 16 bits repeats the byte (64 * 257). Rounding 0.25 directly at 16
        // bits would give 0x4000.
        const std::vector<uint8_t> mask(200 * 600 * 2, 0x40);
        EXPECT_EQ(ch, encode_channel(SampleType::U16, psb, -2, mask, 200, 600));
        continue;
      }
      // Channel ids and plane numbers agree for the colours, but transparency has id -1 in the
      // file and is the fourth plane in memory.
      const auto& plane = planes[ch.id == -1 ? 3 : size_t(ch.id)];
      EXPECT_EQ(ch, encode_channel(SampleType::U16, psb, ch.id, plane, 290, 650)) << ch.id;
    }
  }
}

// Follows one pixel from document values to the bytes in the file for each mode, after a full
// write and read.
TEST(PsdExportChannels, ModesDepthsAndInversions) {
  struct Case {
    ColorMode mode;
    SampleType sample;
    // One float per sample with alpha last, whereas first_samples starts with alpha because
    // channel -1 comes first in the record. For the CMYK case that is alpha 255, then 255, 0, 255,
    // 255 for full magenta alone.
    std::vector<float> pixel;            // document layer values
    std::vector<uint8_t> first_samples;  // channel -1, 0 .. n-1, first sample's bytes
    ColorMode file_mode;
  } cases[] = {
      {ColorMode::Rgb, SampleType::U8, {1, 0, 0, 1}, {255, 255, 0, 0}, ColorMode::Rgb},
      {ColorMode::Rgb, SampleType::U16, {0x1234 / 65535.0f, 0, 0, 1}, {0xFF, 0xFF, 0x12, 0x34, 0, 0, 0, 0}, ColorMode::Rgb},
      // CMYK inks are stored inverted; alpha never is.
      {ColorMode::Cmyk, SampleType::U8, {0, 1, 0, 0, 1}, {255, 255, 0, 255, 255}, ColorMode::Cmyk},
      // 16-bit Lab neutral a/b (32896) is written as 32768.
      {ColorMode::Lab, SampleType::U16, {1, 32896 / 65535.0f, 32896 / 65535.0f, 1},
       {0xFF, 0xFF, 0xFF, 0xFF, 0x80, 0x00, 0x80, 0x00}, ColorMode::Lab},
      {ColorMode::Grayscale, SampleType::U8, {0.5f, 1}, {255, 128}, ColorMode::Grayscale},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.mode));
    auto d = doc::new_document("t", 4, 4, c.mode, c.sample);
    d.layers.push_back(pixel_layer(d, "p", {1, 1, 3, 2}, c.pixel));
    const auto out = export_psd(d, false, 0);
    // The text after << is evaluated only if the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(out.notes.empty()) << out.notes.front();
    const auto back = round_trip(out.file);
    const auto& rec = back.layer_info->layers.at(0);
    std::vector<uint8_t> firsts;
    for (const auto& ch : rec.channels) {
      const auto plane = psd::decode_layer_channel(rec, ch.id, back.header.depth, false);
      ASSERT_TRUE(plane);
      // A 16-bit sample takes two bytes, high byte first, so 0x1234 is expected as 0x12, 0x34.
      const size_t bps = back.header.depth / 8;
      firsts.insert(firsts.end(), plane->begin(), plane->begin() + bps);
    }
    EXPECT_EQ(firsts, c.first_samples);
    EXPECT_EQ(back.layer_block.has_value(), c.sample != SampleType::U8);  // "Lr16" for 16 bits
  }
}

// Covers the decisions made for the file as a whole: its variant, its colour mode and whether the
// merged image gets a transparency channel.
TEST(PsdExportDriver, ModeNotesTransparencyAndPsb) {
  struct Case {
    ColorMode mode;
    uint32_t width;
    bool psb;
    float alpha;
    // The note about PSB appears only when the size forces the switch. A caller who asked for PSB
    // gets the same file without it.
    std::vector<std::string> notes;
    bool file_psb, merged_alpha;
    uint16_t channels;
  } cases[] = {
      {ColorMode::Rgb, 30000, false, 1.0f, {}, false, false, 3},
      {ColorMode::Rgb, 30001, false, 1.0f, {"document exceeds 30000 px; written as PSB"}, true, false, 3},
      {ColorMode::Rgb, 30001, true, 1.0f, {}, true, false, 3},
      {ColorMode::Indexed, 10, false, 0.5f, {"Indexed document written as Rgb"}, false, true, 4},
      {ColorMode::Bitmap, 10, false, 1.0f, {"Bitmap document written as Grayscale"}, false, false, 1},
      // 0.999 rounds to full at 8 bits: no transparency channel.
      {ColorMode::Rgb, 10, false, 0.999f, {}, false, false, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    auto d = doc::new_document("t", c.width, 2, c.mode, SampleType::U8);
    const auto fmt = doc::layer_pixel_format(d);
    auto s = raster::new_surface(fmt);
    // All samples are 1 and only the last, alpha, is replaced. An alpha of 0.999 is 254.7 of 255
    // and is stored as 255, so this layer counts as opaque.
    std::vector<float> v(raster::samples_per_pixel(fmt), 1.0f);
    v.back() = c.alpha;
    ASSERT_TRUE(raster::fill_region(s, {0, 0, int32_t(c.width), 2}, v));
    d.layers.push_back(doc::new_layer("p", std::move(s)));
    auto out = export_psd(d, c.psb, 0);
    // Notes about single layers are not the subject here and would disturb the exact comparison.
    std::erase_if(out.notes, [](const std::string& n) { return n.starts_with("layer "); });
    EXPECT_EQ(out.notes, c.notes);
    EXPECT_EQ(out.file.header.is_psb, c.file_psb);
    EXPECT_EQ(out.file.header.channels, c.channels);
    EXPECT_EQ(out.file.layer_info->merged_alpha, c.merged_alpha);
  }
}

// First the matte is checked by hand on three pixels, then a tall document checks that the seam
// between two bands leaves no trace.
TEST(PsdExportDriver, MergedImageMattesOverWhiteAndBandsMatch) {
  auto d = doc::new_document("t", 3, 1, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(pixel_layer(d, "p", {0, 0, 1, 1}, {1, 0, 0, 1}));
  // Pixel 1 is fully transparent, pixel 2 half.
  auto& s = std::get<raster::Surface>(d.layers[0].content);
  ASSERT_TRUE(raster::fill_region(s, {2, 0, 3, 1}, std::vector<float>{0, 0, 1, 0.5f}));
  // Planes follow one another, three samples each for red, green, blue and alpha. Pixel 2 is blue
  // at alpha 128: white adds 127 to each colour, so red and green are 127 and blue is 128 + 127 =
  // 255. Pixel 1 has no colour of its own and turns fully white.
  const auto matte = merged_image_planes(d, doc::layer_pixel_format(d), false, true);
  EXPECT_TRUE(matte.translucent_at_depth);
  // Half of 255 is stored as 128, so the matte leaves 1 - 128/255 of white.
  EXPECT_EQ(matte.planes, (std::vector<uint8_t>{255, 255, 127, 0, 255, 127, 0, 255, 255, 255, 0, 128}));
  const auto cmyk = merged_image_planes(d, {ColorMode::Cmyk, SampleType::U8, true}, true, true);
  // The transparent pixel is white, no ink, in every inverted CMYK plane.
  for (size_t c = 0; c < 4; ++c) EXPECT_EQ(cmyk.planes[c * 3 + 1], 255) << c;

  // Bands shrink as the document gets wider but stay multiples of 256 rows. The expected values
  // fit about 8.4 million pixels per band, rounded up: a width of 1000 gives 8389 rows, so 8448,
  // and a very wide document still gets 256.
  EXPECT_EQ(merged_band_rows(1000), 8448u);
  EXPECT_EQ(merged_band_rows(9000000), 256u);
  // A tall document composites in several bands with the same result as one band would give.
  auto tall = doc::new_document("tall", 4096, 2100, ColorMode::Rgb, SampleType::U16);
  // Rows 2040 to 2059 lie across the end of the first band at 2048, so both bands have to draw a
  // part of this layer.
  tall.layers.push_back(pixel_layer(tall, "p", {7, 2040, 4000, 2060}, {0.25f, 0.5f, 1, 0.75f}));
  const auto fmt = doc::layer_pixel_format(tall);
  // If the band height changed, the rows tested below would no longer lie at a seam, so the test
  // stops here.
  ASSERT_EQ(merged_band_rows(4096), 2048u);
  const auto planes = merged_image_planes(tall, fmt, false, false);
  const uint64_t plane = 4096ull * 2100 * 2;
  // The layer's first and last row and the two rows at the seam, each at its first and last
  // column.
  for (uint64_t y : {2040, 2047, 2048, 2059})
    for (uint64_t x : {7, 3999}) {
      // Offset of the sample's high byte, at two bytes per sample. Without the matte, red 0.25 is
      // 0x4000 and alpha 0.75 is 0xBFFF, so 0x40 and 0xBF are expected there.
      const uint64_t at = (y * 4096 + x) * 2;
      EXPECT_EQ(planes.planes[at], 0x40);
      EXPECT_EQ(planes.planes[3 * plane + at], 0xBF);
    }
  // The first row below the layer must be clear, which catches a band drawn too far down.
  EXPECT_EQ(planes.planes[3 * plane + (2060 * 4096 + 7) * 2], 0);

  // The file holds exactly these planes (matted, with transparency), whatever way they were encoded.
  const auto file = round_trip(export_psd(tall, false, 0).file);
  // The layer is partly transparent, so the merged image holds red, green, blue and alpha.
  ASSERT_EQ(file.header.channels, 4);
  const psd::ChannelLayout layout{4, 4096, 2100, 16, false};
  const auto stored = psd::decode_channel_data(file.merged.compression, file.merged.data.span(), layout);
  ASSERT_TRUE(stored);
  EXPECT_TRUE(*stored == merged_image_planes(tall, fmt, false, true).planes);
}

TEST(PsdExportResources, KeptResourcesKeepSignatureAndNameAndOrder) {
  auto d = doc::new_document("t", 8, 8, ColorMode::Rgb, SampleType::U8);
  // A resolution is stored as 16.16 fixed point, so 72 becomes 0, 0x48, 0, 0. The first resource
  // holds it twice, once for each direction.
  d.resolution_dpi = 72;
  auto bytes = [](std::vector<uint8_t> v) { return std::make_shared<const std::vector<uint8_t>>(std::move(v)); };
  // The kept name includes its own length byte and must come back as it is. The escape \x03 ends
  // before the letter o, which is no hexadecimal digit.
  d.metadata.psd_resources.push_back({7000, "\x03odd", bytes({1, 2, 3}), {'M', 'e', 'S', 'a'}});
  d.metadata.psd_resources.push_back({4000, "", bytes({9}), {'8', 'B', 'I', 'M'}});
  // The last letter takes two bytes in UTF-8 but is one character, so the channel name resource
  // holds a single '?' for it and the length is 5.
  d.channels.push_back({"Spot\xC3\xA9", raster::new_surface({ColorMode::Grayscale, SampleType::U8, false})});
  ExportState s;
  const std::string names[] = {d.channels[0].name};
  const auto res = export_image_resources(d, s, names, std::nullopt);
  std::vector<uint16_t> ids;
  for (const auto& r : res) ids.push_back(r.id);
  // Resources made from the document come first, then the kept ones in their stored order, 7000
  // before 4000, and 1057 closes the list. 1006, 1045 and 1077 are there because of the spot
  // channel: the test of paths below has no channels and does not get them.
  EXPECT_EQ(ids, (std::vector<uint16_t>{1005, 1037, 1049, 1006, 1045, 1077, 7000, 4000, 1057}));
  EXPECT_EQ(res[0].data.to_vector(), (std::vector<uint8_t>{0, 0x48, 0, 0, 0, 1, 0, 1, 0, 0x48, 0, 0, 0, 1, 0, 1}));
  EXPECT_EQ(res[3].data.to_vector(), (std::vector<uint8_t>{5, 'S', 'p', 'o', 't', '?'}));
  EXPECT_EQ(key_text(res[6].signature), "MeSa");
  EXPECT_EQ(res[6].name.to_vector(), (std::vector<uint8_t>{3, 'o', 'd', 'd'}));
  EXPECT_EQ(res[6].data.to_vector(), (std::vector<uint8_t>{1, 2, 3}));

  // One '?' stands for each character outside ASCII, whether it takes two bytes in UTF-8 or three.
  EXPECT_EQ(legacy_name("caf\xC3\xA9 \xE2\x82\xAC!"), "caf? ?!");
  // The length of such a name is held in one byte, so 255 is the limit.
  EXPECT_EQ(legacy_name(std::string(300, 'a')).size(), 255u);
}

// A fill has no pixels of its own and is drawn for the file. One that comes out fully transparent
// is stored with an empty rectangle, the other covers the whole canvas.
TEST(PsdExportTree, FillLayersRenderWithoutTransparentTiles) {
  auto d = doc::new_document("t", 5000, 600, ColorMode::Rgb, SampleType::U8);
  vector::Fill clear = vector::Fill::Solid{color::Color{ColorMode::Rgb, {0, 0, 0, 0}, 0.0f}};
  vector::Fill red = vector::Fill::Solid{color::Color{ColorMode::Rgb, {1, 0, 0, 0}, 1.0f}};
  d.layers.push_back(doc::new_layer("clear", clear));
  d.layers.push_back(doc::new_layer("red", red));
  const auto recs = export_psd(d, false, 0).file.layer_info->layers;
  EXPECT_EQ(recs[0].rect, (psd::PsdRect{}));
  // PsdRect is top, left, bottom, right, so the height of 600 comes before the width of 5000.
  EXPECT_EQ(recs[1].rect, (psd::PsdRect{0, 0, 600, 5000}));
  const auto r = psd::decode_layer_channel(recs[1], 0, 8, false);
  ASSERT_TRUE(r);
  EXPECT_TRUE(std::ranges::all_of(*r, [](uint8_t v) { return v == 255; }));
}

// A shape layer saved without its pixels is drawn when the file is read, its pattern fill and stroke
// painted from the file's own patterns: the first render shows the pattern tiled from the shape's
// corner, not a shape waiting for its next edit to show its paint.
TEST(PsdExportTree, AShapeSavedWithoutPixelsReopensPaintedWithItsPattern) {
  // Sides that are powers of two keep the path's corners exact through the file's fixed-point points.
  auto d = doc::new_document("t", 64, 32, ColorMode::Rgb, SampleType::U8);
  // Four different colours in a 2 by 2 tile make a shift by one pixel in either direction visible.
  raster::Surface tile = raster::new_surface({ColorMode::Rgb, SampleType::U8, true});
  const float colours[4][4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 1, 1}};
  for (int32_t i = 0; i < 4; ++i) raster::write_pixel(tile, i % 2, i / 2, colours[i]);
  const doc::Pattern quad = doc::make_builtin_pattern("Quad", std::move(tile), 2, 2);
  d.patterns.push_back(quad);
  vector::ShapeContent shape;
  shape.path = vector::rect_path(16, 8, 32, 16);
  vector::Fill::Pattern paint;
  paint.name = "Quad";
  // The paint refers to the pattern by id and name only. The pixels are in d.patterns and have to
  // travel in the file for the reader to paint the shape.
  paint.id = quad.id;
  shape.fill = vector::Fill{paint};
  vector::ShapeStroke stroke;
  stroke.width = 4;
  // With the shape at x 16..48 and y 8..24, a stroke of 4 outside it reaches x 12..52 and y 4..28.
  stroke.align = vector::StrokeAlign::Outside;
  stroke.paint = vector::Fill{paint};
  shape.stroke = stroke;
  d.layers.push_back(doc::new_layer("Patterned", std::move(shape)));  // no cache: nothing stored

  const psd::PsdFile written = round_trip(export_psd(d, false, 0).file);
  ASSERT_TRUE(written.layer_info && written.layer_info->layers.size() == 1u);
  EXPECT_EQ(written.layer_info->layers[0].rect, (psd::PsdRect{})) << "the record holds no pixels";
  const auto read = import_psd(written, {});
  ASSERT_TRUE(read);
  ASSERT_EQ(read->document.layers.size(), 1u);
  const auto* content = std::get_if<vector::ShapeContent>(&read->document.layers[0].content);
  // The cache must be there right after the import, since the file gave no pixels for it.
  ASSERT_TRUE(content && content->cache);
  // The fill and the stroke's left band (no corner) show the pattern laid from (16, 8); past the
  // stroke the layer is clear.
  const auto expect_quad = [&](geom::Rect area) {
    for (int32_t y = area.y0; y < area.y1; ++y)
      for (int32_t x = area.x0; x < area.x1; ++x) {
        const auto px = color::pixel_rgba_at(*content->cache, x, y);
        // Plain coordinates can be used in place of offsets from the corner (16, 8) because both
        // are even, so the remainders are the same. ASSERT works in this lambda because it returns
        // nothing.
        const float* want = colours[x % 2 + 2 * (y % 2)];
        for (int c = 0; c < 3; ++c) ASSERT_NEAR(px[c], want[c], 1.0f / 255) << x << "," << y;
        ASSERT_NEAR(px[3], 1.0f, 1.0f / 255) << x << "," << y;
      }
  };
  expect_quad({16, 8, 48, 24});
  // Only the rows of the shape itself, 8 to 23, so the corners of the stroke are left out.
  expect_quad({12, 8, 16, 24});
  // One point on each side, all beyond the stroke's outer edge.
  for (const auto& [x, y] : {std::pair{2, 16}, std::pair{60, 16}, std::pair{30, 1}, std::pair{30, 30}})
    EXPECT_EQ(color::pixel_rgba_at(*content->cache, x, y)[3], 0.0f) << x << "," << y;
}

// A Multichannel file has only its merged planes, so the document's channels go there and layers
// cannot be written.
TEST(PsdExportDriver, MultichannelWritesChannelsAsInkWithoutLayers) {
  // Without channels one plane is still written, all 255. With 60 channels only 56 are kept and a
  // note says so.
  struct Case {
    SampleType depth;
    size_t channels;
    bool layer;
    std::vector<std::string> notes;
    uint16_t file_depth, file_channels;
    std::vector<uint8_t> first_plane_start;
  } cases[] = {
      {SampleType::U8, 0, false, {}, 8, 1, {255, 255}},
      {SampleType::U8, 2, false, {}, 8, 2, {0, 255}},
      {SampleType::F32, 2, true,
       {"32-bit Multichannel written as 16 bits/channel (the format has no 32-bit Multichannel)",
        "Multichannel documents have no layers: the layers were not written"},
       16, 2, {0, 0, 255, 255}},
      {SampleType::U8, 60, false, {"only 56 channels fit in PSD; the rest were dropped"}, 8, 56, {0, 255}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.channels);
    auto d = doc::new_document("m", 2, 1, ColorMode::Multichannel, c.depth);
    for (size_t i = 0; i < c.channels; ++i) {
      // White in pixel 0, black in pixel 1.
      auto s = raster::new_surface({ColorMode::Grayscale, c.depth, false});
      // Pixel 1 is left untouched and reads as black. The file stores ink, the reverse of the
      // document's value, so white becomes 0 and black 255.
      ASSERT_TRUE(raster::fill_region(s, {0, 0, 1, 1}, std::vector<float>{1.0f}));
      d.channels.push_back({"c" + std::to_string(i), std::move(s)});
    }
    if (c.layer) d.layers.push_back(doc::new_layer("l", raster::new_surface({ColorMode::Rgb, c.depth, true})));
    const auto out = export_psd(d, false, 0);
    EXPECT_EQ(out.notes, c.notes);
    const auto back = round_trip(out.file);
    EXPECT_EQ(back.header.depth, c.file_depth);
    EXPECT_EQ(back.header.channels, c.file_channels);
    EXPECT_FALSE(back.layer_info);
    const psd::ChannelLayout layout{back.header.channels, 2, 1, back.header.depth, false};
    const auto planes = psd::decode_channel_data(back.merged.compression, back.merged.data.span(), layout);
    ASSERT_TRUE(planes);
    // Only the two pixels of the first plane are compared, which is two bytes at 8 bits and four
    // at 16.
    EXPECT_EQ(std::vector<uint8_t>(planes->begin(), planes->begin() + c.first_plane_start.size()), c.first_plane_start);
    size_t names = 0;
    for (const auto& r : back.image_resources) names += r.id == 1006 ? 1 : 0;
    // The channel names go into one resource for all channels, and without channels it is left
    // out.
    EXPECT_EQ(names, c.channels ? 1u : 0u);
  }
}

// The array reference accepts only four-character keys, since a literal of any other length does
// not compile.
doc::PsdBlock kept_block(const char (&key)[5], std::vector<uint8_t> data = {0, 0, 0, 0}) {
  return {{key[0], key[1], key[2], key[3]}, std::make_shared<const std::vector<uint8_t>>(std::move(data)),
          {'8', 'B', 'I', 'M'}, std::nullopt};
}

// A kept block survives if its key is unknown to the exporter or if it still belongs to what the
// layer is. The cases check which keys are left and in which order.
TEST(PsdExportBlocks, KeptBlocksStayWhileTrueAndOthersAreRebuiltOrDropped) {
  auto d = doc::new_document("t", 20, 10, ColorMode::Rgb, SampleType::U8);
  struct Case {
    const char* what;
    std::function<void(doc::Layer&)> edit;
    std::vector<std::string> keys;
    // Compared with the last block only. For the channel restrictions, bits 0 and 2 of 0b101
    // become two 32-bit numbers, 0 and 2. The reference point is two big-endian doubles, 1.0 and
    // 2.0.
    std::vector<uint8_t> last_data;  // checked when not empty
  } cases[] = {
      {"plain raster layer", [](doc::Layer&) {}, {}, {}},
      {"blocks the record writes itself are not repeated",
       [](doc::Layer& l) {
         // The record adds these three itself, so passing them on here would write them twice.
         // Only abcd, which nothing else writes, goes through.
         l.psd_blocks = {kept_block("lfx2"), kept_block("luni"), kept_block("abcd", {1, 2}), kept_block("lsct")};
       },
       {"abcd"}, {1, 2}},
      {"vector mask removed: both vector blocks go",
       [](doc::Layer& l) { l.psd_blocks = {kept_block("vmsk"), kept_block("zzzz"), kept_block("vsms")}; }, {"zzzz"}, {}},
      {"vector mask added: appended after the kept blocks",
       [](doc::Layer& l) {
         l.psd_blocks = {kept_block("zzzz")};
         l.vector_mask = vector::VectorMask{};
       },
       {"zzzz", "vmsk"}, {}},
      {"channel restrictions", [](doc::Layer& l) { l.excluded_channels = 0b101; }, {"brst"},
       {0, 0, 0, 0, 0, 0, 0, 2}},
      {"restrictions lifted", [](doc::Layer& l) { l.psd_blocks = {kept_block("brst")}; }, {}, {}},
      {"effects reference point",
       [](doc::Layer& l) { l.effects.reference = std::array<double, 2>{1.0, 2.0}; }, {"fxrp"},
       {0x3F, 0xF0, 0, 0, 0, 0, 0, 0, 0x40, 0, 0, 0, 0, 0, 0, 0}},
      {"artboard blocks of a layer that is no artboard",
       [](doc::Layer& l) { l.psd_blocks = {kept_block("artb"), kept_block("abdd"), kept_block("artd")}; }, {}, {}},
      {"fill layer: its block comes before the kept ones",
       [](doc::Layer& l) {
         // Replaces the pixel content, so the layer now needs a block that describes its fill.
         l.content = vector::Fill(vector::Fill::Solid{color::Color{ColorMode::Rgb, {1, 0, 0, 0}, 1.0f}});
         l.psd_blocks = {kept_block("zzzz")};
       },
       {"SoCo", "zzzz"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto l = pixel_layer(d, "x", {0, 0, 1, 1}, {0, 0, 0, 1});
    c.edit(l);
    ExportState s;
    s.colors = 3, s.layer_format = doc::layer_pixel_format(d), s.canvas = {0, 0, 20, 10};
    const auto blocks = export_layer_blocks(s, l);
    std::vector<std::string> keys;
    for (const auto& b : blocks) keys.push_back(key_text(b.key));
    EXPECT_EQ(keys, c.keys);
    // The second test keeps back() from being called on an empty list. A missing block has already
    // been reported by the comparison of keys.
    if (!c.last_data.empty() && !blocks.empty()) {
      EXPECT_EQ(blocks.back().data.to_vector(), c.last_data);
    }
  }
}

TEST(PsdExportBlocks, GlobalBlocksArePaddedToFourAndKeptOtherwise) {
  auto d = doc::new_document("t", 4, 4, ColorMode::Rgb, SampleType::U8);
  auto bytes = [](std::vector<uint8_t> v) { return std::make_shared<const std::vector<uint8_t>>(std::move(v)); };
  // Five bytes are filled up with zeros to the next multiple of four, eight.
  d.metadata.psd_global_blocks.push_back({{'8', 'B', 'I', 'M'}, {'a', 'b', 'c', 'd'}, bytes({1, 2, 3, 4, 5}), {}});
  d.metadata.psd_global_blocks.push_back({{'8', 'B', '6', '4'}, {'F', 'X', 'i', 'd'}, bytes({9, 9, 9, 9}), {}});
  const auto blocks = export_global_blocks(d, ExportState{});
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].data.to_vector(), (std::vector<uint8_t>{1, 2, 3, 4, 5, 0, 0, 0}));
  // Unparsed filter-effect caches go back whole, signature included.
  EXPECT_EQ(key_text(blocks[1].signature), "8B64");
  EXPECT_EQ(blocks[1].data.to_vector(), (std::vector<uint8_t>{9, 9, 9, 9}));
  // A layerless document with global blocks still writes the layer and mask section.
  EXPECT_TRUE(export_psd(d, false, 0).file.global_mask.has_value());
}

// A layer container kept among a file's global blocks (one the open did not take layers from, beside
// the file's own layer section) is not saved: the saved layers are the document's, and the file reads
// back with just those, PSD and PSB alike.
TEST(PsdExportBlocks, KeptLayerContainersAreNotSaved) {
  // The container is built from real layers, so that a reader would find them if the exporter let
  // the block through.
  psd::PsdWriter w;
  ASSERT_TRUE(psd::write_layer_info(w, psd::test::layered_file(false, 16).layer_info.value(), false));
  // Lr16 is the layer container for 16 bits, so the document has that depth.
  auto d = doc::new_document("t", 19, 11, ColorMode::Rgb, SampleType::U16);
  auto bytes = [](std::vector<uint8_t> v) { return std::make_shared<const std::vector<uint8_t>>(std::move(v)); };
  d.metadata.psd_global_blocks.push_back({{'8', 'B', 'I', 'M'}, {'L', 'r', '1', '6'}, bytes(w.bytes()), {}});
  // An ordinary block beside the container shows that only the container is removed.
  d.metadata.psd_global_blocks.push_back({{'8', 'B', 'I', 'M'}, {'a', 'b', 'c', 'd'}, bytes({1, 2, 3, 4}), {}});
  for (const bool psb : {false, true}) {
    SCOPED_TRACE(psb);
    auto e = export_psd(d, psb, 0);
    std::vector<std::string> keys;
    for (const auto& b : e.file.global_blocks) keys.push_back(key_text(b.key));
    EXPECT_EQ(keys, std::vector<std::string>{"abcd"});
    const auto written = psd::write_psd(e.file);
    ASSERT_TRUE(written);
    const auto back = psd::read_psd(std::make_shared<const std::vector<uint8_t>>(*written));
    ASSERT_TRUE(back);
    // Either no layer section or an empty one will do, since what matters is that no layers come
    // back.
    EXPECT_EQ(back->layer_info ? back->layer_info->layers.size() : 0u, 0u);
  }
}

TEST(PsdExportBlocks, TypeDataRebuiltWhenTheKeptBlockIsNotTheText) {
  auto d = doc::new_document("t", 8, 8, ColorMode::Rgb, SampleType::U8);
  doc::TextContent text;
  text.text = "hello";
  // 60 zero bytes stand in for a block that no longer matches the layer. They must not reach the
  // file.
  text.psd_raw = std::make_shared<const std::vector<uint8_t>>(std::vector<uint8_t>(60, 0));
  auto l = doc::new_layer("T", text);
  ExportState s;
  s.colors = 3, s.layer_format = doc::layer_pixel_format(d);
  // A kept block that does not read as the layer's text is built again from the text.
  const auto blocks = export_layer_blocks(s, l);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(key_text(blocks[0].key), "TySh");
  // The block is checked by reading it, because its bytes are of no interest as long as the text
  // survives.
  const auto back = text::import_type_layer(blocks[0].data.to_vector(), 72);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->text, "hello");
  EXPECT_TRUE(s.notes.empty());
}

// Covers the choice between keeping and rebuilding a block, and the limits applied on writing:
// posterize is held between 2 and 255 levels, and a threshold of 0 becomes 1.
TEST(PsdExportBlocks, AdjustmentBlocksKeptWhileExactElseRebuilt) {
  auto d = doc::new_document("t", 8, 8, ColorMode::Rgb, SampleType::U8);
  auto raw = std::make_shared<const std::vector<uint8_t>>(std::vector<uint8_t>{7, 7});
  // An empty first_data leaves the bytes unchecked, and notes is the number of messages expected
  // for the user.
  struct Case {
    const char* what;
    doc::Adjustment adjustment;
    std::vector<doc::PsdBlock> kept;
    std::vector<std::string> keys;
    std::vector<uint8_t> first_data;
    size_t notes;
  } cases[] = {
      {"invert", doc::Invert{}, {}, {"nvrt"}, {}, 0},
      {"posterize below 2", doc::Posterize{0}, {}, {"post"}, {0, 2, 0, 0}, 0},
      {"posterize above 255", doc::Posterize{1000}, {}, {"post"}, {0, 255, 0, 0}, 0},
      {"threshold 0", doc::Threshold{0.0f}, {}, {"thrs"}, {0, 1, 0, 0}, 0},
      {"kept block still exact: stays in place", doc::Posterize{4},
       {kept_block("zzzz"), kept_block("post", {0, 4, 0, 0})}, {"zzzz", "post"}, {}, 0},
      {"edited: rebuilt ahead of the kept blocks", doc::Posterize{5},
       {kept_block("zzzz"), kept_block("post", {0, 4, 0, 0}), kept_block("CgEd")}, {"post", "zzzz"}, {0, 5, 0, 0}, 0},
      {"unknown kind with a proper key", doc::Unsupported{"xyzw", raw}, {}, {"xyzw"}, {7, 7}, 0},
      {"unknown kind with a bad key", doc::Unsupported{"abcde", raw}, {}, {}, {}, 1},
      {"brightness and contrast", doc::BrightnessContrast{-20.4f, 35.5f, true}, {}, {"brit", "CgEd"},
       {0xFF, 0xEC, 0, 36, 0, 127, 0}, 0},
      {"brightness kept, legacy switched: rebuilt", doc::BrightnessContrast{0, 0, true},
       {kept_block("brit", {0, 0, 0, 0, 0, 127, 0}), kept_block("CgEd")}, {"brit", "CgEd"}, {}, 0},
      {"exposure", doc::Exposure{2.5f, 0, 1}, {}, {"expA"},
       {0, 1, 0x40, 0x20, 0, 0, 0, 0, 0, 0, 0x3F, 0x80, 0, 0, 1}, 0},
      {"colour balance", doc::ColorBalance{{-150, 0, 10.5f}, {}, {}, false}, {}, {"blnc"},
       {0xFF, 0x9C, 0, 0, 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0},
      {"photo filter", doc::PhotoFilter{{1, 0, 0.5f}, 0.25f, true}, {}, {"phfl"},
       {0, 2, 0, 0, 0xFF, 0xFF, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 25, 1, 0}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Brightness -20.4 is written as -20 (0xFFEC) and contrast 35.5 as 36. For colour balance -150
    // is limited to -100 (0xFF9C) and 10.5 rounds to 11. The photo filter's 0.25 is written as 25
    // percent.
    auto l = doc::new_layer("a", c.adjustment);
    l.psd_blocks = c.kept;
    ExportState s;
    s.colors = 3, s.layer_format = doc::layer_pixel_format(d);
    const auto blocks = export_layer_blocks(s, l);
    std::vector<std::string> keys;
    for (const auto& b : blocks) keys.push_back(key_text(b.key));
    EXPECT_EQ(keys, c.keys);
    if (!c.first_data.empty()) {
      EXPECT_EQ(blocks.front().data.to_vector(), c.first_data);
    }
    // The one case with a note has a five-character key. A block key holds exactly four, so the
    // adjustment cannot be written and the user is told.
    EXPECT_EQ(s.notes.size(), c.notes);
  }
}

TEST(PsdExportBlocks, AdjustmentBlockSizes) {
  struct Case {
    doc::Adjustment adjustment;
    // For curves the size is a sum: 7 bytes of header, four curves of 10 (a count and two points
    // of 4 bytes), 10 for the marker, and the four again at 12 with their channel index, 105 in
    // all.
    std::string key;
    size_t size;
  } cases[] = {
      {doc::Levels{}, "levl", 292},        {doc::HueSaturation{}, "hue2", 100}, {doc::ChannelMixer{}, "mixr", 44},
      {doc::SelectiveColor{}, "selc", 84}, {doc::Curves{}, "curv", 7 + 4 * 10 + 10 + 4 * 12},
  };
  for (const auto& c : cases) {
    ExportState s;
    s.colors = 3;
    const auto blocks = export_layer_blocks(s, doc::new_layer("a", c.adjustment));
    ASSERT_EQ(blocks.size(), 1u) << c.key;
    EXPECT_EQ(key_text(blocks[0].key), c.key);
    EXPECT_EQ(blocks[0].data.size(), c.size) << c.key;
  }
  // Levels: the master record first: 255-scaled points, then gamma x 100.
  doc::Levels levels;
  // 0.1 of 255 is 25.5 and rounds to 26, and 0.8 gives 204. Gamma is third in the model but last
  // in the file, after the two output points, as 150.
  levels.master = {0.1f, 0.8f, 1.5f, 0.0f, 1.0f};
  ExportState s;
  const auto blocks = export_layer_blocks(s, doc::new_layer("a", levels));
  EXPECT_EQ(std::vector<uint8_t>(blocks[0].data.span().begin(), blocks[0].data.span().begin() + 12),
            (std::vector<uint8_t>{0, 2, 0, 26, 0, 204, 0, 0, 0, 255, 0, 150}));
  // Curves: the curve data, then the "Crv " marker (version 4, the count) and each curve again after
  // its channel index; a CMYK curves record has five.
  doc::Curves curves;
  curves.master = {{0, 51 / 255.0f}, {1, 1}};
  // The third point makes this curve 14 bytes long instead of 10, so a mix-up of channels would
  // shift all that follows. 0.4 and 0.6 are 102 and 153 of 255, so they can come back unchanged.
  curves.per_channel[2] = {{0, 0}, {0.4f, 0.6f}, {1, 1}};
  curves.black = {{0, 1}, {1, 0}};
  for (const auto space : {doc::ChannelSpace::Rgb, doc::ChannelSpace::Cmyk}) {
    curves.space = space;
    const auto data = export_layer_blocks(s, doc::new_layer("c", curves)).at(0).data.to_vector();
    // The black curve is written for CMYK only, although the model holds one in both passes.
    const size_t n = space == doc::ChannelSpace::Cmyk ? 5 : 4;
    const size_t curves_end = 7 + 10 + 10 + 10 + 14 + (n == 5 ? 10 : 0);
    // The second listing repeats the curves without the 7-byte header and adds 2 bytes of index to
    // each. For RGB that is 51 + 10 + 44 + 8 = 113 bytes, for CMYK 61 + 10 + 54 + 10 = 135.
    ASSERT_EQ(data.size(), curves_end + 10 + (curves_end - 7) + 2 * n);
    EXPECT_EQ(std::vector<uint8_t>(data.begin() + curves_end, data.begin() + curves_end + 10),
              (std::vector<uint8_t>{'C', 'r', 'v', ' ', 0, 4, 0, 0, 0, uint8_t(n)}));
    // Channel 2's entry: index 3, three points, (output, input) pairs.
    const size_t third = curves_end + 10 + 12 + 12 + 12;
    EXPECT_EQ(std::vector<uint8_t>(data.begin() + third, data.begin() + third + 16),
              (std::vector<uint8_t>{0, 3, 0, 3, 0, 0, 0, 0, 0, 153, 0, 102, 0, 255, 0, 255}));
    const auto back = read_adjustment_block("curv", data, std::nullopt,
                                            n == 5 ? ChannelLayout::Cmyk : ChannelLayout::Rgb);
    ASSERT_TRUE(std::holds_alternative<doc::Curves>(back));
    EXPECT_EQ(std::get<doc::Curves>(back).per_channel[2], curves.per_channel[2]);
  }
}

using KeyedBytes = std::vector<std::pair<std::string, std::vector<uint8_t>>>;

// Exports one adjustment layer and reduces the blocks to key and bytes, so that two exports can be
// compared directly. Pass notes to get the messages as well.
KeyedBytes exported(const doc::Adjustment& adjustment, const std::vector<doc::PsdBlock>& kept,
                    ExportNotes* notes = nullptr) {
  auto layer = doc::new_layer("a", adjustment);
  layer.psd_blocks = kept;
  ExportState s;
  s.layer_format = {ColorMode::Rgb, SampleType::U8, true};
  KeyedBytes out;
  for (const auto& b : export_layer_blocks(s, layer)) out.emplace_back(key_text(b.key), b.data.to_vector());
  if (notes) *notes = s.notes;
  return out;
}

// Turns written blocks into blocks that look imported. The first four characters of each key are
// read, so a key must have at least that many.
std::vector<doc::PsdBlock> as_kept(const KeyedBytes& blocks) {
  std::vector<doc::PsdBlock> kept;
  for (const auto& [key, bytes] : blocks)
    kept.push_back({{key[0], key[1], key[2], key[3]}, std::make_shared<const std::vector<uint8_t>>(bytes),
                    {'8', 'B', 'I', 'M'}, {}});
  return kept;
}

// The adjustment's own block has to come first: at(0) throws on an empty list. A CgEd block is
// handed over as the companion, because it can hold values that the main block lacks. The spans
// point into blocks and are used only during the call.
doc::Adjustment read_back(const KeyedBytes& blocks) {
  std::optional<std::span<const uint8_t>> generator;
  for (const auto& [key, bytes] : blocks)
    if (key == "CgEd") generator = std::span<const uint8_t>(bytes);
  return read_adjustment_block(blocks.at(0).first, blocks.at(0).second, generator, ChannelLayout::Rgb);
}

// A table needs three floats for each of size * size * size grid points, 24 for size 2. Nothing is
// checked here, which allows the tests below to build tables that do not fit their size.
doc::ColorLookup lookup(std::string name, uint32_t size, std::vector<float> samples, bool dither = false) {
  return {std::move(name), std::make_shared<const std::vector<float>>(std::move(samples)), size, false, dither};
}

// Every kind written from the model reads back as itself, and a layer exported again with what it wrote
// as its kept blocks writes exactly those blocks again.
TEST(PsdExportBlocks, WrittenAdjustmentsReadBackAndAreKeptWhenUnchanged) {
  doc::Curves curves;
  // The points are whole steps of 1/255, the precision of the file, so reading gives back the same
  // floats.
  curves.master = {{0, 51 / 255.0f}, {102 / 255.0f, 153 / 255.0f}, {1, 1}};
  curves.black.clear();  // as an RGB file holds it
  doc::Levels levels;
  levels.master = {0.2f, 0.8f, 1.5f, 0, 1};
  doc::HueSaturation hue;
  hue.hue = 30, hue.saturation = -20, hue.ranges = doc::default_hue_ranges();
  doc::SelectiveColor selective;
  selective.relative = true, selective.adjustments[2] = {10, -20, 30, -40};
  doc::ChannelMixer mixer;
  mixer.matrix = {{{1, 0, 0, 0}, {0.5f, 0.5f, 0, 0}, {0, 0, 1, 0.2f}}};
  std::vector<float> cube(3 * 8);
  // Quarters from 0 to 1 are exact in binary, so the table can be compared without a tolerance.
  for (size_t i = 0; i < cube.size(); ++i) cube[i] = float(i % 5) / 4.0f;
  const doc::Adjustment cases[] = {
      doc::BrightnessContrast{-20, 35, false}, levels, curves, doc::Exposure{1.25f, 0.5f, 0.8f},
      doc::Vibrance{40, -10}, hue, doc::ColorBalance{{-50, 0, 10}, {}, {20, 30, 40}, true},
      doc::BlackWhite{{40, 60, 40, 60, 20, 80}, std::nullopt}, doc::PhotoFilter{{1, 0, 0}, 0.25f, true}, mixer,
      lookup("warm tones", 2, cube, true), doc::Invert{}, doc::Posterize{6}, doc::Threshold{128 / 255.0f},
      selective,
  };
  for (const auto& adjustment : cases) {
    SCOPED_TRACE(doc::adjustment_kind_name(adjustment.index()));
    const auto written = exported(adjustment, {});
    ASSERT_FALSE(written.empty());
    const auto back = read_back(written);
    ASSERT_EQ(back.index(), adjustment.index());
    // The table is held through a shared pointer, and two pointers to equal tables are not
    // themselves equal. The fields are therefore compared one by one and the table by its
    // contents.
    if (const auto* cl = std::get_if<doc::ColorLookup>(&back)) {
      EXPECT_EQ(cl->name, "warm tones");
      EXPECT_EQ(cl->size, 2u);
      EXPECT_TRUE(cl->dither);
      ASSERT_TRUE(cl->lut);
      EXPECT_EQ(*cl->lut, cube);
    } else {
      EXPECT_EQ(back, adjustment);
    }
    ExportNotes notes;
    // The second export gets the output of the first as its kept blocks. It must return the same
    // bytes without a note, so saving a file again and again does not change it.
    EXPECT_EQ(exported(adjustment, as_kept(written), &notes), written);
    EXPECT_TRUE(notes.empty());
  }
}

// A kept block is not compared with what the exporter would write: it is read, and it stays if the
// result equals the layer's adjustment.
TEST(PsdExportBlocks, KeptAdjustmentBlocksAreJudgedByWhatTheyRead) {
  std::vector<float> cube(3 * 8, 0.5f);
  std::vector<float> edited = cube;
  // A single changed value out of 24 is enough to make the kept table stale.
  edited[4] = 0.25f;
  std::vector<float> unwritable = cube;
  // NaN cannot be stored in the file's table, so this one has to be replaced and noted.
  unwritable[0] = std::numeric_limits<float>::quiet_NaN();
  const auto written_lookup = exported(lookup("look", 2, cube), {});
  const auto brightness = exported(doc::BrightnessContrast{10, 20, false}, {});
  // Reads as 0 and 0, although the layer has 10 and 20. The pair is kept all the same, because the
  // true values are in the CgEd companion.
  const std::vector<uint8_t> stale_brit{0, 0, 0, 0, 0, 127, 0};
  const std::vector<uint8_t> stale_curv{0, 0, 1, 0, 0, 0, 1, 0, 2, 0, 0, 0, 0, 0, 0xFF, 0, 0xFF};
  struct Case {
    const char* what;
    doc::Adjustment adjustment;
    KeyedBytes kept;
    std::vector<std::string> keys;
    bool kept_stays;  // the written blocks are the kept ones, byte for byte
    size_t notes;
  } cases[] = {
      // A non-zero pad our writer would not produce, but the block reads as the layer's adjustment.
      {"foreign bytes, same adjustment", doc::Posterize{4}, {{"post", {0, 4, 0, 9}}}, {"post"}, true, 0},
      {"brightness read through its companion", doc::BrightnessContrast{10, 20, false},
       {{"brit", stale_brit}, brightness[1]}, {"brit", "CgEd"}, true, 0},
      {"curves edited: the block and the companion go", doc::Curves{},
       {{"curv", stale_curv}, {"CgEd", {}}, {"zzzz", {1}}}, {"curv", "zzzz"}, false, 0},
      {"another kind's block does not hold", doc::Invert{}, {{"post", {0, 4, 0, 0}}}, {"nvrt"}, false, 0},
      {"colour lookup unchanged", lookup("look", 2, cube), written_lookup, {"clrL"}, true, 0},
      {"colour lookup with an edited table", lookup("look", 2, edited), written_lookup, {"clrL"}, false, 0},
      {"colour lookup renamed", lookup("other", 2, cube), written_lookup, {"clrL"}, false, 0},
      {"unknown kind with a bad key drops the kept block", doc::Unsupported{"abcde", {}}, {{"post", {0, 4, 0, 0}}},
       {}, false, 1},
      {"a table a file can't carry", lookup("look", 2, unwritable), {}, {"clrL"}, false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ExportNotes notes;
    const auto blocks = exported(c.adjustment, as_kept(c.kept), &notes);
    std::vector<std::string> keys;
    for (const auto& b : blocks) keys.push_back(b.first);
    EXPECT_EQ(keys, c.keys);
    // Kept blocks must match to the byte. Rebuilt ones only have to read as the right kind here,
    // and their tables are checked further down.
    if (c.kept_stays) {
      EXPECT_EQ(blocks, c.kept);
    } else if (!blocks.empty()) {
      EXPECT_EQ(read_back(blocks).index(), c.adjustment.index());
    }
    EXPECT_EQ(notes.size(), c.notes);
  }
  // Edited tables read back as edited; tables that can't be written become the two-point identity.
  const auto table_of = [](const KeyedBytes& blocks) {
    const auto back = read_back(blocks);
    const auto& cl = std::get<doc::ColorLookup>(back);
    return cl.lut ? *cl.lut : std::vector<float>{};
  };
  // The kept blocks still hold the old table, so getting the edited one back proves that they were
  // not reused.
  EXPECT_EQ(table_of(exported(lookup("look", 2, edited), as_kept(written_lookup))), edited);
  const auto identity = cms::identity_lut3d(2).data;
  // Four ways to be unwritable: size 300 with only 24 samples, a NaN, no samples and no table at
  // all. Each still gives a block that can be read.
  for (const auto& odd : {lookup("big", 300, cube), lookup("nan", 2, unwritable), lookup("none", 2, {}),
                          doc::ColorLookup{"absent", nullptr, 2, false, false}})
    EXPECT_EQ(table_of(exported(odd, {})), identity) << odd.name;
}

TEST(PsdExportResources, PathsClippingNameAndLinkGroups) {
  auto d = doc::new_document("t", 8, 8, ColorMode::Rgb, SampleType::U8);
  auto bytes = [](std::vector<uint8_t> v) { return std::make_shared<const std::vector<uint8_t>>(std::move(v)); };
  auto ids = [](const std::vector<psd::ImageResource>& res) {
    std::vector<uint16_t> out;
    for (const auto& r : res) out.push_back(r.id);
    return out;
  };
  // Returns a copy of the data. The id must be in the list.
  auto find = [](const std::vector<psd::ImageResource>& res, uint16_t id) {
    return std::ranges::find_if(res, [&](const auto& r) { return r.id == id; })->data.to_vector();
  };
  // Link groups 7 and 70000 do not fit 16 bits: renumbered in order of appearance.
  d.layers.push_back(pixel_layer(d, "a", {0, 0, 1, 1}, {0, 0, 0, 1}));
  d.layers.push_back(group_of("g", {pixel_layer(d, "b", {0, 0, 1, 1}, {0, 0, 0, 1})}));
  d.layers[0].link_group = 7;
  d.layers[1].group()->children[0].link_group = 70000;
  d.paths.push_back({"P\xC3\xA9", vector::Path{}, std::nullopt});
  d.clipping_path = doc::ClippingPath{"clip", 2.5f};
  // The name in these bytes matches the clipping path but the number after it does not, being 0
  // where the document has 2.5. The resource still stays as it was, so the name decides.
  d.metadata.psd_resources.push_back({2999, "", bytes({4, 'c', 'l', 'i', 'p', 0, 0, 0, 0}), {'8', 'B', 'I', 'M'}});
  {
    ExportState s;
    const auto res = export_image_resources(d, s, {}, std::nullopt);
    // The clipping path still carries the kept name: the kept resource goes back as it was.
    EXPECT_EQ(ids(res), (std::vector<uint16_t>{1005, 1037, 1049, 2000, 1026, 2999, 1057}));
    // Once one link group is too large all of them are renumbered: 7 becomes 1 although it would
    // fit, and 70000 becomes 2. Resource 1026 has one 16-bit number for each record, with 0 for a
    // record in no group.
    const auto path = std::ranges::find_if(res, [](const auto& r) { return r.id == 2000; });
    EXPECT_EQ(path->name.to_vector(), (std::vector<uint8_t>{'P', '?'}));
    // Records: a, divider of g (no group), b, g.
    EXPECT_EQ(find(res, 1026), (std::vector<uint8_t>{0, 1, 0, 0, 0, 2, 0, 0}));
  }
  // With a new name the kept resource no longer holds, so 2999 is built from the document and
  // moves ahead of 1026.
  d.clipping_path->name = "other";
  // Now both link groups fit 16 bits, so 7 and 9 are written as they are.
  d.layers[1].group()->children[0].link_group = 9;
  {
    ExportState s;
    const auto res = export_image_resources(d, s, {}, std::nullopt);
    EXPECT_EQ(ids(res), (std::vector<uint16_t>{1005, 1037, 1049, 2000, 2999, 1026, 1057}));
    // The length and the name, then 2.5 as 16.16 fixed point: 2.5 * 65536 = 0x00028000.
    EXPECT_EQ(find(res, 2999), (std::vector<uint8_t>{5, 'o', 't', 'h', 'e', 'r', 0, 2, 0x80, 0}));
    EXPECT_EQ(find(res, 1026), (std::vector<uint8_t>{0, 7, 0, 0, 0, 9, 0, 0}));
  }
}

}  // namespace
}  // namespace qv::io::psd_export_test
