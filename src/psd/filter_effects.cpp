// Filter-effects block payloads.
#include "psd/filter_effects.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "base/text.hpp"

namespace qv::psd {

namespace {

// A plane is a u64 length, a u16 compression code and the data. The length covers the code as
// well, so 10 means 2 code bytes and 8 data bytes.
PsdResult<FilterPlane> read_plane(PsdCursor& c) {
  auto p = read_u64(c);
  if (!p) return fail(p.error());
  // Must come before the subtraction below, where a length of 0 or 1 would wrap to a huge unsigned
  // count.
  if (*p < 2) return fail(PsdError::invalid("filter effects: plane shorter than its compression field"));
  // Once this has passed, the two reads below cannot run out of bytes, which is why their results
  // are used without a check.
  if (*p > c.remaining()) return fail(PsdError::eof(c.position, *p - c.remaining()));
  const uint16_t code = *read_u16(c);
  auto data = read_bytes(c, *p - 2);
  return FilterPlane{Compression::from_code(code), std::vector<uint8_t>(data->begin(), data->end())};
}

// Mirror of read_plane: the length includes the two bytes of the compression code.
void write_plane(const FilterPlane& p, PsdWriter& w) {
  w.write_u64(p.data.size() + 2);
  w.write_u16(p.compression.code);
  w.write_bytes(p.data);
}

// Reads one entry from c and leaves c at the start of the next. The id and version come first,
// then a length-prefixed body with the rectangle and channel planes; the optional extra plane
// follows outside that body.
PsdResult<FilterEffect> read_entry(PsdCursor& c) {
  FilterEffect e;
  auto id = read_pascal_string(c, 1);
  if (!id) return fail(id.error());
  e.id = base::utf8_lossy(std::string_view(reinterpret_cast<const char*>(id->data()), id->size()));
  auto version = read_u32(c);
  if (!version) return fail(version.error());
  e.version = *version;
  auto len = read_u64(c);
  if (!len) return fail(len.error());
  auto body = take_cursor(c, *len);
  if (!body) return fail(body.error());
  PsdCursor& b = *body;
  auto rect = read_rect(b);
  if (!rect) return fail(rect.error());
  auto depth = read_u32(b);
  if (!depth) return fail(depth.error());
  auto max = read_u32(b);
  if (!max) return fail(max.error());
  // Checked before the resize below, so a count from the file can ask for at most 66 slots and
  // adding 2 cannot overflow.
  if (*max > 64) return fail(PsdError::limit("filter effects: too many channels"));
  e.rect = *rect;
  e.depth = *depth;
  e.max_channels = *max;
  e.planes.resize(*max + 2);
  for (auto& slot : e.planes) {
    auto flag = read_u32(b);
    if (!flag) return fail(flag.error());
    // A zero flag is the whole record of an absent plane. The slot stays empty but keeps its
    // index, so later planes do not move up.
    if (*flag == 0) continue;
    auto plane = read_plane(b);
    if (!plane) return fail(plane.error());
    slot = std::move(*plane);
  }
  // The planes must use up the body exactly; leftover bytes mean the length and the contents
  // disagree.
  if (b.remaining() != 0)
    return fail(
        PsdError::invalid(fmt::format("filter effects item {}: {} unexpected bytes", e.id, b.remaining())));
  // The last entry may end right after its body, without the flag byte. It then has no extra
  // plane, and writing it back adds a zero flag.
  if (c.remaining() == 0) return e;
  auto flag = read_u8(c);
  if (*flag != 0) {
    // Read from c, not b, because the body's length does not count the extra plane.
    auto r = read_rect(c);
    if (!r) return fail(r.error());
    auto plane = read_plane(c);
    if (!plane) return fail(plane.error());
    e.extra = std::make_pair(*r, std::move(*plane));
  }
  return e;
}

}  // namespace

PsdResult<FilterEffects> read_filter_effects(std::span<const uint8_t> payload) {
  PsdCursor c{payload, 0, nullptr};
  FilterEffects out;
  auto version = read_u32(c);
  if (!version) return fail(version.error());
  // Only the block's version is restricted to 1 to 3; an entry's own version is stored as read.
  if (*version < 1 || *version > 3)
    return fail(PsdError::invalid(fmt::format("filter effects version {}", *version)));
  out.version = *version;
  auto len = read_u64(c);
  if (!len) return fail(len.error());
  auto entries = take_cursor(c, *len);
  if (!entries) return fail(entries.error());
  const auto rest = c.data.subspan(c.position);
  // Up to three zero bytes may follow the entries as padding. They are not stored, so the writer
  // does not reproduce them.
  if (rest.size() > 3 || std::ranges::any_of(rest, [](uint8_t b) { return b != 0; }))
    return fail(
        PsdError::invalid(fmt::format("filter effects: {} unexpected bytes after the data", rest.size())));
  // Entries carry no count: they are read until the block's length is used up, and one bad entry
  // fails the whole block.
  while (entries->remaining() > 0) {
    auto e = read_entry(*entries);
    if (!e) return fail(e.error());
    out.entries.push_back(std::move(*e));
  }
  return out;
}

std::vector<uint8_t> write_filter_effects(const FilterEffects& effects) {
  PsdWriter w;
  w.write_u32(effects.version);
  const uint64_t all = w.placeholder(true);
  for (const auto& e : effects.entries) {
    // The id's length has to fit in one byte, so a longer id is cut to its first 255 bytes.
    const size_t n = std::min<size_t>(e.id.size(), 255);
    w.write_u8(uint8_t(n));
    w.write_bytes(std::span(reinterpret_cast<const uint8_t*>(e.id.data()), n));
    w.write_u32(e.version);
    const uint64_t len = w.placeholder(true);
    w.write_rect(e.rect);
    w.write_u32(e.depth);
    w.write_u32(e.max_channels);
    // Writes max_channels + 2 flags whatever the size of planes, since the reader derives the slot
    // count from max_channels. Missing slots get a zero flag and surplus ones are left out.
    for (uint64_t i = 0; i < uint64_t(e.max_channels) + 2; ++i) {
      if (i < e.planes.size() && e.planes[i]) {
        w.write_u32(1);
        write_plane(*e.planes[i], w);
      } else {
        w.write_u32(0);
      }
    }
    (void)w.patch_length(len, true);
    if (e.extra) {
      w.write_u8(1);
      w.write_rect(e.extra->first);
      write_plane(e.extra->second, w);
    } else {
      w.write_u8(0);
    }
  }
  (void)w.patch_length(all, true);
  return std::move(w.bytes());
}

std::optional<std::pair<PsdRect, std::vector<uint8_t>>> filter_effects_plane_pixels(
    const FilterEffect& entry) {
  if (!entry.extra) return std::nullopt;
  const PsdRect& r = entry.extra->first;
  // Negative sides are ruled out before the casts to unsigned below, where -1 would become an
  // enormous size.
  if (r.width() < 0 || r.height() < 0 || r.width() > kMaxImageSide || r.height() > kMaxImageSide)
    return std::nullopt;
  // The decoder takes a 16-bit depth; without this test 65544 would be narrowed to 8 and decode as
  // if valid.
  if (entry.depth > 65535) return std::nullopt;
  auto raw = decode_filter_effects_plane(entry.extra->second.data, entry.extra->second.compression,
                                         uint64_t(r.width()), uint64_t(r.height()), uint16_t(entry.depth));
  if (!raw) return std::nullopt;
  return std::make_pair(r, std::move(*raw));
}

}  // namespace qv::psd
