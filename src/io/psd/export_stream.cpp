// The banded PSD writer: layer channels read from tiles a band at a time and encoded straight into the
// output, the merged image composited band by band into spill files and copied after the layers.
// Only 32-bit channels (ZIP with prediction, which libdeflate compresses in one call) and PSD channels
// wider than an RLE row count can hold are encoded whole, one record at a time.
#include "io/psd/export_stream.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <tbb/parallel_for.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>

#include "base/atomic_file.hpp"
#include "base/os.hpp"
#include "color/display_convert.hpp"
#include "io/psd/planes.hpp"
#include "psd/compression.hpp"
#include "psd/output.hpp"

namespace qv::io {

namespace {

using psd::PsdStatus;

// Writes a large PSD without holding whole planes in memory. During the export, BandWriter takes
// over the pending layer pixels, marks their channels as deferred and composites the merged image
// into spill files. When the file is later written, the PSD writer calls write_channel for each
// deferred channel and write_merged for the image at the end. Row counts come before the row data
// in the format but are known after coding, so they are either kept in memory or reserved as zeros
// and patched. BAND_TRY returns the first failed write to the caller.
#define BAND_TRY(expr)                       \
  do {                                       \
    if (auto ok_ = (expr); !ok_) return ok_; \
  } while (0)

psd::PsdError spill_error(const char* what) {
  return psd::PsdError::invalid(std::string("cannot write the merged image's spill file: ") + what);
}

// A file of its own in `folder` that disappears when closed: an unnamed one where the file system has
// them, else a named one removed at once.
base::expected<base::UniqueFd, std::string> spill_file(const std::filesystem::path& folder) {
#ifdef O_TMPFILE
  // If the unnamed file can't be made, for instance because the file system lacks support, control
  // falls through to the named way.
  if (const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600); fd >= 0) return base::UniqueFd(fd);
#endif
  for (int attempt = 0; attempt < 8; ++attempt) {
    const auto path = folder / base::temporary_file_name("merged");
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    // Removing the name right after opening leaves the data reachable through the descriptor
    // alone, so the space is freed when it closes, even after a crash.
    if (fd >= 0) {
      ::unlink(path.c_str());
      return base::UniqueFd(fd);
    }
    // A name already taken is worth another try, up to eight in all; any other error would repeat,
    // so the loop ends with errno intact for the message.
    if (errno != EEXIST) break;
  }
  return base::unexpected("cannot make a spill file in " + folder.string() + ": " + std::strerror(errno));
}

// Rows of a plane band PackBits-coded side by side on the pool, then appended in order with their
// counts (big-endian, `count_size` bytes each) added to `counts`. False when a row is longer than a
// count of that size holds.
PsdStatus append_rle_rows(psd::PsdOutput& out, std::span<const uint8_t> plane, uint64_t row_bytes, uint64_t rows,
                          unsigned count_size, std::vector<uint8_t>& counts) {
  // Each row gets a slot of the worst-case size, so row r can be coded at r * bound by any thread
  // without knowing the lengths of the rows before it.
  const size_t bound = psd::packbits_bound(size_t(row_bytes));
  std::vector<uint8_t> coded(size_t(rows) * bound);
  std::vector<size_t> lengths(static_cast<size_t>(rows));
  tbb::parallel_for(uint64_t{0}, rows, [&](uint64_t r) {
    lengths[size_t(r)] = psd::packbits_encode_row_into(plane.subspan(size_t(r * row_bytes), size_t(row_bytes)),
                                                       coded.data() + r * bound);
  });
  // Coding ran in any order, but appending is sequential so that rows and counts stay in step.
  for (uint64_t r = 0; r < rows; ++r) {
    const uint64_t n = lengths[size_t(r)];
    if (count_size == 2 && n > 65535) return psd::fail(psd::PsdError::limit("RLE row too long for its count"));
    // Highest byte first: a coded length of 300 with two-byte counts becomes 1, 44.
    for (unsigned k = 0; k < count_size; ++k) counts.push_back(uint8_t(n >> (8 * (count_size - 1 - k))));
    BAND_TRY(out.append(std::span<const uint8_t>(coded).subspan(size_t(r * bound), size_t(n))));
  }
  return {};
}

}  // namespace

