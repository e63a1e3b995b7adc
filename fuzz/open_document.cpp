// Opening any bytes as a document through the one entry the window and the engine use: the bundle
// (told by its content, or forced by its extension), PSD, camera raw and flat pictures. An open either
// gives a document with a canvas and notes that say something, or an error the user can read.
//
// The open runs with the product's own limits, which let a few hundred bytes describe gigapixels. The
// readers' own targets cover those sizes at small limits; here an input goes on only when the same
// reader at those small limits would accept its sizes, so a unit stays within a second or so under the
// sanitizers and a reader's allocation for a huge canvas is not mistaken for a fault of the open.
#include <tbb/global_control.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "codecs/format/catalogue.hpp"
#include "codecs/image/codec.hpp"
#include "codecs_fuzz_limits.hpp"
#include "compose/preview.hpp"
#include "format/zip.hpp"
#include "io/open_save.hpp"
#include "psd/records.hpp"
#include "psd_fuzz_limits.hpp"
#include "raw/decode.hpp"
#include "raw/preview.hpp"

namespace {

using namespace qv;

// Longer inputs only repeat what the readers' loops do; the raw seeds are all below this.
constexpr size_t kMaxInput = size_t{64} << 10;
// A canvas the open made is composited into a small preview only up to this size.
constexpr uint64_t kPreviewPixels = uint64_t{1} << 22;

bool psd_within_limits(std::span<const uint8_t> bytes) {
  auto file = psd::read_psd(std::make_shared<const std::vector<uint8_t>>(bytes.begin(), bytes.end()));
  return !file || psd::fuzz::within_fuzz_limits(*file);
}

bool raw_within_limits(std::span<const uint8_t> bytes) {
  const raw::RawLimits small{1 << 20, 8 << 20, 4096, 4096};
  auto sensor = raw::decode_camera_raw(bytes, small);
  if (sensor) return true;
  if (sensor.error().kind == raw::CameraRawError::Kind::TooLarge) return false;
  if (sensor.error().kind != raw::CameraRawError::Kind::Unsupported) return true;
  // The open falls back to the embedded preview, decoded at the open's limits.
  const auto preview = raw::find_embedded_preview(bytes);
  return !preview || uint64_t{preview->width} * preview->height <= codecs::fuzz::decode_limits().max_pixels;
}

bool flat_within_limits(std::span<const uint8_t> bytes) {
  const auto format = codecs::detect_format_from_bytes(bytes);
  if (!format) return true;
  auto image = codecs::decode_image(*format, bytes, codecs::fuzz::decode_limits());
  return image || image.error().kind != codecs::CodecErrorKind::LimitExceeded;
}

void check_open(std::string_view name, std::span<const uint8_t> bytes) {
  auto opened = io::open_document(name, bytes);
  if (!opened) {
    if (opened.error().text().empty()) std::abort();
    return;
  }
  const doc::Document& d = opened->document;
  if (d.width == 0 || d.height == 0) std::abort();
  for (const std::string& note : opened->notes)
    if (note.empty()) std::abort();
  if (uint64_t{d.width} * d.height > kPreviewPixels) return;
  const compose::RgbaBuffer preview = compose::render_layer_preview(d, 64);
  if (preview.width() <= 0 || preview.height() <= 0 || preview.width() > 64 || preview.height() > 64) std::abort();
}

}  // namespace

// Four threads keep the pooled loops of the imports and the development running concurrently without
// waking a pool per core in each of several fuzzing processes.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static auto* pool = new tbb::global_control(tbb::global_control::max_allowed_parallelism, 4);
  (void)pool;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return 0;
  const std::span<const uint8_t> bytes(data, size);
  if (size >= 4 && std::string_view(reinterpret_cast<const char*>(data), 4) == "8BPS") {
    if (!psd_within_limits(bytes)) return 0;
  } else if (raw::sniff_camera_raw(bytes)) {
    if (!raw_within_limits(bytes)) return 0;
  } else if (!format::looks_like_bundle(bytes) && !flat_within_limits(bytes)) {
    return 0;
  }
  check_open("input", bytes);
  // The extension alone sends any bytes to the bundle reader.
  if (!format::looks_like_bundle(bytes)) check_open("input.qvdoc", bytes);
  return 0;
}
