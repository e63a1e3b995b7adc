// TIFF writing: one little-endian classic TIFF with one directory, chunky strips of about a megabyte,
// LZW / Deflate / PackBits with the horizontal predictor for integer samples, and exactly the tags the
// image and the options call for.
#include <libdeflate.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <optional>

#include "base/memory.hpp"
#include "base/numeric.hpp"
#include "codecs/image/convert.hpp"
#include "codecs/image/lzw_table.hpp"
#include "codecs/image/orientation.hpp"
#include "codecs/tiff/tiff.hpp"

namespace qv::codecs {

namespace {
constexpr ImageFormat kFmt = ImageFormat::Tiff;
enum FieldType : uint16_t { kByte = 1, kAscii = 2, kShort = 3, kLong = 4, kRational = 5, kUndefined = 7 };

char fold(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool key_matches(std::string_view key, std::string_view table_key) {
  if (key.size() != table_key.size()) return false;
  for (size_t i = 0; i < key.size(); ++i)
    if (fold(key[i]) != fold(table_key[i])) return false;
  return true;
}

// MSB-first bit packer for LZW codes.
struct BitWriter {
  std::vector<uint8_t>& out;
  uint32_t acc = 0;
  int bits = 0;
  void put(uint32_t code, int width) {
    acc = (acc << width) | code;
    bits += width;
    while (bits >= 8) {
      out.push_back(uint8_t(acc >> (bits - 8)));
      bits -= 8;
    }
    acc &= (1u << bits) - 1;
  }
  void flush() {
    if (bits > 0) out.push_back(uint8_t(acc << (8 - bits)));
    bits = 0;
    acc = 0;
  }
};


constexpr uint32_t kClear = 256, kEoi = 257, kFirst = 258, kLimit = 4094;
}  // namespace

std::vector<uint8_t> tiff_lzw_encode(std::span<const uint8_t> data) {
  std::vector<uint8_t> out;
  out.reserve(data.size() / 2 + 16);
  BitWriter bw{out};
  int width = 9;
  uint32_t next = kFirst;
  bw.put(kClear, width);
  // The reader adds one entry per code after the first, so the width grows when the entry just
  // added reaches the top of the current width.
  auto grow_or_clear = [&] {
    if (next == kLimit) {
      bw.put(kClear, width);
      next = kFirst;
      width = 9;
      return true;
    }
    if (next > (1u << width) - 1) ++width;
    return false;
  };
  static thread_local LzwTable table;
  table.reset();
  if (!data.empty()) {
    uint32_t prefix = data[0];
    for (size_t i = 1; i < data.size(); ++i) {
      const uint32_t key = prefix << 8 | data[i];
      if (const int code = table.find(key); code >= 0) {
        prefix = uint32_t(code);
        continue;
      }
      bw.put(prefix, width);
      table.add(key, uint16_t(next++));
      if (grow_or_clear()) table.reset();
      prefix = data[i];
    }
    bw.put(prefix, width);
    ++next;
    grow_or_clear();
  }
  bw.put(kEoi, width);
  bw.flush();
  return out;
}

std::vector<uint8_t> packbits_encode(std::span<const uint8_t> data) {
  std::vector<uint8_t> out;
  out.reserve(data.size() + data.size() / 128 + 1);
  size_t i = 0;
  while (i < data.size()) {
    size_t run = 1;
    while (i + run < data.size() && run < 128 && data[i + run] == data[i]) ++run;
    if (run >= 2) {
      out.push_back(uint8_t(257 - run));
      out.push_back(data[i]);
      i += run;
      continue;
    }
    // Literal until the next run of at least two equal bytes.
    size_t n = 1;
    while (i + n < data.size() && n < 128 && !(i + n + 1 < data.size() && data[i + n] == data[i + n + 1])) ++n;
    out.push_back(uint8_t(n - 1));
    out.insert(out.end(), data.begin() + ptrdiff_t(i), data.begin() + ptrdiff_t(i + n));
    i += n;
  }
  return out;
}

std::vector<std::pair<uint16_t, std::string_view>> tiff_text_tags(
    std::span<const std::pair<std::string, std::string>> text) {
  std::vector<std::pair<uint16_t, std::string_view>> out;
  for (const auto& entry : text) {
    const std::string& key = entry.first;
    const std::string& value = entry.second;
    const auto row = std::find_if(TIFF_TEXT_TAGS.begin(), TIFF_TEXT_TAGS.end(),
                                  [&](const TiffTextTag& t) { return key_matches(key, t.key); });
    if (row == TIFF_TEXT_TAGS.end()) continue;
    if (!std::all_of(value.begin(), value.end(), [](char c) { return c != 0 && uint8_t(c) < 128; })) continue;
    out.emplace_back(row->tag, value);
  }
  return out;
}

namespace {
struct Entry {
  uint16_t type = kShort;
  uint64_t count = 0;
  std::vector<uint8_t> value;  // little-endian bytes of all elements
};

template <typename T>
void put_le(std::vector<uint8_t>& v, T x) {
  for (size_t i = 0; i < sizeof(T); ++i) v.push_back(uint8_t(uint64_t(x) >> (8 * i)));
}
Entry shorts(std::initializer_list<uint16_t> xs) {
  Entry e{kShort, xs.size(), {}};
  for (auto x : xs) put_le(e.value, x);
  return e;
}
Entry repeated_short(uint16_t x, uint32_t n) {
  Entry e{kShort, n, {}};
  for (uint32_t i = 0; i < n; ++i) put_le(e.value, x);
  return e;
}
Entry longs(std::span<const uint32_t> xs) {
  Entry e{kLong, xs.size(), {}};
  for (auto x : xs) put_le(e.value, x);
  return e;
}
Entry one_long(uint32_t x) { return longs(std::span<const uint32_t>(&x, 1)); }
Entry rational(uint32_t num, uint32_t den) {
  Entry e{kRational, 1, {}};
  put_le(e.value, num);
  put_le(e.value, den);
  return e;
}
Entry raw(uint16_t type, std::span<const uint8_t> bytes) {
  return Entry{type, bytes.size(), std::vector<uint8_t>(bytes.begin(), bytes.end())};
}
Entry ascii(std::string_view s) {
  Entry e{kAscii, s.size() + 1, std::vector<uint8_t>(s.begin(), s.end())};
  e.value.push_back(0);
  return e;
}

// Horizontal differencing on one row of interleaved samples, right to left so every difference uses
// the original left neighbour.
template <typename T>
void predict_row(T* row, uint32_t width, uint32_t spp) {
  for (size_t i = size_t{width} * spp; i-- > spp;) row[i] = T(row[i] - row[i - spp]);
}

CodecError failed(std::string m) { return CodecError::encode_failed(kFmt, std::move(m)); }

uint32_t dpi_numerator(float dpi) {
  const float scaled = dpi * 1000.0f;
  return base::saturate_cast<uint32_t>(std::round(double(scaled)));
}
// The directory that starts at file offset `ifd`, then the values that do not fit in an entry, each
// on a word boundary.
CodecResult<std::vector<uint8_t>> tiff_directory(const std::map<uint16_t, Entry>& tags, uint64_t ifd) {
  uint64_t extra = ifd + 2 + 12 * tags.size() + 4;
  uint64_t total = extra;
  for (const auto& [tag, e] : tags)
    if (e.value.size() > 4) total += e.value.size() + (e.value.size() & 1);
  for (const auto& [tag, e] : tags)
    if (e.count > UINT32_MAX)
      return base::unexpected(failed("tag " + std::to_string(tag) + " has too many values"));
  if (total > UINT32_MAX) return base::unexpected(failed("file exceeds the 4 GiB of classic TIFF"));
  std::vector<uint8_t> out;
  out.reserve(size_t(total - ifd));
  put_le(out, uint16_t(tags.size()));
  for (const auto& [tag, e] : tags) {
    put_le(out, tag);
    put_le(out, e.type);
    put_le(out, uint32_t(e.count));
    if (e.value.size() <= 4) {
      std::vector<uint8_t> v = e.value;
      v.resize(4, 0);
      out.insert(out.end(), v.begin(), v.end());
    } else {
      put_le(out, uint32_t(extra));
      extra += e.value.size() + (e.value.size() & 1);
    }
  }
  put_le(out, uint32_t(0));
  for (const auto& [tag, e] : tags) {
    if (e.value.size() <= 4) continue;
    out.insert(out.end(), e.value.begin(), e.value.end());
    if (e.value.size() & 1) out.push_back(0);
  }
  return out;
}

// What the directory of a picture of `img`'s size, layout and metadata holds but its strips' places,
// and how its strips are made.
struct TiffPlan {
  std::map<uint16_t, Entry> tags;  // sorted by tag number, as the directory must be
  uint16_t compression = 1;
  bool predictor = false;
  uint32_t spp = 0, bps = 0;
  uint64_t row_bytes = 0;
  uint32_t rows_per_strip = 0, strips = 0;
};

TiffPlan plan_tiff(const DecodedImage& img, const EncodeOptions& options) {
  const uint32_t spp = img.channels();
  const uint32_t bps = bytes_per_sample(img.sample_type);
  const bool is_float = img.sample_type == ImageSampleType::F32;
  uint16_t compression = 1;
  switch (options.tiff_compression) {
    case TiffCompression::None: compression = 1; break;
    case TiffCompression::Lzw: compression = 5; break;
    case TiffCompression::Deflate: compression = 8; break;
    case TiffCompression::PackBits: compression = 32773; break;
  }
  const bool predictor = (compression == 5 || compression == 8) && !is_float;
  const uint64_t row_bytes = uint64_t{img.width} * spp * bps;
  const uint32_t rows_per_strip =
      compression == 32773 ? 1u : uint32_t(std::max<uint64_t>(1, (1000000 + row_bytes - 1) / row_bytes));
  const uint32_t strips = uint32_t((uint64_t{img.height} + rows_per_strip - 1) / rows_per_strip);
  TiffPlan plan{{}, compression, predictor, spp, bps, row_bytes, rows_per_strip, strips};

  std::map<uint16_t, Entry>& tags = plan.tags;
  uint16_t photometric = 1;
  if (img.color_type == ImageColorType::Rgb || img.color_type == ImageColorType::Rgba) photometric = 2;
  if (img.color_type == ImageColorType::Cmyk || img.color_type == ImageColorType::CmykA) photometric = 5;
  tags[256] = one_long(img.width);
  tags[257] = one_long(img.height);
  tags[259] = shorts({compression});
  // Only the LZW and Deflate codecs know the Predictor field: a reader warns of an unknown tag 317 in
  // a file stored raw or in PackBits.
  if (compression == 5 || compression == 8) tags[317] = shorts({uint16_t(predictor ? 2 : 1)});
  tags[262] = shorts({photometric});
  tags[278] = one_long(rows_per_strip);
  tags[277] = shorts({uint16_t(spp)});
  tags[282] = rational(1, 1);
  tags[283] = rational(1, 1);
  tags[296] = shorts({1});

  if (options.keep_metadata) {
    if (const auto& res = img.metadata.resolution; res && res->first > 0 && res->second > 0) {
      tags[296] = shorts({2});
      tags[282] = rational(dpi_numerator(res->first), 1000);
      tags[283] = rational(dpi_numerator(res->second), 1000);
    }
  }
  if (has_alpha(img.color_type)) tags[338] = shorts({2});
  if (options.embed_icc && img.icc_profile) tags[34675] = raw(kUndefined, *img.icc_profile);
  if (options.keep_metadata) {
    if (img.metadata.xmp) {
      const std::string xmp = reset_xmp_orientation(*img.metadata.xmp);
      tags[700] = raw(kByte, std::span(reinterpret_cast<const uint8_t*>(xmp.data()), xmp.size()));
    }
    for (auto [tag, value] : tiff_text_tags(img.metadata.text)) tags[tag] = ascii(value);
  }
  tags[258] = repeated_short(uint16_t(bps * 8), spp);
  tags[339] = repeated_short(is_float ? 3 : 1, spp);
  return plan;
}

// Horizontal differencing of every row of a strip of `plan`'s rows, in place.
void predict_strip(const TiffPlan& plan, uint32_t width, std::span<uint8_t> strip) {
  const uint32_t rows = uint32_t(strip.size() / plan.row_bytes);
  for (uint32_t r = 0; r < rows; ++r) {
    uint8_t* row = strip.data() + r * plan.row_bytes;
    if (plan.bps == 1) predict_row(row, width, plan.spp);
    else predict_row(reinterpret_cast<uint16_t*>(row), width, plan.spp);
  }
}

using Deflater = std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)>;

}  // namespace

CodecResult<void> encode_tiff_to(const DecodedImage& image, ImageSampleType target_sample,
                                 ImageColorType target_color, const EncodeOptions& options,
                                 const PiecesWriter& write) {
  if (target_sample == ImageSampleType::F16)
    return base::unexpected(failed("unsupported " + std::string(color_type_name(target_color)) + " " +
                                   std::string(sample_type_name(target_sample))));
  DecodedImage storage;
  const DecodedImage& img = in_layout(image, target_color, target_sample, storage);
  if (img.width == 0 || img.height == 0)
    return base::unexpected(
        failed("invalid dimensions: " + std::to_string(img.width) + "x" + std::to_string(img.height)));

  TiffPlan plan = plan_tiff(img, options);
  std::map<uint16_t, Entry>& tags = plan.tags;
  const uint16_t compression = plan.compression;
  const bool predictor = plan.predictor;
  const uint64_t row_bytes = plan.row_bytes;
  const uint32_t rows_per_strip = plan.rows_per_strip, strips = plan.strips;

  std::vector<uint8_t> out = {'I', 'I', 42, 0, 0, 0, 0, 0};
  std::vector<uint32_t> offsets(strips), counts(strips);
  auto strip_bytes = [&](uint32_t s) {
    const uint32_t y0 = s * rows_per_strip, rows = std::min(rows_per_strip, img.height - y0);
    return std::span<const uint8_t>(img.pixels.data() + y0 * row_bytes, rows * row_bytes);
  };
  // Appends strip `s`, already encoded, at the next word boundary of the file.
  auto place = [&](uint32_t s, std::span<const uint8_t> encoded) -> bool {
    if (out.size() + encoded.size() > UINT32_MAX) return false;
    offsets[s] = uint32_t(out.size());
    counts[s] = uint32_t(encoded.size());
    out.insert(out.end(), encoded.begin(), encoded.end());
    if (out.size() & 1) out.push_back(0);
    return true;
  };
  const auto too_big = [] { return base::unexpected(failed("file exceeds the 4 GiB of classic TIFF")); };
  if (compression == 1) {
    // The strips are the picture's own bytes, each at the next word boundary: their places are known
    // before anything is written, so the file goes out as the header, the picture's rows where they
    // lie and the directory, never copied into one buffer (which held a 24-megapixel picture's bytes
    // twice over and copied them on one thread).
    uint64_t at = 8;
    for (uint32_t s = 0; s < strips; ++s) {
      const uint64_t n = strip_bytes(s).size();
      if (at + n > UINT32_MAX) return too_big();
      offsets[s] = uint32_t(at);
      counts[s] = uint32_t(n);
      at += n + (n & 1);
    }
    tags[273] = longs(offsets);
    tags[279] = longs(counts);
    auto directory = tiff_directory(tags, at);
    if (!directory) return base::unexpected(std::move(directory.error()));
    std::memcpy(out.data() + 4, &at, 4);
    static constexpr uint8_t kPad[1] = {0};
    std::vector<std::span<const uint8_t>> pieces{out};
    for (uint32_t s = 0; s < strips; ++s) {
      const std::span<const uint8_t> strip = strip_bytes(s);
      // Strips that follow each other in the picture with no pad between them go as one piece.
      auto& last = pieces.back();
      if (pieces.size() > 1 && last.data() + last.size() == strip.data())
        last = std::span<const uint8_t>(last.data(), last.size() + strip.size());
      else
        pieces.push_back(strip);
      if (strip.size() & 1) pieces.push_back(kPad);
    }
    pieces.push_back(*directory);
    if (!write(pieces)) return base::unexpected(failed("the file could not be written"));
    return {};
  } else {
    // Strips are independent streams, so on the pool they are encoded a batch at a time; each strip's
    // bytes are those of encoding it alone, and placing them in strip order gives the same file as one
    // thread. A batch bounds the encoded bytes held beside the file and lets a file past 4 GiB stop
    // early. Deflate writes into fixed slots of one buffer kept for the call (a fresh buffer per strip
    // cost its page faults again every batch); on one thread it writes straight into the file.
    constexpr uint32_t kBatch = 64;
    const bool pooled = tbb::this_task_arena::max_concurrency() > 1 && strips > 1;
    const uint32_t batch = pooled ? std::min(kBatch, strips) : 1;
    const bool deflate = compression == 8;
    const size_t slot = deflate ? libdeflate_zlib_compress_bound(nullptr, size_t(rows_per_strip * row_bytes)) : 0;
    // Room for the strips as stored (address space only until written), so the file is not copied as
    // it grows; what compresses well leaves most of it untouched.
    out.reserve(size_t(std::min<uint64_t>(row_bytes * img.height, UINT32_MAX)) + 8);
    std::vector<uint8_t> slab;
    if (deflate && pooled) {
      base::prefault_plane(slab, size_t{batch} * slot);
      slab.resize(size_t{batch} * slot);
    }
    std::vector<std::vector<uint8_t>> encoded(deflate ? 0 : batch);
    std::vector<size_t> lengths(batch);
    std::atomic<bool> deflate_failed = false, no_compressor = false;
    tbb::enumerable_thread_specific<Deflater> deflaters([] { return Deflater(nullptr, libdeflate_free_compressor); });
    // Strip `s` deflated into dst[0 .. cap); its length, 0 when it failed.
    auto deflate_into = [&](std::span<const uint8_t> strip, uint8_t* dst, size_t cap) -> size_t {
      Deflater& deflater = deflaters.local();
      if (!deflater) deflater.reset(libdeflate_alloc_compressor(6));
      if (!deflater) {
        no_compressor = true;
        return 0;
      }
      const size_t len = libdeflate_zlib_compress(deflater.get(), strip.data(), strip.size(), dst, cap);
      if (len == 0) deflate_failed = true;
      return len;
    };
    auto encode_strip = [&](uint32_t s, uint32_t i) {
      std::span<const uint8_t> strip = strip_bytes(s);
      std::vector<uint8_t> scratch;
      if (predictor) {
        scratch.assign(strip.begin(), strip.end());
        predict_strip(plan, img.width, scratch);
        strip = scratch;
      }
      if (compression == 5) {
        encoded[i] = tiff_lzw_encode(strip);
      } else if (compression == 32773) {
        encoded[i] = packbits_encode(strip);
      } else if (pooled) {
        lengths[i] = deflate_into(strip, slab.data() + i * slot, slot);
      } else {
        const size_t before = out.size();
        out.resize(before + libdeflate_zlib_compress_bound(nullptr, strip.size()));
        lengths[i] = deflate_into(strip, out.data() + before, out.size() - before);
        out.resize(before + lengths[i]);
      }
    };
    auto failure = [&]() -> std::optional<CodecError> {
      if (no_compressor) return failed("out of memory for the deflate compressor");
      if (deflate_failed) return failed("deflate compression failed");
      return std::nullopt;
    };
    for (uint32_t first = 0; first < strips; first += batch) {
      const uint32_t n = std::min(batch, strips - first);
      if (pooled) {
        tbb::parallel_for(uint32_t{0}, n, [&](uint32_t i) { encode_strip(first + i, i); });
      } else {
        const size_t before = out.size();
        encode_strip(first, 0);
        if (auto error = failure()) return base::unexpected(std::move(*error));
        if (deflate) {
          // Already in place: only the offset, the count and the word boundary are left.
          if (out.size() > UINT32_MAX) return too_big();
          offsets[first] = uint32_t(before);
          counts[first] = uint32_t(out.size() - before);
          if (out.size() & 1) out.push_back(0);
          continue;
        }
      }
      if (auto error = failure()) return base::unexpected(std::move(*error));
      for (uint32_t i = 0; i < n; ++i) {
        const std::span<const uint8_t> bytes =
            deflate ? std::span<const uint8_t>(slab.data() + i * slot, lengths[i]) : std::span<const uint8_t>(encoded[i]);
        if (!place(first + i, bytes)) return too_big();
        if (!deflate) std::vector<uint8_t>().swap(encoded[i]);
      }
    }
  }
  tags[273] = longs(offsets);
  tags[279] = longs(counts);
  const uint64_t ifd = out.size();
  auto directory = tiff_directory(tags, ifd);
  if (!directory) return base::unexpected(std::move(directory.error()));
  std::memcpy(out.data() + 4, &ifd, 4);
  const std::span<const uint8_t> pieces[] = {out, *directory};
  if (!write(pieces)) return base::unexpected(failed("the file could not be written"));
  return {};
}

CodecResult<void> encode_tiff_rows_to(const DecodedImage& shell, const EncodeOptions& options, const RowFill& fill,
                                      const PiecesWriter& write, const WrittenPatcher& patch) {
  if (shell.width == 0 || shell.height == 0) return base::unexpected(CodecError::invalid_image("cannot encode an empty image"));
  if (auto max = format_size_maximum(kFmt); max && (shell.width > *max || shell.height > *max)) {
    const std::string m = std::to_string(*max);
    return base::unexpected(failed("dimensions exceed " + m + "x" + m));
  }
  const auto [sample, color] = choose_target_layout(shell.sample_type, shell.color_type, kFmt);
  if (sample != shell.sample_type || color != shell.color_type || sample == ImageSampleType::F16)
    return base::unexpected(failed("unsupported " + std::string(color_type_name(shell.color_type)) + " " +
                                   std::string(sample_type_name(shell.sample_type)) + " rows"));
  TiffPlan plan = plan_tiff(shell, options);
  const uint64_t row_bytes = plan.row_bytes;
  const uint32_t rows_per_strip = plan.rows_per_strip, strips = plan.strips;
  const auto too_big = [] { return base::unexpected(failed("file exceeds the 4 GiB of classic TIFF")); };
  const auto unwritten = [] { return base::unexpected(failed("the file could not be written")); };
  const auto strip_rows = [&](uint32_t s) { return std::min(rows_per_strip, shell.height - s * rows_per_strip); };
  // Strips are made a batch at a time on the pool, each into its own slot of one of two buffers kept
  // for the call, and handed over in strip order while the next batch is made in the other buffer:
  // the bytes held are two batches', whatever the picture's size.
  const uint32_t threads = uint32_t(std::max(1, tbb::this_task_arena::max_concurrency()));
  const uint32_t batch = std::min(strips, std::max(threads, uint32_t{2}));
  const uint64_t strip_bytes = uint64_t{rows_per_strip} * row_bytes;
  const bool deflate = plan.compression == 8;
  const size_t slot = plan.compression == 1 ? size_t(strip_bytes)
                      : deflate           ? libdeflate_zlib_compress_bound(nullptr, size_t(strip_bytes))
                                          : 0;
  std::vector<uint8_t> slab;
  base::prefault_plane(slab, size_t{2} * batch * slot);
  slab.resize(size_t{2} * batch * slot);
  // Slot i of the buffer in use (batch parity) is index half * batch + i.
  std::vector<std::vector<uint8_t>> encoded(deflate || plan.compression == 1 ? 0 : 2 * batch);
  std::vector<size_t> lengths(2 * batch);
  std::atomic<bool> stopped = false, deflate_failed = false, no_compressor = false;
  tbb::enumerable_thread_specific<Deflater> deflaters([] { return Deflater(nullptr, libdeflate_free_compressor); });
  tbb::enumerable_thread_specific<std::vector<uint8_t>> scratches;
  // Strip `s` into slot `i`.
  auto make_strip = [&](uint32_t s, uint32_t i) {
    const uint32_t rows = strip_rows(s);
    const size_t n = size_t{rows} * row_bytes;
    if (plan.compression == 1) {
      if (!fill(s * rows_per_strip, rows, slab.data() + i * slot)) stopped = true;
      lengths[i] = n;
      return;
    }
    std::vector<uint8_t>& scratch = scratches.local();
    scratch.resize(size_t(strip_bytes));
    const std::span<uint8_t> strip(scratch.data(), n);
    if (!fill(s * rows_per_strip, rows, strip.data())) {
      stopped = true;
      return;
    }
    if (plan.predictor) predict_strip(plan, shell.width, strip);
    if (plan.compression == 5) {
      encoded[i] = tiff_lzw_encode(strip);
    } else if (plan.compression == 32773) {
      encoded[i] = packbits_encode(strip);
    } else {
      Deflater& deflater = deflaters.local();
      if (!deflater) deflater.reset(libdeflate_alloc_compressor(6));
      if (!deflater) {
        no_compressor = true;
        return;
      }
      lengths[i] = libdeflate_zlib_compress(deflater.get(), strip.data(), n, slab.data() + i * slot, slot);
      if (lengths[i] == 0) deflate_failed = true;
    }
  };
  // The header names the directory's place once the strips are out (set by `patch`); an uncompressed
  // file's strips have known sizes, so its header is right from the start.
  std::vector<uint8_t> header = {'I', 'I', 42, 0, 0, 0, 0, 0};
  std::vector<uint32_t> offsets(strips), counts(strips);
  uint64_t at = 8;
  if (plan.compression == 1) {
    for (uint32_t s = 0; s < strips; ++s) {
      const uint64_t n = uint64_t{strip_rows(s)} * row_bytes;
      if (at + n > UINT32_MAX) return too_big();
      at += n + (n & 1);
    }
    std::memcpy(header.data() + 4, &at, 4);
    at = 8;
  }
  {
    const std::span<const uint8_t> first[] = {header};
    if (!write(first)) return unwritten();
  }
  static constexpr uint8_t kPad[1] = {0};
  // Room for a batch's strips and pads, so that nothing is allocated while a batch is being written.
  std::vector<std::span<const uint8_t>> pieces;
  pieces.reserve(size_t{2} * batch);
  // The batch being written, on a task of its own while the next is made.
  tbb::task_group writing;
  bool written = true;
  const auto finish_writing = [&] {
    writing.wait();
    return written;
  };
  for (uint32_t first = 0, half = 0; first < strips; first += batch, half ^= 1) {
    const uint32_t n = std::min(batch, strips - first), base_slot = half * batch;
    tbb::parallel_for(uint32_t{0}, n, [&](uint32_t i) { make_strip(first + i, base_slot + i); });
    if (!finish_writing()) return unwritten();
    if (stopped) return base::unexpected(failed("the picture's rows could not be made"));
    if (no_compressor) return base::unexpected(failed("out of memory for the deflate compressor"));
    if (deflate_failed) return base::unexpected(failed("deflate compression failed"));
    // The other buffer's batch is out: its encoded strips go.
    if (!encoded.empty())
      for (uint32_t i = 0; i < batch; ++i) std::vector<uint8_t>().swap(encoded[(half ^ 1) * batch + i]);
    pieces.clear();
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t k = base_slot + i;
      const std::span<const uint8_t> bytes = encoded.empty() ? std::span<const uint8_t>(slab.data() + k * slot, lengths[k])
                                                             : std::span<const uint8_t>(encoded[k]);
      if (at + bytes.size() > UINT32_MAX) return too_big();
      offsets[first + i] = uint32_t(at);
      counts[first + i] = uint32_t(bytes.size());
      pieces.push_back(bytes);
      at += bytes.size();
      if (bytes.size() & 1) {
        pieces.push_back(kPad);
        ++at;
      }
    }
    writing.run([&] { written = write(pieces); });
  }
  if (!finish_writing()) return unwritten();
  plan.tags[273] = longs(offsets);
  plan.tags[279] = longs(counts);
  auto directory = tiff_directory(plan.tags, at);
  if (!directory) return base::unexpected(std::move(directory.error()));
  const std::span<const uint8_t> last[] = {*directory};
  if (!write(last)) return unwritten();
  if (plan.compression != 1) {
    std::memcpy(header.data() + 4, &at, 4);
    if (!patch(4, std::span<const uint8_t>(header.data() + 4, 4))) return unwritten();
  }
  return {};
}

CodecResult<std::vector<uint8_t>> encode_tiff(const DecodedImage& image, ImageSampleType target_sample,
                                              ImageColorType target_color, const EncodeOptions& options) {
  std::vector<uint8_t> file;
  auto written = encode_tiff_to(image, target_sample, target_color, options, [&](base::BytePieces pieces) {
    size_t total = 0;
    for (const auto& piece : pieces) total += piece.size();
    file.reserve(total);
    for (const auto& piece : pieces) file.insert(file.end(), piece.begin(), piece.end());
    return true;
  });
  if (!written) return base::unexpected(std::move(written.error()));
  return file;
}

}  // namespace qv::codecs