// As many rows as fit in 32 MiB, and at least one, so loops over bands advance even when a single
// row is larger. At 16000 bytes a row that is 2097 rows. A zero row size gives 1 and avoids the
// division.
uint64_t layer_band_rows(uint64_t row_bytes) {
  constexpr uint64_t kBandBytes = uint64_t{32} << 20;
  return row_bytes == 0 ? 1 : std::max<uint64_t>(1, kBandBytes / row_bytes);
}

// Calls must come in order: take first, since the other methods rely on the format and layout it
// copies, then spill and set_extra, and last the two write methods, which run while the file is
// being written.
class BandWriter final : public psd::DeferredPixels {
 public:
  explicit BandWriter(std::filesystem::path folder) : folder_(std::move(folder)) {}

  // Moves the pending pixels out of the export state and gives each record its channel list. The
  // settings are copied because writing happens after the export has returned.
  void take(ExportState& state) {
    sample_ = state.layer_format.sample;
    mask_format_ = state.mask_format;
    canvas_ = state.canvas;
    psb_ = state.psb;
    colors_ = size_t(state.colors);
    cmyk_ = state.cmyk;
    lab16_ = state.layer_format.mode == raster::ColorMode::Lab && sample_ == raster::SampleType::U16;
    for (auto& p : state.pending) {
      auto& record = state.records[p.record];
      // The channels as encode_pending_channels lists them: transparency, colours, then the mask.
      if (p.pixels && !p.pixels->bounds.empty()) {
        // The order is part of the contract with write_channel, which finds the plane from the
        // channel's index: transparency at 0, colours from 1, then the mask.
        record.channels.push_back(deferred(-1));
        for (size_t i = 0; i < colors_; ++i) record.channels.push_back(deferred(int16_t(i)));
      } else {
        record.channels = empty_channels(state);
      }
      if (p.mask) {
        if (!p.mask->bounds.empty())
          record.channels.push_back(deferred(-2));
        else
          record.channels.push_back(encode_channel(sample_, psb_, -2, {}, 0, 0));
      }
      // The index is read before push_back, so it is the place the entry is about to take.
      by_record_[p.record] = pending_.size();
      pending_.push_back(std::move(p));
    }
    state.pending.clear();
  }

  // Returns whether the merged image keeps a transparency plane. False also comes back on failure,
  // so the caller has to look at error() to tell an opaque image from a broken one.
  bool spill(const doc::Document& document, const ExportState& state) {
    const size_t planes = colors_ + 1;
    const uint64_t w = document.width, h = document.height;
    const uint64_t bps = raster::bytes_per_sample(sample_);
    // Merged 32-bit samples are stored raw; the other depths are RLE-coded.
    merged_rle_ = sample_ != raster::SampleType::F32;
    spills_.clear();
    for (size_t c = 0; c < planes; ++c) {
      auto fd = spill_file(folder_);
      if (!fd) {
        error_ = fd.error();
        return false;
      }
      spills_.push_back(Spill{std::move(*fd), {}, 0, nullptr});
    }
    bool translucent = false;
    for (const bool matte : {true, false}) {
      for (auto& s : spills_) {
        // The second pass must not mix with the first, so writer, file length, counts and recorded
        // length are all reset. The writer goes before the truncation, so that its last write
        // comes first.
        s.writer.reset();
        if (::ftruncate(s.fd.get(), 0) != 0) {
          error_ = spill_error(std::strerror(errno)).text();
          return false;
        }
        s.counts.clear();
        s.length = 0;
      }
      MergedBands bands(document, state.layer_format, state.cmyk, matte);
      const uint64_t rows = merged_stream_band_rows(w), row_bytes = w * bps;
      std::vector<uint8_t> band;
      for (uint64_t y0 = 0; y0 < h; y0 += rows) {
        const uint64_t y1 = std::min(h, y0 + rows), stride = (y1 - y0) * row_bytes;
        // The band holds its planes one after another, each `stride` bytes long, so plane c starts
        // at c * stride.
        band.assign(size_t(planes * stride), 0);
        bands.render(y0, y1, band.data(), stride);
        for (size_t c = 0; c < planes; ++c)
          if (auto ok = append_plane(spills_[c], std::span<const uint8_t>(band).subspan(c * stride, stride), row_bytes,
                                     y1 - y0);
              !ok) {
            error_ = ok.error().text();
            return false;
          }
      }
      translucent = bands.translucent_at_depth();
      // As the in-memory writer decides: a translucency that rounds away at the depth is composited
      // again without the white matte.
      if (translucent || !bands.alpha_below_one()) break;
    }
    // The last plane is transparency; an opaque image is written with its colour planes alone.
    if (!translucent) spills_.pop_back();
    return translucent;
  }

