// The brush file reader: header, the record layout, the section layout and one sample.
#include "presets/abr.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "base/text.hpp"
#include "psd/compression.hpp"

namespace qv::presets {

using psd::ChannelLayout;
using psd::Compression;
using psd::CompressionKind;
using psd::DescList;
using psd::DescObject;
using psd::DescValue;
using psd::PsdCursor;
using psd::PsdError;
using psd::PsdErrorKind;
using psd::PsdResult;
using psd::PsdStatus;
using psd::decode_channel_data;
using psd::decoded_size;
using psd::descriptor_get;
using psd::psd_unicode_to_string;
using psd::read_pattern_block;
using psd::read_versioned_descriptor;

namespace {

// This text must keep the substring "MAX_TOTAL_BYTES". is_budget_error searches for it, and
// without it a used-up budget would be noted as one bad brush while reading went on.
constexpr std::string_view kBudgetText = "abr samples exceed MAX_TOTAL_BYTES";

// The kind alone is not enough, since an overlong name and a sample beyond MAX_EDGE also report a
// limit. Those two cost only their own brush or tip; an error that passes this test ends the whole
// read.
bool is_budget_error(const PsdError& e) {
  return e.kind == PsdErrorKind::LimitExceeded && e.message.find("MAX_TOTAL_BYTES") != std::string::npos;
}

// The offset is compared with the size before the subtraction, so an offset past the end gives
// false instead of wrapping. read_sections relies on this when it probes a padded offset that may
// lie outside the file.
bool has_8bim(std::span<const uint8_t> bytes, uint64_t at) {
  return at <= bytes.size() && bytes.size() - at >= 4 && std::memcmp(bytes.data() + at, "8BIM", 4) == 0;
}

// Key bytes come straight from the file and end up in notes, so bytes that are not UTF-8 are
// converted here first.
std::string key_text(std::span<const uint8_t> four) {
  return base::utf8_lossy(std::string_view(reinterpret_cast<const char*>(four.data()), four.size()));
}

// The record layout: a computed or sampled brush per record, each a type, a size and a body.
PsdStatus read_records(std::span<const uint8_t> bytes, uint16_t version, uint16_t count, uint64_t& budget,
                       AbrFile& out) {
  // Records start at offset 4, after the version and the count that read_abr has already taken.
  PsdCursor c{bytes, 4, nullptr};
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t n = i + 1;
    if (c.remaining() == 0) {
      out.notes.push_back(fmt::format("file ends after {} of {} brushes", i, count));
      break;
    }
    // A cut record header fails the whole file, while a cut body below only ends the list with a
    // note. With 4 bytes left, the error reports 2 missing bytes.
    if (c.remaining() < 6) return fail(PsdError::eof(c.position, 6 - c.remaining()));
    const uint16_t type = *read_u16(c);
    const uint32_t size = *read_u32(c);
    if (size > c.remaining()) {
      out.notes.push_back(fmt::format("brush {}: truncated", n));
      break;
    }
    // The body gets a cursor of its own, and `c` already stands at the next record. Whatever
    // happens inside this brush, too few bytes or unread ones, the following brush starts at the
    // right place.
    PsdCursor body = *take_cursor(c, size);
    if (type != 1 && type != 2) {
      out.notes.push_back(fmt::format("brush {}: unknown brush type {} skipped", n, type));
      continue;
    }
    // The lambda turns each early return into the result of this one brush, so the loop can decide
    // between skipping it and giving up the file.
    const auto brush = [&]() -> PsdResult<AbrBrush> {
      AbrBrush b;
      if (auto skip = read_bytes(body, 4); !skip) return fail(skip.error());
      auto spacing = read_u16(body);
      if (!spacing) return fail(spacing.error());
      b.spacing = *spacing;
      if (type == 1) {
        AbrComputed shape;
        auto d = read_u16(body);
        if (!d) return fail(d.error());
        auto r = read_u16(body);
        if (!r) return fail(r.error());
        auto a = read_i16(body);
        if (!a) return fail(a.error());
        auto h = read_u16(body);
        if (!h) return fail(h.error());
        shape = {*d, *r, *a, *h};
        b.shape = shape;
        return b;
      }
      // Only version 2 stores a name here. In version 1 the name stays empty, and the import makes
      // one up.
      if (version == 2) {
        auto units = read_u32(body);
        if (!units) return fail(units.error());
        // The length counts 16-bit units and is checked before anything is allocated. At the limit
        // of 4096 units the name takes 8192 bytes.
        if (*units > kMaxAbrNameUnits) return fail(PsdError::limit("abr name length"));
        auto raw = read_bytes(body, uint64_t{*units} * 2);
        if (!raw) return fail(raw.error());
        std::vector<uint16_t> name(*units);
        // Units are stored high byte first: the bytes 0x00 0x41 give 0x0041.
        for (size_t k = 0; k < name.size(); ++k) name[k] = uint16_t((*raw)[2 * k] << 8 | (*raw)[2 * k + 1]);
        b.name = psd_unicode_to_string(name);
      }
      auto aa = read_u8(body);
      if (!aa) return fail(aa.error());
      b.antialias = *aa != 0;
      if (auto skip = read_bytes(body, 8); !skip) return fail(skip.error());
      // The sample takes the rest of the body and draws on the budget shared by the whole file.
      // Its id is empty because these brushes hold their sample directly and need no lookup.
      auto sample = read_abr_sample(body, std::string(), budget);
      if (!sample) return fail(sample.error());
      b.shape = std::move(*sample);
      return b;
    }();
    if (!brush) {
      // Later samples would meet the same spent budget, so this error goes up to the caller. Other
      // errors become a note, and the loop continues.
      if (is_budget_error(brush.error())) return fail(brush.error());
      out.notes.push_back(fmt::format("brush {}: {}; skipped", n, brush.error().text()));
      continue;
    }
    out.brushes.push_back(std::move(*brush));
  }
  return {};
}

// One tip of a "samp" section: id, the bytes the subversion leaves unused, then the sample.
PsdResult<AbrSample> read_tip(PsdCursor& slice, uint16_t subversion, uint64_t& budget) {
  // The id has a one-byte length, so it is at most 255 bytes long. With a length of 36 and
  // subversion 1, the sample header starts at offset 1 + 36 + 10 = 47 of the slice.
  auto k = read_u8(slice);
  if (!k) return fail(k.error());
  auto id = read_bytes(slice, *k);
  if (!id) return fail(id.error());
  if (auto skip = read_bytes(slice, subversion == 1 ? 10 : 264); !skip) return fail(skip.error());
  return read_abr_sample(slice, base::utf8_lossy(std::string_view(reinterpret_cast<const char*>(id->data()), id->size())),
                         budget);
}

// Reads length-prefixed tips until fewer than 4 bytes remain, a length of 0 appears or the tip
// limit is reached. Only a spent budget is returned as an error.
PsdStatus read_tips(std::span<const uint8_t> data, uint16_t subversion, uint64_t& budget, AbrFile& out) {
  PsdCursor c{data, 0, nullptr};
  while (c.remaining() >= 4) {
    if (out.tips.size() >= kMaxAbrTips) {
      out.notes.push_back("too many sampled tips; the rest were skipped");
      break;
    }
    const uint32_t length = *read_u32(c);
    if (length == 0) break;
    const size_t n = out.tips.size() + 1;
    // Tips are padded to four bytes, but the last one may lack its padding. A length of 5 pads to
    // 8: with 6 bytes left the tip is still read, with 4 left it is truncated. The sum is done in
    // 64 bits so that a length near the 32-bit maximum cannot wrap.
    const uint64_t padded = (uint64_t{length} + 3) / 4 * 4;
    const uint64_t taken = std::min(padded, c.remaining());
    if (taken < length) {
      out.notes.push_back(fmt::format("sampled tip {}: truncated", n));
      break;
    }
    PsdCursor slice = *take_cursor(c, taken);
    auto tip = read_tip(slice, subversion, budget);
    if (!tip) {
      if (is_budget_error(tip.error())) return fail(tip.error());
      out.notes.push_back(fmt::format("sampled tip {}: {}; skipped", n, tip.error().text()));
      continue;
    }
    out.tips.push_back(std::move(*tip));
  }
  return {};
}

// Problems here never fail the file, because the sampled tips can still be imported without their
// settings. For the same reason this function returns nothing and reports through notes.
void read_brush_settings(std::span<const uint8_t> data, AbrFile& out) {
  PsdCursor c{data, 0, nullptr};
  auto desc = read_versioned_descriptor(c);
  if (!desc) {
    out.notes.push_back("brush settings (desc) unreadable: " + desc.error().text());
    return;
  }
  const DescValue* brsh = descriptor_get(desc->descriptor, "Brsh");
  const auto* list = brsh ? std::get_if<DescList>(&brsh->v) : nullptr;
  if (!list) {
    out.notes.push_back("brush settings (desc) hold no brush list");
    return;
  }
  // Elements beyond the limit, and elements that are not objects, are left out without a note.
  const size_t n = std::min(list->values.size(), kMaxAbrBrushListElements);
  for (size_t i = 0; i < n; ++i)
    if (auto* obj = std::get_if<DescObject>(&list->values[i].v)) out.brush_descriptors.push_back(std::move(obj->descriptor));
}

// The section layout from offset 4: "8BIM", a key, a length and the data, until fewer than 12 bytes remain.
PsdStatus read_sections(std::span<const uint8_t> bytes, uint16_t subversion, uint64_t& budget, AbrFile& out) {
  uint64_t pos = 4;
  // The subtraction cannot wrap: read_abr guarantees at least 4 bytes, and `pos` later moves only
  // to the end of a section that fits, to a signature found inside the file, or to the file's end.
  while (bytes.size() - pos >= 12) {
    if (!has_8bim(bytes, pos)) {
      out.notes.push_back(fmt::format("unexpected data at offset {} ignored", pos));
      break;
    }
    const auto key = bytes.subspan(pos + 4, 4);
    PsdCursor head{bytes, pos + 8, nullptr};
    const uint32_t length = *read_u32(head);
    const uint64_t start = pos + 12;
    std::span<const uint8_t> data;
    uint64_t next = 0;
    // A section that claims more than the file holds is still read from the bytes present. Setting
    // `next` to the file size makes it the last one.
    if (length > bytes.size() - start) {
      out.notes.push_back(fmt::format("section {} truncated", key_text(key)));
      data = bytes.subspan(start);
      next = bytes.size();
    } else {
      data = bytes.subspan(start, length);
      next = start + length;
      // Writers disagree on padding sections to four bytes: the next signature decides.
      const uint64_t padded = start + (uint64_t{length} + 3) / 4 * 4;
      // The padded offset is taken only if a signature stands there and none stands right after
      // the data. With data from 16 and a length of 5, the candidates are 21 and 24; if neither
      // has a signature, 21 is kept and the loop stops there with a note.
      if (length % 4 != 0 && !has_8bim(bytes, next) && has_8bim(bytes, padded)) next = padded;
    }
    const std::string_view k(reinterpret_cast<const char*>(key.data()), 4);
    if (k == "samp") {
      if (auto ok = read_tips(data, subversion, budget, out); !ok) return ok;
    } else if (k == "desc") {
      read_brush_settings(data, out);
    } else if (k == "patt") {
      auto patterns = read_pattern_block(data);
      if (!patterns) out.notes.push_back("embedded patterns unreadable: " + patterns.error().text());
      else for (auto& p : *patterns) out.patterns.push_back(std::move(p));
    } else if (k != "phry" && k != "lPdc") {
      out.notes.push_back(fmt::format("section {} ignored", key_text(key)));
    }
    pos = next;
  }
  return {};
}

}  // namespace

