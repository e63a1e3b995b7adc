// Gathering and flattening the sources of the panorama and HDR merges.
#include "commands/photo/merge_sources.hpp"

#include <nlohmann/json.hpp>

#include "base/memory.hpp"
#include "compose/preview.hpp"
#include "edit/files/helpers.hpp"
#include "edit/files/services.hpp"
#include "engine/engine.hpp"
#include "engine/json_args.hpp"
#include "engine/params.hpp"

namespace qv::commands {

using engine::CommandError;

// Turns the parameters of a merge command into a list of flat images that share one pixel format.
// Documents come from the open slots first and then from a folder or a path list, and the first of
// them decides the working format and, through merge_keeps_profile, whether its profile is passed
// on. Each document is then composited into that format and dropped. The first read, open or
// composite that fails ends the load with its error, so a caller gets all the sources or none.
raster::PixelFormat merge_working_format(raster::PixelFormat first) {
  using raster::ColorMode;
  const bool gray = first.mode == ColorMode::Bitmap || first.mode == ColorMode::Grayscale ||
                    first.mode == ColorMode::Duotone;
  return {gray ? ColorMode::Grayscale : ColorMode::Rgb, first.sample, true};
}

// Cmyk and Lab sources are composited into an Rgb surface, where their own profile would no longer
// describe the values.
bool merge_keeps_profile(raster::ColorMode first) {
  return first != raster::ColorMode::Cmyk && first != raster::ColorMode::Lab;
}

std::string_view path_file_name(std::string_view path) {
  const size_t cut = path.find_last_of("/\\");
  // For "/a/b.tif" the cut is 2 and the result "b.tif"; a path that ends in a separator gives an
  // empty name. The view points into the caller's text, which must outlive it.
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

base::expected<MergeSources, CommandError> load_merge_sources(std::span<const engine::DocumentSlot> slots,
                                                              const nlohmann::json& params,
                                                              std::string_view command_id) {
  std::vector<doc::Document> documents;
  std::vector<std::string> names;
  bool open_documents = false;
  if (auto refused = engine::read_flags({command_id, &params}, {{"useOpenDocuments", &open_documents}}))
    return base::unexpected(std::move(*refused));
  if (params.is_object()) {
    if (open_documents)
      for (const engine::DocumentSlot& slot : slots) {
        // This is a copy, so resetting the entry after its composite leaves the slot's document in
        // place.
        documents.push_back(*slot.document);
        names.push_back(slot.document->name);
      }
    const nlohmann::json* files = nullptr;
    // "paths" wins as soon as it is present, even with an unusable type: a number there adds no
    // files and "input" isn't looked at.
    if (auto it = params.find("paths"); it != params.end()) {
      files = &*it;
    } else if (auto in = params.find("input"); in != params.end()) {
      files = &*in;
    }
    std::vector<std::string> paths;
    // A string is taken as a folder to list, an array as the files themselves.
    if (files && files->is_string()) {
      auto listed = edit::list_folder_files(files->get<std::string>());
      if (!listed) return base::unexpected(std::move(listed.error()));
      paths = std::move(*listed);
    } else if (files && files->is_array()) {
      paths = engine::collect_json_strings(*files);
    }
    for (const std::string& path : paths) {
      auto bytes = edit::read_file_bytes(path);
      if (!bytes) return base::unexpected(std::move(bytes.error()));
      const std::string name(path_file_name(path));
      auto opened = edit::open_document_file(name, *bytes);
      if (!opened) return base::unexpected(std::move(opened.error()));
      documents.push_back(std::move(*opened));
      names.push_back(name);
    }
  }
  if (documents.empty())
    return base::unexpected(CommandError::invalid_params(
        command_id, R"(pass "paths" (files or a folder) or "useOpenDocuments": true)"));

  MergeSources out;
  const doc::Document& first = documents.front();
  out.format = merge_working_format({first.mode, first.depth, true});
  if (merge_keeps_profile(first.mode)) out.profile = first.icc_profile;
  for (size_t i = 0; i < documents.size(); ++i) {
    MergeSource s;
    doc::Document& d = documents[i];
    if (d.metadata.exif) s.exif = algo::parse_exif_info(*d.metadata.exif);
    // Free memory is asked for again for each source, because the surfaces made so far already
    // take up part of it.
    auto flat = compose::composite_to_surface_within(d, out.format, {}, base::available_memory_bytes());
    if (!flat) return base::unexpected(CommandError::failed(std::move(flat.error())));
    s.surface = std::move(*flat);
    s.name = std::move(names[i]);
    s.width = d.width;
    s.height = d.height;
    d = doc::Document{};  // each temporary document goes once its composite exists
    out.sources.push_back(std::move(s));
  }
  return out;
}

}  // namespace qv::commands
