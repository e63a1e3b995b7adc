/*
 * Builds the texts of the status bar from a document and the interface state. Plain functions
 * measure the document and format each text, and StatusTextCache wraps them so that a text is
 * rebuilt only when its key changes. A key has to cover everything its text depends on, including
 * the language where the text is translated, or an outdated text stays on show. A change to what
 * document_readout_text reads therefore needs a matching change in StatusTextCache::readout.
 * status_bar_texts calls the plain functions directly and does not go through the cache.
 */
#include "ui/shell/status_readouts.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <vector>

#include "cms/profile.hpp"
#include "doc/tree.hpp"
#include "i18n/i18n.hpp"
#include "i18n/messages.hpp"
#include "raster/pixel_format.hpp"
#include "raster/surface.hpp"
#include "ui/canvas/gestures/names.hpp"
#include "ui/dock/panels.hpp"
#include "ui/state/app_state.hpp"

namespace qv::ui {

namespace {

// Each pair is the id that document_readout_text compares and its English label. "dimensions" is
// not tested for there: it is what the last return gives, as for an unknown id.
constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kKinds{{
    {"sizes", "Document Sizes"},
    {"profile", "Document Profile"},
    {"dimensions", "Document Dimensions"},
    {"measurementScale", "Measurement Scale"},
    {"scratch", "Scratch Sizes"},
    {"efficiency", "Efficiency"},
    {"tool", "Current Tool"},
    {"layers", "Layer Count"},
}};

uint32_t bits_per_channel(raster::SampleType t) { return raster::bytes_per_sample(t) * 8u; }

// Colour channels only, without transparency. Indexed, RGB, Lab and Multichannel all take the
// default of three.
uint64_t colour_channels(raster::ColorMode m) {
  switch (m) {
    case raster::ColorMode::Bitmap:
    case raster::ColorMode::Grayscale:
    case raster::ColorMode::Duotone: return 1;
    case raster::ColorMode::Cmyk: return 4;
    default: return 3;
  }
}

std::string_view mode_name(raster::ColorMode m) {
  switch (m) {
    case raster::ColorMode::Bitmap: return "Bitmap";
    case raster::ColorMode::Grayscale: return "Gray";
    case raster::ColorMode::Indexed: return "Indexed";
    case raster::ColorMode::Rgb: return "RGB";
    case raster::ColorMode::Cmyk: return "CMYK";
    case raster::ColorMode::Lab: return "Lab";
    case raster::ColorMode::Multichannel: return "Multichannel";
    case raster::ColorMode::Duotone: return "Duotone";
  }
  return "RGB";
}

// A group counts as a layer itself and so do its children at any depth: one group holding two
// layers gives 3. The lambda receives itself as an argument because it cannot name itself.
size_t layer_count(const doc::Document& doc) {
  size_t n = 0;
  const auto walk = [&n](const auto& self, const doc::LayerList& list) -> void {
    for (const doc::Layer& l : list) {
      ++n;
      if (const auto* g = std::get_if<doc::GroupContent>(&l.content)) self(self, g->children);
    }
  };
  walk(walk, doc.layers);
  return n;
}

std::string ppi_text(float resolution) {
  // Rounded to one decimal first, so that the whole-number test below sees the value as shown:
  // 72.04 becomes "72" and 72.27 becomes "72.3".
  const double ppi = std::round(static_cast<double>(resolution) * 10.0) / 10.0;
  char buf[48];
  if (!std::isfinite(ppi)) return "0";
  if (std::abs(ppi - std::round(ppi)) < 1e-9) std::snprintf(buf, sizeof buf, "%.0f", ppi);
  else std::snprintf(buf, sizeof buf, "%.1f", ppi);
  return buf;
}

}  // namespace

// Returns the flat size and the layered size in bytes. For 1000 x 500 pixels in 8-bit RGB the flat
// size is 1,500,000; one raster layer covering the canvas makes the layered size 2,000,000, as
// layers count one channel more. Text, shape and smart layers add nothing.
std::pair<uint64_t, uint64_t> document_memory_sizes(const doc::Document& doc) {
  const uint64_t b = raster::bytes_per_sample(doc.depth), c = colour_channels(doc.mode);
  // Widening the first factor makes the whole product 64-bit; large documents would overflow 32
  // bits.
  const uint64_t flat = uint64_t{doc.width} * doc.height * b * c;
  uint64_t sum = 0;
  const auto walk = [&](const auto& self, const doc::LayerList& list) -> void {
    for (const doc::Layer& l : list) {
      if (const auto* g = std::get_if<doc::GroupContent>(&l.content)) {
        self(self, g->children);
      } else if (const auto* s = std::get_if<raster::Surface>(&l.content)) {
        const geom::Rect r = raster::layer_tiles_bounds(*s);
        // Only the part of the layer's tiles inside the canvas counts: bounds from -100 to 300
        // contribute 300 columns. A layer wholly outside ends up with x1 <= x0 or y1 <= y0 and is
        // skipped before the differences are cast to unsigned.
        const int64_t x0 = std::max<int64_t>(r.x0, 0), y0 = std::max<int64_t>(r.y0, 0);
        const int64_t x1 = std::min<int64_t>(r.x1, doc.width), y1 = std::min<int64_t>(r.y1, doc.height);
        if (x1 > x0 && y1 > y0) sum += static_cast<uint64_t>(x1 - x0) * static_cast<uint64_t>(y1 - y0) * b * (c + 1);
      }
    }
  };
  walk(walk, doc.layers);
  // The layered size is never below the flat one, even for a document without raster layers.
  return {flat, std::max(flat, sum)};
}

std::string format_memory_size(uint64_t bytes) {
  const double x = static_cast<double>(bytes);
  char buf[48];
  // Units are powers of 1024, so 1,500,000 bytes read "1.4M". The unit is chosen before rounding,
  // which lets a size just under the limit read "1024.0K".
  if (bytes < 1048576ull) std::snprintf(buf, sizeof buf, "%.1fK", x / 1024.0);
  else if (bytes < 1073741824ull) std::snprintf(buf, sizeof buf, "%.1fM", x / 1048576.0);
  else std::snprintf(buf, sizeof buf, "%.1fG", x / 1073741824.0);
  return buf;
}

std::span<const std::pair<std::string_view, std::string_view>> status_readout_kinds() { return kKinds; }

std::string document_profile_text(const doc::Document& doc) {
  // A profile with an empty description is shown like a missing one, as untagged with the mode's
  // name.
  if (doc.icc_profile && !doc.icc_profile->description.empty()) return doc.icc_profile->description;
  return i18n::tr_format("Untagged {mode}", {{"mode", i18n::tr(mode_name(doc.mode))}});
}

// Only "tool" uses `tool_label` and only "profile" uses `profile_text`, so a caller may leave the
// other empty.
std::string document_readout_text(const doc::Document& doc, std::string_view kind, std::string_view tool_label,
                                  std::string_view profile_text) {
  if (kind == "sizes" || kind == "scratch") {
    const auto [flat, layered] = document_memory_sizes(doc);
    if (kind == "scratch") return i18n::tr_format("Scratch: {size}", {{"size", format_memory_size(layered)}});
    return i18n::tr_format("Doc: {flat}/{layered}",
                           {{"flat", format_memory_size(flat)}, {"layered", format_memory_size(layered)}});
  }
  if (kind == "layers") return i18n::tr_plural(i18n::current_language(), layer_count(doc), "{n} Layer", "{n} Layers");
  if (kind == "profile") return std::string(profile_text) + " (" + std::to_string(bits_per_channel(doc.depth)) + "bpc)";
  if (kind == "efficiency") return std::string(i18n::tr("Efficiency: 100%"));
  if (kind == "tool") return std::string(tool_label);
  if (kind == "measurementScale") return "1 pixel = 1.0000 pixels";
  return i18n::tr_format("{w} px x {h} px ({ppi} ppi)", {{"w", std::to_string(doc.width)},
                                                          {"h", std::to_string(doc.height)},
                                                          {"ppi", ppi_text(doc.resolution_dpi)}});
}

std::string status_mode_text(const doc::Document& doc) {
  return i18n::tr_format("{mode} Color \u00b7 {bits} bit",
                         {{"mode", mode_name(doc.mode)}, {"bits", std::to_string(bits_per_channel(doc.depth))}});
}

std::string status_size_text(const doc::Document& doc) {
  return std::to_string(doc.width) + " \u00d7 " + std::to_string(doc.height) + " px";
}

std::string status_layer_count_text(const doc::Document& doc) {
  return i18n::tr_plural(i18n::current_language(), layer_count(doc), "{n} layer", "{n} layers");
}

namespace {

// Refreshes the entry when its key changed; the text keeps its storage.
template <class Make>
std::string_view cached_text(auto& entry, const std::array<uint64_t, 4>& key, Make make) {
  // `made` forces the first build, when the key has nothing to be compared with. The returned view
  // points into the entry's text and holds only until that entry is refreshed.
  if (!entry.made || entry.key != key) {
    entry.text = make();
    entry.key = key;
    entry.made = true;
  }
  return entry.text;
}

uint64_t language_key() { return i18n::current_language().index; }

// Overwrites `kept` with `now` when they differ; true when it did.
bool kept_differs(std::string& kept, std::string_view now) {
  if (kept == now) return false;
  kept.assign(now);
  return true;
}

}  // namespace

std::string_view StatusTextCache::mode(const doc::Document& doc) {
  return cached_text(mode_, {static_cast<uint64_t>(doc.mode), static_cast<uint64_t>(doc.depth), language_key(), 0},
                     [&] { return status_mode_text(doc); });
}

std::string_view StatusTextCache::size(const doc::Document& doc) {
  // The size text is not translated, so its key needs no language.
  return cached_text(size_, {doc.width, doc.height, 0, 0}, [&] { return status_size_text(doc); });
}

std::string_view StatusTextCache::layer_count(const doc::Document& doc) {
  // The layers are counted on every call; the cache saves only the formatting. The `ui::` is
  // needed because the member of the same name hides the free function.
  return cached_text(layers_, {ui::layer_count(doc), language_key(), 0, 0}, [&] { return status_layer_count_text(doc); });
}

std::string_view StatusTextCache::readout(const doc::Document& doc, std::string_view kind, std::string_view tool_label,
                                          std::string_view profile_text) {
  // What the kind's text reads of the document (see document_readout_text).
  std::array<uint64_t, 4> key{language_key(), 0, 0, 0};
  if (kind == "sizes" || kind == "scratch") {
    const auto [flat, layered] = document_memory_sizes(doc);
    key[1] = flat;
    key[2] = layered;
  } else if (kind == "layers") {
    key[1] = ui::layer_count(doc);
  } else if (kind == "profile") {
    key[1] = static_cast<uint64_t>(doc.depth);
  } else if (kind != "efficiency" && kind != "tool" && kind != "measurementScale") {
    key[1] = doc.width;
    key[2] = doc.height;
    // The bit pattern keeps fractions that a conversion to an integer would drop, so a change from
    // 72 to 72.5 ppi changes the key.
    key[3] = std::bit_cast<uint32_t>(doc.resolution_dpi);
  }
  // Every one is compared, so that each keeps its new value.
  const bool kind_changed = kept_differs(readout_kind_, kind);
  const bool tool_changed = kept_differs(readout_tool_, tool_label);
  const bool profile_changed = kept_differs(readout_profile_, profile_text);
  // The strings do not fit the numeric key, so a change in one of them invalidates the entry
  // instead. Without this, going from "tool" to "measurementScale" would keep the old text, as
  // both have the same key.
  if (kind_changed || tool_changed || profile_changed) readout_.made = false;
  return cached_text(readout_, key, [&] { return document_readout_text(doc, kind, tool_label, profile_text); });
}

// The prefix stops before the apostrophe, so either form of that character matches. It is English,
// so the test belongs on the message before translation.
bool status_message_warns(std::string_view message, bool is_error) { return is_error || message.starts_with("Couldn"); }

float status_zoom_from_percent(float percent, float current) {
  // NaN would pass through the clamp, so it keeps the current zoom. `current` and the result are
  // factors, not percentages: 250 gives 2.5, 0 gives 0.01 and 5000 gives 32.
  if (std::isnan(percent)) return current;
  return std::clamp(percent, 1.0f, 3200.0f) / 100.0f;
}

// The order is fixed: the zoom, then one chosen readout in the compact layout or mode, size and
// layer count otherwise, then the message if there is one. Without a document, "No document"
// replaces all but the message.
std::vector<std::string> status_bar_texts(const AppState& state) {
  std::vector<std::string> out;
  const std::optional<size_t> active = state.engine.active_document;
  const doc::Document* doc = active && *active < state.engine.slots.size() ? state.engine.slots[*active].document.get()
                                                                           : nullptr;
  if (!doc) {
    out.emplace_back(i18n::tr("No document"));
  } else {
    // Views are looked up by the same index as slots; a document with no view yet reads 100%.
    const float zoom = *active < state.views.size() ? state.views[*active].zoom : 1.0f;
    char pct[32];
    std::snprintf(pct, sizeof pct, "%.0f%%", static_cast<double>(zoom) * 100.0);
    out.emplace_back(pct);
    if (compact_layout(state.ui.theme)) {
      // The index is capped at the last tool before the cast, so an out-of-range value still names
      // a tool.
      const std::string_view tool(i18n::tr(tool_label(static_cast<Tool>(std::min<size_t>(state.ui.active_tool, kToolCount - 1)))));
      const std::string profile = state.ui.status_info == "profile" ? document_profile_text(*doc) : std::string();
      out.push_back(document_readout_text(*doc, state.ui.status_info, tool, profile));
    } else {
      out.push_back(status_mode_text(*doc));
      out.push_back(status_size_text(*doc));
      out.push_back(status_layer_count_text(*doc));
    }
  }
  // The message reads in the interface language, as the bar draws it: a fixed one as the catalogue
  // has it, one composed from a template with its names and numbers kept.
  if (!state.ui.status_message.empty()) out.emplace_back(i18n::tr_message(state.ui.status_message));
  return out;
}

}  // namespace qv::ui