// The checks run from cheap to costly: bounds, depth, compression, budget, and only then decoding.
// An oversized sample is therefore refused before its pixels are decoded.
PsdResult<AbrSample> read_abr_sample(PsdCursor& c, std::string id, uint64_t& budget) {
  auto rect = read_rect(c);
  if (!rect) return fail(rect.error());
  const int64_t width = rect->width(), height = rect->height();
  // Zero and negative extents must stop here, before the casts to unsigned below would turn a
  // negative one into a huge size.
  if (width < 1 || height < 1) return fail(PsdError::invalid(fmt::format("brush sample bounds {}\u00d7{}", width, height)));
  if (width > MAX_EDGE || height > MAX_EDGE) return fail(PsdError::limit("brush sample larger than MAX_EDGE"));
  auto depth = read_u16(c);
  if (!depth) return fail(depth.error());
  if (*depth != 8 && *depth != 16) return fail(PsdError::invalid(fmt::format("brush sample depth {}", *depth)));
  auto method = read_u8(c);
  if (!method) return fail(method.error());
  if (*method > 1) return fail(PsdError::unsupported(fmt::format("brush sample compression {}", *method)));
  const ChannelLayout layout{1, uint64_t(width), uint64_t(height), *depth, false};
  auto size = decoded_size(layout);
  if (!size) return fail(size.error());
  if (*size > budget) return fail(PsdError::limit(std::string(kBudgetText)));
  budget -= *size;
  const auto data = c.data.subspan(c.position);
  // The header gives no data length, so the sample claims everything left and the cursor is moved
  // to its end. Callers must pass a cursor limited to one sample.
  c.position = c.data.size();
  auto pixels =
      decode_channel_data(Compression::of(*method == 0 ? CompressionKind::Raw : CompressionKind::Rle), data, layout);
  if (!pixels) return fail(pixels.error());
  return AbrSample{std::move(id), std::move(*pixels), uint32_t(width), uint32_t(height), *depth};
}

