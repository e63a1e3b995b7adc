// Camera raw recognition and the TIFF container every raw decoder reads through. Nothing here fails:
// unreadable directories are left out, unreadable values are absent, and callers decide what that means.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "raw/bytes.hpp"
#include "raw/error.hpp"

namespace qv::raw {

struct TiffReader {
  ByteView view;  // offsets are counted from its first byte
  uint32_t first_ifd_offset = 0;
  bool little_endian() const { return view.little_endian; }
  std::span<const uint8_t> bytes() const { return view.bytes; }
};

struct TiffEntry {
  uint16_t tag = 0;
  uint16_t type = 0;
  uint32_t count = 0;
  uint64_t value_position = 0;  // absolute offset of the first value byte
};

struct TiffIfd {
  std::vector<TiffEntry> entries;
  uint64_t offset = 0;
};

// Bytes of one value of a TIFF field type; 0 for unknown types.
uint64_t tiff_type_size(uint16_t type);

std::optional<CameraRawKind> sniff_camera_raw(std::span<const uint8_t> bytes);
std::optional<TiffReader> open_tiff(std::span<const uint8_t> bytes);
std::optional<TiffIfd> read_ifd(const TiffReader& reader, uint64_t offset);
// Depth first: IFD0, its Exif IFD and what lies below, its SubIFDs, then IFD1...; at most 64 IFDs and
// none twice.
std::vector<TiffIfd> read_ifd_chain(const TiffReader& reader);
std::optional<TiffEntry> find_entry(const TiffIfd& ifd, uint16_t tag);
std::optional<uint32_t> entry_uint(const TiffReader& reader, const TiffEntry& entry, uint64_t index);
std::optional<double> entry_real(const TiffReader& reader, const TiffEntry& entry, uint64_t index);
std::optional<std::string> entry_string(std::span<const uint8_t> bytes, const TiffEntry& entry);
// All values up to 1,048,576, or empty when any of them cannot be read.
std::vector<uint32_t> entry_uints(const TiffReader& reader, const TiffEntry& entry);
std::vector<double> entry_reals(const TiffReader& reader, const TiffIfd& ifd, uint16_t tag);
bool is_sony_raw(const TiffReader& reader, const std::vector<TiffIfd>& ifds);

// Shorthands over the above for a tag of one IFD: the first value, all values, the text.
std::optional<uint32_t> tag_uint(const TiffReader& reader, const TiffIfd& ifd, uint16_t tag);
std::vector<uint32_t> tag_uints(const TiffReader& reader, const TiffIfd& ifd, uint16_t tag);
std::optional<std::string> tag_string(const TiffReader& reader, const TiffIfd& ifd, uint16_t tag);
// The text of `tag` from the first IFD in order that has a usable one (Make, Model).
std::optional<std::string> first_string(const TiffReader& reader, const std::vector<TiffIfd>& ifds, uint16_t tag);
// ASCII letters upper-cased.
std::string ascii_upper(std::string_view text);

}  // namespace qv::raw
