// The type tool block of a text layer.
#include "text/type_tool.hpp"

#include <bit>
#include <cmath>

#include "base/numeric.hpp"
#include "psd/stream.hpp"
#include "text/psd_text.hpp"
#include "text/render.hpp"

namespace qv::text {

namespace {

// Reads eight big-endian bytes; the caller makes sure that they are there.
double be_f64(std::span<const uint8_t> b, size_t at) {
  uint64_t bits = 0;
  for (size_t i = 0; i < 8; ++i) bits = bits << 8 | b[at + i];
  return std::bit_cast<double>(bits);
}

psd::DescValue enum_value(std::string_view type, std::string_view value) {
  return {psd::DescEnum{psd::desc_key_from_bytes(type), psd::desc_key_from_bytes(value)}};
}

// `r` is left, top, right, bottom. The keys are four characters long, hence the space in "Top ",
// and match those type_tool_text_bounds reads.
psd::Descriptor bounds_descriptor(std::string_view cls, const std::array<double, 4>& r) {
  psd::Descriptor d = psd::descriptor_of_class(cls);
  const char* keys[] = {"Left", "Top ", "Rght", "Btom"};
  for (size_t i = 0; i < 4; ++i)
    d.items.push_back({psd::DescKey::char_id(keys[i]), {psd::DescUnitFloat{psd::os_type("#Pnt"), r[i]}}});
  return d;
}

// Each key must lead antialias_of back to the same mode. "AnSm" is not listed there and returns as
// Smooth by its default.
const char* antialias_key(doc::TextAntialias a) {
  switch (a) {
    case doc::TextAntialias::None: return "Anno";
    case doc::TextAntialias::Sharp: return "antiAliasSharp";
    case doc::TextAntialias::Crisp: return "AnCr";
    case doc::TextAntialias::Strong: return "AnSt";
    case doc::TextAntialias::Smooth: return "AnSm";
    case doc::TextAntialias::Windows: return "antiAliasPlatformGray";
    case doc::TextAntialias::WindowsLcd: return "antiAliasPlatformLCD";
  }
  return "AnSm";
}

// A kept warp is written back when the text has no warp of its own only while it means "no warp" or
// holds a style this program does not draw (such a style is never imported as a text warp, so the
// descriptor is all that carries it); a drawn style there is one the user has since removed.
bool keep_warp_without_text_warp(const psd::Descriptor& warp) {
  const auto style = psd::descriptor_enum_id(warp.items, "warpStyle");
  // Without a style there is nothing to judge the warp by, so it is not kept and the writer puts
  // "warpNone" in its place.
  if (!style) return false;
  return *style == "warpNone" || !text_warp_style_drawn(*style);
}

}  // namespace

std::optional<TypeToolBlock> parse_type_tool_block(std::span<const uint8_t> bytes) {
  // The fixed head: two bytes, six 8-byte transform numbers and two more bytes, 2 + 48 + 2 = 52.
  // The two-byte fields are skipped unchecked.
  if (bytes.size() < 52) return std::nullopt;
  TypeToolBlock out;
  for (size_t k = 0; k < 6; ++k) out.transform[k] = be_f64(bytes, 2 + 8 * k);
  auto text = psd::parse_versioned_descriptor(bytes.subspan(52));
  if (!text) return std::nullopt;
  out.text = std::move(text->value.descriptor);
  // The size checks below subtract `at` from an unsigned size, so it must not pass the end of the
  // block.
  uint64_t at = 52 + text->consumed;
  // The two bytes before the warp descriptor are skipped as well. A warp that cannot be read is
  // left out without failing the block, since the text is the part that is required.
  if (bytes.size() - at >= 2) {
    if (auto warp = psd::parse_versioned_descriptor(bytes.subspan(size_t(at + 2)))) {
      out.warp = std::move(warp->value.descriptor);
      at += 2 + warp->consumed;
    }
  }
  for (auto& v : out.bounds) {
    // A block that ends early keeps the initial values of the remaining bounds.
    if (bytes.size() - at < 4) break;
    v = int32_t(uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 | uint32_t(bytes[at + 2]) << 8 |
                uint32_t(bytes[at + 3]));
    at += 4;
  }
  return out;
}

// The order of the fields mirrors parse_type_tool_block, so a change to one needs the same change
// in the other.
std::vector<uint8_t> write_type_tool_block(const TypeToolBlock& block) {
  psd::PsdWriter w;
  w.write_u16(1);
  for (double v : block.transform) w.write_f64(v);
  w.write_u16(50);
  w.write_bytes(psd::write_versioned_descriptor(block.text, 16));
  w.write_u16(1);
  // The bounds follow the warp with no marker between them, so a block without a warp still gets a
  // "warpNone" descriptor.
  w.write_bytes(psd::write_versioned_descriptor(block.warp ? *block.warp : text_warp_descriptor(nullptr), 16));
  for (int32_t v : block.bounds) w.write_i32(v);
  return std::move(w.bytes());
}

psd::Descriptor text_warp_descriptor(const doc::TextWarp* warp) {
  psd::Descriptor d = psd::descriptor_of_class("warp");
  // Stored as a double on purpose: warp_number reads an integer value as 0.
  const auto number = [](float v) { return psd::DescValue{double(v)}; };
  d.items.push_back({psd::desc_key_from_bytes("warpStyle"), enum_value("warpStyle", warp ? warp->style : "warpNone")});
  d.items.push_back({psd::desc_key_from_bytes("warpValue"), number(warp ? warp->value : 0)});
  d.items.push_back({psd::desc_key_from_bytes("warpPerspective"), number(warp ? warp->horizontal_distortion : 0)});
  d.items.push_back(
      {psd::desc_key_from_bytes("warpPerspectiveOther"), number(warp ? warp->vertical_distortion : 0)});
  d.items.push_back(
      {psd::desc_key_from_bytes("warpRotate"), enum_value("Ornt", !warp || warp->horizontal ? "Hrzn" : "Vrtc")});
  return d;
}

// Gives nothing when the item is missing, is not raw data or cannot be parsed; the importer then
// keeps the plain text, and the builder starts without a base.
std::optional<EngineDataValue> type_tool_engine_data(const psd::Descriptor& text) {
  const psd::DescValue* item = psd::descriptor_get(text, "EngineData");
  const auto* raw = item ? std::get_if<psd::DescRawData>(&item->v) : nullptr;
  if (!raw) return std::nullopt;
  size_t pos = 0;
  auto parsed = parse_engine_data_value(raw->bytes, pos, 0);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

// All four sides or nothing: one missing or non-finite side discards the rectangle.
std::optional<std::array<float, 4>> type_tool_text_bounds(const psd::Descriptor& text) {
  const psd::Descriptor* b = psd::descriptor_object(text, "bounds");
  if (!b) return std::nullopt;
  std::array<float, 4> out{};
  const char* keys[] = {"Left", "Top ", "Rght", "Btom"};
  for (size_t i = 0; i < 4; ++i) {
    const auto v = psd::desc_finite_number(psd::descriptor_get(*b, keys[i]));
    if (!v) return std::nullopt;
    out[i] = float(*v);
  }
  return out;
}

std::vector<uint8_t> build_type_layer_descriptor(const doc::TextContent& content, float resolution,
                                                 std::optional<std::array<float, 4>> laid_out) {
  std::optional<TypeToolBlock> kept;
  if (content.psd_raw) kept = parse_type_tool_block(*content.psd_raw);
  // Starting from the kept descriptor carries over the items that are not set below.
  psd::Descriptor d = kept ? kept->text : psd::descriptor_of_class("TxLr");
  std::optional<EngineDataValue> base;
  // Must be read before the EngineData item is replaced further down, as the new engine data is
  // built on the old.
  if (kept) base = type_tool_engine_data(d);
  const EngineDataValue engine = build_text_engine_data(content, std::move(base), resolution);

  std::string txt;
  txt.reserve(content.text.size());
  // The reverse of cr_to_lf on import, also byte for byte.
  for (char c : content.text) txt += c == '\n' ? '\r' : c;
  psd::descriptor_set(d, "Txt ", {psd::DescText{psd::encode_utf16_nul(txt)}});
  if (!psd::descriptor_get(d, "textGridding")) psd::descriptor_set(d, "textGridding", enum_value("textGridding", "None"));
  psd::descriptor_set(d, "Ornt",
                      enum_value("Ornt", content.orientation == doc::TextOrientation::Vertical ? "Vrtc" : "Hrzn"));
  psd::descriptor_set(d, "AntA", enum_value("Annt", antialias_key(content.antialias)));

  // The box decides when the text has one, then the laid-out bounds, and zeros remain when neither
  // exists. A box at 10, 20 of 100 by 50 gives 10, 20, 110, 70.
  std::array<double, 4> rect{};
  if (const auto* box = std::get_if<doc::TextShape::Box>(&content.shape.value))
    rect = {box->x, box->y, double(box->x + box->width), double(box->y + box->height)};
  else if (laid_out)
    rect = {(*laid_out)[0], (*laid_out)[1], (*laid_out)[2], (*laid_out)[3]};
  psd::descriptor_set(d, "bounds", {psd::DescObject{bounds_descriptor("bounds", rect)}});
  psd::descriptor_set(d, "boundingBox", {psd::DescObject{bounds_descriptor("boundingBox", rect)}});
  // A kept index stays, because apply_txt2_kerning uses it to find this layer's object in the
  // global text data.
  if (!psd::descriptor_get(d, "TextIndex")) psd::descriptor_set(d, "TextIndex", {int32_t(0)});
  psd::descriptor_set(d, "EngineData", {psd::DescRawData{write_engine_data(engine)}});

  TypeToolBlock block;
  block.text = std::move(d);
  // The text's own warp comes first, then a kept one that passes the test above; otherwise the
  // field stays empty.
  if (content.warp)
    block.warp = text_warp_descriptor(&*content.warp);
  else if (kept && kept->warp && keep_warp_without_text_warp(*kept->warp))
    block.warp = std::move(kept->warp);
  block.transform = content.transform.m;
  // Rounds outwards so that the whole numbers enclose the rectangle: 1.2, 2.7, 10.1, 20 becomes 1,
  // 2, 11, 20. Values beyond 32 bits are clamped.
  block.bounds = {base::saturate_cast<int32_t>(std::floor(rect[0])), base::saturate_cast<int32_t>(std::floor(rect[1])),
                  base::saturate_cast<int32_t>(std::ceil(rect[2])), base::saturate_cast<int32_t>(std::ceil(rect[3]))};
  return write_type_tool_block(block);
}

}  // namespace qv::text