  // The pointers are borrowed, so the surfaces must stay alive until write_merged has run.
  void set_extra(std::vector<const raster::Surface*> extra) { extra_ = std::move(extra); }
  const std::string& error() const { return error_; }

  PsdStatus write_channel(size_t layer, size_t channel, psd::PsdOutput& out) override {
    const auto it = by_record_.find(layer);
    if (it == by_record_.end()) return psd::fail(psd::PsdError::invalid("channel data was not given"));
    const PendingChannels& p = pending_[it->second];
    const bool has_pixels = p.pixels && !p.pixels->bounds.empty();
    // A record without pixels has already encoded colour channels, so whichever deferred channel
    // is asked for there must be the mask.
    const size_t colour_count = has_pixels ? colors_ + 1 : 0;
    if (channel >= colour_count) return write_mask(p, out);
    // Colour planes come out of the pixels in sample order (colour, then transparency).
    const size_t plane = channel == 0 ? colors_ : channel - 1;
    // CMYK colour planes are stored inverted; the transparency plane, last in sample order, is
    // exempted on the next line.
    std::vector<uint8_t> invert(colors_ + 1, cmyk_ ? 1 : 0);
    invert[colors_] = 0;
    if (needs_whole(*p.pixels)) return write_whole(it->second, channel, out, invert);
    return write_rle(*p.pixels, colors_ + 1, plane, lab16_, invert, out);
  }

