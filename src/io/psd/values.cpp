/*
 * Reads single values out of descriptors, raw block bytes and a cursor, and turns them into the
 * document's units and text encoding. The functions share no state; the descriptor readers look up
 * a key and then check the type it holds. A missing key and a wrong type give the same empty
 * answer.
 */
#include "io/psd/values.hpp"

#include <algorithm>
#include <string_view>

#include "base/text.hpp"

namespace qv::io {

namespace {

// Accepts the three numeric kinds and narrows them to float, dropping the unit of a unit value. A
// bool or text is not taken as a number.
std::optional<float> number_of(const psd::DescValue& v) {
  if (const auto* d = std::get_if<double>(&v.v)) return float(*d);
  if (const auto* u = std::get_if<psd::DescUnitFloat>(&v.v)) return float(u->value);
  if (const auto* l = std::get_if<int32_t>(&v.v)) return float(*l);
  return std::nullopt;
}

std::optional<float> number_at(const psd::Descriptor& d, std::string_view key) {
  const psd::DescValue* v = psd::descriptor_get(d, key);
  return v ? number_of(*v) : std::nullopt;
}

}  // namespace

// Both numbers are required and one missing rejects the whole adjustment, whereas the legacy flag
// has a default.
std::optional<doc::BrightnessContrast> brightness_contrast_from_descriptor(psd::Descriptor descriptor) {
  const auto brightness = number_at(descriptor, "Brgh");
  const auto contrast = number_at(descriptor, "Cntr");
  if (!brightness || !contrast) return std::nullopt;
  bool legacy = false;
  if (const psd::DescValue* v = psd::descriptor_get(descriptor, "useLegacy"))
    if (const auto* b = std::get_if<bool>(&v->v)) legacy = *b;
  return doc::BrightnessContrast{*brightness, *contrast, legacy};
}

std::optional<std::array<float, 4>> read_mixer_row(std::span<const uint8_t> block) {
  if (block.size() < 34) return std::nullopt;
  std::array<float, 4> row{};
  // The fourth value sits at 32, not 30: the two bytes between are passed over. It ends at byte
  // 34, hence the size test.
  constexpr size_t kOffsets[4] = {24, 26, 28, 32};
  for (size_t i = 0; i < 4; ++i) {
    // Big-endian and signed: the bytes FF 38 make 65336, which as int16_t is -200 and gives -2.0.
    const auto raw = int16_t(uint16_t(block[kOffsets[i]] << 8 | block[kOffsets[i] + 1]));
    row[i] = float(std::clamp<int>(raw, -200, 200)) / 100.0f;
  }
  return row;
}

// A file name that is present wins even when it is empty, and the items are then not looked at.
std::optional<std::string> color_lookup_name(std::optional<std::string> file_name,
                                             std::span<const psd::DescItem> items) {
  if (file_name) return file_name;
  // "NM  " exactly: the lower-case "Nm  " of other descriptors is another key.
  const auto it = std::find_if(items.begin(), items.end(), [](const psd::DescItem& i) { return i.key.bytes == "NM  "; });
  if (it == items.end()) return std::nullopt;
  const auto* text = std::get_if<psd::DescText>(&it->value.v);
  if (!text) return std::nullopt;
  // Shortens the view, not the stored text. A NUL inside the name is kept.
  std::span<const uint16_t> units = text->units;
  while (!units.empty() && units.back() == 0) units = units.first(units.size() - 1);
  return psd::string_from_utf16_lossy(units);
}

// The 2 makes length byte and text together fill a multiple of two. The cursor moves on, so notes
// are read in file order.
std::optional<std::string> read_padded_pascal_latin1(psd::PsdCursor& c) {
  auto s = psd::read_pascal_string(c, 2);
  if (!s) return std::nullopt;
  return base::latin1_to_utf8(std::string_view(reinterpret_cast<const char*>(s->data()), s->size()));
}

}  // namespace qv::io
