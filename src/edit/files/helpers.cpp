/*
 * Turns command parameters and document names into checked values and paths, and moves documents
 * between memory and disk. Output names are built in steps: a stem is cut from a path, cleaned,
 * made distinct within one export and joined to a folder. A save picks its route by extension,
 * either streaming into the file or encoding in memory first and then writing the bytes
 * atomically. Failures come back as values that carry the text to show, and the path helpers treat
 * both slashes as separators on every platform.
 */
#include "edit/files/helpers.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <system_error>

#include "base/messages.hpp"
#include "base/text.hpp"
#include "doc/document.hpp"
#include "doc/tree.hpp"
#include "edit/files/services.hpp"
#include "engine/engine.hpp"
#include "engine/json_args.hpp"
#include "format/bundle_store.hpp"
#include "io/open_save.hpp"

namespace qv::edit {

using engine::CommandError;
using nlohmann::json;

namespace {

// Decides on one code point for sanitize_file_name. ASCII is settled by an explicit list, so "/"
// or ":" is refused; beyond ASCII the Unicode properties decide, so "é" and "²" stay while an
// emoji does not.
bool keeps_character(UChar32 c) {
  if (c < 0) return false;  // invalid UTF-8
  if (c < 0x80)
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '-' ||
           c == '.' || c == '_';
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  const int8_t type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

}  // namespace

// The result is a view into the argument and must not outlive it. A path that ends in a separator
// gives an empty component.
std::string_view last_path_component(std::string_view path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// An absent key, a value of another type and an empty string all give the same error, so a caller
// that gets a value need not test it for emptiness.
base::expected<std::string, CommandError> required_str_param(const json& params, std::string_view key,
                                                             std::string_view id) {
  if (params.is_object())
    if (auto it = params.find(key); it != params.end() && it->is_string() && !it->get_ref<const std::string&>().empty())
      return it->get<std::string>();
  return base::unexpected(CommandError::invalid_params(id, "missing \"" + std::string(key) + "\""));
}

std::optional<double> quality_param(const json& params) {
  if (!params.is_object()) return std::nullopt;
  auto it = params.find("quality");
  if (it == params.end() || !it->is_number()) return std::nullopt;
  const double q = it->get<double>();
  // A number that is not finite is treated like an absent one, which leaves the encoder's default
  // quality in place when the result is handed to a save.
  return std::isfinite(q) ? std::optional<double>(q) : std::nullopt;
}

base::expected<codecs::TiffCompression, std::string> tiff_compression_param(const json& params) {
  if (!params.is_object()) return codecs::TiffCompression::Deflate;
  const auto it = params.find("tiffCompression");
  // An explicit null means the same as leaving the key out; any other value that is not a string
  // falls through to the refusal.
  if (it == params.end() || it->is_null()) return codecs::TiffCompression::Deflate;
  if (it->is_string())
    if (auto c = codecs::tiff_compression_named(it->get_ref<const std::string&>())) return *c;
  return base::unexpected(std::string("`tiffCompression` must be \"none\", \"lzw\", \"deflate\" or \"packBits\""));
}

uint8_t encoder_quality(double quality) {
  // NaN passes through std::clamp unchanged and its conversion to an integer would be undefined,
  // so it becomes 0 first. Worked values: 0 gives 1, 6 gives 50.5 and rounds to 51, 12 gives 100.
  const double q = std::isnan(quality) ? 0.0 : std::clamp(quality, 0.0, 12.0);
  return static_cast<uint8_t>(std::clamp(std::round(q / 12.0 * 99.0 + 1.0), 0.0, 255.0));
}

std::string file_stem(std::string_view path) {
  std::string_view name = last_path_component(path);
  const size_t dot = name.rfind('.');
  // Only the last dot counts: "a.tar.gz" gives "a.tar". A leading dot does not start an extension,
  // so ".profile" stays whole.
  if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
  return std::string(name);
}

std::optional<std::string> lowercase_extension(std::string_view path) {
  const std::string_view name = last_path_component(path);
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return std::nullopt;
  std::string ext(name.substr(dot + 1));
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext;
}

std::string join_output_path(std::string_view folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  std::string out(folder);
  // back() needs a non-empty string, which the early return for an empty folder ensures.
  if (out.back() != '/' && out.back() != '\\') out += '/';
  out += name;
  return out;
}

std::optional<std::string> beside_document_path(std::string_view document_path, std::string_view extension) {
  const std::filesystem::path own{std::string(document_path)};
  std::string out = join_output_path(base::utf8_lossy(own.parent_path().string()),
                                     file_stem(document_path) + "." + std::string(extension));
  // Both sides are normalised as text, without a look at the disk, so "x/./a.png" and "x/a.png"
  // count as the same file. For "x/a.psd" and "png" the result is "x/a.png".
  if (std::filesystem::path(out).lexically_normal() == own.lexically_normal()) return std::nullopt;
  return out;
}

// The ranges are compared directly, so the answer does not depend on the locale and bytes of a
// non-ASCII character are refused.
bool is_plain_extension(std::string_view text) {
  return !text.empty() && text.size() <= 16 && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  });
}

std::string UniqueFileStems::take(std::string_view stem) {
  std::string unique(stem);
  // The insertion is both the test and the reservation, so numbered stems are taken too. Calls
  // with "a", "A" and "a" give "a", "A_2" and "a_3": the third finds "a" and "a_2" in use. A later
  // literal "a_2" becomes "a_2_2".
  for (uint64_t k = 2; !used_.insert(base::ascii_lower(unique)).second; ++k) unique = std::string(stem) + "_" + std::to_string(k);
  return unique;
}

std::string sanitize_file_name(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  // ICU's macros index with int32_t, so text beyond INT32_MAX bytes is not looked at.
  const auto length = static_cast<int32_t>(std::min<size_t>(text.size(), INT32_MAX));
  for (int32_t i = 0; i < length;) {
    const int32_t start = i;
    UChar32 c = 0;
    // U8_NEXT moves i past the sequence it read and sets c negative when that is malformed, so the
    // loop advances even on bad bytes. Kept characters are copied as their original bytes.
    U8_NEXT(bytes, i, length, c);
    if (keeps_character(c))
      out.append(text.substr(static_cast<size_t>(start), static_cast<size_t>(i - start)));
    else
      out += '_';
  }
  // Only the ASCII space survives the mapping among the white-space characters. White space goes first,
  // then the dots, so no result is "." or "..".
  size_t b = 0, e = out.size();
  while (b < e && out[b] == ' ') ++b;
  while (e > b && out[e - 1] == ' ') --e;
  while (b < e && out[b] == '.') ++b;
  while (e > b && out[e - 1] == '.') --e;
  // Traced: " ..a/b.. " maps to " ..a_b.. ", loses its spaces and then its dots, and ends as
  // "a_b". Text made only of dots and spaces can end up empty and takes the fallback name.
  out = out.substr(b, e - b);
  return out.empty() ? "layer" : out;
}

// The test ignores ASCII case, so "A.PSD" counts. TIFF does not count here, although
// save_document_to_path streams it like the layered formats.
bool is_layered_document_path(std::string_view path) {
  const auto ext = lowercase_extension(path);
  return ext && (*ext == "qvdoc" || *ext == "psd" || *ext == "psb");
}

base::expected<std::vector<uint8_t>, CommandError> read_file_bytes(const std::string& path) {
  const auto fail = [&](const std::string& why) {
    return base::unexpected(CommandError::failed(path + ": " + why));
  };
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (ec) return fail(ec.message());
  // A FIFO or device would block or never end; only regular files are read.
  if (!std::filesystem::is_regular_file(status)) return fail("not a regular file");
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(std::error_code(errno, std::generic_category()).message());
  // Read in large blocks, the first sized by the length the file had (one byte more, so a file of that
  // length ends within it); a file that has grown since takes more blocks.
  std::error_code size_ec;
  const uintmax_t length = std::filesystem::file_size(path, size_ec);
  // A 10-byte file gets 11 bytes, so the first read already meets the end. When the length is
  // unknown or so large that adding to it or doubling it could overflow, reading starts with 64
  // KiB. The buffer is never empty, which the doubling below relies on.
  std::vector<uint8_t> bytes(size_ec || length >= SIZE_MAX / 2 ? size_t{1} << 16
                                                               : static_cast<size_t>(length) + 1);
  size_t used = 0;
  while (in) {
    if (used == bytes.size()) bytes.resize(bytes.size() * 2);
    in.read(reinterpret_cast<char*>(bytes.data() + used), static_cast<std::streamsize>(bytes.size() - used));
    used += static_cast<size_t>(in.gcount());
  }
  // The last read normally comes up short and sets the fail and end bits, so only bad() tells a
  // real error from the end of the file.
  if (in.bad()) return fail("read error");
  bytes.resize(used);
  return bytes;
}

// The caller supplies the bytes, as from read_file_bytes; the path goes along to the import and
// starts the error text.
base::expected<doc::Document, CommandError> open_document_file(const std::string& path,
                                                               std::span<const uint8_t> bytes,
                                                               const io::RawOpenSettings& raw) {
  auto opened = io::open_document(path, bytes, {}, raw);
  if (!opened) return base::unexpected(CommandError::failed(path + ": " + opened.error().text()));
  return std::move(opened->document);
}

base::expected<EncodedFile, CommandError> encode_document_for_path(const doc::Document& document,
                                                                   const std::string& path,
                                                                   std::optional<double> quality) {
  io::FlatExportOptions options;
  // Without a quality the option keeps its own default.
  if (quality) options.encode.quality = encoder_quality(*quality);
  auto saved = io::save_document(document, path, options);
  if (!saved) return base::unexpected(CommandError::failed(path + ": " + saved.error().text()));
  return EncodedFile{std::move(saved->bytes), std::move(saved->notes)};
}

base::expected<std::vector<std::string>, CommandError> save_document_to_path(const doc::Document& document,
                                                                             const std::string& path,
                                                                             std::optional<double> quality,
                                                                             codecs::TiffCompression tiff_compression,
                                                                             format::StoreCache* bundle_cache) {
  // extension() keeps the dot, hence the dotted names below. Lower-casing first lets "A.PSD" take
  // the streaming route.
  std::string extension = std::filesystem::path(path).extension().string();
  for (char& c : extension) c = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
  if (extension == ".psd" || extension == ".psb" || extension == ".tif" || extension == ".tiff" ||
      extension == ".qvdoc") {
    // Layered files can be larger than memory: written by bands straight to the file; a TIFF's strips
    // go into the file as they are encoded.
    io::FlatExportOptions options;
    if (quality) options.encode.quality = encoder_quality(*quality);
    options.encode.tiff_compression = tiff_compression;
    // The cache and the TIFF compression matter only on this route; the one below does not receive
    // them. An error of kind Other is passed on without the path in front.
    auto saved = io::save_document_to_file(document, path, options, bundle_cache);
    if (!saved)
      return base::unexpected(CommandError::failed(saved.error().kind == io::OpenSaveError::Kind::Other
                                                       ? saved.error().text()
                                                       : path + ": " + saved.error().text()));
    return std::move(*saved);
  }
  auto encoded = encode_document_for_path(document, path, quality);
  if (!encoded) return base::unexpected(encoded.error());
  // The bytes are complete before the target is touched, so an encoding failure has already
  // returned by now.
  if (auto written = save_bytes_atomic(path, encoded->bytes); !written) return base::unexpected(written.error());
  return std::move(encoded->notes);
}

// The slot owns the cache through a shared pointer; the reference is good only while that pointer
// keeps it alive.
format::StoreCache& bundle_cache(engine::DocumentSlot& slot) {
  if (!slot.bundle_cache) slot.bundle_cache = std::make_shared<format::StoreCache>();
  return *slot.bundle_cache;
}

base::expected<std::string, CommandError> contained_output_path(const std::string& folder, std::string_view relative) {
  const auto leaves = [&] {
    return base::unexpected(CommandError::failed(std::string(relative) + ": the name leaves the output folder"));
  };
  if (relative.empty() || relative.front() == '/' || relative.front() == '\\' ||
      relative.find(':') != std::string_view::npos)
    return leaves();
  std::string path = folder;
  size_t start = 0;
  // The loop runs one step past the end so that the last component is checked as well. For
  // "icons/a.png" in "out" it tests "out/icons" and then "out/icons/a.png".
  for (size_t i = 0; i <= relative.size(); ++i) {
    if (i < relative.size() && relative[i] != '/' && relative[i] != '\\') continue;
    const std::string_view part = relative.substr(start, i - start);
    start = i + 1;
    if (part == "..") return leaves();
    if (part.empty() || part == ".") continue;
    path = join_output_path(path, part);
    std::error_code ec;
    // symlink_status looks at the entry itself and does not follow it. A component that does not
    // exist yet is no link and passes.
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec))) return leaves();
  }
  return join_output_path(folder, relative);
}

