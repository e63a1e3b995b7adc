// The two artboard exports and the one-board document both render through.
#include "commands/artboard/artboard_export.hpp"

#include <fmt/format.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "base/memory.hpp"
#include "codecs/pdf/pdf_writer.hpp"
#include "compose/composite.hpp"
#include "doc/tree.hpp"
#include "edit/files/helpers.hpp"
#include "edit/files/services.hpp"
#include "edit/layers/edits.hpp"
#include "engine/copies.hpp"
#include "engine/engine.hpp"
#include "engine/json_args.hpp"
#include "engine/params.hpp"
#include "raster/surface.hpp"

namespace qv::commands {

using namespace engine;
using nlohmann::json;

namespace {

constexpr std::string_view kFilesId = "file.export.artboardsToFiles";
constexpr std::string_view kPdfId = "file.export.artboardsToPdf";

const doc::Artboard* artboard_record(const doc::Layer& layer) {
  const auto* group = std::get_if<doc::GroupContent>(&layer.content);
  return group && group->artboard ? &*group->artboard : nullptr;
}

// The top-level artboard of id `id`, or none.
const doc::Layer* top_level_board(const doc::Document& document, doc::LayerId id) {
  const auto it = std::find_if(document.layers.begin(), document.layers.end(),
                               [&](const doc::Layer& l) { return l.id == id; });
  return it != document.layers.end() && artboard_record(*it) ? &*it : nullptr;
}

// The move that brings a board's corner to the origin; a corner at the far negative end of the 32-bit
// range would overflow plain negation.
int32_t towards_origin(int32_t v) { return v == std::numeric_limits<int32_t>::min() ? std::numeric_limits<int32_t>::max() : -v; }

std::vector<float> guides_inside_span(const std::vector<float>& positions, int32_t lo, int32_t hi) {
  std::vector<float> out;
  for (float p : positions)
    if (p > static_cast<float>(lo) && p < static_cast<float>(hi)) out.push_back(p - static_cast<float>(lo));
  return out;
}

// A board's document holds its composite in floats while the saver or the page encoder works, beside the
// stored samples and the encoded bytes: refused before any of it is made when the system cannot give it.
uint64_t board_working_bytes(uint64_t pixels, raster::SampleType depth, uint64_t extra_per_pixel = 0) {
  uint64_t bytes = 0;
  // Boards of 32-bit edges overflow 64 bits: such a board asks for more than any system has.
  if (__builtin_mul_overflow(pixels, 16 + 2 * 4 * uint64_t{raster::bytes_per_sample(depth)} + extra_per_pixel,
                             &bytes))
    return std::numeric_limits<uint64_t>::max();
  return bytes;
}
std::optional<std::string> board_memory_shortfall(std::string_view what, const doc::Document& board) {
  return base::memory_shortfall(what, board_working_bytes(uint64_t{board.width} * board.height, board.depth));
}

// "format" as the files' extension: leading dots gone, ASCII letters lower-cased.
std::string export_format(const json& params) {
  const json* f = param_value(params, "format");
  if (!f || !f->is_string()) return "png";
  std::string format = f->get<std::string>();
  format.erase(0, format.find_first_not_of('.'));
  for (char& c : format)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return format;
}

// The page of one board: its composite flattened onto white in an 8-bit RGB document at 72 ppi, encoded
// as JPEG at `quality` (0..12).
base::expected<std::vector<uint8_t>, CommandError> board_page_jpeg(const doc::Document& board, double quality) {
  const geom::Rect rect = doc::canvas_rect(board);
  compose::RgbaBuffer rgba = compose::composite_region(board, rect);
  float* values = rgba.pixels.data();
  const size_t n = rgba.pixels.size() / 4;
  tbb::parallel_for(tbb::blocked_range<size_t>(0, n, size_t{1} << 14),
                    [values](const tbb::blocked_range<size_t>& r) {
                      // An opaque pixel is its own flattening: only the others are written.
                      for (size_t i = r.begin(); i < r.end(); ++i) {
                        float* p = values + i * 4;
                        const float a = p[3];
                        if (a >= 1.0f) continue;
                        for (int c = 0; c < 3; ++c) p[c] = p[c] * a + (1.0f - a);
                        p[3] = 1.0f;
                      }
                    });
  doc::Document page = doc::new_document(board.name, board.width, board.height, raster::ColorMode::Rgb,
                                         raster::SampleType::U8);
  page.resolution_dpi = 72.0f;
  // An RGB layer's samples are the display RGBA values themselves: the flattened plane is written as it is.
  raster::Surface surface = raster::new_surface(doc::layer_pixel_format(page));
  if (auto w = raster::write_region_parallel(surface, rect, {rgba.pixels.data(), rgba.pixels.size()}); !w)
    return base::unexpected(CommandError::failed(fmt::format("page.jpg: {}", w.error().message)));
  rgba = {};
  page.layers.push_back(doc::new_layer("Background", std::move(surface)));
  auto encoded = edit::encode_document_for_path(page, "page.jpg", quality);
  if (!encoded) return base::unexpected(std::move(encoded.error()));
  return std::move(encoded->bytes);
}

}  // namespace

Availability document_has_artboards(const Engine& engine) {
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return "no document open";
  if (doc::artboard_list(*slot->document).empty()) return "the document has no artboards";
  return std::nullopt;
}

std::vector<doc::LayerId> select_artboards(const doc::Document& document, const json& params) {
  std::vector<doc::ArtboardEntry> boards = doc::artboard_list(document);
  std::reverse(boards.begin(), boards.end());
  const json* wanted = param_value(params, "artboards");
  std::optional<std::set<uint64_t>> ids;
  if (wanted && wanted->is_array()) {
    const std::vector<uint64_t> listed = collect_json_u64s(*wanted);
    ids.emplace(listed.begin(), listed.end());
  }
  std::vector<doc::LayerId> out;
  for (const doc::ArtboardEntry& b : boards)
    if (!ids || ids->contains(b.id)) out.push_back(b.id);
  return out;
}

std::optional<doc::Document> artboard_document(const doc::Document& document, doc::LayerId board) {
  const doc::Layer* it = top_level_board(document, board);
  if (!it) return std::nullopt;
  const geom::Rect r = artboard_record(*it)->rect;
  doc::Document out = engine::clone_document(document);
  out.name = it->name;
  out.width = static_cast<uint32_t>(std::min<int64_t>(r.width(), std::numeric_limits<uint32_t>::max()));
  out.height = static_cast<uint32_t>(std::min<int64_t>(r.height(), std::numeric_limits<uint32_t>::max()));
  doc::Layer copy = engine::clone_layer(*it);
  copy.visible = true;
  const int32_t dx = towards_origin(r.x0), dy = towards_origin(r.y0);
  edit::translate_layer(copy, dx, dy);
  edit::translate_layer_vectors(out, copy, dx, dy);
  out.layers.clear();
  out.layers.push_back(std::move(copy));
  out.channels.clear();
  out.selection.reset();
  out.quick_mask.reset();
  out.layer_comps.clear();
  out.last_applied_comp.reset();
  out.last_document_state.reset();
  out.guides.vertical = guides_inside_span(document.guides.vertical, r.x0, r.x1);
  out.guides.horizontal = guides_inside_span(document.guides.horizontal, r.y0, r.y1);
  return out;
}

namespace {

// The boards Artboards to Files writes, each with its path in the folder.
base::expected<std::vector<std::pair<doc::LayerId, std::string>>, CommandError> plan_board_files(
    const doc::Document& document, const json& params) {
  auto folder = edit::required_str_param(params, "dir", kFilesId);
  if (!folder) folder = edit::required_str_param(params, "output", kFilesId);
  if (!folder) return base::unexpected(std::move(folder.error()));
  const std::string format = export_format(params);
  // The format becomes the files' extension: only a plain one, never a path of its own.
  if (!edit::is_plain_extension(format))
    return base::unexpected(CommandError::invalid_params(kFilesId, fmt::format("`{}` is no file extension", format)));
  const json* prefix_v = param_value(params, "prefix");
  const std::string prefix =
      prefix_v && prefix_v->is_string() ? prefix_v->get<std::string>() : edit::file_stem(document.name);
  std::vector<std::pair<doc::LayerId, std::string>> out;
  // Two boards of one name would write one path and both be reported: the later gets "_2", "_3", ….
  edit::UniqueFileStems stems;
  for (doc::LayerId id : select_artboards(document, params)) {
    const doc::Layer* layer = top_level_board(document, id);
    if (!layer) continue;
    const std::string name = edit::sanitize_file_name(layer->name);
    const std::string base = prefix.empty() ? name : edit::sanitize_file_name(prefix) + "_" + name;
    out.emplace_back(id, edit::join_output_path(*folder, stems.take(base) + "." + format));
  }
  return out;
}

}  // namespace

std::vector<std::string> artboard_files_targets(const Engine& engine, const json& params) {
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return {};
  auto plan = plan_board_files(*slot->document, params);
  std::vector<std::string> out;
  if (plan)
    for (const auto& board : *plan) out.push_back(board.second);
  return out;
}

CommandResult export_artboards_to_files(Engine& engine, const json& params) {
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  const DocumentPtr held = slot->document;  // kept alive however the saves go
  auto plan = plan_board_files(*held, params);
  if (!plan) return command_error(std::move(plan.error()));
  const std::optional<double> quality = edit::quality_param(params);

  json files = json::array();
  for (const auto& [id, path] : *plan) {
    std::optional<doc::Document> board = artboard_document(*held, id);
    if (!board) continue;
    if (auto short_of = board_memory_shortfall("Artboards to Files", *board))
      return command_error(CommandError::failed(*short_of));
    if (auto saved = edit::save_document_to_path(*board, path, quality); !saved)
      return command_error(std::move(saved.error()));
    files.push_back(path);
  }
  if (files.empty()) return command_error(CommandError::invalid_params(kFilesId, "no matching artboards"));
  return CommandValue(json{{"files", std::move(files)}});
}

CommandResult export_artboards_pdf(Engine& engine, const json& params) {
  auto path = edit::required_str_param(params, "path", kPdfId);
  if (!path) return command_error(std::move(path.error()));
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  const DocumentPtr held = slot->document;
  const double quality = edit::quality_param(params).value_or(10.0);

  // Each board is checked against the memory before any page is made; a board's document is made
  // only for its page, so the boards are never all held at once unless they fit side by side.
  std::vector<doc::LayerId> ids;
  uint64_t working = 0;
  for (doc::LayerId id : select_artboards(*held, params)) {
    const doc::Layer* layer = top_level_board(*held, id);
    if (!layer) continue;
    const geom::Rect r = artboard_record(*layer)->rect;
    // The page's working memory and the board's own copy of its layers' pixels.
    const uint64_t pixels =
        uint64_t(std::max<int64_t>(r.width(), 0)) * uint64_t(std::max<int64_t>(r.height(), 0));
    const uint64_t bytes =
        board_working_bytes(pixels, held->depth, 4 * uint64_t{raster::bytes_per_sample(held->depth)});
    if (auto short_of = base::memory_shortfall("Artboards to PDF", bytes))
      return command_error(CommandError::failed(*short_of));
    working = bytes > std::numeric_limits<uint64_t>::max() - working ? std::numeric_limits<uint64_t>::max()
                                                                     : working + bytes;
    ids.push_back(id);
  }
  if (ids.empty()) return command_error(CommandError::invalid_params(kPdfId, "no matching artboards"));
  // Each page's encoder runs on one thread: the pages are made side by side when the memory holds all
  // of them at once, else one after another as each alone was checked to fit.
  std::vector<base::expected<codecs::ArtboardPage, CommandError>> made(
      ids.size(), base::unexpected(CommandError::failed(internal_error_text(kPdfId))));
  const auto make_page = [&](size_t i) {
    std::optional<doc::Document> board = artboard_document(*held, ids[i]);
    if (!board) return;
    auto jpeg = board_page_jpeg(*board, quality);
    if (!jpeg) {
      made[i] = base::unexpected(std::move(jpeg.error()));
      return;
    }
    made[i] = codecs::ArtboardPage{board->width, board->height, held->resolution_dpi, std::move(*jpeg)};
  };
  if (ids.size() > 1 && !base::memory_shortfall("Artboards to PDF", working))
    tbb::parallel_for(size_t{0}, ids.size(), make_page);
  else
    for (size_t i = 0; i < ids.size(); ++i) make_page(i);
  std::vector<codecs::ArtboardPage> pages;
  for (auto& page : made) {
    if (!page) return command_error(std::move(page.error()));
    pages.push_back(std::move(*page));
  }
  const std::vector<uint8_t> bytes = codecs::write_artboards_pdf(pages);
  if (auto w = edit::save_bytes_atomic(*path, bytes); !w) return command_error(std::move(w.error()));
  return CommandValue(json{{"pages", pages.size()}, {"path", *path}});
}

}  // namespace qv::commands
