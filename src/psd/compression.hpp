// Channel data of PSD and PSB files: raw, RLE (PackBits rows behind a table of row byte counts), ZIP
// and ZIP with per-row delta prediction. Decoding yields exactly the bytes a layout needs, never more.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "psd/stream.hpp"

namespace qv::psd {

enum class CompressionKind : uint8_t { Raw, Rle, Zip, ZipPrediction, Other };

// The method with the 16-bit code read from the file, so an unknown code reports and writes back.
struct Compression {
  CompressionKind kind = CompressionKind::Raw;
  uint16_t code = 0;

  static Compression from_code(uint16_t code);
  static Compression of(CompressionKind kind);  // Raw..ZipPrediction
  friend bool operator==(const Compression&, const Compression&) = default;
};

// The shape of one block of channel data: `planes` planes of `height` rows of `row_bytes` each.
struct ChannelLayout {
  uint64_t planes = 1;
  uint64_t width = 0;
  uint64_t height = 0;
  uint16_t depth = 8;
  bool wide_counts = false;  // 4-byte RLE row counts (PSB, filter-effects planes)
};

// Bytes of one row; 0 only for width 0. Overflow is reported by `decoded_size`.
uint64_t row_bytes_of(const ChannelLayout& layout);
// Rows x row bytes, refusing a 64-bit overflow and anything above MAX_DECODED_BYTES.
PsdResult<uint64_t> decoded_size(const ChannelLayout& layout);

PsdResult<std::vector<uint8_t>> decode_channel_data(Compression c, std::span<const uint8_t> data,
                                                    const ChannelLayout& layout);
PsdResult<std::vector<uint8_t>> encode_channel_data(Compression c, std::span<const uint8_t> raw,
                                                    const ChannelLayout& layout);

// A zlib stream inflated to exactly n bytes: bytes the stream holds beyond n are never produced.
PsdResult<std::vector<uint8_t>> inflate_exact(std::span<const uint8_t> data, uint64_t n);
// One zlib stream at compression level 6.
std::vector<uint8_t> deflate_zlib(std::span<const uint8_t> data);
// Counts what a zlib stream inflates to, stopping once the count exceeds `cap`; the output is
// thrown away 8 KiB at a time.
PsdResult<uint64_t> count_inflated(std::span<const uint8_t> data, uint64_t cap);

// Decodes one PackBits row into exactly `out.size()` bytes; bytes left after the row is full are ignored.
PsdStatus packbits_decode_row(std::span<const uint8_t> in, std::span<uint8_t> out);
// Appends one PackBits-coded row.
void packbits_encode_row(std::span<const uint8_t> row, std::vector<uint8_t>& out);
// Room enough for a row of `n` bytes coded: a header per 128 literal bytes, and a short last literal.
constexpr size_t packbits_bound(size_t n) { return n + n / 128 + 2; }
// Codes one row into `out`, which has room for packbits_bound(row.size()) bytes; returns the bytes written.
size_t packbits_encode_row_into(std::span<const uint8_t> row, uint8_t* out);

// Delta prediction of ZIP-with-prediction data, in place, whole rows only.
PsdStatus apply_prediction(std::span<uint8_t> data, const ChannelLayout& layout);
PsdStatus undo_prediction(std::span<uint8_t> data, const ChannelLayout& layout);

// The merged image data as stored, still compressed.
struct MergedImage {
  Compression compression;
  PsdBytes data;
  friend bool operator==(const MergedImage&, const MergedImage&) = default;
};

// Reads the merged image data section, which runs to the end of the file, after checking that its
// data can hold the image. The cursor ends at the end of the file.
PsdResult<MergedImage> read_merged_image_data(PsdCursor& c, uint32_t height, uint32_t width,
                                              uint16_t channels, uint16_t depth, bool is_psb);

// One channel plane; `compression` is absent when the channel carries no data at all.
PsdResult<std::vector<uint8_t>> decode_channel_plane(std::span<const uint8_t> data,
                                                     std::optional<Compression> compression, uint64_t width,
                                                     uint64_t height, uint16_t depth, bool is_psb);
// One plane of a filter-effects item: RLE counts are 4 bytes in PSD files too, and a plane larger than
// its compressed bytes could ever hold is refused before anything is allocated.
PsdResult<std::vector<uint8_t>> decode_filter_effects_plane(std::span<const uint8_t> data, Compression c,
                                                            uint64_t width, uint64_t height, uint16_t depth);

}  // namespace qv::psd
