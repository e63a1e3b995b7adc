/*
 * Turns the binary effects block into a list of effects. The reader checks each record's header
 * and the minimum size for its key, then hands a view of the record to the function the kind table
 * pairs with that key. Those functions read fields at fixed offsets without bounds checks, so the
 * table's lengths are what keeps them inside the block. One malformed record discards the effects
 * already read.
 */
#include "io/psd/legacy_effects.hpp"

#include <algorithm>
#include <string_view>

#include "psd/records.hpp"

namespace qv::io {

namespace {

constexpr uint64_t kRecordHeader = 12;

uint32_t be32(std::span<const uint8_t> b, uint64_t at) {
  return (uint32_t(b[at]) << 24) | (uint32_t(b[at + 1]) << 16) | (uint32_t(b[at + 2]) << 8) |
         uint32_t(b[at + 3]);
}

// A record's fields by their offset from the record's start.
struct Record {
  std::span<const uint8_t> bytes;

  // Signed 16.16 fixed point: bytes 00 78 00 00 give 120.0 and FF FF 80 00 give -0.5.
  float fixed(uint64_t at) const { return float(double(int32_t(be32(bytes, at))) / 65536.0); }
  bool flag(uint64_t at) const { return bytes[at] != 0; }
  float byte_fraction(uint64_t at) const { return float(bytes[at]) / 255.0f; }
  // The high bytes of three 16-bit components, whatever colour space the record names.
  color::Color colour(uint64_t at) const {
    return {
        raster::ColorMode::Rgb, {byte_fraction(at), byte_fraction(at + 2), byte_fraction(at + 4), 0}, 1.0f};
  }
  color::BlendMode blend(uint64_t at) const {
    psd::OsType key{};
    std::copy_n(bytes.begin() + long(at), 4, key.begin());
    // A key with no known mode falls back to Normal, so an unfamiliar blend key does not lose the
    // effect.
    return psd::PsdBlendMode{key}.mode().value_or(color::BlendMode::Normal);
  }
};

// Offsets count from the record's start, its 12-byte header included. The furthest byte read is
// 52, hence the 53 in the kind table; reading further out needs that length raised too.
doc::Shadow shadow(const Record& r, bool drop) {
  doc::Shadow s;
  s.common = {r.flag(50), r.blend(46), r.byte_fraction(52)};
  s.color = r.colour(34);
  s.angle = r.fixed(24);
  s.use_global_light = r.flag(51);
  s.distance = r.fixed(28);
  s.size = r.fixed(16);
  s.contour = doc::LinearContour{};
  s.knocks_out = drop;
  return s;
}

doc::Glow glow(const Record& r) {
  doc::Glow g;
  g.common = {r.flag(42), r.blend(38), r.byte_fraction(43)};
  g.paint = vector::FxPaint(vector::FxPaint::Color{r.colour(26)});
  g.technique = doc::GlowTechnique::Softer;
  g.size = r.fixed(16);
  g.contour = doc::LinearContour{};
  g.range = 0.5f;
  g.source = doc::GlowSource::Edge;
  return g;
}

// The bytes each known record must hold, and its effect.
struct LegacyKind {
  std::string_view key;
  uint64_t length;
  doc::Effect (*read)(const Record&);
};

constexpr LegacyKind kKinds[] = {
    {"dsdw", 53, [](const Record& r) -> doc::Effect { return doc::DropShadow{shadow(r, true)}; }},
    {"isdw", 53, [](const Record& r) -> doc::Effect { return doc::InnerShadow{shadow(r, false)}; }},
    {"oglw", 44, [](const Record& r) -> doc::Effect { return doc::OuterGlow{glow(r)}; }},
    {"iglw", 44, [](const Record& r) -> doc::Effect { return doc::InnerGlow{glow(r)}; }},
    {"sofi", 36,
     [](const Record& r) -> doc::Effect {
       return doc::ColorOverlay{{r.flag(35), r.blend(20), r.byte_fraction(34)}, r.colour(26)};
     }},
};

}  // namespace

std::optional<doc::EffectsImportState> read_legacy_effects_block(std::span<const uint8_t> block) {
  if (block.size() < 4) return std::nullopt;
  const uint32_t count = uint32_t(block[2]) << 8 | block[3];
  doc::EffectsImportState out;
  uint64_t at = 4;
  for (uint32_t i = 0; i < count; ++i) {
    // The first test must precede the subtraction, which would wrap in unsigned arithmetic once an
    // earlier length led past the end.
    if (at > block.size() || block.size() - at < kRecordHeader) return std::nullopt;
    if (!std::equal(block.begin() + long(at), block.begin() + long(at) + 4, "8BIM")) return std::nullopt;
    const std::string_view key(reinterpret_cast<const char*>(block.data() + at + 4), 4);
    const uint64_t length = kRecordHeader + be32(block, at + 8);
    const auto kind =
        std::find_if(std::begin(kKinds), std::end(kKinds), [&](const LegacyKind& k) { return k.key == key; });
    if (kind != std::end(kKinds)) {
      // A final record whose stated length overruns the block is still read if the bytes present
      // cover its fields: a "dsdw" with 60 bytes left passes, with 50 left the whole block is
      // refused.
      const uint64_t available = std::min<uint64_t>(length, block.size() - at);
      if (available < kind->length) return std::nullopt;
      out.items.push_back(kind->read(Record{block.subspan(at, available)}));
    }
    at += length;  // at most 2^32 + 11 past a position below the block size: no wrap in 64 bits
  }
  return out;
}

}  // namespace qv::io
