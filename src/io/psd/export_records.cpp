// Layer records of an exported file: the walk over the tree (groups as divider pairs), the record of
// each layer and the blocks it carries. Kept blocks go back byte for byte while the part of the layer
// they describe is unchanged; what changed is rebuilt from the layer, what went away is dropped.
#include <algorithm>
#include <bit>
#include <cmath>

#include "base/fault.hpp"
#include "compose/bounds.hpp"
#include "compose/coverage.hpp"
#include "color/display_convert.hpp"
#include "cms/lut_file.hpp"
#include "io/psd/adjustment_blocks.hpp"
#include "io/psd/artboard.hpp"
#include "io/psd/blending.hpp"
#include "io/psd/comps.hpp"
#include "io/psd/effects.hpp"
#include "io/psd/export.hpp"
#include "io/psd/fill_descriptors.hpp"
#include "io/psd/type_layers.hpp"
#include "io/psd/gradient_map.hpp"
#include "io/psd/guides.hpp"
#include "io/psd/kept_blocks.hpp"
#include "io/psd/vector_blocks.hpp"
#include "io/psd/vector_paths.hpp"
#include "psd/blocks.hpp"
#include "psd/descriptor.hpp"
#include "psd/kept.hpp"
#include "psd/resources.hpp"
#include "psd/stream.hpp"

