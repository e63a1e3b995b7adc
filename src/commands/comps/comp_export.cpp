// "file.export.layerCompsToFiles": each chosen comp applied to a private copy of the document, which is
// flattened and written as one image file whose format follows the extension.
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_set>

#include "base/memory.hpp"
#include "codecs/format/catalogue.hpp"
#include "codecs/image/codec.hpp"
#include "commands/comps/comp_files.hpp"
#include "commands/comps/layer_comps.hpp"
#include "compose/composite.hpp"
#include "engine/engine.hpp"
#include "engine/params.hpp"
#include "format/atomic_file.hpp"
#include "raster/pixel_format.hpp"

namespace qv::commands {

using namespace engine;
using nlohmann::json;

namespace {

// Both separators count on every platform: "out/a\b.png" gives "b.png". A path that ends in a
// separator gives an empty name.
std::string_view last_component(std::string_view path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

namespace {

// The composite in the document's sample depth (8-bit documents as 8-bit, 16-bit as 16-bit, float as
// float), display RGB with straight alpha; samples little-endian.
codecs::DecodedImage flat_image(const doc::Document& d) {
  const compose::RgbaBuffer rgba = compose::composite_document(d);
  codecs::DecodedImage image;
  image.width = d.width;
  image.height = d.height;
  image.color_type = codecs::ImageColorType::Rgba;
  const size_t samples = rgba.pixels.size();
  const float* in = rgba.pixels.data();
  // Runs `store` over the samples in parallel, with a grain size of 65536. Each index is handled
  // once and writes only its own output bytes, so the tasks need no lock.
  const auto each_sample = [&](auto store) {
    tbb::parallel_for(tbb::blocked_range<size_t>(0, samples, size_t{1} << 16),
                      [&](const tbb::blocked_range<size_t>& r) {
                        for (size_t i = r.begin(); i < r.end(); ++i) store(i, in[i]);
                      });
  };
  uint8_t* out = nullptr;
  switch (d.depth) {
    case raster::SampleType::U8:
      image.sample_type = codecs::ImageSampleType::U8;
      image.pixels.resize(samples);
      // The pointer is taken after the resize, which may move the buffer.
      out = image.pixels.data();
      each_sample([&](size_t i, float v) { out[i] = raster::encode_u8(v); });
      break;
    case raster::SampleType::U16:
      image.sample_type = codecs::ImageSampleType::U16;
      image.pixels.resize(samples * 2);
      out = image.pixels.data();
      each_sample([&](size_t i, float v) {
        const uint16_t q = raster::encode_u16(v);
        // Low byte first, whatever the machine's own order: 0x1234 is stored as 0x34, 0x12.
        out[2 * i] = static_cast<uint8_t>(q);
        out[2 * i + 1] = static_cast<uint8_t>(q >> 8);
      });
      break;
    default:
      image.sample_type = codecs::ImageSampleType::F32;
      image.pixels.resize(samples * 4);
      // The composite is already float, so its samples are copied without any conversion.
      std::memcpy(image.pixels.data(), in, samples * 4);
      break;
  }
  return image;
}

}  // namespace

// Settles the format and the memory need before the costly compositing, then encodes in memory and
// writes the file last. A failure up to the encoding therefore leaves the target path untouched.
// Each error message starts with the path.
base::expected<void, CommandError> export_document_file(const doc::Document& document,
                                                        const std::string& path,
                                                        std::optional<double> quality) {
  const auto fail = [&](std::string_view why) -> base::expected<void, CommandError> {
    return base::unexpected(CommandError::failed(path + ": " + std::string(why)));
  };
  // The extension is one component's tail: "a/b.png" never reads as "png" through a folder name.
  const std::string_view name = last_component(path);
  // The last dot decides, so "a.b.png" is a "png". A name without a dot, or with nothing after it,
  // has no extension and is refused below.
  const size_t dot = name.rfind('.');
  const std::string ext(dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1));
  const std::optional<codecs::ImageFormat> format =
      ext.empty() ? std::nullopt : codecs::detect_format_from_extension(ext);
  if (!format || !codecs::format_capabilities(*format).writable)
    return fail("no flat image format is written for the extension `" + ext + "`");
  codecs::EncodeOptions options;
  // Maps the 0 to 12 scale onto 1 to 100: 0 gives 1, 6 gives 50.5 and rounds to 51, 12 gives 100.
  // Clamping first keeps the result within uint8_t, and a missing or non-finite value leaves the
  // encoder's default.
  if (quality && std::isfinite(*quality))
    options.quality = static_cast<uint8_t>(std::lround(std::clamp(*quality, 0.0, 12.0) / 12.0 * 99.0 + 1.0));
  // The float composite, the stored samples and about as much again for the encoder's output.
  const uint64_t pixels = uint64_t{document.width} * document.height;
  const uint64_t sample_bytes = raster::bytes_per_sample(document.depth);
  // 16 bytes are the four float channels of the composite, and the rest is four stored channels
  // counted twice. That makes 24 bytes a pixel for 8-bit documents, 32 for 16-bit and 48 for
  // float.
  if (auto short_of = base::memory_shortfall("the flat export", pixels * (16 + 2 * 4 * sample_bytes)))
    return fail(*short_of);
  auto bytes = codecs::encode_image(flat_image(document), *format, options);
  if (!bytes) return fail(codecs::fmt_codec_error(bytes.error()));
  if (auto written = format::write_file_atomically(path, *bytes); !written)
    return fail(written.error().message);
  return {};
}

namespace {

constexpr std::string_view kCompFilesId = "file.export.layerCompsToFiles";

// The comps Layer Comps to Files writes (by their place in the list), each with its path.
struct CompFiles {
  // The index is a place in `layer_comps` of the document the plan was made from, so a plan must
  // be used with that same list.
  std::vector<std::pair<size_t, std::string>> files;
  std::optional<double> quality;
};

// Decides which comps are written and where, without writing anything. Both the list of targets
// and the export call it, so they agree on the paths.
base::expected<CompFiles, CommandError> plan_comp_files(const doc::Document& d, const json& params) {
  auto folder = required_str_param(params, "dir", kCompFilesId);
  // "output" is tried when "dir" cannot be read; if both fail, the error is the one for "output".
  if (!folder) folder = required_str_param(params, "output", kCompFilesId);
  if (!folder) return base::unexpected(folder.error());
  bool selected_only = false;
  if (auto refused = read_flags(CommandParams{kCompFilesId, &params}, {{"selectedOnly", &selected_only}}))
    return base::unexpected(std::move(*refused));

  const auto member = [&](std::string_view key) -> const json* {
    if (!params.is_object()) return nullptr;
    auto it = params.find(key);
    return it == params.end() ? nullptr : &*it;
  };
  std::string format = "png";
  if (const json* f = member("format"); f && f->is_string()) {
    format = f->get<std::string>();
    // Leading dots are dropped and ASCII capitals lowered, so ".PNG" becomes "png". A value made
    // up of dots alone becomes empty and is then not a plain format.
    format.erase(0, format.find_first_not_of('.'));
    for (char& c : format)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  // Only letters and digits may follow the stem's dot; anything else would let the extension carry
  // a separator into the path. Such a format has no writer either, so the export reports it.
  const bool plain_format = !format.empty() && std::all_of(format.begin(), format.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  });
  const std::string extension = plain_format ? format : sanitize_file_name(format);

  const json* prefix_value = member("prefix");
  const std::string prefix = sanitize_file_name(
      prefix_value && prefix_value->is_string() ? prefix_value->get<std::string>() : file_stem(d.name));

  std::unordered_set<uint32_t> targets;
  // A list in "comps" wins over "selectedOnly", and without either all comps are taken. Entries
  // that are no valid id are skipped and repeated ids collapse in the set, so an empty list
  // selects nothing.
  if (const json* comps = member("comps"); comps && comps->is_array()) {
    for (const json& v : *comps)
      // An id beyond 32 bits names no comp; cutting it down would pick another comp.
      if ((v.is_number_unsigned() || (v.is_number_integer() && v.get<int64_t>() >= 0)) &&
          v.get<uint64_t>() <= UINT32_MAX)
        targets.insert(static_cast<uint32_t>(v.get<uint64_t>()));
  } else if (selected_only) {
    // The empty object stands for a command without a "comp" member, leaving the choice to
    // resolve_comp_param.
    auto id = resolve_comp_param(d, json::object(), kCompFilesId);
    if (!id) return base::unexpected(id.error());
    targets.insert(*id);
  } else {
    for (const doc::LayerComp& c : d.layer_comps) targets.insert(c.id);
  }
  std::optional<double> quality;
  if (const json* q = member("quality"); q && q->is_number() && std::isfinite(q->get<double>()))
    quality = q->get<double>();

  CompFiles out;
  out.quality = quality;
  // Walks the document's list and not the request, so the files come in comp order.
  for (size_t index = 0; index < d.layer_comps.size(); ++index) {
    const doc::LayerComp& comp = d.layer_comps[index];
    if (!targets.contains(comp.id)) continue;
    char number[24];
    // The number is the comp's place in the full list, counted from 0, so it stays the same when
    // fewer comps are chosen and keeps comps of equal name apart. The third comp, "Dark", with the
    // prefix "poster" gives "poster_0002_Dark.png".
    std::snprintf(number, sizeof number, "%04zu", index);
    const std::string name = prefix + "_" + number + "_" + sanitize_file_name(comp.name) + "." + extension;
    out.files.emplace_back(index, join_output_path(*folder, name));
  }
  return out;
}

}  // namespace

// Lists the paths the export would write. Without a document or a valid plan the list is empty,
// and the reason is not passed on.
std::vector<std::string> layer_comp_files_targets(const Engine& engine, const json& params) {
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return {};
  auto plan = plan_comp_files(*slot->document, params);
  std::vector<std::string> out;
  if (plan)
    for (const auto& file : plan->files) out.push_back(file.second);
  return out;
}

CommandResult export_layer_comps_to_files(Engine& engine, const json& params) {
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  const DocumentPtr current = slot->document;  // kept alive however the exports go
  const doc::Document& d = *current;
  auto plan = plan_comp_files(d, params);
  if (!plan) return command_error(plan.error());
  json files = json::array();
  for (const auto& [index, path] : plan->files) {
    const doc::LayerComp& comp = d.layer_comps[index];
    // Each comp starts from a fresh copy, so one comp's changes do not carry over into the next
    // image and the open document stays as it is.
    doc::Document copy = d;
    apply_layer_comp(copy, comp, false);
    copy.last_applied_comp = comp.id;
    // The first failure ends the command with its error; files written for earlier comps stay on
    // disk.
    if (auto done = export_document_file(copy, path, plan->quality); !done) return command_error(done.error());
    files.push_back(path);
  }
  // An empty plan reaches this point without having written anything and is reported as an error,
  // not as an empty success.
  if (files.empty()) return command_error(CommandError::invalid_params(kCompFilesId, "no matching layer comps"));
  return json{{"files", std::move(files)}};
}

}  // namespace qv::commands
