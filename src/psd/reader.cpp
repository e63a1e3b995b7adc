// Reading PSD and PSB files into the file model: header, sections, image resources, additional
// information blocks and layer records. No size, count or offset from the file is trusted: every read
// goes through the cursor, which refuses to pass the end of its section.
#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "psd/records.hpp"

namespace qv::psd {

namespace {

// Walks a PSD or PSB file front to back: header, colour mode data, image resources, the layer and
// mask section, then the merged image. Length-prefixed sections that need parsing become cursors
// of their own, so a wrong length inside one cannot reach into the next. Layer records come as one
// run and their channel data as a second, so lengths collected in the first drive the second.
// Channel data stays compressed until decode_layer_channel is asked for it. Unusual block padding
// and leftover bytes are kept in the model. This table links blend keys to color::BlendMode values
// by position.
constexpr OsType kBlendKeys[color::kBlendModeCount] = {
    os_type("pass"), os_type("norm"), os_type("diss"), os_type("dark"), os_type("mul "), os_type("idiv"),
    os_type("lbrn"), os_type("dkCl"), os_type("lite"), os_type("scrn"), os_type("div "), os_type("lddg"),
    os_type("lgCl"), os_type("over"), os_type("sLit"), os_type("hLit"), os_type("vLit"), os_type("lLit"),
    os_type("pLit"), os_type("hMix"), os_type("diff"), os_type("smud"), os_type("fsub"), os_type("fdiv"),
    os_type("hue "), os_type("sat "), os_type("colr"), os_type("lum ")};

// The size test comes first so that memcmp cannot read past a short span.
bool is_block_signature(std::span<const uint8_t> b) {
  return b.size() >= 4 && (std::memcmp(b.data(), "8BIM", 4) == 0 || std::memcmp(b.data(), "8B64", 4) == 0);
}

bool is_resource_signature(const OsType& s) {
  return s == os_type("8BIM") || s == os_type("AgHg") || s == os_type("DCSR") || s == os_type("MeSa") ||
         s == os_type("PHUT");
}

const uint8_t* raw(const OsType& t) {
  return reinterpret_cast<const uint8_t*>(t.data());
}

// Tries the additional-information blocks' padding rule: a signature right away or 1 to 3 bytes on.
uint64_t padding_found(const PsdCursor& c) {
  const uint64_t r = c.remaining();
  const auto rest = c.data.subspan(c.position);
  if (r == 0) return 0;
  // One to three leftover bytes cannot hold a signature, so they all count as padding.
  if (r <= 3) return r;
  // Four leftover bytes, or a signature right here, mean no padding; bytes that start no block end
  // up in the caller's trailing data.
  if (r == 4 || is_block_signature(rest)) return 0;
  // The nearest signature wins. With one zero byte before the next 8BIM this returns 1; with none
  // within 3 bytes it returns 0 and the block loop stops there.
  for (uint64_t k = 1; k <= 3; ++k)
    if (r >= k + 4 && is_block_signature(rest.subspan(k))) return k;
  return 0;
}

// The size of the parameters that a parameter-flags byte announces.
uint64_t params_size(uint8_t b) {
  // Bits 0 and 2 announce one byte each, bits 1 and 3 an 8-byte double each, so flags 3 give 9 and
  // flags 15 give 18. The flags byte itself is not included.
  return (b & 1) + 8 * ((b >> 1) & 1) + ((b >> 2) & 1) + 8 * ((b >> 3) & 1);
}

// Each value is present only when its bit is set, and they follow in bit order. The sizes read
// here must agree with params_size, which parse_mask uses to choose a layout.
PsdResult<MaskParams> read_mask_params(PsdCursor& c) {
  MaskParams p;
  auto flags = read_u8(c);
  if (!flags) return fail(flags.error());
  p.flags = *flags;
  if (p.flags & 1) {
    auto v = read_u8(c);
    if (!v) return fail(v.error());
    p.user_density = *v;
  }
  if (p.flags & 2) {
    auto v = read_f64(c);
    if (!v) return fail(v.error());
    p.user_feather = *v;
  }
  if (p.flags & 4) {
    auto v = read_u8(c);
    if (!v) return fail(v.error());
    p.vector_density = *v;
  }
  if (p.flags & 8) {
    auto v = read_f64(c);
    if (!v) return fail(v.error());
    p.vector_feather = *v;
  }
  return p;
}

// Takes exactly 18 bytes: flags, background and a 16-byte rectangle. parse_mask relies on that
// number when it dereferences the result after checking that 18 bytes remain.
PsdResult<RealMask> read_real_mask(PsdCursor& c) {
  RealMask m;
  auto flags = read_u8(c);
  // A failed flags read is carried into background, so the single check below covers both bytes.
  auto background = flags ? read_u8(c) : PsdResult<uint8_t>(fail(flags.error()));
  if (!background) return fail(background.error());
  auto rect = read_rect(c);
  if (!rect) return fail(rect.error());
  m.flags = *flags;
  m.background = *background;
  m.rect = *rect;
  return m;
}

// Nothing when the mask runs out of bytes in both orders; the caller keeps it whole.
std::optional<LayerMask> parse_mask(PsdCursor c) {
  const auto bytes = c.data;
  const uint64_t m = bytes.size();
  LayerMask mask;
  auto rect = read_rect(c);
  // The rectangle and these two bytes make up the 18 fixed bytes; once they are known to be there,
  // the two reads below need no checks.
  if (!rect || c.remaining() < 2) return std::nullopt;
  mask.rect = *rect;
  mask.default_color = *read_u8(c);
  mask.flags = *read_u8(c);
  if (mask.flags & 0x10) {
    bool real_first = false;
    // Bit 0x10 announces parameters, but the real mask may stand before or after them, so the
    // total length decides. Byte 18 is the flags byte if parameters come first, byte 36 if the
    // real mask does; 37 bytes are needed to look at both.
    if (m >= 37) {
      const uint64_t a = 18 + params_size(bytes[18]);
      const uint64_t b = 36 + params_size(bytes[36]);
      // Real-first is chosen only if its length fits with 0 to 3 spare bytes and parameters alone
      // do not. For m = 40, byte 18 = 0 allows 19 to 22 and byte 36 = 1 allows 38 to 41, so the
      // real mask is first.
      real_first = !(m >= a + 1 && m <= a + 4) && m >= b + 1 && m <= b + 4;
    }
    if (real_first) {
      auto real = read_real_mask(c);
      if (!real) return std::nullopt;
      auto params = read_mask_params(c);
      if (!params) return std::nullopt;
      mask.real = *real;
      mask.params = *params;
      mask.real_first = true;
    } else {
      auto params = read_mask_params(c);
      if (!params) return std::nullopt;
      mask.params = *params;
      // With parameters first, the real mask is optional and is read only if all of its 18 bytes
      // are present.
      if (c.remaining() >= 18) {
        mask.real = *read_real_mask(c);
        mask.real_first = false;
      }
    }
  } else if (c.remaining() >= 18) {
    mask.real = *read_real_mask(c);
  }
  // Whatever no field claimed is kept; a 20-byte mask without bit 0x10 leaves 2 bytes here.
  mask.trailer = rest_of(c);
  return mask;
}

// Channel lengths are appended to lengths in layer and channel order, because the data they
// measure starts only after the last record. read_layer_info consumes them in the same order.
PsdResult<LayerRecord> read_layer_record(PsdCursor& c, bool is_psb, std::vector<uint64_t>& lengths) {
  LayerRecord rec;
  auto rect = read_rect(c);
  if (!rect) return fail(rect.error());
  rec.rect = *rect;
  auto count = read_u16(c);
  if (!count) return fail(count.error());
  // Refused before resize allocates anything from the count.
  if (*count > kMaxLayerChannelsRead) return fail(PsdError::limit("too many channels in layer"));
  rec.channels.resize(*count);
  for (auto& ch : rec.channels) {
    auto id = read_i16(c);
    if (!id) return fail(id.error());
    auto len = read_length(c, is_psb);
    if (!len) return fail(len.error());
    ch.id = *id;
    lengths.push_back(*len);
  }
  auto sig = read_ostype(c);
  if (!sig) return fail(sig.error());
  if (*sig != os_type("8BIM")) return fail(PsdError::signature(raw(*sig), "8BIM (layer blend mode)"));
  auto key = read_ostype(c);
  if (!key) return fail(key.error());
  rec.blend_mode.key = *key;
  auto fixed = read_bytes(c, 4);
  if (!fixed) return fail(fixed.error());
  rec.opacity = (*fixed)[0];
  rec.clipping = (*fixed)[1];
  rec.flags = (*fixed)[2];
  rec.filler = (*fixed)[3];
  auto extra_len = read_u32(c);
  if (!extra_len) return fail(extra_len.error());
  // The rest of the record lives in this sub-cursor, so c already stands at the next record
  // however much of the extra data is understood.
  auto extra = take_cursor(c, *extra_len);
  if (!extra) return fail(extra.error());
  PsdCursor& x = *extra;
  auto mask_len = read_u32(x);
  if (!mask_len) return fail(mask_len.error());
  auto mask = take_cursor(x, *mask_len);
  if (!mask) return fail(mask.error());
  // Three outcomes: no mask for length 0, a parsed mask, or the raw bytes when parse_mask gives
  // up. An odd mask therefore does not fail the file.
  if (*mask_len == 0) {
    rec.mask = LayerMaskNone{};
  } else if (auto parsed = parse_mask(*mask)) {
    rec.mask = std::move(*parsed);
  } else {
    rec.mask = keep(x, mask->data);
  }
  auto ranges_len = read_u32(x);
  if (!ranges_len) return fail(ranges_len.error());
  auto ranges = read_slice(x, *ranges_len);
  if (!ranges) return fail(ranges.error());
  rec.blending_ranges = std::move(*ranges);
  // Layer names are padded to a multiple of 4 bytes, image resource names to a multiple of 2.
  auto name = read_pascal_string(x, 4);
  if (!name) return fail(name.error());
  rec.name = keep(x, *name);
  auto blocks = read_additional_info_blocks(x, is_psb);
  if (!blocks) return fail(blocks.error());
  rec.blocks = std::move(blocks->blocks);
  rec.extra_trailer = std::move(blocks->trailing);
  return rec;
}

}  // namespace

// Indexes the table by enum value, so the table must stay in the order of color::BlendMode; mode()
// inverts it the same way.
PsdBlendMode PsdBlendMode::of(color::BlendMode mode) {
  return {kBlendKeys[int(mode)]};
}

// An unknown key gives no mode but stays in key, so a layer with an unfamiliar blend mode still
// loads.
std::optional<color::BlendMode> PsdBlendMode::mode() const {
  for (int i = 0; i < color::kBlendModeCount; ++i)
    if (kBlendKeys[i] == key) return color::BlendMode(i);
  return std::nullopt;
}

// read_psd runs this before reading any section, so later steps can count on at least one channel,
// nonzero sides and a depth of 1, 8, 16 or 32. PSD and PSB share the same side limit.
PsdStatus validate_psd_header(const PsdHeader& h) {
  if (h.channels < 1 || h.channels > kMaxHeaderChannels)
    return fail(PsdError::invalid(fmt::format("channel count {} out of range 1..=56", h.channels)));
  if (h.width == 0 || h.height == 0)
    return fail(
        PsdError::invalid(fmt::format("image dimensions {}x{} must be at least 1x1", h.width, h.height)));
  if (h.width > kMaxImageSide || h.height > kMaxImageSide)
    return fail(PsdError::limit("image dimensions exceed 300000"));
  if (h.depth != 1 && h.depth != 8 && h.depth != 16 && h.depth != 32)
    return fail(PsdError::invalid(fmt::format("unsupported bit depth {}", h.depth)));
  return {};
}

// Stops without error at the first bytes that do not start a block or when fewer than 12 remain,
// the signature, key and shortest length; those bytes become trailing. Once a signature matches, a
// bad length is an error.
PsdResult<BlockList> read_additional_info_blocks(PsdCursor& c, bool is_psb) {
  BlockList out;
  while (c.remaining() >= 12 && is_block_signature(c.data.subspan(c.position))) {
    AdditionalInfo block;
    block.signature = *read_ostype(c);
    block.key = *read_ostype(c);
    // In a PSB file the width of the length depends on the key, so the key has to be read first.
    auto len = read_length(c, uses_wide_length(is_psb, block.key));
    if (!len) return fail(len.error());
    auto data = read_slice(c, *len);
    if (!data) return fail(data.error());
    block.data = std::move(*data);
    const uint64_t pad = padding_found(c);
    const auto pad_bytes = c.data.subspan(c.position, pad);
    c.position += pad;
    // Usual padding is one zero byte after odd-sized data and none after even. Five bytes plus one
    // zero store nothing extra, while six bytes plus two zeros are recorded, as is an odd block
    // with no padding at all, by an empty run.
    const bool usual = pad == block.data.size() % 2 && (pad == 0 || pad_bytes[0] == 0);
    if (!usual) block.padding = keep(c, pad_bytes);
    out.blocks.push_back(std::move(block));
  }
  out.trailing = rest_of(c);
  return out;
}

// Returns the position of the first layer block rather than the block, since read_psd removes it
// by index and records where it was.
std::optional<size_t> find_layer_block(const std::vector<AdditionalInfo>& blocks) {
  for (size_t i = 0; i < blocks.size(); ++i) {
    const auto& k = blocks[i].key;
    if (k == os_type("Layr") || k == os_type("Lr16") || k == os_type("Lr32")) return i;
  }
  return std::nullopt;
}

// Takes the cursor by value and parses to its end: count, all records, then all channel data.
// padding is the multiple the section is filled up to and must not be 0, as it is a divisor below.
PsdResult<LayerInfo> read_layer_info(PsdCursor c, bool is_psb, uint64_t padding) {
  LayerInfo info;
  auto count = read_i16(c);
  if (!count) return fail(PsdError::eof(0, 2 - c.length()));
  // A negative count is a flag: -3 means three layers plus alpha in the merged image. Widening to
  // 32 bits lets -32768 be negated without overflow.
  const uint64_t n = uint64_t(std::abs(int32_t(*count)));
  info.merged_alpha = *count < 0;
  // 34 bytes is the smallest record: refuse a count the bytes cannot hold before reserving anything.
  if (c.remaining() < 34 * n) return fail(PsdError::eof(2, 34 * n - c.remaining()));
  info.layers.reserve(n);
  std::vector<uint64_t> lengths;
  for (uint64_t i = 0; i < n; ++i) {
    auto rec = read_layer_record(c, is_psb, lengths);
    if (!rec) return fail(rec.error());
    info.layers.push_back(std::move(*rec));
  }
  // Runs across all layers without resetting, in step with the order in which read_layer_record
  // appended the lengths.
  size_t next = 0;
  for (auto& layer : info.layers) {
    for (auto& ch : layer.channels) {
      const uint64_t len = lengths[next++];
      // Length 0 means that not even a compression code is stored, so the channel keeps its
      // default values.
      if (len == 0) continue;
      // The length includes the 2-byte compression code; 1 cannot hold it and would make len - 2
      // wrap around.
      if (len == 1) return fail(PsdError::invalid("channel data length 1"));
      auto code = read_u16(c);
      if (!code) return fail(code.error());
      ch.compression = Compression::from_code(*code);
      auto data = read_slice(c, len - 2);
      if (!data) return fail(data.error());
      ch.data = std::move(*data);
    }
  }
  const uint64_t p = c.position, r = c.remaining();
  const auto rest = c.data.subspan(p);
  // Usual filling is zeros up to the next multiple of padding: at position 10 with padding 4,
  // exactly 2 zero bytes. Any other remainder is kept as the trailer.
  const bool usual = r == (padding - p % padding) % padding && std::ranges::all_of(rest, [](uint8_t b) { return b == 0; });
  if (!usual) info.trailer = keep(c, rest);
  return info;
}

PsdResult<PsdFile> read_psd(const Buffer& file) {
  PsdCursor c = cursor_over(file);
  PsdFile out;
  if (c.length() < 4) return fail(PsdError::eof(0, 4 - c.length()));
  const OsType sig = *read_ostype(c);
  if (sig != os_type("8BPS")) return fail(PsdError::signature(raw(sig), "8BPS"));
  auto version = read_u16(c);
  if (!version) return fail(version.error());
  if (*version != 1 && *version != 2) return fail(PsdError::unsupported_version(*version));
  PsdHeader& h = out.header;
  // From here on this flag widens the section, layer info and channel lengths.
  h.is_psb = *version == 2;
  auto reserved = read_bytes(c, 6);
  if (!reserved) return fail(reserved.error());
  std::ranges::copy(*reserved, h.reserved.begin());
  auto channels = read_u16(c);
  if (!channels) return fail(channels.error());
  auto height = read_u32(c);
  if (!height) return fail(height.error());
  auto width = read_u32(c);
  if (!width) return fail(width.error());
  auto depth = read_u16(c);
  if (!depth) return fail(depth.error());
  auto mode = read_u16(c);
  if (!mode) return fail(mode.error());
  h.channels = *channels;
  h.height = *height;
  h.width = *width;
  h.depth = *depth;
  h.color_mode = PsdColorMode::from_code(*mode);
  if (auto ok = validate_psd_header(h); !ok) return fail(ok.error());

  auto cm_len = read_u32(c);
  if (!cm_len) return fail(cm_len.error());
  auto cm = read_slice(c, *cm_len);
  if (!cm) return fail(cm.error());
  out.color_mode_data = std::move(*cm);

  auto res_len = read_u32(c);
  if (!res_len) return fail(res_len.error());
  auto res = take_cursor(c, *res_len);
  if (!res) return fail(res.error());
  // Resources fill their section to the last byte, so an unknown signature is an error here,
  // whereas in a block list it merely ends the list.
  while (res->remaining() > 0) {
    ImageResource r;
    auto rsig = read_ostype(*res);
    if (!rsig) return fail(rsig.error());
    if (!is_resource_signature(*rsig)) return fail(PsdError::signature(raw(*rsig), "8BIM resource"));
    r.signature = *rsig;
    auto id = read_u16(*res);
    if (!id) return fail(id.error());
    r.id = *id;
    auto name = read_pascal_string(*res, 2);
    if (!name) return fail(name.error());
    r.name = keep(*res, *name);
    auto len = read_u32(*res);
    if (!len) return fail(len.error());
    auto data = read_slice(*res, *len);
    if (!data) return fail(data.error());
    r.data = std::move(*data);
    // Odd-sized data is followed by one byte that the length does not count: length 5 takes 6
    // bytes. The byte must exist, but its value is dropped.
    if (*len % 2 == 1) {
      if (auto pad = read_u8(*res); !pad) return fail(pad.error());
    }
    out.image_resources.push_back(std::move(r));
  }

  auto section_len = read_length(c, h.is_psb);
  if (!section_len) return fail(section_len.error());
  auto section = take_cursor(c, *section_len);
  if (!section) return fail(section.error());
  if (*section_len > 0) {
    PsdCursor& s = *section;
    auto info_len = read_length(s, h.is_psb);
    if (!info_len) return fail(info_len.error());
    // Length 0 leaves layer_info empty, which also triggers the search for a layer block further
    // down.
    if (*info_len > 0) {
      auto info = take_cursor(s, *info_len);
      if (!info) return fail(info.error());
      auto layers = read_layer_info(*info, h.is_psb);
      if (!layers) return fail(layers.error());
      out.layer_info = std::move(*layers);
    }
    // Fewer than 4 bytes cannot hold the global mask length, so they are kept as the trailer;
    // otherwise the read of that length cannot fail.
    if (s.remaining() < 4) {
      out.section_trailer = rest_of(s);
    } else {
      auto mask_len = read_u32(s);
      auto mask = read_slice(s, *mask_len);
      if (!mask) return fail(mask.error());
      out.global_mask = std::move(*mask);
      auto blocks = read_additional_info_blocks(s, h.is_psb);
      if (!blocks) return fail(blocks.error());
      out.global_blocks = std::move(blocks->blocks);
      out.section_trailer = std::move(blocks->trailing);
    }
    // With no layers in the usual place they may sit in a Layr, Lr16 or Lr32 block, whose data has
    // the same form as the layer info.
    if (*info_len == 0) {
      if (auto at = find_layer_block(out.global_blocks)) {
        // A layer block that does not parse stays in the list as it was: it is kept, not fatal.
        const AdditionalInfo& block = out.global_blocks[*at];
        PsdCursor bc{block.data.span(), 0, file};
        if (auto layers = read_layer_info(bc, h.is_psb, 4)) {
          // The block leaves the list only after it has parsed, so its layers are held once. Its
          // index, signature, key and padding are recorded so that it can be put back in place.
          // The reference block must not be used after this removal.
          AdditionalInfo removed = remove_additional_info(out.global_blocks, *at);
          out.layer_info = std::move(*layers);
          out.layer_block = LayerBlockOrigin{*at, removed.signature, removed.key, std::move(removed.padding)};
        }
      }
    }
  }

  // c already stands past the whole layer section, whatever was left unread inside it, so the
  // merged image is read from the right place.
  auto merged = read_merged_image_data(c, h.height, h.width, h.channels, h.depth, h.is_psb);
  if (!merged) return fail(merged.error());
  out.merged = std::move(*merged);
  return out;
}

// Channel -2 has the mask's rectangle, and -3 the real mask's or, without one, the mask's. If the
// mask is absent or was kept as raw bytes, both fall back to the layer's rectangle.
PsdRect channel_rect(const LayerRecord& layer, int16_t id) {
  const auto* mask = std::get_if<LayerMask>(&layer.mask);
  if (id == -2 && mask) return mask->rect;
  if (id == -3 && mask) return mask->real ? mask->real->rect : mask->rect;
  return layer.rect;
}

// Decodes the first channel with this id, sized by channel_rect rather than always by the layer.
// The caller passes the depth because a layer record does not hold one.
PsdResult<std::vector<uint8_t>> decode_layer_channel(const LayerRecord& layer, int16_t id, uint16_t depth,
                                                     bool is_psb) {
  const auto it = std::ranges::find(layer.channels, id, &ChannelData::id);
  if (it == layer.channels.end()) return fail(PsdError::invalid(fmt::format("layer has no channel {}", id)));
  const PsdRect r = channel_rect(layer, id);
  // Negative sides are refused before the casts below, which would turn them into huge unsigned
  // values. Zero sides pass on to the decoder.
  if (r.width() < 0 || r.height() < 0) return fail(PsdError::invalid("rectangle has negative size"));
  if (r.width() > kMaxImageSide || r.height() > kMaxImageSide)
    return fail(PsdError::limit("layer dimensions exceed 300000"));
  return decode_channel_plane(it->data.span(), it->compression, uint64_t(r.width()), uint64_t(r.height()),
                              depth, is_psb);
}

void insert_additional_info(std::vector<AdditionalInfo>& list, size_t index, AdditionalInfo block) {
  // An index past the end appends, so a remembered position still works after the list has shrunk:
  // index 5 in a list of 3 goes last.
  list.insert(list.begin() + std::min(index, list.size()), std::move(block));
}

// The index must be valid, as it is not checked. The order of the other blocks is kept, so
// inserting at the same index restores the list.
AdditionalInfo remove_additional_info(std::vector<AdditionalInfo>& list, size_t index) {
  AdditionalInfo block = std::move(list[index]);
  list.erase(list.begin() + index);
  return block;
}

}  // namespace qv::psd