  PsdStatus write_merged(psd::PsdOutput& out) override {
    // A failure while spilling surfaces here too, before any byte of the merged image is written.
    if (!error_.empty()) return psd::fail(psd::PsdError::invalid(error_));
    const auto code = psd::Compression::of(merged_rle_ ? psd::CompressionKind::Rle : psd::CompressionKind::Raw).code;
    const uint8_t be[2] = {uint8_t(code >> 8), uint8_t(code)};
    BAND_TRY(out.append(be));
    const uint64_t h = uint64_t(canvas_.height()), w = uint64_t(canvas_.width());
    const uint64_t row_bytes = w * raster::bytes_per_sample(sample_);
    const unsigned count_size = psb_ ? 4 : 2;
    uint64_t extra_counts_at = 0;
    if (merged_rle_) {
      // One compression code covers the whole image, followed by the row counts of all planes and
      // then their data. The spilled planes' counts are known by now; the extra planes are coded
      // further down, so theirs are reserved as zeros.
      for (const auto& s : spills_) BAND_TRY(out.append(s.counts));
      extra_counts_at = out.position();
      const std::vector<uint8_t> zeros(size_t(h * count_size), 0);
      for (size_t e = 0; e < extra_.size(); ++e) BAND_TRY(out.append(zeros));
    }
    for (auto& s : spills_) {
      // The copy reads through the descriptor, so bytes still buffered in the writer have to reach
      // the file first.
      BAND_TRY(s.out().flush());
      BAND_TRY(psd::append_file(out, s.fd.get(), s.length));
    }
    // Closes the spill files, which frees their disk space. The merged image can therefore be
    // written once per spill.
    spills_.clear();
    const uint8_t no_invert[1] = {0};
    for (size_t e = 0; e < extra_.size(); ++e) {
      // Extra planes share the mask format, so other surfaces are converted first and matching
      // ones are used directly.
      const raster::Surface surface =
          extra_[e]->format == mask_format_ ? *extra_[e] : color::convert_surface_format(*extra_[e], mask_format_);
      std::vector<uint8_t> counts;
      const uint64_t rows = layer_band_rows(row_bytes);
      for (uint64_t y0 = 0; y0 < h; y0 += rows) {
        const uint64_t y1 = std::min(h, y0 + rows);
        // y0 counts from the top of the canvas while surfaces use document coordinates, hence the
        // added canvas origin.
        const geom::Rect band{canvas_.x0, int32_t(canvas_.y0 + int64_t(y0)), canvas_.x1, int32_t(canvas_.y0 + int64_t(y1))};
        auto raw = raster::read_region_raw(surface, band);
        // A band that can't be read is written as zeros, which keeps the plane at its full number
        // of rows.
        if (!raw) raw = std::vector<uint8_t>(size_t((y1 - y0) * row_bytes), 0);
        const auto plane = split_planes(*raw, 1, mask_format_.sample, no_invert);
        if (merged_rle_)
          BAND_TRY(append_rle_rows(out, plane.front(), row_bytes, y1 - y0, count_size, counts));
        else
          BAND_TRY(out.append(plane.front()));
      }
      // Each plane owns h * count_size reserved bytes: with 1000 rows and two-byte counts, the
      // second extra plane's counts start 2000 bytes after the first's.
      if (merged_rle_) BAND_TRY(out.patch(extra_counts_at + e * h * count_size, counts));
    }
    return {};
  }

 private:
  struct Spill {
    base::UniqueFd fd;
    std::vector<uint8_t> counts;  // RLE row counts, in file order
    // Bytes written so far, which tells write_merged how much of the file to copy.
    uint64_t length = 0;
    std::unique_ptr<psd::PsdFileOutput> writer;
    // Made on first use, so after a reset the next pass gets a fresh writer on the same
    // descriptor.
    psd::PsdFileOutput& out() {
      if (!writer) writer = std::make_unique<psd::PsdFileOutput>(fd.get());
      return *writer;
    }
  };

  // Carries no data; the flag tells the PSD writer to ask write_channel for it. write_rle and
  // append_channel put the compression code into the output themselves.
  static psd::ChannelData deferred(int16_t id) {
    psd::ChannelData c{id, psd::Compression::of(psd::CompressionKind::Rle), {}};
    c.deferred = true;
    return c;
  }

  PsdStatus append_plane(Spill& s, std::span<const uint8_t> plane, uint64_t row_bytes, uint64_t rows) {
    psd::PsdFileOutput& o = s.out();
    if (merged_rle_)
      BAND_TRY(append_rle_rows(o, plane, row_bytes, rows, psb_ ? 4 : 2, s.counts));
    else
      BAND_TRY(o.append(plane));
    // Updated after each band, so it is right whichever band turns out to be the last.
    s.length = o.position();
    return {};
  }

  // Rows an RLE count of the file cannot hold, or 32-bit samples: the record is encoded whole.
  bool needs_whole(const PendingPixels& px) const {
    if (sample_ == raster::SampleType::F32) return true;
    const uint64_t row_bytes = uint64_t(px.bounds.width()) * raster::bytes_per_sample(sample_);
    // Tests the worst-case row size and not the real one, because the choice has to be made before
    // any row is coded. PSB counts have four bytes, so there width does not matter.
    return !psb_ && psd::packbits_bound(size_t(row_bytes)) > 65535;
  }

