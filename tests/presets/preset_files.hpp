// Brush and gradient library files made by hand with our own writer: brush records of versions 1 and 2,
// "8BIM" sections of versions 6 to 10, and gradient descriptors. The tests, the benchmark and the fuzz
// seeds share them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "psd/compression.hpp"
#include "psd/descriptor.hpp"

namespace qv::presets::test {

using Bytes = std::vector<uint8_t>;

// `more` must not be `out` itself, because insert may not take iterators into the vector it is
// changing.
inline void append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

// A sample header (bounds 0, 0, height, width) and its data, raw or RLE.
inline Bytes abr_sample(uint32_t width, uint32_t height, uint16_t depth, const Bytes& pixels, bool rle = false) {
  psd::PsdWriter w;
  w.write_rect({0, 0, int32_t(height), int32_t(width)});
  w.write_u16(depth);
  w.write_u8(rle ? 1 : 0);
  // The length of `pixels` is not checked against width, height and depth here, so the caller must
  // supply the right amount: 6 bytes for a raw 3 by 2 sample of depth 8.
  if (rle) {
    auto packed = psd::encode_channel_data(psd::Compression::of(psd::CompressionKind::Rle), pixels,
                                           {1, width, height, depth, false});
    w.write_bytes(*packed);
  } else {
    w.write_bytes(pixels);
  }
  return w.bytes();
}

// The length counts the body alone, not the six bytes of type and length before it: a 14-byte body
// gives a 20-byte record.
inline Bytes abr_record(uint16_t type, const Bytes& body) {
  psd::PsdWriter w;
  w.write_u16(type);
  w.write_u32(uint32_t(body.size()));
  w.write_bytes(body);
  return w.bytes();
}

// A fixed body of 14 bytes: four zero bytes and five 16-bit fields. Only the angle is signed, and
// values are written without a range check.
inline Bytes abr_computed(uint16_t spacing, uint16_t diameter, uint16_t roundness, int16_t angle, uint16_t hardness) {
  psd::PsdWriter w;
  w.write_u32(0);
  w.write_u16(spacing);
  w.write_u16(diameter);
  w.write_u16(roundness);
  w.write_i16(angle);
  w.write_u16(hardness);
  return w.bytes();
}

// A sampled body; the name is written for version 2 only.
inline Bytes abr_sampled(uint16_t version, uint16_t spacing, std::string_view name, bool antialias, const Bytes& sample) {
  psd::PsdWriter w;
  w.write_u32(0);
  w.write_u16(spacing);
  // The count is in 16-bit units, not bytes, so a reader must skip twice as many bytes. For other
  // versions the name argument is ignored.
  if (version == 2) {
    const auto units = psd::encode_utf16_vec(name);
    w.write_u32(uint32_t(units.size()));
    for (uint16_t u : units) w.write_u16(u);
  }
  w.write_u8(antialias ? 1 : 0);
  // These zeros keep the sample header at its offset: in version 1 it follows 4 + 2 + 1 + 8 = 15
  // bytes.
  for (int i = 0; i < 8; ++i) w.write_u8(0);
  w.write_bytes(sample);
  return w.bytes();
}

// `count` is written as given and not taken from records.size(), so a file can announce more or
// fewer records than it holds.
inline Bytes abr_v12(uint16_t version, uint16_t count, const std::vector<Bytes>& records) {
  psd::PsdWriter w;
  w.write_u16(version);
  w.write_u16(count);
  for (const Bytes& r : records) w.write_bytes(r);
  return w.bytes();
}

// "8BIM", the key, the length and the data, padded with zeros to a multiple of 4 when `pad`.
inline Bytes abr_section(std::string_view key, const Bytes& data, bool pad = true) {
  psd::PsdWriter w;
  w.write_bytes(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>("8BIM"), 4));
  // Exactly four bytes are read from the key, so it must have at least that many; further ones are
  // dropped.
  w.write_bytes(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(key.data()), 4));
  // The length is that of the data without padding. With 5 bytes of data it says 5, the section so
  // far is 12 + 5 = 17 bytes, and padding brings it to 20.
  w.write_u32(uint32_t(data.size()));
  w.write_bytes(data);
  while (pad && w.size() % 4) w.write_u8(0);
  return w.bytes();
}

// One tip of a "samp" section: its length, id, the unused bytes of the subversion, the sample, padding.
inline Bytes abr_tip(std::string_view id, uint16_t subversion, const Bytes& sample) {
  Bytes body;
  // The id's length has a single byte, so ids must stay within 255 bytes.
  body.push_back(uint8_t(id.size()));
  body.insert(body.end(), id.begin(), id.end());
  // Growing from the current size adds the zeros after the id. With a 3-byte id and subversion 1,
  // the sample starts at 1 + 3 + 10 = 14 within the body.
  body.resize(body.size() + (subversion == 1 ? 10 : 264), 0);
  append(body, sample);
  psd::PsdWriter w;
  // Taken before padding, and without counting its own four bytes, so a reader has to round up to
  // find the next tip.
  w.write_u32(uint32_t(body.size()));
  w.write_bytes(body);
  while (w.size() % 4) w.write_u8(0);
  return w.bytes();
}

