/*
 * Builds one JSON object from a table entry and the stored slice its id leads to. Position, name,
 * origin and kind come from the entry; the layer, texts and background come from the slice. Each
 * key is written even when no slice is found, so a reader need not test for missing ones.
 */
#include "doc/slice_json.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <span>
#include <string_view>

namespace qv::doc {

namespace {

// Indexed by the numeric values of the entry's origin and kind, so the order here must follow
// those enums.
constexpr std::array<std::string_view, 3> kOrigins{"auto", "layer", "user"};
constexpr std::array<std::string_view, 3> kKinds{"image", "noImage", "table"};

// An index past the end, which a negative value cast to size_t also becomes, gives the first name.
std::string_view name_of(std::span<const std::string_view> names, size_t index) {
  return index < names.size() ? names[index] : names.front();
}

}  // namespace

nlohmann::json slice_to_json(const Document& document, const SliceLayoutEntry& entry) {
  // With duplicate ids the first slice in the list is used.
  const Slice* stored = nullptr;
  if (entry.stored_id)
    for (const Slice& s : document.slices.list)
      if (s.id == *entry.stored_id) {
        stored = &s;
        break;
      }
  // Widened before subtracting, so sides at -2000000000 and 2000000000 give 4000000000 instead of
  // overflowing; inverted sides give 0.
  const int64_t width = std::max<int64_t>(int64_t{entry.rect.x1} - entry.rect.x0, 0);
  const int64_t height = std::max<int64_t>(int64_t{entry.rect.y1} - entry.rect.y0, 0);
  nlohmann::json out = nlohmann::json::object();
  out["number"] = entry.number;
  out["id"] = stored ? nlohmann::json(stored->id) : nlohmann::json();
  out["origin"] = name_of(kOrigins, static_cast<size_t>(entry.origin));
  out["name"] = entry.name;
  out["rect"] = nlohmann::json::array({entry.rect.x0, entry.rect.y0, width, height});
  out["kind"] = name_of(kKinds, static_cast<size_t>(entry.kind));
  out["layer"] = stored && stored->layer ? nlohmann::json(*stored->layer) : nlohmann::json();
  out["url"] = stored ? stored->url : std::string();
  out["target"] = stored ? stored->target : std::string();
  out["message"] = stored ? stored->message : std::string();
  out["alt"] = stored ? stored->alt : std::string();
  out["cellText"] = stored ? stored->cell_text : std::string();
  // Kept as alpha, red, green, blue; the colour alone is what the options show and set.
  if (stored && stored->background) {
    // b[0], the alpha, is left out: {255, 255, 128, 0} gives "#ff8000".
    const auto& b = *stored->background;
    out["background"] = fmt::format("#{:02x}{:02x}{:02x}", b[1], b[2], b[3]);
  } else {
    out["background"] = nullptr;
  }
  return out;
}

}  // namespace qv::doc
