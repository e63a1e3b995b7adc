// Image resource payloads.
#include "psd/resources.hpp"

#include <bit>

namespace qv::psd {

namespace {

// Decodes image resource payloads into typed values and builds the fixed payloads that are written
// out. Most numeric fields are read in stored order through a cursor without an owner, and the
// first read that runs short ends the decode with its error. Bytes left after the last field are
// ignored. Thumbnail, ICC, EXIF and XMP values are spans over the resource's own payload, so that
// resource must outlive them.
PsdCursor over(std::span<const uint8_t> b) {
  return PsdCursor{b, 0, nullptr};
}

template <typename T>
PsdResult<T> leading(std::span<const uint8_t> payload, PsdResult<T> (*read)(PsdCursor&)) {
  PsdCursor c = over(payload);
  return read(c);
}

}  // namespace

// Each name carries its own count, so the fields behind it have no fixed offset and the reads must
// keep this order. The result is filled only after all five reads succeed.
PsdResult<VersionInfo> read_version_info(std::span<const uint8_t> payload) {
  PsdCursor c = over(payload);
  VersionInfo v;
  auto version = read_u32(c);
  if (!version) return fail(version.error());
  auto flag = read_u8(c);
  if (!flag) return fail(flag.error());
  auto writer = read_unicode_string(c);
  if (!writer) return fail(writer.error());
  auto reader = read_unicode_string(c);
  if (!reader) return fail(reader.error());
  auto file_version = read_u32(c);
  if (!file_version) return fail(file_version.error());
  v.version = *version;
  v.has_real_merged_data = *flag != 0;
  v.writer_name = std::move(*writer);
  v.reader_name = std::move(*reader);
  v.file_version = *file_version;
  return v;
}

// An unknown id succeeds with an empty optional, while a known id whose payload is too short is an
// error.
PsdResult<std::optional<ImageResourceValue>> decode_image_resource(const ImageResource& r) {
  const auto p = r.data.span();
  switch (r.id) {
    case 1005: {
      PsdCursor c = over(p);
      ResolutionInfo res;
      auto h = read_u32(c);
      if (!h) return fail(h.error());
      auto hu = read_u16(c);
      if (!hu) return fail(hu.error());
      auto wu = read_u16(c);
      if (!wu) return fail(wu.error());
      auto v = read_u32(c);
      if (!v) return fail(v.error());
      auto vu = read_u16(c);
      if (!vu) return fail(vu.error());
      auto hgu = read_u16(c);
      if (!hgu) return fail(hgu.error());
      // Filled by position: the order must match the declaration of ResolutionInfo, where
      // neighbours of the same type would swap without a compile error. A resolution of 72 is
      // stored as 0x00480000.
      res = {*h, *hu, *wu, *v, *vu, *hgu};
      return ImageResourceValue{res};
    }
    case 1024: {
      auto v = leading<uint16_t>(p, read_u16);
      if (!v) return fail(v.error());
      return ImageResourceValue{LayerStateRes{*v}};
    }
    case 1026: {
      // This check also keeps p[i + 1] in range below. An empty payload passes and gives an empty
      // list.
      if (p.size() % 2) return fail(PsdError::invalid("layer group info has odd length"));
      LayerGroupsRes g;
      for (size_t i = 0; i < p.size(); i += 2) g.ids.push_back(uint16_t(p[i] << 8 | p[i + 1]));
      return ImageResourceValue{std::move(g)};
    }
    case 1033:
    case 1036:
      return ImageResourceValue{ThumbnailRes{p}};
    case 1037: {
      auto v = leading<int32_t>(p, read_i32);
      if (!v) return fail(v.error());
      return ImageResourceValue{GlobalAngleRes{*v}};
    }
    case 1039:
      return ImageResourceValue{IccProfileRes{p}};
    case 1049: {
      auto v = leading<uint32_t>(p, read_u32);
      if (!v) return fail(v.error());
      return ImageResourceValue{GlobalAltitudeRes{*v}};
    }
    case 1057: {
      auto v = read_version_info(p);
      if (!v) return fail(v.error());
      return ImageResourceValue{std::move(*v)};
    }
    case 1058:
      return ImageResourceValue{ExifRes{p}};
    case 1060:
      return ImageResourceValue{XmpRes{p}};
    default:
      return std::optional<ImageResourceValue>{};
  }
}

// Writes the fields in the order read_version_info reads them.
ImageResource version_info_resource(bool has_real_merged_data) {
  PsdWriter w;
  w.write_u32(1);
  w.write_u8(has_real_merged_data ? 1 : 0);
  for (const char* name : {"Layered Imaging", "Layered Imaging 6.0"}) {
    const auto units = encode_utf16_nul(name);
    // The count includes the terminating zero: 16 units for the first name, 20 for the second.
    w.write_u32(uint32_t(units.size()));
    for (uint16_t u : units) w.write_u16(u);
  }
  w.write_u32(1);
  return ImageResource{os_type("8BIM"), 1057, PsdBytes(), PsdBytes(std::move(w.bytes()))};
}

std::vector<uint8_t> default_blending_ranges(uint32_t channels) {
  std::vector<uint8_t> out;
  out.reserve(8 * (size_t(channels) + 1));
  // The bound is inclusive to make room for the composite: 3 channels give 4 records, 32 bytes.
  for (uint32_t i = 0; i <= channels; ++i) out.insert(out.end(), {0, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF});
  return out;
}

std::vector<uint8_t> hdr_toning_color_mode_data() {
  PsdWriter w;
  // Floats go out as their IEEE bits, high byte first: 1.0f becomes 3F 80 00 00.
  auto f32 = [&](float f) { w.write_u32(std::bit_cast<uint32_t>(f)); };
  auto zeros = [&](size_t n) { w.bytes().resize(w.size() + n, 0); };
  w.write_ostype(os_type("hdrt"));
  w.write_u32(3);
  f32(0.23f);
  w.write_u32(2);
  const auto linear = encode_utf16_nul("Linear");
  // Seven units: six letters and the terminating zero.
  w.write_u32(uint32_t(linear.size()));
  for (uint16_t u : linear) w.write_u16(u);
  w.write_u16(2);
  w.write_u16(2);
  for (uint16_t v : {0, 0, 255, 255}) w.write_u16(v);
  w.write_u8(1);
  w.write_u8(1);
  zeros(8);
  f32(16.0f);
  w.write_u32(1);
  w.write_u32(0);
  f32(1.0f);
  w.write_ostype(os_type("hdra"));
  w.write_u32(6);
  w.write_u32(0);
  f32(20.0f);
  f32(30.0f);
  zeros(8);
  f32(1.0f);
  zeros(6);
  // bytes() returns a reference, so without the move the list would be copied.
  return std::move(w.bytes());
}

}  // namespace qv::psd
