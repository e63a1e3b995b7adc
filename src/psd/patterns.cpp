// Pattern records and their containers. Rectangle arithmetic runs in 64 bits: a hostile rectangle's
// 32-bit differences (right - left with right = 2^31 - 1 and left negative) would overflow.
#include "psd/patterns.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "base/text.hpp"
#include "psd/compression.hpp"

namespace qv::psd {

// Converts patterns between bytes and PsdPattern in both directions. read_pat_file and
// read_pattern_block differ in framing, a counted run against length-prefixed records padded to 4
// bytes, and both leave the record itself to read_pattern; write_pattern_block and write_pattern
// mirror the block side. Pixel planes sit in a list of slots whose empty entries are skipped, so
// colour and alpha are told apart afterwards by position: required_planes says how many colour
// planes come first, 3 for modes 3 and 9, 4 for mode 4 and 1 otherwise, and the next plane is
// alpha.
uint32_t required_planes(uint32_t mode) {
  if (mode == 3 || mode == 9) return 3;
  if (mode == 4) return 4;
  return 1;
}

// The sides are compared while still signed and 64 bits wide, before the cast to uint32_t, so a
// huge one cannot wrap into range. The rectangle goes back unclamped because place needs its top
// and left.
PsdResult<PatternSize> read_pattern_rect(PsdCursor& c) {
  auto r = read_rect(c);
  if (!r) return fail(r.error());
  const int64_t w = r->width(), h = r->height();
  if (w > kMaxPatternSide || h > kMaxPatternSide) return fail(PsdError::limit("pattern size"));
  return PatternSize{*r, uint32_t(std::max<int64_t>(w, 0)), uint32_t(std::max<int64_t>(h, 0))};
}

namespace {

bool usable_depth(uint32_t d) {
  return d == 1 || d == 8 || d == 16 || d == 32;
}

// Places a decoded channel plane into a zeroed plane of the pattern's size at its own offset.
std::vector<uint8_t> place(const std::vector<uint8_t>& plane, const PatternSize& ch, const PatternSize& pat,
                           uint16_t depth) {
  // Whole bytes per sample: 1, 2 and 4 for depths 8, 16 and 32. Depth 1 would give 0, which is why
  // read_pattern keeps 1-bit planes away from this function.
  const uint64_t b = depth / 8;
  std::vector<uint8_t> out(uint64_t(pat.width) * pat.height * b, 0);
  const int64_t dy = int64_t(ch.rect.top) - pat.rect.top, dx = int64_t(ch.rect.left) - pat.rect.left;
  for (int64_t y = 0; y < int64_t(ch.height); ++y) {
    const int64_t row = dy + y;
    // Samples outside the pattern are dropped, not refused. With the pattern at left 0 and a
    // channel at left -2, dx is -2, so x 0 and 1 are skipped and x 2 lands in column 0. Pixels the
    // channel does not cover stay 0.
    if (row < 0 || row >= int64_t(pat.height)) continue;
    for (int64_t x = 0; x < int64_t(ch.width); ++x) {
      const int64_t col = dx + x;
      if (col < 0 || col >= int64_t(pat.width)) continue;
      std::copy_n(plane.data() + (uint64_t(y) * ch.width + uint64_t(x)) * b, b,
                  out.data() + (uint64_t(row) * pat.width + uint64_t(col)) * b);
    }
  }
  return out;
}

}  // namespace

// read_pat_file calls this repeatedly on one cursor with no outer record length, so a record has
// to be consumed exactly to its end. In a pattern block the cursor covers a single record.
PsdResult<PsdPattern> read_pattern(PsdCursor& c) {
  PsdPattern p;
  auto version = read_u32(c);
  if (!version) return fail(version.error());
  if (*version != 1) return fail(PsdError::invalid(fmt::format("pattern version {}", *version)));
  auto mode = read_u32(c);
  if (!mode) return fail(mode.error());
  p.mode = *mode;
  // These 4 bytes, where write_pattern puts height and width as 16-bit values, are passed over;
  // the size comes from the list's rectangle below.
  if (auto sizes = read_bytes(c, 4); !sizes) return fail(sizes.error());
  auto name_len = read_u32(c);
  if (!name_len) return fail(name_len.error());
  // Bounds the name before the read and the units vector are sized from it.
  if (*name_len > 65536) return fail(PsdError::limit("pattern name length"));
  auto name_bytes = read_bytes(c, uint64_t(*name_len) * 2);
  if (!name_bytes) return fail(name_bytes.error());
  std::vector<uint16_t> units(*name_len);
  for (size_t i = 0; i < units.size(); ++i)
    units[i] = uint16_t((*name_bytes)[2 * i] << 8 | (*name_bytes)[2 * i + 1]);
  p.name = string_from_utf16_lossy(units);
  while (!p.name.empty() && p.name.back() == '\0') p.name.pop_back();
  auto id_len = read_u8(c);
  if (!id_len) return fail(id_len.error());
  auto id = read_bytes(c, *id_len);
  if (!id) return fail(id.error());
  p.id = base::utf8_lossy(std::string_view(reinterpret_cast<const char*>(id->data()), id->size()));
  if (p.mode == 2) {
    auto palette = read_bytes(c, 768);
    if (!palette) return fail(palette.error());
    p.palette = std::vector<uint8_t>(palette->begin(), palette->end());
    // Some records carry 4 more bytes after the palette. The next word is peeked on a copy of the
    // cursor: if it is 3 it is already the list version and nothing is skipped, otherwise c moves
    // past it.
    if (c.remaining() >= 4) {
      PsdCursor peek = c;
      if (*read_u32(peek) != 3) c.position += 4;
    }
  }
  auto list_version = read_u32(c);
  if (!list_version) return fail(list_version.error());
  if (*list_version != 3)
    return fail(PsdError::invalid(fmt::format("virtual memory array list version {}", *list_version)));
  auto list_len = read_u32(c);
  if (!list_len) return fail(list_len.error());
  auto list = take_cursor(c, *list_len);
  if (!list) return fail(list.error());
  PsdCursor& l = *list;
  auto size = read_pattern_rect(l);
  if (!size) return fail(size.error());
  p.width = size->width;
  p.height = size->height;
  auto channels = read_u32(l);
  if (!channels) return fail(channels.error());
  if (*channels > 64) return fail(PsdError::limit("pattern channel count"));
  std::vector<std::vector<uint8_t>> planes;
  // Two slots follow the counted ones, so a count of 24 allows 26. A list that ends early is
  // accepted; missing slots count as empty.
  for (uint32_t e = 0; e < *channels + 2 && l.remaining() > 0; ++e) {
    auto written = read_u32(l);
    if (!written) return fail(written.error());
    // An empty slot is this single zero word, with no length after it.
    if (*written == 0) continue;
    auto m = read_u32(l);
    if (!m) return fail(m.error());
    if (*m == 0) continue;
    // The length covers 23 fixed bytes before the samples: depth 4, rectangle 16, second depth 2,
    // compression code 1. Anything shorter would make m - 23 wrap around below.
    if (*m < 23) return fail(PsdError::invalid("short virtual memory array"));
    auto pixel_depth = read_u32(l);
    if (!pixel_depth) return fail(pixel_depth.error());
    auto ch = read_pattern_rect(l);
    if (!ch) return fail(ch.error());
    auto depth16 = read_u16(l);
    if (!depth16) return fail(depth16.error());
    auto code = read_u8(l);
    if (!code) return fail(code.error());
    auto data = read_bytes(l, *m - 23);
    if (!data) return fail(data.error());
    uint16_t depth = *depth16;
    // The 16-bit depth wins; the 32-bit one read earlier is consulted only when the first is none
    // of 1, 8, 16 and 32.
    if (!usable_depth(depth)) {
      depth = uint16_t(*pixel_depth);
      if (!usable_depth(depth)) return fail(PsdError::invalid(fmt::format("pattern depth {}", depth)));
    }
    const ChannelLayout layout{1, ch->width, ch->height, depth, false};
    // Only raw and RLE planes occur here; any other code is refused by name.
    const Compression method =
        *code <= 1 ? Compression::from_code(*code) : Compression{CompressionKind::Other, *code};
    auto plane = decode_channel_data(method, *data, layout);
    if (!plane) return fail(plane.error());
    // A plane of the pattern's own size is taken as decoded. So is a 1-bit plane, whatever its
    // size, since place moves whole bytes.
    if (depth == 1 || (ch->width == p.width && ch->height == p.height)) {
      planes.push_back(std::move(*plane));
    } else {
      // A tiny offset plane must not make a huge pattern plane: the same limit as decoding applies.
      if (auto full = decoded_size({1, p.width, p.height, depth, false}); !full) return fail(full.error());
      planes.push_back(place(*plane, *ch, *size, depth));
    }
    p.depth = depth;
  }
  const uint32_t r = required_planes(p.mode);
  // Checked before the resize below, which would otherwise fill up missing colour planes with
  // empty vectors.
  if (planes.size() < r) return fail(PsdError::invalid("pattern has fewer channels than its colour mode"));
  // The first plane past the colour planes becomes alpha. It must be moved out before the resize,
  // which drops it and whatever follows.
  if (planes.size() > r) p.alpha = std::move(planes[r]);
  planes.resize(r);
  p.planes = std::move(planes);
  return p;
}

PsdResult<std::vector<PsdPattern>> read_pat_file(std::span<const uint8_t> bytes) {
  const uint64_t n = bytes.size();
  if (n < 4) return fail(PsdError::eof(0, 4 - n));
  if (!std::equal(bytes.begin(), bytes.begin() + 4, "8BPT"))
    return fail(PsdError::signature(bytes.data(), "8BPT"));
  if (n < 6) return fail(PsdError::eof(4, 6 - n));
  if (n < 10) return fail(PsdError::eof(6, 10 - n));
  PsdCursor c{bytes, 6, nullptr};
  // The eof checks above guarantee these 4 bytes. The count is capped rather than refused, and as
  // nothing is reserved from it, an overstated count ends in a read error.
  const uint32_t count = std::min<uint32_t>(*read_u32(c), 100000);
  std::vector<PsdPattern> out;
  for (uint32_t i = 0; i < count; ++i) {
    auto p = read_pattern(c);
    if (!p) return fail(p.error());
    out.push_back(std::move(*p));
  }
  return out;
}

// A zero length or fewer than 4 remaining bytes ends the block without an error, while one bad
// record fails the whole block.
PsdResult<std::vector<PsdPattern>> read_pattern_block(std::span<const uint8_t> payload) {
  std::vector<PsdPattern> out;
  PsdCursor c{payload, 0, nullptr};
  while (c.remaining() >= 4) {
    const uint64_t at = c.position;
    const uint32_t n = *read_u32(c);
    if (n == 0) break;
    auto record = take_cursor(c, n);
    if (!record) return fail(PsdError::eof(at + 4, at + 4 + n - payload.size()));
    auto p = read_pattern(*record);
    if (!p) return fail(p.error());
    out.push_back(std::move(*p));
    // The length excludes padding: n = 5 skips 3 bytes and n = 8 none. The clamp accepts a last
    // record whose padding was left off.
    c.position = std::min<uint64_t>(c.position + (4 - n % 4) % 4, payload.size());
  }
  return out;
}

// Writes one filled slot in the layout read_pattern expects. Encoding runs first, so a failure
// leaves out untouched; the plane must match p's width, height and depth.
PsdStatus write_pattern_channel(const PsdPattern& p, std::span<const uint8_t> plane, const PsdRect& rect,
                                PsdWriter& out) {
  const auto method = Compression::of(p.depth == 8 ? CompressionKind::Rle : CompressionKind::Raw);
  auto encoded = encode_channel_data(method, plane, {1, p.width, p.height, p.depth, false});
  if (!encoded) return fail(encoded.error());
  out.write_u32(1);
  out.write_u32(uint32_t(encoded->size() + 23));
  out.write_u32(p.depth);
  out.write_rect(rect);
  out.write_u16(p.depth);
  out.write_u8(method.kind == CompressionKind::Rle ? 1 : 0);
  out.write_bytes(*encoded);
  return {};
}

PsdStatus write_pattern(const PsdPattern& p, PsdWriter& out) {
  // This limit also makes the narrowing to 16-bit sides and int32_t rectangle edges below
  // lossless.
  if (p.width > kMaxPatternSide || p.height > kMaxPatternSide) return fail(PsdError::limit("pattern size"));
  PsdWriter w;
  w.write_u32(1);
  w.write_u32(p.mode);
  w.write_u16(uint16_t(p.height));
  w.write_u16(uint16_t(p.width));
  const auto name = encode_utf16_nul(p.name);
  w.write_u32(uint32_t(name.size()));
  for (uint16_t u : name) w.write_u16(u);
  // The length field is one byte, so a longer id is cut to 255 bytes.
  const size_t id_len = std::min<size_t>(p.id.size(), 255);
  w.write_u8(uint8_t(id_len));
  w.write_bytes(std::span(reinterpret_cast<const uint8_t*>(p.id.data()), id_len));
  if (p.mode == 2) {
    std::vector<uint8_t> palette = p.palette.value_or(std::vector<uint8_t>{});
    // The reader takes exactly 768 bytes, so a missing or short palette is filled with zeros and a
    // longer one is cut.
    palette.resize(768, 0);
    w.write_bytes(palette);
  }
  PsdWriter list;
  const PsdRect rect{0, 0, int32_t(p.height), int32_t(p.width)};
  list.write_rect(rect);
  list.write_u32(24);
  // All 24 colour slots are written, unused ones as a zero word. The alpha slot and one empty slot
  // follow, which makes the count plus two that the reader walks.
  for (size_t i = 0; i < 24; ++i) {
    if (i < p.planes.size()) {
      if (auto ok = write_pattern_channel(p, p.planes[i], rect, list); !ok) return ok;
    } else {
      list.write_u32(0);
    }
  }
  if (p.alpha) {
    if (auto ok = write_pattern_channel(p, *p.alpha, rect, list); !ok) return ok;
  } else {
    list.write_u32(0);
  }
  list.write_u32(0);
  w.write_u32(3);
  w.write_u32(uint32_t(list.size()));
  w.write_bytes(list.bytes());
  // The record is assembled in w and appended only here, so out gets nothing when a channel fails
  // to encode.
  out.write_bytes(w.bytes());
  return {};
}

PsdResult<std::vector<uint8_t>> write_pattern_block(std::span<const PsdPattern> patterns) {
  PsdWriter out;
  for (const auto& p : patterns) {
    PsdWriter record;
    if (auto ok = write_pattern(p, record); !ok) return fail(ok.error());
    out.write_u32(uint32_t(record.size()));
    out.write_bytes(record.bytes());
    // Zero padding up to a multiple of 4 stays outside the stored length, matching the skip in
    // read_pattern_block: a 10-byte record gets 2 bytes.
    out.bytes().resize(out.size() + (4 - record.size() % 4) % 4, 0);
  }
  return std::move(out.bytes());
}

}  // namespace qv::psd