// Sections are joined as they come; any padding must already be in them. Passing another version
// changes only the first field.
inline Bytes abr_v6(uint16_t subversion, const std::vector<Bytes>& sections, uint16_t version = 6) {
  psd::PsdWriter w;
  w.write_u16(version);
  w.write_u16(subversion);
  for (const Bytes& s : sections) w.write_bytes(s);
  return w.bytes();
}

// The argument's C++ type picks what the value holds, so these helpers are not interchangeable:
// d_num(50) stores a double, d_long(50) an int32_t.
inline psd::DescValue d_num(double v) { return psd::DescValue{v}; }
inline psd::DescValue d_long(int32_t v) { return psd::DescValue{v}; }
inline psd::DescValue d_bool(bool v) { return psd::DescValue{v}; }
inline psd::DescValue d_text(std::string_view s) { return psd::DescValue{psd::DescText{psd::encode_utf16_nul(s)}}; }
// The array reference accepts only a literal of four characters and its terminator, so a unit of
// the wrong length does not compile.
inline psd::DescValue d_unit(double v, const char (&unit)[5] = "#Prc") { return psd::DescValue{psd::DescUnitFloat{psd::os_type(unit), v}}; }
inline psd::DescValue d_enum(std::string_view type, std::string_view value) {
  return psd::DescValue{psd::DescEnum{psd::desc_key_from_bytes(type), psd::desc_key_from_bytes(value)}};
}
inline psd::DescValue d_obj(psd::Descriptor d) { return psd::DescValue{psd::DescObject{std::move(d)}}; }
inline psd::DescValue d_list(std::vector<psd::DescValue> v) { return psd::DescValue{psd::DescList{std::move(v)}}; }

// Items are added in the order given. They are taken by value so that nested values can be moved
// into the descriptor.
inline psd::Descriptor desc(std::string_view cls,
                            std::vector<std::pair<std::string_view, psd::DescValue>> items) {
  psd::Descriptor d = psd::descriptor_of_class(cls);
  for (auto& [k, v] : items) d = psd::descriptor_with(std::move(d), k, std::move(v));
  return d;
}

// A "desc" section whose "Brsh" list holds the given brush descriptors.
inline Bytes abr_desc_section(std::vector<psd::Descriptor> brushes) {
  std::vector<psd::DescValue> list;
  for (auto& b : brushes) list.push_back(d_obj(std::move(b)));
  return abr_section("desc",
                     psd::write_versioned_descriptor(desc("null", {{"Brsh", d_list(std::move(list))}}), 16));
}

// The file's version and the 16 passed for the descriptor are separate numbers; changing `version`
// leaves the descriptor's form alone.
inline Bytes grd_file(const psd::Descriptor& top, uint16_t version = 5) {
  psd::PsdWriter w;
  w.write_bytes(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>("8BGR"), 4));
  w.write_u16(version);
  w.write_bytes(psd::write_versioned_descriptor(top, 16));
  return w.bytes();
}

// Location and midpoint are cut to whole numbers, so 2048.7 is stored as 2048. Short colour keys
// carry trailing spaces because a key is four bytes long.
inline psd::Descriptor grd_rgb_stop(double r, double g, double b, double location, double midpoint = 50) {
  return desc("Clrt", {{"Clr ", d_obj(desc("RGBC", {{"Rd  ", d_num(r)}, {"Grn ", d_num(g)}, {"Bl  ", d_num(b)}}))},
                       {"Type", d_enum("Clry", "UsrS")},
                       {"Lctn", d_long(int32_t(location))},
                       {"Mdpn", d_long(int32_t(midpoint))}});
}

// Opacity is a number with a unit, while location and midpoint are plain integers as in the colour
// stops.
inline psd::Descriptor grd_opacity_stop(double opacity, double location, double midpoint = 50) {
  return desc("TrnS", {{"Opct", d_unit(opacity)}, {"Lctn", d_long(int32_t(location))}, {"Mdpn", d_long(int32_t(midpoint))}});
}

// `noise` only changes the value under "GrdF"; both stop lists are written either way, in the
// order given.
inline psd::Descriptor grd_gradient(std::string_view name, std::vector<psd::Descriptor> colors,
                                    std::vector<psd::Descriptor> opacities, bool noise = false) {
  std::vector<psd::DescValue> c, o;
  for (auto& d : colors) c.push_back(d_obj(std::move(d)));
  for (auto& d : opacities) o.push_back(d_obj(std::move(d)));
  return desc("Grdn", {{"Nm  ", d_text(name)},
                       {"GrdF", d_enum("GrdF", noise ? "ClNs" : "CstS")},
                       {"Intr", d_num(4096)},
                       {"Clrs", d_list(std::move(c))},
                       {"Trns", d_list(std::move(o))}});
}

// The top descriptor: a "GrdL" list of {"Grad": gradient} objects.
inline psd::Descriptor grd_library(std::vector<psd::Descriptor> gradients) {
  std::vector<psd::DescValue> list;
  for (auto& g : gradients) list.push_back(d_obj(desc("Grdn", {{"Grad", d_obj(std::move(g))}})));
  return desc("null", {{"GrdL", d_list(std::move(list))}});
}

}  // namespace qv::presets::test