base::expected<std::vector<std::string>, CommandError> batch_input_files(const json& params, std::string_view id) {
  const json* value = nullptr;
  // A present "input" decides alone: if it has the wrong type, the command is refused even when
  // "files" holds a valid list.
  if (params.is_object()) {
    if (auto it = params.find("input"); it != params.end())
      value = &*it;
    else if (auto f = params.find("files"); f != params.end())
      value = &*f;
  }
  if (value && value->is_string()) return list_folder_files(value->get<std::string>());
  if (value && value->is_array()) return engine::collect_json_strings(*value);
  return base::unexpected(CommandError::invalid_params(id, "missing \"input\" (folder or array of files)"));
}

// An empty result means the command is available; otherwise the text is the reason it is not.
// Content without pixels to filter sets its kind name for the message at the end.
engine::Availability require_filterable_layer(const engine::Engine& engine) {
  const engine::DocumentSlot* slot = engine::active_slot(engine);
  if (!slot) return "no document open";
  const doc::Layer* layer = slot->active_layer_id ? doc::find_layer(*slot->document, *slot->active_layer_id) : nullptr;
  if (!layer) return "no active layer";
  const char* kind = nullptr;
  switch (doc::layer_kind(layer->content)) {
    case doc::LayerKind::Raster: return std::nullopt;
    case doc::LayerKind::Smart:
      if (std::get<doc::SmartObject>(layer->content).cache) return std::nullopt;
      kind = "Smart Object";
      break;
    case doc::LayerKind::Group: kind = "Group"; break;
    case doc::LayerKind::Adjustment: kind = "Adjustment"; break;
    case doc::LayerKind::Fill: kind = "Fill"; break;
    case doc::LayerKind::Text: kind = "Type"; break;
    case doc::LayerKind::Shape: kind = "Shape"; break;
  }
  return base::compose(base::msg::kFiltersNeedPixelLayer, {{"what", kind}});
}

}  // namespace qv::edit