PsdResult<AbrFile> read_abr(std::span<const uint8_t> bytes, uint64_t budget) {
  if (bytes.size() < 2) return fail(PsdError::eof(0, 2 - bytes.size()));
  AbrFile out;
  out.version = uint16_t(bytes[0] << 8 | bytes[1]);
  // The version picks the layout, and with it the meaning of the second 16-bit number: a brush
  // count for versions 1 and 2, a subversion for 6 to 10.
  const bool records = out.version == 1 || out.version == 2;
  if (!records && !(out.version >= 6 && out.version <= 10))
    return fail(PsdError::unsupported(fmt::format("brush file version {}", out.version)));
  if (bytes.size() < 4) return fail(PsdError::eof(2, 4 - bytes.size()));
  const uint16_t second = uint16_t(bytes[2] << 8 | bytes[3]);
  if (records) {
    if (auto ok = read_records(bytes, out.version, second, budget, out); !ok) return fail(ok.error());
  } else {
    if (second != 1 && second != 2) return fail(PsdError::unsupported(fmt::format("brush file subversion {}", second)));
    if (auto ok = read_sections(bytes, second, budget, out); !ok) return fail(ok.error());
  }
  // Patterns alone do not make a usable file. The first note is added to the error because the
  // notes are otherwise lost with the discarded result.
  if (out.brushes.empty() && out.tips.empty() && out.brush_descriptors.empty()) {
    std::string text = "the brush file holds no readable brushes";
    if (!out.notes.empty()) text += " (" + out.notes.front() + ")";
    return fail(PsdError::invalid(std::move(text)));
  }
  return out;
}

std::vector<float> abr_sample_to_floats(const AbrSample& sample) {
  const std::span<const uint8_t> px(sample.pixels);
  std::vector<float> out;
  if (sample.depth == 16) {
    out.resize(px.size() / 2);
    // For example, the bytes 0x80 0x00 give 32768 / 65535, just above 0.5.
    for (size_t i = 0; i < out.size(); ++i) out[i] = float(uint32_t(px[2 * i]) << 8 | px[2 * i + 1]) / 65535.0f;
  } else {
    out.resize(px.size());
    for (size_t i = 0; i < out.size(); ++i) out[i] = float(px[i]) / 255.0f;
  }
  return out;
}

}  // namespace qv::presets
