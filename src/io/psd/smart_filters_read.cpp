// Smart filters from the "filterFX" descriptor.
#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "base/hash.hpp"
#include "io/psd/adjustment_list.hpp"
#include "io/psd/descriptor_color.hpp"
#include "io/psd/effects.hpp"
#include "io/psd/filter_table.hpp"
#include "io/psd/smart_filters.hpp"

namespace qv::io {
namespace {

using nlohmann::json;

// With duplicate keys the first item wins, even if its type later proves wrong. The pointer refers
// into the caller's items and lives no longer than they do.
const psd::DescItem* first_item(std::span<const psd::DescItem> items, std::string_view key) {
  const auto it = std::find_if(items.begin(), items.end(), [&](const psd::DescItem& i) { return i.key.bytes == key; });
  return it == items.end() ? nullptr : &*it;
}

// The first item with the key when it holds a T.
template <typename T>
const T* typed(std::span<const psd::DescItem> items, std::string_view key) {
  const psd::DescItem* item = first_item(items, key);
  return item ? std::get_if<T>(&item->value.v) : nullptr;
}

// The fallback covers both a missing item and one that holds another type.
template <typename T>
T typed_or(std::span<const psd::DescItem> items, std::string_view key, T fallback) {
  const T* v = typed<T>(items, key);
  return v ? *v : fallback;
}

// A "doub", "UntF" or "long" that is finite.
std::optional<double> finite_number(std::span<const psd::DescItem> items, std::string_view key) {
  const psd::DescItem* item = first_item(items, key);
  const auto v = desc_value_number(item ? &item->value : nullptr);
  return v && std::isfinite(*v) ? v : std::nullopt;
}

// A pair of longs, nothing for anything else.
std::optional<std::pair<int32_t, int32_t>> long_pair(std::span<const psd::DescItem> items, std::string_view key) {
  const auto* list = typed<psd::DescList>(items, key);
  if (!list || list->values.size() != 2) return std::nullopt;
  const auto* a = std::get_if<int32_t>(&list->values[0].v);
  const auto* b = std::get_if<int32_t>(&list->values[1].v);
  if (!a || !b) return std::nullopt;
  return std::pair{*a, *b};
}

// The parameters of a table row whose filter descriptor holds plain items; nothing when one is missing or
// of another kind. A missing seed is the only optional item.
std::optional<json> item_params(const SmartFilterRow& row, std::span<const psd::DescItem> items) {
  json params = json::object();
  for (const FilterItem& item : row.items) {
    const std::string param(item.param);
    switch (item.kind) {
      case FilterItemKind::Pixels:
      case FilterItemKind::Percent: {
        const auto v = finite_number(items, item.key);
        if (!v) return std::nullopt;
        params[param] = *v;
        break;
      }
      case FilterItemKind::Long: {
        const int32_t* v = typed<int32_t>(items, item.key);
        // A seed of another type is treated like a missing one and becomes 0; any other integer
        // parameter makes the whole row fail to map.
        if (!v && item.param != "seed") return std::nullopt;
        params[param] = v ? *v : 0;
        break;
      }
      case FilterItemKind::Distribution: {
        const auto v = psd::descriptor_enum_id(items, item.key);
        // A missing enum is an empty optional, which equals neither id, so it ends in the same
        // refusal as an unknown one.
        if (v == "Unfr") params[param] = "uniform";
        else if (v == "Gsn ") params[param] = "gaussian";
        else return std::nullopt;
        break;
      }
      case FilterItemKind::Flag: {
        const bool* v = typed<bool>(items, item.key);
        if (!v) return std::nullopt;
        params[param] = *v;
        break;
      }
    }
  }
  return params;
}

// Chooses the parameter reader by the row's shape. A result of nothing makes read_smart_filter
// keep the whole entry as unsupported, so a filter is never mapped with part of its parameters
// silently dropped by the item reader.
std::optional<json> mapped_params(const SmartFilterRow& row, const psd::Descriptor* filter) {
  // This shape maps only when the entry has no filter descriptor, and then to an empty parameter
  // object. When a descriptor is present its values are not interpreted, so the entry is kept
  // whole instead. The other shapes need the descriptor, hence the opposite test below.
  if (row.shape == FilterShape::ShadowsHighlights) return filter ? std::nullopt : std::optional<json>(json::object());
  if (!filter) return std::nullopt;
  std::optional<base::JsonValue> read;
  switch (row.shape) {
    case FilterShape::Items:
      return item_params(row, filter->items);
    case FilterShape::Levels:
      read = read_levels_filter_params(filter->items);
      break;
    case FilterShape::Curves:
      read = read_curves_filter_params(filter->items);
      break;
    case FilterShape::ShadowsHighlights:
      break;
  }
  return read ? std::optional<json>(read->get()) : std::nullopt;
}

// The entry as kept for writing back: blending and switch neutral, since the filter carries its own.
std::string kept_entry_hex(psd::Descriptor entry) {
  // The entry was taken by value, so these resets leave the caller's descriptor alone. Only items
  // already present are changed; none are added.
  for (psd::DescItem& item : entry.items) {
    if (item.key.bytes == "blendOptions") item.value = write_blend_options(1.0f, color::BlendMode::Normal);
    if (item.key.bytes == "enab") item.value = {true};
  }
  psd::PsdWriter w;
  psd::write_descriptor(entry, w);
  return base::to_hex(w.bytes());
}

// Gives [horizontal, vertical], or nothing when the element is not an object or either coordinate
// is missing or not finite.
std::optional<json> curve_point(const psd::DescValue& element) {
  const auto* point = std::get_if<psd::DescObject>(&element.v);
  if (!point) return std::nullopt;
  const auto x = finite_number(point->descriptor.items, "Hrzn");
  const auto y = finite_number(point->descriptor.items, "Vrtc");
  if (!x || !y) return std::nullopt;
  return json::array({*x, *y});
}

}  // namespace

// An entry with an empty channel name writes its values straight into the result, and a named one
// into a nested object under that name. An unnamed entry with input 10 and 240 gives {"inBlack":
// 10, "inWhite": 240}. Pairs or a gamma that do not read are just left out, but a channel that
// cannot be named refuses the whole set.
std::optional<base::JsonValue> read_levels_filter_params(std::span<const psd::DescItem> items) {
  const auto entries = adjustment_entries(items);
  if (!entries) return std::nullopt;
  json result = json::object();
  for (const psd::Descriptor* entry : *entries) {
    const auto name = adjustment_channel_name(entry->items);
    if (!name) return std::nullopt;
    json& channel = name->empty() ? result : result[*name];
    // Indexing by a new name creates a null value, which must become an object before it takes
    // keys. A repeated channel finds its earlier object and overwrites only the values it holds
    // itself.
    if (!channel.is_object()) channel = json::object();
    if (const auto in = long_pair(entry->items, "Inpt")) {
      channel["inBlack"] = in->first;
      channel["inWhite"] = in->second;
    }
    if (const auto gamma = finite_number(entry->items, "Gmm ")) channel["gamma"] = *gamma;
    if (const auto out = long_pair(entry->items, "Otpt")) {
      channel["outBlack"] = out->first;
      channel["outWhite"] = out->second;
    }
  }
  return base::JsonValue(std::move(result));
}

// Stricter than the levels reader: a missing point list or one bad point refuses all curves, since
// a curve short of a point would have another shape.
std::optional<base::JsonValue> read_curves_filter_params(std::span<const psd::DescItem> items) {
  const auto entries = adjustment_entries(items);
  if (!entries) return std::nullopt;
  json result = json::object();
  for (const psd::Descriptor* entry : *entries) {
    const auto name = adjustment_channel_name(entry->items);
    const auto* list = typed<psd::DescList>(entry->items, "Crv ");
    if (!name || !list) return std::nullopt;
    json points = json::array();
    for (const psd::DescValue& element : list->values) {
      auto point = curve_point(element);
      if (!point) return std::nullopt;
      points.push_back(std::move(*point));
    }
    // The unnamed channel is stored under "points". Unlike in levels, a repeated channel replaces
    // the earlier one whole.
    result[name->empty() ? "points" : *name] = std::move(points);
  }
  return base::JsonValue(std::move(result));
}

// Blending and the switch are read first, so they hold for mapped and unsupported filters alike.
// Then a table row is looked up and its parameters mapped; if either step fails, control falls
// through to the unsupported form, which carries the entry's bytes.
doc::SmartFilter read_smart_filter(const psd::Descriptor& entry) {
  doc::SmartFilter filter;
  if (const psd::Descriptor* blending = psd::descriptor_object(entry, "blendOptions")) {
    // The stored value is a percentage: 50 gives 0.5 and 150 is clamped to 1. If it is missing or
    // not finite, the filter keeps its initial opacity.
    if (const auto opacity = finite_number(blending->items, "Opct"))
      filter.opacity = float(std::clamp(*opacity / 100.0, 0.0, 1.0));
    if (const auto mode = psd::descriptor_enum_id(blending->items, "Md  "))
      filter.blend = blend_mode_from_key(*mode).value_or(color::BlendMode::Normal);
  }
  filter.visible = typed_or(entry.items, "enab", true);
  const psd::Descriptor* options = psd::descriptor_object(entry, "Fltr");
  const int32_t filter_id = typed_or<int32_t>(entry.items, "filterID", 0);
  // The id is consulted only when there is no filter descriptor. An unknown class does not fall
  // back to the id, so such an entry ends up unsupported.
  const SmartFilterRow* row = options ? smart_filter_row_by_class(options->class_id.bytes)
                                      : smart_filter_row_by_id(filter_id);
  if (row)
    if (auto params = mapped_params(*row, options)) {
      filter.command = row->command;
      filter.params = std::move(*params);
      return filter;
    }
  const auto* name = typed<psd::DescText>(entry.items, "Nm  ");
  std::string display = name ? psd::psd_unicode_to_string(name->units) : std::string();
  // Only the display name loses its ampersands; the kept bytes are made from the entry itself and
  // still have them.
  std::erase(display, '&');
  filter.command = kUnsupportedFilterCommand;
  filter.params = json{{"name", std::move(display)}, {"filterID", filter_id}, {"psd", kept_entry_hex(entry)}};
  return filter;
}

// Filters keep the order of the list. A missing or mistyped list leaves the stack empty, but the
// switches are still read.
SmartFilterStack read_smart_filter_list(const psd::Descriptor& filter_fx) {
  SmartFilterStack stack;
  if (const auto* list = typed<psd::DescList>(filter_fx.items, "filterFXList"))
    for (const psd::DescValue& element : list->values)
      if (const auto* entry = std::get_if<psd::DescObject>(&element.v))
        stack.filters.push_back(read_smart_filter(entry->descriptor));
  stack.enabled = typed_or(filter_fx.items, "enab", true);
  stack.mask_enabled = typed_or(filter_fx.items, "filterMaskEnable", true);
  stack.mask_linked = typed_or(filter_fx.items, "filterMaskLinked", false);
  // A missing or mistyped flag counts as true and so gives 255.
  stack.cache_attempt = typed_or(filter_fx.items, "validAtPosition", true) ? 255 : 0;
  return stack;
}

}  // namespace qv::io
