// Writing the file model back to PSD or PSB bytes, exactly as it holds them: channel data and the
// merged image are written as stored (already encoded), unknown sections and padding as read.
#include "psd/records.hpp"

namespace qv::psd {

namespace {

#define PSD_TRY(expr)                        \
  do {                                       \
    if (auto ok_ = (expr); !ok_) return ok_; \
  } while (0)

void write_mask(PsdWriter& w, const LayerMask& m) {
  w.write_rect(m.rect);
  w.write_u8(m.default_color);
  w.write_u8(m.flags);
  auto write_real = [&] {
    w.write_u8(m.real->flags);
    w.write_u8(m.real->background);
    w.write_rect(m.real->rect);
  };
  if (m.real && m.real_first) write_real();
  if (m.params) {
    const MaskParams& p = *m.params;
    w.write_u8(p.flags);
    if (p.user_density) w.write_u8(*p.user_density);
    if (p.user_feather) w.write_f64(*p.user_feather);
    if (p.vector_density) w.write_u8(*p.vector_density);
    if (p.vector_feather) w.write_f64(*p.vector_feather);
  }
  if (m.real && !m.real_first) write_real();
  w.write_bytes(m.trailer.span());
}

PsdStatus write_u32_length_and(PsdWriter& w, const PsdBytes& b) {
  PSD_TRY(check_length32(b.size()));
  w.write_u32(uint32_t(b.size()));
  w.write_bytes(b.span());
  return {};
}

}  // namespace

PsdStatus write_additional_info_blocks(PsdWriter& w, const std::vector<AdditionalInfo>& blocks, bool is_psb) {
  for (const auto& b : blocks) {
    w.write_ostype(b.signature);
    w.write_ostype(b.key);
    if (uses_wide_length(is_psb, b.key)) {
      w.write_u64(b.data.size());
    } else {
      PSD_TRY(check_length32(b.data.size()));
      w.write_u32(uint32_t(b.data.size()));
    }
    w.write_bytes(b.data.span());
    if (b.padding)
      w.write_bytes(b.padding->span());
    else if (b.data.size() % 2 == 1)
      w.write_u8(0);
  }
  return {};
}

PsdStatus write_layer_record(PsdWriter& w, const LayerRecord& r, bool is_psb) {
  w.write_rect(r.rect);
  if (r.channels.size() > kMaxLayerChannelsWrite) return fail(PsdError::limit("too many channels"));
  w.write_u16(uint16_t(r.channels.size()));
  for (const auto& ch : r.channels) {
    w.write_i16(ch.id);
    const uint64_t len = ch.compression ? ch.data.size() + 2 : 0;
    if (is_psb) {
      w.write_u64(len);
    } else {
      PSD_TRY(check_length32(len));
      w.write_u32(uint32_t(len));
    }
  }
  w.write_ostype(os_type("8BIM"));
  w.write_ostype(r.blend_mode.key);
  w.write_u8(r.opacity);
  w.write_u8(r.clipping);
  w.write_u8(r.flags);
  w.write_u8(r.filler);
  const uint64_t extra = w.placeholder(false);
  const uint64_t mask = w.placeholder(false);
  if (const auto* m = std::get_if<LayerMask>(&r.mask))
    write_mask(w, *m);
  else if (const auto* bytes = std::get_if<PsdBytes>(&r.mask))
    w.write_bytes(bytes->span());
  PSD_TRY(w.patch_length(mask, false));
  PSD_TRY(write_u32_length_and(w, r.blending_ranges));
  w.write_pascal_string(r.name.span(), 4);
  PSD_TRY(write_additional_info_blocks(w, r.blocks, is_psb));
  w.write_bytes(r.extra_trailer.span());
  return w.patch_length(extra, false);
}

PsdStatus write_layer_info(PsdWriter& w, const LayerInfo& info, bool is_psb) {
  if (info.layers.size() > kMaxLayersWrite) return fail(PsdError::limit("more than 32767 layers"));
  const uint64_t start = w.size();
  const auto n = int16_t(info.layers.size());
  w.write_i16(info.merged_alpha ? int16_t(-n) : n);
  for (const auto& r : info.layers) PSD_TRY(write_layer_record(w, r, is_psb));
  for (const auto& r : info.layers)
    for (const auto& ch : r.channels) {
      if (!ch.compression) continue;
      w.write_u16(ch.compression->code);
      w.write_bytes(ch.data.span());
    }
  if (info.trailer)
    w.write_bytes(info.trailer->span());
  else if ((w.size() - start) % 2 == 1)
    w.write_u8(0);
  return {};
}

PsdResult<std::vector<uint8_t>> write_psd(const PsdFile& f) {
  PsdWriter w;
  const PsdHeader& h = f.header;
  const bool psb = h.is_psb;
  w.write_ostype(os_type("8BPS"));
  w.write_u16(psb ? 2 : 1);
  w.write_bytes(h.reserved);
  w.write_u16(h.channels);
  w.write_u32(h.height);
  w.write_u32(h.width);
  w.write_u16(h.depth);
  w.write_u16(h.color_mode.code);
  if (auto ok = write_u32_length_and(w, f.color_mode_data); !ok) return fail(ok.error());

  const uint64_t resources = w.placeholder(false);
  for (const auto& r : f.image_resources) {
    w.write_ostype(r.signature);
    w.write_u16(r.id);
    w.write_pascal_string(r.name.span(), 2);
    if (auto ok = write_u32_length_and(w, r.data); !ok) return fail(ok.error());
    if (r.data.size() % 2 == 1) w.write_u8(0);
  }
  if (auto ok = w.patch_length(resources, false); !ok) return fail(ok.error());

  const uint64_t section = w.placeholder(psb);
  if (f.layer_info || f.global_mask || !f.global_blocks.empty() || !f.section_trailer.empty()) {
    const uint64_t info = w.placeholder(psb);
    if (f.layer_info && !f.layer_block) {
      if (auto ok = write_layer_info(w, *f.layer_info, psb); !ok) return fail(ok.error());
    }
    if (auto ok = w.patch_length(info, psb); !ok) return fail(ok.error());
    const std::vector<AdditionalInfo>* blocks = &f.global_blocks;
    std::vector<AdditionalInfo> with_layers;
    if (f.layer_info && f.layer_block) {
      PsdWriter layers;
      if (auto ok = write_layer_info(layers, *f.layer_info, psb); !ok) return fail(ok.error());
      with_layers = f.global_blocks;
      insert_additional_info(with_layers, f.layer_block->index,
                             AdditionalInfo{f.layer_block->signature, f.layer_block->key,
                                            PsdBytes(std::move(layers.bytes())), f.layer_block->padding});
      blocks = &with_layers;
    }
    if (f.global_mask || !blocks->empty()) {
      if (auto ok = write_u32_length_and(w, f.global_mask.value_or(PsdBytes())); !ok) return fail(ok.error());
    }
    if (auto ok = write_additional_info_blocks(w, *blocks, psb); !ok) return fail(ok.error());
    w.write_bytes(f.section_trailer.span());
  }
  if (auto ok = w.patch_length(section, psb); !ok) return fail(ok.error());

  w.write_u16(f.merged.compression.code);
  w.write_bytes(f.merged.data.span());
  return std::move(w.bytes());
}

AdditionalInfo make_lclr_block(uint16_t color_index) {
  PsdWriter w;
  w.write_u16(color_index);
  w.bytes().resize(8, 0);
  return {os_type("8BIM"), os_type("lclr"), PsdBytes(std::move(w.bytes())), std::nullopt};
}

AdditionalInfo make_luni_block(std::string_view text) {
  PsdWriter w;
  const auto units = encode_utf16_vec(text);
  w.write_u32(uint32_t(units.size()));
  for (uint16_t u : units) w.write_u16(u);
  w.bytes().resize((w.size() + 3) / 4 * 4, 0);
  return {os_type("8BIM"), os_type("luni"), PsdBytes(std::move(w.bytes())), std::nullopt};
}

AdditionalInfo make_lsct_block(uint32_t divider_type, std::optional<PsdBlendMode> blend,
                               std::optional<uint32_t> sub_type) {
  PsdWriter w;
  w.write_u32(divider_type);
  if (blend) {
    w.write_ostype(os_type("8BIM"));
    w.write_ostype(blend->key);
    if (sub_type) w.write_u32(*sub_type);
  }
  return {os_type("8BIM"), os_type("lsct"), PsdBytes(std::move(w.bytes())), std::nullopt};
}

}  // namespace qv::psd
