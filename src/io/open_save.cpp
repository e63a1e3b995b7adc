#include "io/open_save.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <new>
#include <stdexcept>

#include "base/atomic_file.hpp"
#include "base/memory.hpp"
#include "base/messages.hpp"
#include "cms/builtin.hpp"
#include "codecs/format/catalogue.hpp"
#include "codecs/jpeg/jpeg.hpp"
#include "compose/composite.hpp"
#include "compose/preview.hpp"
#include "format/bundle_store.hpp"
#include "format/document_convert.hpp"
#include "io/camera_raw_import.hpp"
#include "io/flat.hpp"
#include "io/psd/export.hpp"
#include "io/psd/export_stream.hpp"
#include "io/psd/import.hpp"
#include "io/psd/size_estimate.hpp"
#include "psd/output.hpp"
#include "raster/surface.hpp"
#include "raw/tiff.hpp"

namespace qv::io {
namespace {

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return out;
}

// The text after the last '.' of the name's last path piece, when that dot is not its first character.
std::string_view open_extension(std::string_view name) {
  const size_t slash = name.find_last_of("/\\");
  const std::string_view file = slash == std::string_view::npos ? name : name.substr(slash + 1);
  const size_t dot = file.rfind('.');
  return dot == std::string_view::npos || dot == 0 ? std::string_view{} : file.substr(dot + 1);
}

// The last piece of the name after every '.', '/' and '\'; a name with none of them is its own extension.
std::string save_extension(std::string_view target) {
  const size_t cut = target.find_last_of("./\\");
  return ascii_lower(cut == std::string_view::npos ? target : target.substr(cut + 1));
}


base::expected<OpenedDocument, OpenSaveError> open_bundle(std::span<const uint8_t> bytes) {
  auto document = format::open_bundle_bytes(bytes);
  if (!document) return base::unexpected(OpenSaveError::bundle(document.error().text()));
  return OpenedDocument{std::move(*document), {}};
}

// The model keeps views into the file's bytes, so it reads from a buffer it shares.
base::expected<OpenedDocument, OpenSaveError> open_psd(std::string_view name, const psd::Buffer& bytes,
                                                       const OpenProgress& progress, bool own_bytes) {
  auto file = psd::read_psd(bytes);
  if (!file) return base::unexpected(OpenSaveError::psd(file.error().text()));
  if (progress.cancel_requested()) return base::unexpected(OpenSaveError::cancelled());
  progress.report(0.05);
  auto imported = import_psd(*file, progress, own_bytes);
  if (!imported) return base::unexpected(OpenSaveError::cancelled());
  // What decoding the layers kept for reuse is given back, so it is not held beside the document.
  base::return_free_memory();
  imported->document.name = std::string(name);
  return OpenedDocument{std::move(imported->document), std::move(imported->notes)};
}

// The image resource that holds a file's IPTC-NAA record, kept with the document as a PSD file's
// resources are: a PSD save writes it as it is, a JPEG save puts it back in its APP13 segment.
constexpr uint16_t kIptcResource = 0x0404;

void keep_jpeg_iptc(std::span<const uint8_t> bytes, doc::Document& d) {
  std::optional<std::vector<uint8_t>> iptc = codecs::walk_jpeg_markers(bytes).iptc;
  if (!iptc) return;
  doc::PsdImageResource r;
  r.id = kIptcResource;
  r.data = std::make_shared<const std::vector<uint8_t>>(std::move(*iptc));
  d.metadata.psd_resources.push_back(std::move(r));
}

base::expected<OpenedDocument, OpenSaveError> open_flat(std::string_view name, std::span<const uint8_t> bytes) {
  const std::optional<codecs::ImageFormat> format = codecs::detect_format_from_bytes(bytes);
  if (!format) return base::unexpected(OpenSaveError::from_codec(codecs::CodecError::unrecognized()));
  if (*format == codecs::ImageFormat::Jpeg)
    if (auto streamed = import_jpeg(std::string(name), bytes)) {
      if (!*streamed) return base::unexpected(std::move(streamed->error()));
      keep_jpeg_iptc(bytes, (*streamed)->document);
      return OpenedDocument{std::move((*streamed)->document), std::move((*streamed)->notes)};
    }
  auto decoded = codecs::decode_image(*format, bytes, codecs::DecodeLimits{});
  if (!decoded) return base::unexpected(OpenSaveError::from_codec(std::move(decoded.error())));
  auto imported = import_flat_image(std::string(name), *decoded);
  if (!imported) return base::unexpected(std::move(imported.error()));
  // Float formats store scene-linear values; untagged ones are read as linear sRGB, not display sRGB.
  doc::Document& d = imported->document;
  if (*format == codecs::ImageFormat::Jpeg) keep_jpeg_iptc(bytes, d);
  if (!d.icc_profile && d.mode == raster::ColorMode::Rgb &&
      (*format == codecs::ImageFormat::OpenExr || *format == codecs::ImageFormat::Hdr))
    d.icc_profile = cms::build_builtin_profile(cms::BuiltinProfile::LinearSrgb);
  return OpenedDocument{std::move(d), std::move(imported->notes)};
}

// The composite fitted to `max_edge` as PNG; a picture that cannot be encoded leaves the bundle
// without it rather than failing the save of the document itself. Composited from a proxy just larger
// than the picture: every layer's proxy is held at once, beside the whole document being saved.
std::optional<std::vector<uint8_t>> preview_png(const doc::Document& document, uint32_t max_edge) {
  const compose::Rgba8Image flat = compose::rgba_to_rgba8(compose::render_layer_preview(document, max_edge, 1));
  codecs::DecodedImage image;
  image.width = flat.width;
  image.height = flat.height;
  image.color_type = codecs::ImageColorType::Rgba;
  image.sample_type = codecs::ImageSampleType::U8;
  image.pixels = flat.bytes;
  // A picture to browse by, made at every save whatever changed: zlib's fast level, which a save of
  // unchanged tiles would otherwise spend most of its time beating by a few per cent.
  codecs::EncodeOptions options;
  options.png_compression = codecs::PngCompression::Fast;
  auto bytes = codecs::encode_image(image, codecs::ImageFormat::Png, options);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

base::expected<format::PreparedBundle, OpenSaveError> prepared_bundle(format::StoreCache& cache,
                                                                      const doc::Document& document) {
  // One after the other, each composited by the pool: side by side, their proxies and composites were
  // held at once on top of the document, the save's peak. What they used goes back before the tiles
  // are compressed.
  std::optional<std::vector<uint8_t>> preview = preview_png(document, 1024);
  std::optional<std::vector<uint8_t>> thumbnail = preview_png(document, 256);
  base::return_free_memory();
  const format::BundlePreviews previews{std::move(thumbnail), std::move(preview)};
  auto bundle = format::prepare_bundle(cache, document, previews);
  if (!bundle) return base::unexpected(OpenSaveError::bundle(bundle.error().text()));
  return std::move(*bundle);
}

base::expected<SavedDocument, OpenSaveError> save_bundle(const doc::Document& document) {
  format::StoreCache cache;
  auto bundle = prepared_bundle(cache, document);
  if (!bundle) return base::unexpected(std::move(bundle.error()));
  format::VectorSink sink;
  if (auto written = format::write_prepared_zip(cache, *bundle, sink); !written)
    return base::unexpected(OpenSaveError::bundle(written.error().text()));
  return SavedDocument{std::move(sink.bytes()), {}};
}

}  // namespace

std::string OpenSaveError::text() const {
  switch (kind) {
    case Kind::Psd:
      return base::compose(base::msg::kPsdError, {{"error", detail}});
    case Kind::Codec:
      return base::compose(base::msg::kCodecError,
                           {{"error", codec ? codecs::fmt_codec_error(*codec) : detail}});
    case Kind::UnknownFormat:
      return base::compose(base::msg::kUnknownFileFormat, {{"name", detail}});
    case Kind::Unsupported:
      return base::compose(base::msg::kUnsupportedFile, {{"reason", detail}});
    case Kind::Bundle:
      return base::compose(base::msg::kBundleError, {{"error", detail}});
    case Kind::Other: return detail;
    case Kind::Cancelled: return "cancelled";
  }
  return detail;
}

namespace {

bool looks_like_psd(std::span<const uint8_t> bytes) {
  return bytes.size() >= 4 && std::string_view(reinterpret_cast<const char*>(bytes.data()), 4) == "8BPS";
}

// `shared` is the buffer `bytes` lives in when the caller hands one over, else empty and a PSD copies
// its bytes into one; `own_bytes` when that buffer is the open's alone, to be used up.
base::expected<OpenedDocument, OpenSaveError> open_any(std::string_view name, std::span<const uint8_t> bytes,
                                                       const psd::Buffer& shared, const OpenProgress& progress,
                                                       const RawOpenSettings& raw, bool own_bytes = false) {
  if (progress.cancel_requested()) return base::unexpected(OpenSaveError::cancelled());
  base::expected<OpenedDocument, OpenSaveError> opened = base::unexpected(OpenSaveError{});
  if (ascii_lower(open_extension(name)) == "qvdoc" || format::looks_like_bundle(bytes)) {
    opened = open_bundle(bytes);
  } else if (looks_like_psd(bytes)) {
    opened = open_psd(name, shared ? shared : std::make_shared<const std::vector<uint8_t>>(bytes.begin(), bytes.end()),
                      progress, own_bytes && shared);
  } else if (raw::sniff_camera_raw(bytes)) {
    auto imported = import_camera_raw(std::string(name), bytes, default_raw_open_options(), raw);
    if (imported) opened = OpenedDocument{std::move(imported->document), std::move(imported->notes)};
    else opened = base::unexpected(std::move(imported.error()));
  } else {
    opened = open_flat(name, bytes);
  }
  if (!opened) return opened;
  if (progress.cancel_requested()) return base::unexpected(OpenSaveError::cancelled());
  progress.report(1.0f);
  return opened;
}

}  // namespace

base::expected<OpenedDocument, OpenSaveError> open_document(std::string_view name, std::span<const uint8_t> bytes,
                                                            const OpenProgress& progress, const RawOpenSettings& raw) {
  return open_any(name, bytes, nullptr, progress, raw);
}

base::expected<OpenedDocument, OpenSaveError> open_document(std::string_view name, psd::Buffer bytes,
                                                            const OpenProgress& progress, const RawOpenSettings& raw) {
  if (!bytes) bytes = std::make_shared<const std::vector<uint8_t>>();
  const std::span<const uint8_t> view(*bytes);
  return open_any(name, view, bytes, progress, raw);
}

base::expected<OpenedDocument, OpenSaveError> open_document(std::string_view name, std::vector<uint8_t>&& bytes,
                                                            const OpenProgress& progress, const RawOpenSettings& raw) {
  const psd::Buffer owned = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
  return open_any(name, std::span<const uint8_t>(*owned), owned, progress, raw, true);
}

namespace {

base::expected<SavedDocument, OpenSaveError> save_as(const doc::Document& document, std::string_view target,
                                                     const FlatExportOptions& options) {
  const std::string extension = save_extension(target);
  if (extension == "psd" || extension == "psb") {
    // The PSD writer builds the whole file in memory with the merged image's planes beside it: a
    // document that cannot fit is refused before any layer is encoded, not met by an allocation
    // failure halfway through.
    if (auto short_of = base::memory_shortfall("writing the file", psd_save_memory_estimate(document)))
      return base::unexpected(OpenSaveError::psd(*short_of));
    PsdExport exported = export_psd(document, options.large_document || extension == "psb", 0);
    if (auto valid = psd::validate_psd_header(exported.file.header); !valid)
      return base::unexpected(OpenSaveError::psd(valid.error().text()));
    // The model's channels are let go as they are written, so the save holds the file about once.
    auto bytes = psd::write_psd(std::move(exported.file));
    if (!bytes) return base::unexpected(OpenSaveError::psd(bytes.error().text()));
    return SavedDocument{std::move(*bytes), std::move(exported.notes)};
  }
  if (extension == "qvdoc") return save_bundle(document);
  const std::optional<codecs::ImageFormat> format = codecs::detect_format_from_extension(extension);
  if (!format) return base::unexpected(OpenSaveError::unknown_format(std::string(target)));
  auto flat = export_flat(document, *format, options.encode);
  if (!flat) return base::unexpected(std::move(flat.error()));
  if (*format == codecs::ImageFormat::Jpeg && options.encode.keep_metadata) {
    const auto& resources = document.metadata.psd_resources;
    const auto iptc = std::find_if(resources.begin(), resources.end(), [](const doc::PsdImageResource& r) {
      return r.id == kIptcResource && r.data;
    });
    if (iptc != resources.end()) {
      if (auto with = codecs::jpeg_with_iptc(flat->bytes, *iptc->data))
        flat->bytes = std::move(*with);
      else
        flat->notes.push_back("the IPTC data was not kept: " + codecs::fmt_codec_error(with.error()));
    }
  }
  return SavedDocument{std::move(flat->bytes), std::move(flat->notes)};
}

}  // namespace

base::expected<SavedDocument, OpenSaveError> save_document(const doc::Document& document, std::string_view target,
                                                           const FlatExportOptions& options) {
  // Saves run outside the dispatcher too (the control port's app.save): an allocation failure while
  // encoding is an error for this save, never the end of the process and of every open document.
  try {
    return save_as(document, target, options);
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  raster::release_tile_pool();
  base::return_free_memory();
  return base::unexpected(OpenSaveError::other("not enough memory to write the file"));
}

namespace {

std::string hours_text(uint64_t seconds) {
  return fmt::format("{:.1f} hours", double(seconds) / 3600.0);
}

// A layered PSD or PSB by bands, written by `write` straight into the file it makes.
base::expected<std::vector<std::string>, OpenSaveError> save_psd_by_bands(const doc::Document& document,
                                                                          const std::filesystem::path& folder,
                                                                          bool psb, const SaveFileWriter& write) {
  const PsdBandedSave need = psd_banded_save_estimate(document);
  if (auto short_of = base::memory_shortfall("writing the file", need.memory))
    return base::unexpected(OpenSaveError::psd(*short_of));
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (const uint64_t free = base::free_disk_bytes(folder.string()); need.disk > free)
    return base::unexpected(OpenSaveError::psd(fmt::format(
        "writing the file needs up to about {} of disk space in {}, but only {} is free", base::size_text(need.disk),
        folder.string(), base::size_text(free))));
  if (need.seconds > kPsdSaveSecondsLimit)
    return base::unexpected(OpenSaveError::psd(
        fmt::format("writing the file would take about {}; it was not started", hours_text(need.seconds))));
  auto exported = export_psd_by_bands(document, psb, folder);
  if (!exported) return base::unexpected(OpenSaveError::psd(exported.error()));
  if (auto valid = psd::validate_psd_header(exported->file.header); !valid)
    return base::unexpected(OpenSaveError::psd(valid.error().text()));
  auto failed = write([&](int fd) -> base::IoResult {
    psd::PsdFileOutput out(fd);
    auto ok = psd::write_psd_to(exported->file, out, *exported->pixels);
    if (ok) ok = out.flush();
    if (ok) return {};
    return base::unexpected(base::IoError{std::make_error_code(std::errc::io_error), ok.error().text()});
  });
  if (failed) return base::unexpected(OpenSaveError::other(std::move(*failed)));
  return std::move(exported->notes);
}

base::expected<std::vector<std::string>, OpenSaveError> not_enough_memory() {
  raster::release_tile_pool();
  base::return_free_memory();
  return base::unexpected(OpenSaveError::other("not enough memory to write the file"));
}

}  // namespace

base::expected<std::vector<std::string>, OpenSaveError> save_document_with(
    const doc::Document& document, std::string_view target, const std::filesystem::path& spill_folder,
    const SaveFileWriter& write, const FlatExportOptions& options, format::StoreCache* bundle_cache,
    const std::filesystem::path& bundle_file) {
  const std::string extension = save_extension(target);
  try {
    if ((extension == "psd" || extension == "psb") && psd_writes_by_bands(document))
      return save_psd_by_bands(document, spill_folder, options.large_document || extension == "psb", write);
    if (extension == "qvdoc") {
      // Streamed into the file as the entries are compressed, never joined in memory first. A kept
      // cache names only the tiles that changed and copies the other frames from the last file.
      format::StoreCache fresh;
      format::StoreCache& cache = bundle_cache ? *bundle_cache : fresh;
      auto bundle = prepared_bundle(cache, document);
      if (!bundle) return base::unexpected(std::move(bundle.error()));
      std::optional<std::string> file_failure;
      const auto fill_file = [&](const base::FileFill& fill) -> base::IoResult {
        file_failure = write(fill);
        if (file_failure)
          return base::unexpected(base::IoError{std::make_error_code(std::errc::io_error), *file_failure});
        return {};
      };
      auto written = bundle_cache && !bundle_file.empty()
                         ? format::save_prepared_zip_with(cache, *bundle, bundle_file, 32, fill_file)
                         : format::write_prepared_zip_to(cache, *bundle, 32, fill_file);
      if (!written) {
        if (written.error().kind() == format::BundleError::Kind::Io && file_failure)
          return base::unexpected(OpenSaveError::other(std::move(*file_failure)));
        return base::unexpected(OpenSaveError::bundle(written.error().text()));
      }
      return std::vector<std::string>{};
    }
  } catch (const std::bad_alloc&) {
    return not_enough_memory();
  }
  if (codecs::detect_format_from_extension(extension) == codecs::ImageFormat::Tiff) {
    // Encoded straight into the file: an uncompressed TIFF's strips are the picture's rows, so the
    // file is never held in memory beside the picture (a 24-megapixel 16-bit picture's bytes again).
    std::optional<OpenSaveError> refused;
    std::vector<std::string> notes;
    try {
      auto failed = write([&](int fd) -> base::IoResult {
        std::optional<std::string> unwritten;
        // The file's start, where the header that a streamed TIFF sets at its end lies.
        const off_t start = ::lseek(fd, 0, SEEK_CUR);
        auto exported = export_flat_to(
            document, codecs::ImageFormat::Tiff, options.encode,
            [&](base::BytePieces pieces) {
              auto w = base::write_all_parallel(fd, pieces);
              if (!w) unwritten = std::move(w.error().text);
              return unwritten == std::nullopt;
            },
            [&](uint64_t offset, std::span<const uint8_t> bytes) {
              if (start < 0) return false;
              for (size_t done = 0; done < bytes.size();) {
                const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done,
                                           start + static_cast<off_t>(offset + done));
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) {
                  unwritten = std::error_code(n < 0 ? errno : EIO, std::generic_category()).message();
                  return false;
                }
                done += static_cast<size_t>(n);
              }
              return true;
            });
        if (unwritten)
          return base::unexpected(
              base::IoError{std::make_error_code(std::errc::io_error), std::move(*unwritten)});
        if (!exported) {
          refused = std::move(exported.error());
          return base::unexpected(
              base::IoError{std::make_error_code(std::errc::invalid_argument), "not encoded"});
        }
        notes = std::move(*exported);
        return {};
      });
      if (refused) return base::unexpected(std::move(*refused));
      if (failed) return base::unexpected(OpenSaveError::other(std::move(*failed)));
    } catch (const std::bad_alloc&) {
      return not_enough_memory();
    } catch (const std::length_error&) {
      return not_enough_memory();
    }
    return notes;
  }
  auto saved = save_document(document, target, options);
  if (!saved) return base::unexpected(std::move(saved.error()));
  auto failed = write([&](int fd) -> base::IoResult {
    if (auto w = base::write_all(fd, saved->bytes); !w)
      return base::unexpected(base::IoError{std::make_error_code(std::errc::io_error), std::move(w.error().text)});
    return {};
  });
  if (failed) return base::unexpected(OpenSaveError::other(std::move(*failed)));
  return std::move(saved->notes);
}

base::expected<std::vector<std::string>, OpenSaveError> save_document_to_file(const doc::Document& document,
                                                                              const std::filesystem::path& path,
                                                                              const FlatExportOptions& options,
                                                                              format::StoreCache* bundle_cache) {
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  return save_document_with(
      document, path.filename().string(), folder,
      [&](const base::FileFill& fill) -> std::optional<std::string> {
        if (auto written = base::write_file_atomically(path, fill); !written)
          return std::move(written.error().message);
        return std::nullopt;
      },
      options, bundle_cache, path);
}

}  // namespace qv::io