  // One plane of a rectangle as RLE: its row counts reserved, the rows by bands, the counts patched.
  PsdStatus write_rle(const PendingPixels& px, size_t channels, size_t plane, bool lab16,
                      std::span<const uint8_t> invert, psd::PsdOutput& out) {
    const auto& b = px.bounds;
    const uint64_t rows = uint64_t(b.height()), count_size = psb_ ? 4 : 2;
    const uint64_t row_bytes = uint64_t(b.width()) * raster::bytes_per_sample(sample_);
    const auto code = psd::Compression::of(psd::CompressionKind::Rle).code;
    const uint8_t be[2] = {uint8_t(code >> 8), uint8_t(code)};
    BAND_TRY(out.append(be));
    const uint64_t counts_at = out.position();
    // The number of rows is known, so exactly one count per row is reserved; the patch at the end
    // fills the same bytes.
    BAND_TRY(out.append(std::vector<uint8_t>(size_t(rows * count_size), 0)));
    std::vector<uint8_t> counts;
    counts.reserve(size_t(rows * count_size));
    // A band is read with all its interleaved channels even though one is kept, so the channel
    // count goes into the band size. Pixels are read again for each channel, trading time for
    // bounded memory.
    const uint64_t band_rows = layer_band_rows(row_bytes * channels);
    // The counter is 64-bit because adding band_rows near the end of the range could overflow 32
    // bits; the band's lower edge is clamped to the bounds.
    for (int64_t y0 = b.y0; y0 < b.y1; y0 += int64_t(band_rows)) {
      const geom::Rect band{b.x0, int32_t(y0), b.x1, int32_t(std::min<int64_t>(y0 + int64_t(band_rows), b.y1))};
      // 8-bit planes are picked out of the samples alone; wider samples are split with their byte order.
      std::vector<uint8_t> one;
      if (sample_ == raster::SampleType::U8) {
        auto raw = raster::read_region_raw(px.surface, band);
        if (!raw) return psd::fail(psd::PsdError::invalid("layer pixels could not be read"));
        one = extract_channel_plane(*raw, channels, plane, uint64_t(band.area()), invert);
      } else {
        auto planes = read_pixel_planes(px, band, channels, lab16, invert);
        if (!planes) return psd::fail(psd::PsdError::invalid("layer pixels could not be read"));
        one = std::move((*planes)[plane]);
      }
      BAND_TRY(append_rle_rows(out, one, row_bytes, uint64_t(band.height()), unsigned(count_size), counts));
    }
    return out.patch(counts_at, counts);
  }

  PsdStatus append_channel(const psd::ChannelData& c, psd::PsdOutput& out) {
    // A channel without a compression setting is written with code 0, which means raw data.
    const uint16_t code = c.compression ? c.compression->code : 0;
    const uint8_t be[2] = {uint8_t(code >> 8), uint8_t(code)};
    BAND_TRY(out.append(be));
    return out.append(c.data.span());
  }

  // The record's colour channels encoded together in memory, as the in-memory writer does, the first
  // time one of them is asked for; each is let go once written.
  PsdStatus write_whole(size_t pending, size_t channel, psd::PsdOutput& out, std::span<const uint8_t> invert) {
    // Holds one record at a time. Asking for a channel of another record drops the previous
    // planes, so a record's channels should be requested together.
    if (whole_for_ != pending) {
      whole_.clear();
      // Set before encoding: if that fails, the planes stay empty and later requests for this
      // record end at the size check below without encoding again.
      whole_for_ = pending;
      std::vector<int16_t> ids;
      for (size_t i = 0; i < colors_; ++i) ids.push_back(int16_t(i));
      ids.push_back(-1);
      auto encoded = encode_pixels_rect(*state_view(), *pending_[pending].pixels, ids, lab16_, invert);
      if (!encoded) return psd::fail(psd::PsdError::invalid("layer pixels could not be read"));
      // Encoding follows sample order, transparency last, while the record lists it first. With
      // three colours, 0, 1, 2, -1 becomes -1, 0, 1, 2, so the channel index can be used directly.
      whole_.push_back(std::move(encoded->back()));
      encoded->pop_back();
      for (auto& c : *encoded) whole_.push_back(std::move(c));
    }
    if (channel >= whole_.size()) return psd::fail(psd::PsdError::invalid("channel data was not given"));
    auto ok = append_channel(whole_[channel], out);
    // Frees the plane as soon as it is written, so each channel can be fetched once per encoding.
    whole_[channel] = {};
    return ok;
  }

