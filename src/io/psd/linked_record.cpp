/*
 * Turns an embedded file into a single length-prefixed record, picking its type code by comparing
 * the leading bytes with known signatures. The fields go front to back into one PsdWriter: a
 * placeholder holds the place of the length, which is patched after the last field and before the
 * zero padding is added.
 */
#include "io/psd/linked_record.hpp"

#include <algorithm>
#include <string>

namespace qv::io {
namespace {

bool starts_with(std::span<const uint8_t> b, std::string_view prefix) {
  return b.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), b.begin(),
                                                 [](char c, uint8_t v) { return uint8_t(c) == v; });
}

}  // namespace

psd::OsType linked_file_type(std::span<const uint8_t> c) {
  using namespace std::string_view_literals;
  // This longer test has to precede the plain "8BPS" one, which would match the same content. The
  // sv suffix keeps the embedded zero byte: a bare literal turned into a string_view would end
  // there and compare only "8BPS".
  if (starts_with(c, "8BPS\0\2"sv)) return psd::os_type("8BPB");
  if (starts_with(c, "8BPS")) return psd::os_type("8BPS");
  if (starts_with(c, "II*\0"sv) || starts_with(c, "MM\0*"sv)) return psd::os_type("TIFF");
  if (starts_with(c, "\x89PNG")) return psd::os_type("PNGf");
  if (starts_with(c, "\xFF\xD8")) return psd::os_type("JPEG");
  if (starts_with(c, "GIF")) return psd::os_type("GIFf");
  return psd::os_type("    ");
}

std::vector<uint8_t> build_linked_file_record(std::string_view unique_id, std::string_view file_name,
                                              std::span<const uint8_t> content) {
  psd::PsdWriter w;
  const uint64_t length_at = w.placeholder(true);
  w.write_ostype(psd::os_type("liFD"));
  w.write_u32(7);
  // No padding after the id: the length byte and the bytes are the whole field.
  const size_t n = std::min<size_t>(unique_id.size(), 255);
  // The clamp makes this cast lossless: a 300-byte id writes 255 here and then its first 255
  // bytes.
  w.write_u8(uint8_t(n));
  w.write_bytes({reinterpret_cast<const uint8_t*>(unique_id.data()), n});
  const std::vector<uint16_t> name = psd::encode_utf16_nul(file_name);
  w.write_u32(uint32_t(name.size()));
  for (uint16_t unit : name) w.write_u16(unit);
  w.write_ostype(linked_file_type(content));
  w.write_ostype(psd::os_type("8BIM"));
  w.write_u64(content.size());
  w.write_u8(0);  // no open descriptor
  w.write_bytes(content);
  w.write_u32(0);  // an empty child id
  w.write_f64(0);  // modification time
  w.write_u8(0);   // lock state
  (void)w.patch_length(length_at, true);
  while (w.size() % 4 != 0) w.write_u8(0);
  return std::move(w.bytes());
}

}  // namespace qv::io