namespace qv::io {

namespace {

// Both names of the divider record that export_layer_tree pushes ahead of a group's children, the
// short one and the luni one, carry this text.
constexpr std::string_view kGroupEnd = "</Layer group>";

// The bytes become immutable once wrapped. Kept blocks copied from a layer share their buffers
// with it, so a change has to swap in a new buffer and never edit the old one.
doc::SharedBytes shared(std::vector<uint8_t> bytes) {
  return std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
}

// The key is four raw bytes with no terminator, hence the explicit length. A name that is not four
// characters long never matches.
bool key_is(const doc::PsdBlock& b, std::string_view key) {
  return std::string_view(b.key.data(), 4) == key;
}

void remove_keys(std::vector<doc::PsdBlock>& blocks, std::initializer_list<std::string_view> keys) {
  std::erase_if(blocks, [&](const doc::PsdBlock& b) {
    return std::ranges::any_of(keys, [&](std::string_view k) { return key_is(b, k); });
  });
}

void set_block(std::vector<doc::PsdBlock>& blocks, std::string_view key, std::vector<uint8_t> data) {
  const std::string_view keys[] = {key};
  upsert_kept_block(blocks, keys, shared(std::move(data)));
}

// NaN has to be caught first, because clamp lets it through and casting it to an integer is
// undefined. Halves round away from zero, so 0.5 gives 127.5 and then 128.
uint8_t unit_byte(float v) {
  if (std::isnan(v)) return 0;
  return uint8_t(std::clamp(std::round(std::clamp(double(v), 0.0, 1.0) * 255.0), 0.0, 255.0));
}

// The array size admits only a four-letter literal plus its terminator, so a key of another length
// fails to compile. Padding is left unset, which makes build_layer_record even out an odd length.
psd::AdditionalInfo block(const char (&key)[5], std::vector<uint8_t> data) {
  return {psd::os_type("8BIM"), psd::os_type(key), psd::PsdBytes(std::move(data)), std::nullopt};
}

std::vector<uint8_t> be32(uint32_t v) {
  return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}

std::vector<uint8_t> be_doubles(double x, double y) {
  psd::PsdWriter w;
  w.write_f64(x);
  w.write_f64(y);
  return std::move(w.bytes());
}

// Lookup only: a layer without a mapped id gives 0, a value take_next_layer_id never hands out. No
// new id is drawn here.
uint32_t psd_id_of(const ExportState& state, const doc::Layer& layer) {
  const auto it = state.psd_ids.find(layer.id);
  return it == state.psd_ids.end() ? 0 : it->second;
}

// Brings the "cmls" item inside the kept "shmd" block in line with the layer comps. The other
// metadata items in that block belong to someone else and have to survive.
void comp_settings(ExportState& state, const doc::Layer& layer, std::vector<doc::PsdBlock>& kept) {
  auto settings = build_layer_comp_settings(*state.comps, state.last_document_state, layer, psd_id_of(state, layer));
  // An odd length gets one zero byte, so 5 bytes become 6.
  if (settings && settings->size() % 2) settings->push_back(0);
  const auto at = std::ranges::find_if(kept, [](const doc::PsdBlock& b) { return key_is(b, "shmd"); });
  // Dereferences `settings`, so it may be called only where settings exist.
  const auto item = [&] {
    return psd::MetadataItem{psd::os_type("8BIM"), psd::os_type("cmls"), false, {}, *settings};
  };
  // With no metadata block yet, one is made only when there is something to put in it.
  if (at == kept.end()) {
    if (settings) {
      const psd::MetadataItem one[] = {item()};
      kept.push_back({{'s', 'h', 'm', 'd'}, shared(psd::write_metadata_items(one)), {'8', 'B', 'I', 'M'}, {}});
    }
    return;
  }
  auto items = at->data ? psd::read_metadata_items(*at->data) : psd::PsdResult<std::vector<psd::MetadataItem>>{};
  // A block with no data or with unreadable items can't be merged into. It is replaced when there
  // are settings to store and otherwise stays as it came.
  if (!at->data || !items) {
    if (settings) {
      const psd::MetadataItem one[] = {item()};
      at->data = shared(psd::write_metadata_items(one));
    }
    return;
  }
  auto cmls = std::ranges::find_if(*items, [](const auto& i) { return i.key == psd::os_type("cmls"); });
  if (cmls != items->end()) {
    if (settings)
      cmls->data = *settings;
    else
      items->erase(cmls);
  } else if (settings) {
    // A new item goes to the front, and the items already there keep their order behind it.
    items->insert(items->begin(), item());
  } else {
    // Nothing to add and nothing to take out: returning here keeps the block's original bytes
    // instead of a re-encoded copy.
    return;
  }
  // Removing the last item removes the block as well, so no empty item list is written.
  if (items->empty())
    kept.erase(at);
  else
    at->data = shared(psd::write_metadata_items(*items));
}

// A fill rendered over the canvas block by block (256 rows by 16 tiles) into a surface of the export's
// layer format, so a huge canvas never needs a canvas-sized float buffer; transparent tiles are dropped.
// Laid out as the compositor lays the layer out, so the stored pixels are what the layer shows.
raster::Surface render_fill_surface(const ExportState& state, const doc::Layer& layer, const vector::Fill& fill) {
  // One part holds at most 256 * 4096 = 1,048,576 pixels, which bounds the float buffers whatever
  // the canvas size.
  constexpr int64_t kRows = 256, kCols = 4096;
  auto surface = raster::new_surface(state.layer_format);
  const auto& c = state.canvas;
  const size_t spp = raster::samples_per_pixel(state.layer_format);
  // The same box goes with every part, so a fill is laid out over the whole layer and does not
  // start again at each part's edge.
  const geom::Rect box = compose::layer_visible_bounds(layer, c);
  std::vector<float> values;
  // The counters are 64-bit because adding a step near the top of the int32 range would overflow.
  // The last part is cut at the canvas edge: a width of 5000 gives columns 0 to 4096 and 4096 to
  // 5000.
  for (int64_t y0 = c.y0; y0 < c.y1; y0 += kRows) {
    for (int64_t x0 = c.x0; x0 < c.x1; x0 += kCols) {
      const geom::Rect part{int32_t(x0), int32_t(y0), int32_t(std::min<int64_t>(x0 + kCols, c.x1)),
                            int32_t(std::min<int64_t>(y0 + kRows, c.y1))};
      const auto rgba = compose::render_fill(fill, part, box, state.patterns);
      values.resize(part.area() * spp);
      for (uint64_t j = 0; j < part.area(); ++j) {
        const float* p = rgba.px(j);
        // The conversion result can hold more samples than the format uses, so just the first
        // `spp` are copied, packed pixel after pixel.
        const auto px = color::rgba_to_pixel(state.layer_format, {p[0], p[1], p[2], p[3]});
        std::copy_n(px.values.begin(), spp, values.begin() + j * spp);
      }
      // Blocks that are wholly transparent stay without tiles.
      if (std::ranges::all_of(values, [](float v) { return v == 0.0f; })) continue;
      // A failed write abandons the whole fill and returns an empty surface, so a half-painted one
      // never reaches the file.
      if (!raster::write_region(surface, part, values)) return raster::new_surface(state.layer_format);
    }
  }
  // The test in the loop skips a part only when all of it is empty. This call removes the default
  // tiles left inside parts that were painted in places.
  raster::drop_default_tiles(surface);
  return surface;
}

// "CgEd" is absent because it accompanies another block and is not compared on its own;
// is_adjustment_key adds it where the whole set is meant.
constexpr std::string_view kAdjustmentKeys[] = {"levl", "curv", "hue2", "brit", "nvrt", "thrs", "post", "expA",
                                                "vibA", "blnc", "mixr", "grdm", "phfl", "selc", "blwh", "clrL"};

bool is_adjustment_key(const doc::PsdBlock& b) {
  return key_is(b, "CgEd") || std::ranges::any_of(kAdjustmentKeys, [&](std::string_view k) { return key_is(b, k); });
}

// Clamping comes before the cast, since converting an out-of-range double is undefined. 40000
// becomes 32767, -2.5 becomes -3 and NaN becomes 0.
int16_t rounded_i16(double v) {
  if (std::isnan(v)) return 0;
  return int16_t(std::clamp(std::round(v), -32768.0, 32767.0));
}

// The work is done in double because 2147483647 has no exact float form: a float limit would round
// up to 2^31 and overflow the cast.
int32_t rounded_i32(double v) {
  if (std::isnan(v)) return 0;
  return int32_t(std::clamp(std::round(v), -2147483648.0, 2147483647.0));
}

// Five 16-bit values per channel: four points on the 0 to 255 scale, then gamma in hundredths. A
// gamma of 1.0 is written as 100, and the range 1 to 999 stands for 0.01 to 9.99.
void put_levels(psd::PsdWriter& w, const doc::LevelsChannel& c) {
  w.write_u16(unit_byte(c.in_black)), w.write_u16(unit_byte(c.in_white)), w.write_u16(unit_byte(c.out_black));
  w.write_u16(unit_byte(c.out_white));
  w.write_u16(uint16_t(std::isnan(c.gamma) ? 1.0 : std::clamp(std::round(double(c.gamma) * 100.0), 1.0, 999.0)));
}

// Writes the point count and then each point with its output before its input. A point with input
// 0.5 and output 0.75 becomes 191, 128. Points past the nineteenth are dropped, and the count is
// taken after that cut so it matches what follows.
void put_curve(psd::PsdWriter& w, const doc::Curve& curve) {
  const size_t n = std::min<size_t>(curve.size(), 19);
  w.write_u16(uint16_t(n));
  for (size_t i = 0; i < n; ++i) w.write_u16(unit_byte(curve[i].output)), w.write_u16(unit_byte(curve[i].input));
}

// Descriptor blocks: version 16, then a "null" descriptor with these items.
std::vector<uint8_t> descriptor_body(std::initializer_list<std::pair<std::string_view, psd::DescValue>> items) {
  auto d = psd::descriptor_of_class("null");
  for (const auto& [key, value] : items) d = psd::descriptor_with(std::move(d), key, value);
  return psd::write_versioned_descriptor(d, 16);
}

psd::DescValue long_value(int32_t v) { return {v}; }
psd::DescValue bool_value(bool v) { return {v}; }
psd::DescValue enum_value(std::string_view type, std::string_view value) {
  return {psd::DescEnum{psd::desc_key_from_bytes(type), psd::desc_key_from_bytes(value)}};
}
psd::DescValue text_value(std::string_view text) { return {psd::DescText{psd::encode_utf16_nul(text)}}; }

// The layer's table when it is whole and writable as .cube text, else the two-point identity; `lost` is
// set when a table was there but could not be written.
cms::Lut3d lookup_table_to_write(const doc::ColorLookup& a, bool& lost) {
  // The size is widened to 64 bits and range-checked before it is cubed, so the product can't
  // overflow. A 33-point table needs 3 * 35,937 = 107,811 samples.
  const uint64_t n = a.size;
  if (a.lut && n >= 2 && n <= 256 && a.lut->size() >= 3 * n * n * n) {
    // Samples beyond the needed count are left out. The table can still be refused here, and then
    // the identity below takes its place.
    auto table = cms::new_lut3d("", {a.lut->begin(), a.lut->begin() + ptrdiff_t(3 * n * n * n)}, n);
    if (table) return std::move(*table);
    lost = true;
  }
  auto identity = cms::identity_lut3d(2);
  identity.title.clear();
  return identity;
}

// The table travels as .cube text in a raw data item of the descriptor, and the layer's lookup
// name serves as both the display name and the file name.
std::vector<uint8_t> color_lookup_block(const doc::ColorLookup& a, bool& lost) {
  const auto cube = cms::write_cube_lut(lookup_table_to_write(a, lost));
  auto d = psd::descriptor_of_class("null");
  d = psd::descriptor_with(std::move(d), "lookupType", enum_value("colorLookupType", "3DLUT"));
  d = psd::descriptor_with(std::move(d), "NM  ", text_value(a.name));
  d = psd::descriptor_with(std::move(d), "Dthr", bool_value(a.dither));
  d = psd::descriptor_with(std::move(d), "profile", {psd::DescRawData{}});
  d = psd::descriptor_with(std::move(d), "LUTFormat", enum_value("LUTFormatType", "LUTFormatCUBE"));
  d = psd::descriptor_with(std::move(d), "dataOrder", enum_value("colorLookupOrder", "rgbOrder"));
  d = psd::descriptor_with(std::move(d), "tableOrder", enum_value("colorLookupOrder", "bgrOrder"));
  d = psd::descriptor_with(std::move(d), "LUT3DFileData", {psd::DescRawData{{cube.begin(), cube.end()}}});
  d = psd::descriptor_with(std::move(d), "LUT3DFileName", text_value(a.name));
  // Two bytes of its own stand before the versioned descriptor, which is why this block doesn't go
  // through descriptor_body.
  std::vector<uint8_t> out{0, 1};
  const auto body = psd::write_versioned_descriptor(d, 16);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// Exact equality of two adjustments as the model holds them: floats by value (a NaN never matches) and
// lookup tables by their samples, not by which shared copy holds them.
bool same_adjustment(const doc::Adjustment& a, const doc::Adjustment& b) {
  const auto* x = std::get_if<doc::ColorLookup>(&a);
  const auto* y = std::get_if<doc::ColorLookup>(&b);
  // When either side is not a lookup the variant's own comparison decides, and it is false for two
  // different kinds.
  if (!x || !y) return a == b;
  // Comparing the pointers first spares a walk over a large shared table and also makes two absent
  // tables equal.
  const bool same_table = x->lut == y->lut || (x->lut && y->lut && *x->lut == *y->lut);
  return x->size == y->size && x->name == y->name && x->tetrahedral == y->tetrahedral &&
         x->dither == y->dither && same_table;
}

// The blocks that describe `adjustment`; nothing for an unknown kind whose key no block can carry.
std::vector<std::pair<std::string, std::vector<uint8_t>>> adjustment_blocks(const doc::Adjustment& adjustment,
                                                                            bool& table_lost) {
  using Blocks = std::vector<std::pair<std::string, std::vector<uint8_t>>>;
  // One writer serves all branches. Exactly one branch runs per call, and it moves the bytes out
  // when it is done.
  psd::PsdWriter w;
  return std::visit(
      [&]<typename A>(const A& a) -> Blocks {
        if constexpr (std::is_same_v<A, doc::BrightnessContrast>) {
          // "brit" has no place for the legacy switch, so the descriptor in "CgEd" goes with it
          // and repeats the same rounded values. A brightness of 12.6 is 13 in both.
          w.write_i16(rounded_i16(a.brightness)), w.write_i16(rounded_i16(a.contrast)), w.write_u16(127), w.write_u8(0);
          return {{"brit", std::move(w.bytes())},
                  {"CgEd", descriptor_body({{"Vrsn", long_value(1)},
                                            {"Brgh", long_value(rounded_i32(a.brightness))},
                                            {"Cntr", long_value(rounded_i32(a.contrast))},
                                            {"means", long_value(127)},
                                            {"Lab ", bool_value(false)},
                                            {"useLegacy", bool_value(a.legacy)},
                                            {"Auto", bool_value(false)}})}};
        } else if constexpr (std::is_same_v<A, doc::Levels>) {
          w.write_u16(2);
          put_levels(w, a.master);
          for (const auto& c : a.per_channel) put_levels(w, c);
          // The slot for black is written in every colour space, with a default record outside
          // CMYK, so the records after it keep their position.
          put_levels(w, a.space == doc::ChannelSpace::Cmyk ? a.black : doc::LevelsChannel{});
          for (int i = 0; i < 24; ++i) put_levels(w, doc::LevelsChannel{});
          return {{"levl", std::move(w.bytes())}};
        } else if constexpr (std::is_same_v<A, doc::Curves>) {
          // A black curve counts only in CMYK and only with at least two points. It decides both
          // the mask and the curve count, which have to agree: 31 has five bits set for five
          // curves, 15 has four for four.
          const bool with_black = a.space == doc::ChannelSpace::Cmyk && a.black.size() >= 2;
          w.write_u8(0), w.write_u16(1), w.write_u32(with_black ? 31 : 15);
          const doc::Curve* curves[5] = {&a.master, &a.per_channel[0], &a.per_channel[1], &a.per_channel[2], &a.black};
          const uint16_t count = with_black ? 5 : 4;
          for (uint16_t i = 0; i < count; ++i) put_curve(w, *curves[i]);
          // The same curves again after the "Crv " marker, each with its channel index: readers of the
          // format expect this extra block after the curve data.
          w.write_ostype(psd::os_type("Crv ")), w.write_u16(4), w.write_u32(count);
          // The index is the position in `curves`: 0 is the master, 1 to 3 are the channels and 4
          // is black when present.
          for (uint16_t i = 0; i < count; ++i) w.write_u16(i), put_curve(w, *curves[i]);
          return {{"curv", std::move(w.bytes())}};
        } else if constexpr (std::is_same_v<A, doc::Exposure>) {
          w.write_u16(1);
          // The floats go out as their bit patterns, high byte first, so nothing is rounded: 1.0
          // is written as 3F800000. The order is exposure, offset, gamma.
          for (float v : {a.exposure, a.offset, a.gamma}) w.write_u32(std::bit_cast<uint32_t>(v));
          w.write_u8(1);
          return {{"expA", std::move(w.bytes())}};
        } else if constexpr (std::is_same_v<A, doc::Vibrance>) {
          // A NaN passes through the clamp unchanged and then becomes 0 in rounded_i32.
          return {{"vibA", descriptor_body({{"vibrance", long_value(rounded_i32(std::clamp(a.vibrance, -100.0f, 100.0f)))},
                                            {"Strt", long_value(rounded_i32(std::clamp(a.saturation, -100.0f, 100.0f)))}})}};
        } else if constexpr (std::is_same_v<A, doc::HueSaturation>) {
          w.write_u16(2), w.write_u8(a.colorize ? 1 : 0), w.write_u8(0);
          // The block has two places for this triple. Both get the same values, whichever way the
          // colorize flag is set.
          for (int twice = 0; twice < 2; ++twice)
            w.write_i16(rounded_i16(a.hue)), w.write_i16(rounded_i16(a.saturation)), w.write_i16(rounded_i16(a.lightness));
          for (const auto& r : a.ranges) {
            for (float b : r.bounds) {
              // Brings an angle into 0 to 359. fmod keeps the sign, so -30 needs 360 added to
              // become 330, and the remainder is taken again after rounding because 359.7 rounds
              // to 360 and has to wrap to 0.
              double m = std::fmod(double(b), 360.0);
              if (m < 0) m += 360.0;
              const double v = std::isnan(m) ? 0.0 : std::clamp(std::round(m), 0.0, 65535.0);
              w.write_u16(uint16_t(uint32_t(v) % 360));
            }
            w.write_i16(rounded_i16(r.hue)), w.write_i16(rounded_i16(r.saturation)), w.write_i16(rounded_i16(r.lightness));
          }
          return {{"hue2", std::move(w.bytes())}};
        } else if constexpr (std::is_same_v<A, doc::ColorBalance>) {
          for (const auto* tone : {&a.shadows, &a.midtones, &a.highlights})
            for (float v : *tone) w.write_i16(rounded_i16(std::clamp(v, -100.0f, 100.0f)));
          w.write_u8(a.preserve_luminosity ? 1 : 0), w.write_u8(0);
          return {{"blnc", std::move(w.bytes())}};
        } else if constexpr (std::is_same_v<A, doc::BlackWhite>) {
          static constexpr std::string_view kKeys[] = {"Rd  ", "Yllw", "Grn ", "Cyn ", "Bl  ", "Mgnt"};
          auto d = psd::descriptor_of_class("null");
          // Weights are matched to keys by position, so the order of `kKeys` has to follow the
          // order of the model's weights.
          for (size_t i = 0; i < 6; ++i)
            d = psd::descriptor_with(std::move(d), kKeys[i], long_value(rounded_i32(std::clamp(a.weights[i], -200.0f, 300.0f))));
          d = psd::descriptor_with(std::move(d), "useTint", bool_value(a.tint.has_value()));
          const doc::Rgb3 tint = a.tint.value_or(doc::Rgb3{0.88235295f, 0.827451f, 0.7019608f});
          auto rgb = psd::descriptor_of_class("RGBC");
          static constexpr std::string_view kRgb[] = {"Rd  ", "Grn ", "Bl  "};
          for (size_t i = 0; i < 3; ++i)
            rgb = psd::descriptor_with(std::move(rgb), kRgb[i], {std::clamp(double(tint[i]), 0.0, 1.0) * 255.0});
          d = psd::descriptor_with(std::move(d), "tintColor", {psd::DescObject{std::move(rgb)}});
          d = psd::descriptor_with(std::move(d), "bwPresetKind", long_value(1));
          d = psd::descriptor_with(std::move(d), "blackAndWhitePresetFileName", {psd::DescText{psd::encode_utf16_nul("")}});
          return {{"blwh", psd::write_versioned_descriptor(d, 16)}};
        } else if constexpr (std::is_same_v<A, doc::PhotoFilter>) {
          w.write_u16(2), w.write_u16(0);
          // Colour components use the full 16-bit range here: 0.5 gives 32767.5, which rounds to
          // 32768.
          for (float c : a.color)
            w.write_u16(uint16_t(std::isnan(c) ? 0.0 : std::round(std::clamp(double(c), 0.0, 1.0) * 65535.0)));
          w.write_u16(0);
          // Density is a whole percentage, so 0.25 is written as 25.
          w.write_u32(uint32_t(std::isnan(a.density) ? 0.0 : std::round(std::clamp(double(a.density), 0.0, 1.0) * 100.0)));
          w.write_u8(a.preserve_luminosity ? 1 : 0), w.write_u8(0);
          return {{"phfl", std::move(w.bytes())}};
        } else if constexpr (std::is_same_v<A, doc::ChannelMixer>) {
          w.write_u16(1), w.write_u16(a.monochrome ? 1 : 0);
          // Four rows are written, and the fourth repeats the first. Each holds three source
          // weights, a zero for the unused fourth source and the constant, all in percent: 0.4
          // becomes 40.
          for (size_t row : {0, 1, 2, 0}) {
            const auto& m = a.matrix[row];
            for (size_t c = 0; c < 3; ++c) w.write_i16(rounded_i16(std::clamp(double(m[c]) * 100.0, -200.0, 200.0)));
            w.write_u16(0);
            w.write_i16(rounded_i16(std::clamp(double(m[3]) * 100.0, -200.0, 200.0)));
          }
          return {{"mixr", std::move(w.bytes())}};
        } else if constexpr (std::is_same_v<A, doc::ColorLookup>) {
          return {{"clrL", color_lookup_block(a, table_lost)}};
        } else if constexpr (std::is_same_v<A, doc::SelectiveColor>) {
          // The flag is inverted against the model: relative is stored as 0 and absolute as 1.
          w.write_u16(1), w.write_u16(a.relative ? 0 : 1);
          for (int i = 0; i < 8; ++i) w.write_u8(0);
          for (const auto& row : a.adjustments)
            for (float v : row) w.write_i16(rounded_i16(std::clamp(v, -100.0f, 100.0f)));
          return {{"selc", std::move(w.bytes())}};
        } else if constexpr (std::is_same_v<A, doc::Invert>) {
          return {{"nvrt", {}}};
        } else if constexpr (std::is_same_v<A, doc::Posterize>) {
          // With at most 255 levels the value fits its low byte. Fewer than two levels is raised
          // to 2.
          const auto n = uint16_t(std::clamp<uint32_t>(a.levels, 2, 255));
          return {{"post", {uint8_t(n >> 8), uint8_t(n), 0, 0}}};
        } else if constexpr (std::is_same_v<A, doc::Threshold>) {
          // The stored level starts at 1, so a level of 0 is raised to 1, while 0.5 gives 128.
          const auto v = std::max<uint8_t>(unit_byte(a.level), 1);
          return {{"thrs", {0, v, 0, 0}}};
        } else if constexpr (std::is_same_v<A, doc::GradientMap>) {
          std::vector<doc::GradientMapStop> stops = a.stops;
          // A gradient needs two ends. A single stop is doubled at 0 and 1 to give a constant
          // colour, and the next line turns an empty list into black to white.
          if (stops.size() == 1) stops = {{0.0f, stops[0].color}, {1.0f, stops[0].color}};
          if (stops.empty()) stops = {{0.0f, {0, 0, 0}}, {1.0f, {1, 1, 1}}};
          return {{"grdm", build_gradient_map_block(stops, a.reverse, a.dither)}};
        } else if constexpr (std::is_same_v<A, doc::Unsupported>) {
          // Raw bytes go back under their own key. The length test matters because
          // write_adjustment_blocks reads exactly four characters of it.
          if (a.psd_key.size() != 4 || !a.raw) return {};
          return {{a.psd_key, *a.raw}};
        } else {
          return {};
        }
      },
      adjustment);
}

// Kept adjustment blocks stay while they read back as the layer's adjustment (the bytes may differ from
// what would be written: other writers round and order differently); otherwise they give way to the
// blocks built from the layer.
void write_adjustment_blocks(const doc::Adjustment& adjustment, const std::string& name,
                             std::vector<doc::PsdBlock>& kept, std::vector<doc::PsdBlock>& generated,
                             raster::ColorMode mode, ExportNotes& notes) {
  const auto layout = channel_layout_for_mode(mode);
  // "CgEd" is looked up before the loop because reading another block may need it, wherever it
  // stands in the list. The span borrows from that block and is valid only until `kept` is changed
  // below.
  const auto generator = std::ranges::find_if(kept, [](const doc::PsdBlock& b) { return key_is(b, "CgEd"); });
  std::optional<std::span<const uint8_t>> generator_bytes;
  if (generator != kept.end() && generator->data) generator_bytes = std::span<const uint8_t>(*generator->data);
  for (const auto& b : kept) {
    if (key_is(b, "CgEd") || !is_adjustment_key(b)) continue;
    const auto bytes = b.data ? std::span<const uint8_t>(*b.data) : std::span<const uint8_t>{};
    // One block that reads back equal is enough: all kept blocks stay and nothing is generated.
    if (same_adjustment(read_adjustment_block(std::string_view(b.key.data(), 4), bytes, generator_bytes, layout),
                        adjustment))
      return;
  }
  bool table_lost = false;
  const auto blocks = adjustment_blocks(adjustment, table_lost);
  // All the old adjustment blocks go together, so a stale companion can't contradict the new ones.
  // The first new key is checked too, because a raw block of an unsupported kind may use a key
  // outside the table and would otherwise be written twice.
  std::erase_if(kept, [&](const doc::PsdBlock& b) {
    return is_adjustment_key(b) || (!blocks.empty() && key_is(b, blocks.front().first));
  });
  // The old blocks are already gone at this point, so the layer goes out without an adjustment
  // block and the note tells the user.
  if (blocks.empty())
    notes.push_back("layer \"" + name + "\": Adjustment adjustment is not yet written to PSD");
  if (table_lost)
    notes.push_back("layer \"" + name + "\": its colour lookup table holds values a table file can't carry; "
                    "an identity table was written");
  // New blocks collect in their own list, which export_layer_blocks places ahead of the kept ones.
  for (const auto& [k, bytes] : blocks) generated.push_back({{k[0], k[1], k[2], k[3]}, shared(bytes), {'8', 'B', 'I', 'M'}, {}});
}

}  // namespace

// Continues from the last id handed out and records the new one as used, so repeated calls give
// different ids. The tree walk draws from it for dividers and for layers without a mapped id.
uint32_t take_next_layer_id(ExportState& state) {
  uint32_t id = state.last_id;
  // Ids 1 .. 2^32 - 1 are valid; past the top the count starts again from 1, skipping ids in use.
  for (uint64_t tries = 0; tries <= UINT32_MAX; ++tries) {
    id = id == UINT32_MAX ? 1 : id + 1;
    if (!state.used_ids.contains(id)) {
      state.used_ids.insert(id);
      state.last_id = id;
      return id;
    }
  }
  base::raise_fault("no free layer id");
}

// Makes the short ASCII name from UTF-8 text: each character outside printable ASCII becomes a
// single question mark, so "Fön 1" turns into "F?n 1". The result stops at 255 characters, the
// most a length byte can count. The full name goes into the luni block.
std::string legacy_name(std::string_view text) {
  std::string out;
  size_t i = 0;
  while (i < text.size() && out.size() < 255) {
    // The lead byte gives the length of the sequence, so the continuation bytes are skipped
    // instead of each adding a question mark.
    const auto c = uint8_t(text[i]);
    size_t len = 1;
    if (c >= 0xF0) len = 4;
    else if (c >= 0xE0) len = 3;
    else if (c >= 0xC0) len = 2;
    out.push_back(c >= 32 && c <= 126 ? char(c) : '?');
    // A sequence cut off at the end of the text advances only as far as the text reaches.
    i += std::min(len, text.size() - i);
  }
  return out;
}

// Starts from a copy of the layer's kept blocks, corrects each part against the layer and returns
// the generated blocks followed by the kept ones. The layer itself is not changed.
std::vector<psd::AdditionalInfo> export_layer_blocks(ExportState& state, const doc::Layer& layer) {
  std::vector<doc::PsdBlock> kept;
  // build_layer_record writes the name, id, lock, label, fill opacity and effects blocks itself,
  // and export_layer_tree writes "lsct". Carrying the old ones along would put two of a kind into
  // the record.
  for (const auto& b : layer.psd_blocks)
    if (!std::ranges::any_of(std::initializer_list<std::string_view>{"lfx2", "iOpa", "lyid", "lspf", "luni", "lsdk",
                                                                     "lclr", "lfxs", "lsct"},
                             [&](std::string_view k) { return key_is(b, k); }))
      kept.push_back(b);
  std::vector<doc::PsdBlock> generated;
  // Only a definite change drops this block; any other result leaves it in place.
  if (effects_unchanged(layer) == KeptEffects::Changed) remove_keys(kept, {"lmfx"});

  // Negative extents are raised to 0 because both values are later cast to unsigned, where -1
  // would turn into a huge size.
  const int32_t width = std::max(state.canvas.x1, 0), height = std::max(state.canvas.y1, 0);
  // Content with no branch here, such as plain pixels or a group, needs no block of its own kind.
  // Fill and adjustment blocks may land in `generated`; the other branches work on `kept` alone.
  std::visit(
      [&]<typename C>(const C& content) {
        if constexpr (std::is_same_v<C, vector::Fill>) {
          write_fill_block(kept, generated, content);
        } else if constexpr (std::is_same_v<C, doc::TextContent>) {
          set_block(kept, "TySh", type_layer_data(content, state.text_styles, state.resolution));
        } else if constexpr (std::is_same_v<C, vector::ShapeContent>) {
          if (content.fill) write_fill_block(kept, generated, *content.fill);
          sync_shape_blocks(content, kept, width, height, state.resolution);
        } else if constexpr (std::is_same_v<C, doc::Adjustment>) {
          write_adjustment_blocks(content, layer.name, kept, generated, state.layer_format.mode, state.notes);
        } else if constexpr (std::is_same_v<C, doc::SmartObject>) {
          write_smart_object_blocks(state, layer, content, kept);
        }
      },
      layer.content);

  // The reference point is stored as two doubles, 16 bytes. Without one, an old block has to go or
  // it would bring the point back.
  if (layer.effects.reference)
    set_block(kept, "fxrp", be_doubles((*layer.effects.reference)[0], (*layer.effects.reference)[1]));
  else
    remove_keys(kept, {"fxrp"});

  if (auto brst = channel_restrictions_bytes(layer.excluded_channels))
    set_block(kept, "brst", std::move(*brst));
  else
    remove_keys(kept, {"brst"});

  // Shape layers are left out because sync_shape_blocks has already dealt with their blocks above.
  if (!std::holds_alternative<vector::ShapeContent>(layer.content)) {
    const auto at = std::ranges::find_if(kept, [](const auto& b) { return key_is(b, "vmsk") || key_is(b, "vsms"); });
    if (!layer.vector_mask) {
      remove_keys(kept, {"vmsk", "vsms"});
    } else {
      // Built on demand, so a kept mask block that still matches is not encoded again. When the
      // data is replaced the padding is reset, since it belonged to the old length.
      auto fresh = [&] { return shared(write_vector_mask_block(*layer.vector_mask, uint32_t(width), uint32_t(height))); };
      if (at == kept.end())
        kept.push_back({{'v', 'm', 's', 'k'}, fresh(), {'8', 'B', 'I', 'M'}, {}});
      else if (!at->data ||
               !vector_mask_block_matches(*at->data, *layer.vector_mask, uint32_t(width), uint32_t(height)))
        at->data = fresh(), at->padding.reset();
    }
  }

  const auto* group = layer.group();
  // Artboard data can sit under any of three keys. The first one found is compared, and when it
  // has to be rebuilt it is renamed to "artb" in place, which keeps its position in the list.
  const auto art = std::ranges::find_if(
      kept, [](const auto& b) { return key_is(b, "artb") || key_is(b, "abdd") || key_is(b, "artd"); });
  if (group && group->artboard) {
    // The block is read back and compared by value, so bytes from another writer stay when they
    // mean the same artboard.
    const bool same = art != kept.end() && art->data && read_artboard_block(*art->data) == group->artboard;
    if (!same) {
      const auto indices = artboard_guide_indices(state.guides, group->artboard->rect);
      auto data = shared(build_artboard_block(*group->artboard, indices));
      if (art == kept.end())
        kept.push_back({{'a', 'r', 't', 'b'}, data, {'8', 'B', 'I', 'M'}, {}});
      else
        art->key = {'a', 'r', 't', 'b'}, art->data = data, art->padding.reset();
    }
  } else {
    // A layer that is not an artboard must not carry such a block, or it would be read as one.
    remove_keys(kept, {"artb", "abdd", "artd"});
  }

  if (state.comps) comp_settings(state, layer, kept);

  std::vector<psd::AdditionalInfo> out;
  for (const auto& b : generated) out.push_back(psd::file_block(b));
  for (const auto& b : kept) out.push_back(psd::file_block(b));
  return out;
}

// Builds the record without its pixel data: pixels and masks are queued in `state.pending`
// together with the record's index. The caller has to push the returned record next.
psd::LayerRecord build_layer_record(ExportState& state, const doc::Layer& layer,
                                    std::vector<psd::AdditionalInfo> blocks, const raster::Surface* pixels) {
  psd::LayerRecord r;
  const auto mapped = state.psd_ids.find(layer.id);
  const uint32_t id = mapped != state.psd_ids.end() ? mapped->second : take_next_layer_id(state);

  // The index is the current record count, the place this record will take. Pushing another record
  // in between would attach the channels to the wrong layer.
  PendingChannels pending{state.records.size(), {}, {}};
  if (pixels) {
    auto px = prepare_layer_pixels(state, layer.name, *pixels);
    if (!px.bounds.empty()) {
      // The rectangle's order is top, left, bottom, right. Empty bounds leave it at its default
      // and queue no pixels.
      r.rect = {px.bounds.y0, px.bounds.x0, px.bounds.y1, px.bounds.x1};
      pending.pixels = std::move(px);
    }
  }

  // Reads the vector mask without a check, so call it only when there is one. Each flag bit says
  // that its value follows, and values at their defaults are left out.
  const auto vmask_params = [&](psd::MaskParams& p) {
    const auto& v = *layer.vector_mask;
    if (v.density < 1.0f) p.flags |= 4, p.vector_density = unit_byte(v.density);
    if (v.feather != 0.0f) p.flags |= 8, p.vector_feather = double(v.feather);
  };
  if (layer.mask) {
    auto [px, d] = prepare_mask_pixels(state, layer.mask->surface);
    psd::LayerMask m;
    if (!px.bounds.empty()) m.rect = {px.bounds.y0, px.bounds.x0, px.bounds.y1, px.bounds.x1};
    // The default colour stands for the mask value outside the stored rectangle.
    m.default_color = unit_byte(d);
    psd::MaskParams p;
    if (layer.mask->density < 1.0f) p.flags |= 1, p.user_density = unit_byte(std::max(layer.mask->density, 0.0f));
    if (layer.mask->feather != 0.0f) p.flags |= 2, p.user_feather = double(layer.mask->feather);
    if (layer.vector_mask) vmask_params(p);
    // Bit 1 means unlinked, 2 disabled and 16 that parameters follow. An unlinked, enabled mask
    // with a feather therefore gives 1 + 0 + 16 = 17.
    m.flags = uint8_t((layer.mask->linked ? 0 : 1) | (layer.mask->enabled ? 0 : 2) | (p.flags ? 16 : 0));
    // A mask without parameters ends in two zero bytes instead, so exactly one of the two is set.
    if (p.flags)
      m.params = p;
    else
      m.trailer = psd::PsdBytes(std::vector<uint8_t>{0, 0});
    r.mask = std::move(m);
    pending.mask = std::move(px);
  } else if (layer.vector_mask && (!(layer.vector_mask->density >= 1.0f) || layer.vector_mask->feather != 0.0f)) {
    // A vector mask has no other place in the record for density and feather, so a mask entry
    // without pixels carries them. Its default of 255 hides nothing.
    psd::LayerMask m;
    m.default_color = 255;
    m.flags = 16;
    psd::MaskParams p;
    vmask_params(p);
    m.params = p;
    r.mask = std::move(m);
  }
  // A layer with pixels or a mask gets its channels later from the pending list; one with neither
  // gets the empty set at once.
  if (pending.pixels || pending.mask)
    state.pending.push_back(std::move(pending));
  else
    r.channels = empty_channels(state);

  std::vector<psd::AdditionalInfo> own;
  own.push_back(psd::make_luni_block(layer.name));
  own.push_back(block("lyid", be32(id)));
  // Each lock has its own bit, so transparency and position together give 1 + 4 = 5. The block is
  // left out when nothing is locked.
  const auto& l = layer.locks;
  if (l.transparency || l.pixels || l.position || l.artboard || l.all)
    own.push_back(block("lspf", be32((l.transparency ? 1u : 0u) | (l.pixels ? 2u : 0u) | (l.position ? 4u : 0u) |
                                     (l.artboard ? 16u : 0u) | (l.all ? 0x80000000u : 0u))));
  if (layer.label != doc::LayerLabel::None) own.push_back(psd::make_lclr_block(uint16_t(layer.label)));
  // One byte of opacity and three zeros fill the block to four bytes.
  own.push_back(block("iOpa", {unit_byte(layer.fill_opacity), 0, 0, 0}));

  // Kept effects bytes go back only while they still say what the layer shows; otherwise the
  // layer's effects are written afresh.
  const auto& fx = layer.effects;
  // Effects with import data are checked against that, and others through effects_unchanged, where
  // only a plain "unchanged" lets the raw bytes through.
  const bool raw_holds = fx.psd_raw && (fx.psd_import ? doc::psd_raw_unchanged(fx)
                                                       : effects_unchanged(layer) == KeptEffects::Unchanged);
  std::vector<uint8_t> style;
  if (raw_holds)
    style = *fx.psd_raw;
  else if (!fx.items.empty()) {
    std::vector<std::string> dropped;
    // Effects that can't be written are reported by name in the export notes, so the loss doesn't
    // go unnoticed.
    style = write_layer_effects_block(fx.enabled, fx.items, &dropped);
    for (const std::string& what : dropped) state.notes.push_back("layer \"" + layer.name + "\": " + what);
  }
  // Groups carry the same effects data under a different key.
  if (raw_holds || !fx.items.empty())
    own.push_back(layer.is_group() ? block("lfxs", std::move(style)) : block("lfx2", std::move(style)));

  for (auto& b : blocks) own.push_back(std::move(b));
  // Blocks of odd length get a zero byte at the end, unless they came with padding of their own,
  // which has to be kept for a byte-for-byte copy.
  for (auto& b : own)
    if (!b.padding && b.data.size() % 2) {
      auto v = b.data.to_vector();
      v.push_back(0);
      b.data = psd::PsdBytes(std::move(v));
    }
  r.blocks = std::move(own);

  r.blend_mode = psd::PsdBlendMode::of(layer.blend);
  r.opacity = unit_byte(layer.opacity);
  r.clipping = layer.clipped ? 1 : 0;
  // Bit 2 means hidden, the reverse of the model's `visible`. A hidden layer with locked
  // transparency gives 3.
  r.flags = uint8_t((layer.locks.transparency ? 1 : 0) | (layer.visible ? 0 : 2));
  r.blending_ranges = psd::PsdBytes(blend_ranges_to_bytes(layer.blend_if, uint32_t(state.colors)));
  const auto name = legacy_name(layer.name);
  r.name = psd::PsdBytes(std::vector<uint8_t>(name.begin(), name.end()));
  return r;
}

// Records come out in the order of the layers, with each group wrapped around its children: a
// group G holding A and B gives divider, A, B, G.
void export_layer_tree(ExportState& state, std::span<const doc::Layer> layers) {
  for (const auto& layer : layers) {
    auto blocks = export_layer_blocks(state, layer);
    const raster::Surface* pixels = nullptr;
    // Declared outside the visit because `pixels` may point into it and is still read when the
    // record is built at the end of the loop body.
    std::optional<raster::Surface> rendered;
    std::visit(
        [&]<typename C>(const C& content) {
          if constexpr (std::is_same_v<C, raster::Surface>) {
            pixels = &content;
          } else if constexpr (std::is_same_v<C, vector::Fill>) {
            // The cached surface is used only while it was made from this same fill; otherwise the
            // fill is rendered again.
            if (layer.fill_cache && vector::compare_fill(layer.fill_cache->fill, content))
              pixels = &layer.fill_cache->surface;
            else
              rendered = render_fill_surface(state, layer, content), pixels = &*rendered;
          } else if constexpr (std::is_same_v<C, doc::TextContent> || std::is_same_v<C, vector::ShapeContent> ||
                               std::is_same_v<C, doc::SmartObject>) {
            // Without a cache `pixels` stays null and the record goes out with no pixel content.
            if (content.cache) pixels = &*content.cache;
          }
        },
        layer.content);

    if (const auto* group = layer.group()) {
      const uint32_t divider_id = take_next_layer_id(state);
      psd::LayerRecord d;
      d.channels = empty_channels(state);
      // A negative colour count is raised to 0 before the cast, which would otherwise make it
      // huge.
      d.blending_ranges = psd::PsdBytes(psd::default_blending_ranges(uint32_t(std::max<int16_t>(state.colors, 0))));
      d.name = psd::PsdBytes(std::vector<uint8_t>(kGroupEnd.begin(), kGroupEnd.end()));
      // Section type 3 marks the record as the divider that bounds the group. It has an id of its
      // own, separate from the group's.
      d.blocks = {psd::make_luni_block(kGroupEnd), block("lyid", be32(divider_id)),
                  psd::make_lsct_block(3, std::nullopt, std::nullopt)};
      // The divider has to be in place before the recursion, because the children take their
      // record index from the current count.
      state.records.push_back(std::move(d));
      export_layer_tree(state, group->children);
      // Type 1 is an open group and 2 a closed one. The blend mode is stored here as well as in
      // the record itself.
      blocks.insert(blocks.begin(), psd::make_lsct_block(group->expanded ? 1 : 2,
                                                         psd::PsdBlendMode::of(layer.blend), std::nullopt));
    }
    // Built only after the children are pushed, so the index taken for pending channels is the
    // group's own.
    state.records.push_back(build_layer_record(state, layer, std::move(blocks), pixels));
  }
}

}  // namespace qv::io