  PsdStatus write_mask(const PendingChannels& p, psd::PsdOutput& out) {
    if (!p.mask || p.mask->bounds.empty()) return psd::fail(psd::PsdError::invalid("channel data was not given"));
    const uint8_t no_invert[1] = {0};
    // A mask is a single plane in its own rectangle, so the row-width test uses the mask's bounds
    // and not the layer's.
    if (!needs_whole(*p.mask)) return write_rle(*p.mask, 1, 0, false, no_invert, out);
    const int16_t id[1] = {-2};
    auto encoded = encode_pixels_rect(*state_view(), *p.mask, id, false, no_invert);
    if (!encoded) return psd::fail(psd::PsdError::invalid("layer mask pixels could not be read"));
    return append_channel(encoded->front(), out);
  }

  // What encode_pixels_rect reads of the export: the layer format and the layout.
  const ExportState* state_view() {
    if (!view_) {
      view_ = std::make_unique<ExportState>();
      view_->layer_format = {raster::ColorMode::Rgb, sample_, true};
      view_->psb = psb_;
    }
    return view_.get();
  }

  std::filesystem::path folder_;
  raster::SampleType sample_ = raster::SampleType::U8;
  raster::PixelFormat mask_format_;
  geom::Rect canvas_{0, 0, 0, 0};
  bool psb_ = false, cmyk_ = false, lab16_ = false, merged_rle_ = true;
  size_t colors_ = 3;
  std::vector<PendingChannels> pending_;
  // From a record's index in the file to its entry in pending_; records without an entry have no
  // deferred channels.
  std::map<size_t, size_t> by_record_;
  std::vector<Spill> spills_;
  std::vector<const raster::Surface*> extra_;
  // Empty as long as spilling has gone well. Both write_merged and export_psd_by_bands test it.
  std::string error_;
  std::unique_ptr<ExportState> view_;
  // SIZE_MAX matches no index in pending_, so the first request encodes.
  size_t whole_for_ = SIZE_MAX;
  std::vector<psd::ChannelData> whole_;
};

namespace bands {

// BandWriter is defined in this source file, so these functions let the exporter drive it through
// a mere declaration.
void defer_pending_channels(BandWriter& writer, ExportState& state) { writer.take(state); }

bool spill_merged(BandWriter& writer, const doc::Document& document, const ExportState& state) {
  return writer.spill(document, state);
}

void set_extra_planes(BandWriter& writer, std::vector<const raster::Surface*> extra) {
  writer.set_extra(std::move(extra));
}

}  // namespace bands

// Runs the normal export with a writer attached and returns that writer with the file, because the
// deferred channels and the merged image are produced by it when the file is written. The caller
// must keep the two together until then.
base::expected<StreamedPsd, std::string> export_psd_by_bands(const doc::Document& document, bool psb,
                                                             const std::filesystem::path& spill_folder) {
  if (!psd_writes_by_bands(document)) return base::unexpected(std::string("this document is written from whole planes"));
  auto writer = std::make_unique<BandWriter>(spill_folder);
  PsdExport exported = export_psd_with(document, psb, 0, writer.get());
  // The export itself reports no spill failure, so the writer's error is checked before the result
  // is handed out.
  if (!writer->error().empty()) return base::unexpected(writer->error());
  return StreamedPsd{std::move(exported.file), std::move(exported.notes), std::move(writer)};
}

}  // namespace qv::io
