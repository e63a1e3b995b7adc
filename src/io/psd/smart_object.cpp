/*
 * Turns a smart-object layer's placement into the bytes of its two PSD blocks and reads the
 * descriptor-based one back. Both builders send the transform through the same corner function and
 * build the warp from the same fields, so the two blocks describe one geometry. The descriptor
 * block starts either from a kept descriptor, patched where the model has its own values, or from
 * a fresh one with fixed defaults. Reading keeps the whole descriptor beside the extracted fields,
 * which is what lets a later write take the patching path. Warp notes are appended to the caller's
 * list by each builder that runs.
 */
#include "io/psd/smart_object.hpp"

#include <algorithm>

#include "base/hash.hpp"
#include "io/psd/descriptor_color.hpp"
#include "io/psd/warp.hpp"
#include "psd/stream.hpp"

namespace qv::io {
namespace {

psd::DescValue text(std::string_view s) { return {psd::DescText{psd::encode_utf16_nul(s)}}; }
psd::DescValue long_value(int32_t v) { return {v}; }

// Puts the items in the order given. The elements of an initializer list are const, so each value
// is copied, not moved.
psd::DescValue object(std::string_view class_id, std::initializer_list<std::pair<std::string_view, psd::DescValue>> items) {
  psd::Descriptor d;
  d.class_id = psd::desc_key_from_bytes(class_id);
  for (const auto& [key, value] : items) d = psd::descriptor_with(std::move(d), key, value);
  return {psd::DescObject{std::move(d)}};
}

// The eight corner numbers as a flat list of plain doubles, x before y.
psd::DescValue corner_list(const PlacedLayerInfo& info) {
  psd::DescList list;
  for (double v : transformed_corners(info.transform, info.width, info.height)) list.values.push_back({v});
  return {std::move(list)};
}

// The transform the "Trnf" corners and the "Sz  " size give, when they can be used: eight numbers
// ("doub", "UntF", "long"; other elements are passed over) and a size above 0 both ways.
void pad_to_4(std::vector<uint8_t>& bytes) {
  while (bytes.size() % 4 != 0) bytes.push_back(0);
}

// The descriptor for a layer with no kept one. Page, crop, frame and comp values are constants
// here; identity, ids, geometry, resolution, warp and filters come from `info`.
psd::Descriptor fresh_descriptor(const PlacedLayerInfo& info, psd::Descriptor warp) {
  psd::Descriptor d;
  d.class_id = psd::DescKey::char_id("null");
  auto put = [&d](std::string_view key, psd::DescValue v) { d = psd::descriptor_with(std::move(d), key, std::move(v)); };
  put("Idnt", text(info.identity));
  put("placed", text(info.placed_id));
  put("PgNm", long_value(1));
  put("totalPages", long_value(1));
  put("Crop", long_value(1));
  put("frameStep", object("null", {{"numerator", long_value(0)}, {"denominator", long_value(600)}}));
  put("duration", object("null", {{"numerator", long_value(0)}, {"denominator", long_value(600)}}));
  put("frameCount", long_value(1));
  put("Annt", long_value(16));
  put("Type", long_value(2));
  put("Trnf", corner_list(info));
  // An affine transform is all `info` can hold, so the non-affine corners are the same eight
  // numbers as "Trnf".
  put("nonAffineTransform", corner_list(info));
  put("warp", {psd::DescObject{std::move(warp)}});
  put("Sz  ", object("Pnt ", {{"Wdth", {info.width}}, {"Hght", {info.height}}}));
  put("Rslt", {psd::DescUnitFloat{psd::os_type("#Rsl"), info.resolution}});
  if (info.filter_fx) put("filterFX", {psd::DescObject{*info.filter_fx}});
  put("comp", long_value(-1));
  put("compInfo", object("null", {{"compID", long_value(-1)}, {"originalCompID", long_value(-1)}}));
  return d;
}

// Patches a copy of the kept descriptor. Identity, placed id, size and resolution are not touched,
// so a change to those in `info` does not reach the block by this path.
psd::Descriptor updated_descriptor(psd::Descriptor d, const PlacedLayerInfo& info, psd::Descriptor warp) {
  // This must be read before any key is set, since it is worked out from the corners and size the
  // descriptor still holds.
  const auto recorded = placed_transform(d);
  // Exact comparison: corners written by another program keep their own numbers and kinds while the
  // layer has not moved; a NaN anywhere counts as moved.
  if (!recorded || recorded->m != info.transform.m) {
    // Both corner lists are replaced together, so that neither is left describing the old
    // position.
    psd::descriptor_set(d, "Trnf", corner_list(info));
    psd::descriptor_set(d, "nonAffineTransform", corner_list(info));
  }
  psd::descriptor_set(d, "warp", {psd::DescObject{std::move(warp)}});
  // Without filters in the model an old "filterFX" has to be erased, or filters the user removed
  // would come back on the next read.
  if (info.filter_fx)
    psd::descriptor_set(d, "filterFX", {psd::DescObject{*info.filter_fx}});
  else
    std::erase_if(d.items, [](const psd::DescItem& item) { return item.key.bytes == "filterFX"; });
  return d;
}

}  // namespace

// Goes clockwise from the content's top left, with y pointing down. A 100 x 50 content moved by
// (10, 20) gives 10, 20, 110, 20, 110, 70, 10, 70.
std::array<double, 8> transformed_corners(const geom::Affine& transform, double width, double height) {
  const geom::Point corners[] = {{0, 0}, {width, 0}, {width, height}, {0, height}};
  std::array<double, 8> out{};
  for (size_t i = 0; i < 4; ++i) {
    const geom::Point p = transform.apply(corners[i]);
    out[2 * i] = p.x;
    out[2 * i + 1] = p.y;
  }
  return out;
}

std::vector<uint8_t> build_smart_object_block(const std::optional<psd::Descriptor>& kept, const PlacedLayerInfo& info,
                                              std::vector<std::string>& notes) {
  // The warp is built on both paths, so its notes appear whether or not a descriptor was kept.
  psd::Descriptor warp = build_warp_descriptor(info.warp, info.width, info.height, notes);
  // The kept descriptor is passed by value, so the caller's copy stays as it was. One branch runs,
  // so the warp is moved once.
  const psd::Descriptor d = kept ? updated_descriptor(*kept, info, std::move(warp)) : fresh_descriptor(info, std::move(warp));
  psd::PsdWriter w;
  w.write_ostype(psd::os_type("soLD"));
  // The block's own version, followed by the descriptor's version 16.
  w.write_u32(4);
  w.write_u32(16);
  psd::write_descriptor(d, w);
  // The padding counts from the start of the buffer, tag and versions included: 45 bytes grow to
  // 48, and 48 stay 48.
  pad_to_4(w.bytes());
  return std::move(w.bytes());
}

std::vector<uint8_t> build_placed_layer_block(const PlacedLayerInfo& info, std::vector<std::string>& notes) {
  psd::PsdWriter w;
  w.write_ostype(psd::os_type("plcL"));
  w.write_u32(3);
  // The length byte counts bytes, so a cut may split a UTF-8 sequence; readers of this block take it as
  // bytes too.
  const size_t n = std::min<size_t>(info.identity.size(), 255);
  // The count is capped at 255 above, so it fits the byte, and the same count limits the bytes
  // written after it.
  w.write_u8(uint8_t(n));
  w.write_bytes({reinterpret_cast<const uint8_t*>(info.identity.data()), n});
  w.write_u32(1);   // page
  w.write_u32(1);   // total pages
  w.write_u32(16);  // anti-alias policy
  w.write_u32(2);   // placed layer type
  // The corners are fixed 64-bit fields here, with no keys or type tags, so their order is all
  // that identifies them.
  for (double v : transformed_corners(info.transform, info.width, info.height)) w.write_f64(v);
  w.write_u32(0);  // warp version
  w.write_u32(16);
  psd::write_descriptor(build_warp_descriptor(info.warp, info.width, info.height, notes), w);
  pad_to_4(w.bytes());
  return std::move(w.bytes());
}

// The size test comes first because the tag comparison reads four bytes. The cursor then starts at
// 8, past the tag and the block version; that version is not checked.
std::optional<SmartObjectBlock> read_smart_object_block(std::span<const uint8_t> data) {
  if (data.size() < 8 || !std::equal(data.begin(), data.begin() + 4, "soLD")) return std::nullopt;
  psd::PsdCursor c{data, 8, nullptr};
  auto versioned = psd::read_versioned_descriptor(c);
  if (!versioned) return std::nullopt;
  SmartObjectBlock block;
  block.descriptor = std::move(versioned->descriptor);
  // The geometry is taken after the descriptor has moved into the block, so it is read from the
  // copy that is returned.
  PlacedGeometry geometry = placed_geometry(block.descriptor);
  block.identity = std::move(geometry.identity);
  block.transform = geometry.transform;
  block.placed_id = psd::descriptor_text(block.descriptor.items, "placed");
  if (const psd::Descriptor* filter_fx = psd::descriptor_object(block.descriptor, "filterFX"))
    block.filters = read_smart_filter_list(*filter_fx);
  return block;
}

// The id depends on the content alone: equal bytes give equal ids. Sixteen bytes make 32 hex
// digits, cut at 8, 12, 16 and 20 into groups of 8, 4, 4, 4 and 12.
std::string content_uuid(std::span<const uint8_t> bytes) {
  const base::Blake3Digest digest = base::blake3(bytes);
  const std::string hex = base::to_hex(std::span(digest).first(16));
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
         hex.substr(20, 12);
}

}  // namespace qv::io
