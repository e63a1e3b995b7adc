// The slice table as a whole: listing it, clearing the stored slices and the grid of the guides.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "base/memory.hpp"
#include "commands/slice/slice_commands.hpp"
#include "doc/slice_json.hpp"
#include "doc/slices.hpp"
#include "engine/commit.hpp"
#include "engine/engine.hpp"
#include "engine/params.hpp"

namespace qv::commands {

using namespace engine;
using nlohmann::json;

namespace {

// A guide's place on the pixel grid: rounded half away from zero, saturated to 32 bits, NaN as 0.
int32_t guide_edge(float v) {
  // NaN has to be caught first: it fails both range comparisons below and would reach the cast,
  // which is undefined for it.
  if (std::isnan(v)) return 0;
  const double r = std::round(double{v});
  if (r >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (r <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(r);
}

// Gives the sorted, distinct cell borders along one side, canvas edges included. For size 100,
// guides at 50, 50.2, -3 and 100 give {0, 50, 100}: those on or beyond the canvas edge are
// dropped, and two that round to the same pixel merge, so no cell has zero width. Size 0 leaves
// the single edge 0.
std::vector<int32_t> grid_edges(const std::vector<float>& guides, int32_t size) {
  std::vector<int32_t> edges{0, size};
  for (float g : guides)
    if (const int32_t e = guide_edge(g); e > 0 && e < size) edges.push_back(e);
  std::sort(edges.begin(), edges.end());
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
  return edges;
}

}  // namespace

CommandResult list_slices(Engine& engine, const json&) {
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  const doc::Document& d = *slot->document;
  json entries = json::array();
  for (const doc::SliceLayoutEntry& e : doc::slice_layout(d)) {
    entries.push_back(doc::slice_to_json(d, e));
  }
  // The lock is an engine-wide setting, not part of the document, so the same value is reported
  // whichever document is active.
  return CommandValue(json{{"slices", std::move(entries)}, {"locked", engine.remembered_settings.slices_locked}});
}

CommandResult clear_slices(Engine& engine, const json&) {
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  // Counted before the commit, which empties the list the number describes.
  const size_t n = slot->document->slices.list.size();
  CommandResult r = commit_edit(engine, [](doc::Document& d) -> base::expected<EditResult, CommandError> {
    d.slices.list.clear();
    return edit_result("Clear Slices");
  });
  if (!r) return r;
  return CommandValue(json{{"cleared", n}});
}

CommandResult slices_from_guides(Engine& engine, const json&) {
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  const doc::Document& d = *slot->document;
  // Sides are unsigned in the document, so they are capped before the cast to keep a huge one from
  // turning negative.
  const auto side = [](uint32_t v) { return static_cast<int32_t>(std::min<uint32_t>(v, INT32_MAX)); };
  const std::vector<int32_t> cols = grid_edges(d.guides.vertical, side(d.width));
  const std::vector<int32_t> rows = grid_edges(d.guides.horizontal, side(d.height));
  // A zero-sized canvas side gives one edge only; no cell can be made along it.
  if (cols.size() < 2 || rows.size() < 2 || (cols.size() == 2 && rows.size() == 2))
    return command_error(CommandError::failed("the document has no guides inside the canvas"));
  // The same bound as dividing a slice: a thousand guides each way would otherwise make a million slices.
  const uint64_t count = uint64_t{cols.size() - 1} * (rows.size() - 1);
  // n edges bound n - 1 cells: two vertical guides and one horizontal give 4 and 3 edges, so 3 x 2
  // = 6 slices. The product is made in 64 bits and tested before anything is allocated.
  if (count > kMaxDocumentSlices)
    return command_error(CommandError::invalid_params(
        "slice.fromGuides", fmt::format("a document holds at most {} slices; the guides make {}",
                                        kMaxDocumentSlices, count)));
  if (auto short_of = base::memory_shortfall("Slices From Guides", count * sizeof(doc::Slice)))
    return command_error(CommandError::failed(*short_of));
  CommandResult r = commit_edit(engine, [&](doc::Document& doc) -> base::expected<EditResult, CommandError> {
    auto& list = doc.slices.list;
    // The grid replaces the whole table, which is why ids can start again at 1 without meeting an
    // existing one.
    list.clear();
    list.reserve(count);
    uint32_t id = 1;
    // Cells are made row by row, left to right. Neighbours share an edge value, so the grid covers
    // the canvas without gaps or overlaps.
    for (size_t y = 0; y + 1 < rows.size(); ++y)
      for (size_t x = 0; x + 1 < cols.size(); ++x) {
        doc::Slice s;
        s.id = id++;
        s.origin = doc::SliceOrigin::User;
        s.rect = {cols[x], rows[y], cols[x + 1], rows[y + 1]};
        list.push_back(std::move(s));
      }
    return edit_result("Slices From Guides");
  });
  if (!r) return r;
  return CommandValue(json{{"slices", count}});
}

}  // namespace qv::commands
