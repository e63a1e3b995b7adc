// Writing the file model back to PSD or PSB bytes, exactly as it holds them: channel data and the
// merged image are written as stored (already encoded), unknown sections and padding as read.
#include "psd/records.hpp"

#include "psd/output.hpp"

#include <algorithm>
#include <span>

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

PsdStatus write_additional_info_blocks(PsdWriter& w, std::span<const AdditionalInfo> blocks, bool is_psb) {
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

namespace {

// The bytes of the file not yet handed to the output, behind those that were. Without an output
// everything stays in the buffer and the file is built in memory; with one, the buffer is handed over
// before each piece of pixels written straight to the output, and lengths whose field has gone are
// patched there.
class Spool {
 public:
  explicit Spool(PsdOutput* out) : out_(out) {}
  PsdWriter& w() { return w_; }
  uint64_t size() const { return base_ + w_.size(); }
  uint64_t placeholder(bool wide) { return base_ + w_.placeholder(wide); }
  PsdStatus patch_length(uint64_t at, bool wide) {
    if (at >= base_) return w_.patch_length(at - base_, wide);
    const unsigned width = wide ? 8 : 4;
    const uint64_t count = size() - at - width;
    if (!wide) PSD_TRY(check_length32(count));
    return patch_be(*out_, at, count, width);
  }
  // Hands the buffer to the output: what comes next is written there directly.
  PsdOutput& direct() {
    flush_status_ = flush_status_ ? out_->append(w_.bytes()) : flush_status_;
    base_ += w_.size();
    w_.bytes().clear();
    return *out_;
  }
  // Bytes the caller wrote to the output directly since `direct`.
  void wrote_directly() { base_ = out_->position(); }
  PsdStatus finish() {
    if (out_) direct();
    return flush_status_;
  }
  PsdStatus status() const { return flush_status_; }

 private:
  PsdOutput* out_;
  PsdWriter w_;
  uint64_t base_ = 0;
  PsdStatus flush_status_;
};

// Layer records, then the channel data; with `release` (the same layers, owned by a caller that is done
// with them) each channel's bytes are let go once copied, so the file and the model's channels are not
// both held whole. Deferred channels are written by `deferred` straight to the output, their length
// fields patched once they are.
PsdStatus write_layers(Spool& sp, const LayerInfo& info, bool is_psb, LayerInfo* release, DeferredPixels* deferred) {
  PsdWriter& w = sp.w();
  if (info.layers.size() > kMaxLayersWrite) return fail(PsdError::limit("more than 32767 layers"));
  const uint64_t start = sp.size();
  const auto n = int16_t(info.layers.size());
  w.write_i16(info.merged_alpha ? int16_t(-n) : n);
  const unsigned length_width = is_psb ? 8 : 4;
  std::vector<uint64_t> record_at;
  for (const auto& r : info.layers) {
    record_at.push_back(sp.size());
    PSD_TRY(write_layer_record(w, r, is_psb));
  }
  constexpr uint64_t kReturnEvery = uint64_t(64) << 20;
  uint64_t released = 0;
  for (size_t l = 0; l < info.layers.size(); ++l)
    for (size_t c = 0; c < info.layers[l].channels.size(); ++c) {
      const auto& ch = info.layers[l].channels[c];
      if (!ch.compression) continue;
      if (ch.deferred) {
        if (!deferred) return fail(PsdError::invalid("channel data was not given"));
        PsdOutput& out = sp.direct();
        PSD_TRY(sp.status());
        const uint64_t from = out.position();
        PSD_TRY(deferred->write_channel(l, c, out));
        sp.wrote_directly();
        const uint64_t length = out.position() - from;
        if (!is_psb) PSD_TRY(check_length32(length));
        // The rectangle and channel count, then (id, length) per channel.
        const uint64_t field = record_at[l] + 18 + c * (2 + length_width) + 2;
        PSD_TRY(patch_be(out, field, length, length_width));
        continue;
      }
      w.write_u16(ch.compression->code);
      w.write_bytes(ch.data.span());
      if (release) {
        released += ch.data.size();
        release->layers[l].channels[c].data = {};
        if (released >= kReturnEvery) return_free_memory(), released = 0;
      }
    }
  if (info.trailer)
    w.write_bytes(info.trailer->span());
  else if ((sp.size() - start) % 2 == 1)
    w.write_u8(0);
  return {};
}

uint64_t blocks_size(const std::vector<AdditionalInfo>& blocks) {
  uint64_t n = 0;
  for (const auto& b : blocks) n += 21 + b.data.size() + (b.padding ? b.padding->size() : 0);
  return n;
}

// The file's length, or a little more: the output is reserved once, since growing it would copy the
// whole file and hold it twice. Pages reserved and never written cost nothing.
uint64_t size_bound(const PsdFile& f) {
  uint64_t n = 1024 + f.color_mode_data.size() + f.section_trailer.size() + f.merged.data.size() +
               blocks_size(f.global_blocks) + (f.global_mask ? f.global_mask->size() : 0);
  for (const auto& r : f.image_resources) n += 16 + r.name.size() + r.data.size();
  if (f.layer_info) {
    n += 64 + (f.layer_info->trailer ? f.layer_info->trailer->size() : 0);
    for (const auto& r : f.layer_info->layers) {
      n += 400 + blocks_size(r.blocks) + r.blending_ranges.size() + r.extra_trailer.size();
      if (const auto* bytes = std::get_if<PsdBytes>(&r.mask)) n += bytes->size();
      if (const auto* m = std::get_if<LayerMask>(&r.mask)) n += m->trailer.size();
      for (const auto& ch : r.channels) n += 12 + ch.data.size();
    }
  }
  return n;
}

// The whole file into `sp`: in its buffer when it has no output, else through it, the pixels that
// `deferred` holds written in their places.
PsdStatus write_file(Spool& sp, const PsdFile& f, PsdFile* release, DeferredPixels* deferred) {
  PsdWriter& w = sp.w();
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
  PSD_TRY(write_u32_length_and(w, f.color_mode_data));

  const uint64_t resources = sp.placeholder(false);
  for (const auto& r : f.image_resources) {
    w.write_ostype(r.signature);
    w.write_u16(r.id);
    w.write_pascal_string(r.name.span(), 2);
    PSD_TRY(write_u32_length_and(w, r.data));
    if (r.data.size() % 2 == 1) w.write_u8(0);
  }
  PSD_TRY(sp.patch_length(resources, false));

  LayerInfo* release_layers = release && release->layer_info ? &*release->layer_info : nullptr;
  const uint64_t section = sp.placeholder(psb);
  if (f.layer_info || f.global_mask || !f.global_blocks.empty() || !f.section_trailer.empty()) {
    const uint64_t info = sp.placeholder(psb);
    if (f.layer_info && !f.layer_block) PSD_TRY(write_layers(sp, *f.layer_info, psb, release_layers, deferred));
    PSD_TRY(sp.patch_length(info, psb));
    const bool in_block = f.layer_info && f.layer_block;
    if (f.global_mask || !f.global_blocks.empty() || in_block)
      PSD_TRY(write_u32_length_and(w, f.global_mask.value_or(PsdBytes())));
    // Layers kept in a global block go back where they stood, written in place rather than built apart
    // and copied.
    const size_t at = in_block ? size_t(std::min<uint64_t>(f.layer_block->index, f.global_blocks.size()))
                               : f.global_blocks.size();
    const std::span<const AdditionalInfo> blocks(f.global_blocks);
    PSD_TRY(write_additional_info_blocks(w, {blocks.begin(), blocks.begin() + ptrdiff_t(at)}, psb));
    if (in_block) {
      const LayerBlockOrigin& o = *f.layer_block;
      w.write_ostype(o.signature);
      w.write_ostype(o.key);
      const bool wide = uses_wide_length(psb, o.key);
      const uint64_t length = sp.placeholder(wide);
      const uint64_t data_start = sp.size();
      const bool kept_trailer = f.layer_info->trailer.has_value();
      PSD_TRY(write_layers(sp, *f.layer_info, psb, release_layers, deferred));
      // Without kept bytes after the records, the block's data is padded to four bytes inside its
      // length: readers of the format look for the next block there.
      if (!kept_trailer)
        while ((sp.size() - data_start) % 4 != 0) w.write_u8(0);
      const uint64_t data_size = sp.size() - data_start;
      PSD_TRY(sp.patch_length(length, wide));
      if (o.padding)
        w.write_bytes(o.padding->span());
      else if (data_size % 2 == 1)
        w.write_u8(0);
    }
    PSD_TRY(write_additional_info_blocks(w, {blocks.begin() + ptrdiff_t(at), blocks.end()}, psb));
    w.write_bytes(f.section_trailer.span());
  }
  PSD_TRY(sp.patch_length(section, psb));

  if (deferred) {
    PsdOutput& out = sp.direct();
    PSD_TRY(sp.status());
    PSD_TRY(deferred->write_merged(out));
    sp.wrote_directly();
  } else {
    w.write_u16(f.merged.compression.code);
    w.write_bytes(f.merged.data.span());
    if (release) release->merged.data = {};
  }
  return sp.finish();
}

PsdResult<std::vector<uint8_t>> write_in_memory(const PsdFile& f, PsdFile* release) {
  // What the caller freed before handing the model over is returned before the file's pages are
  // taken.
  if (release) return_free_memory();
  Spool sp(nullptr);
  sp.w().bytes().reserve(size_bound(f));
  if (auto ok = write_file(sp, f, release, nullptr); !ok) return fail(ok.error());
  return std::move(sp.w().bytes());
}

}  // namespace

PsdStatus write_layer_info(PsdWriter& w, const LayerInfo& info, bool is_psb) {
  Spool sp(nullptr);
  std::swap(sp.w(), w);
  auto ok = write_layers(sp, info, is_psb, nullptr, nullptr);
  std::swap(sp.w(), w);
  return ok;
}

PsdResult<std::vector<uint8_t>> write_psd(const PsdFile& f) {
  return write_in_memory(f, nullptr);
}

PsdResult<std::vector<uint8_t>> write_psd(PsdFile&& f) {
  return write_in_memory(f, &f);
}

PsdStatus write_psd_to(const PsdFile& f, PsdOutput& out, DeferredPixels& deferred) {
  Spool sp(&out);
  return write_file(sp, f, nullptr, &deferred);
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
