// Simple layer blocks, record lookups and the group tree.
#include "psd/blocks.hpp"

#include <algorithm>

#include "base/text.hpp"

namespace qv::psd {

// Decodes the short tagged blocks of a PSD layer record, answers a few questions about a record
// from them, and rebuilds nested groups from the flat list of records. The decoders report
// problems as a `PsdResult`, while the record lookups turn a failed decode into a fallback or an
// empty answer, so a damaged block costs one property and not the layer. `build_layer_tree` rests
// on `layer_section_divider`: the kind found for each record decides whether a group is opened or
// closed or a leaf is added. Tree nodes hold indices into the span of records, not copies.
bool operator==(const TreeGroup& a, const TreeGroup& b) {
  return a.divider == b.divider && a.folder == b.folder && a.children == b.children;
}

namespace {

// The leading value of a payload, failing at offset 0 with the bytes missing.
template <typename T>
PsdResult<T> first(std::span<const uint8_t> p, PsdResult<T> (*read)(PsdCursor&)) {
  // The cursor is new for each call, so bytes after the value are ignored and a block longer than
  // its value still decodes.
  PsdCursor c{p, 0, nullptr};
  return read(c);
}

// The optional is filled whenever the read succeeded; an empty one is kept for keys
// `decode_simple_block` does not know.
template <typename Block, typename T>
PsdResult<std::optional<SimpleBlock>> as(PsdResult<T> v) {
  if (!v) return fail(v.error());
  return std::optional<SimpleBlock>(Block{*v});
}

template <typename Block>
PsdResult<std::optional<SimpleBlock>> as_flag(PsdResult<uint8_t> v) {
  if (!v) return fail(v.error());
  return std::optional<SimpleBlock>(Block{*v != 0});
}

// The array type makes a key of the wrong length fail to compile. The search stops at the first
// match, even when its payload is damaged.
const AdditionalInfo* first_block(const LayerRecord& r, const char (&key)[5]) {
  for (const auto& b : r.blocks)
    if (b.key == os_type(key)) return &b;
  return nullptr;
}

}  // namespace

// The payload's length decides what is present: 4 bytes give the type, 12 add a signature and a
// blend mode, 16 add a sub type. With 8 bytes the second four are neither checked nor kept.
PsdResult<SectionDivider> read_section_divider(std::span<const uint8_t> p) {
  auto type = first<uint32_t>(p, read_u32);
  if (!type) return fail(type.error());
  SectionDivider d;
  d.value = *type;
  // The cast relies on the first four `SectionKind` values standing in the order of the stored
  // numbers, so 3 becomes BoundingDivider and 4 becomes UnknownKind.
  d.kind = *type <= 3 ? SectionKind(*type) : SectionKind::UnknownKind;
  if (p.size() >= 12) {
    if (!std::equal(p.begin() + 4, p.begin() + 8, "8BIM"))
      return fail(PsdError::signature(p.data() + 4, "8BIM"));
    PsdBlendMode mode;
    std::copy(p.begin() + 8, p.begin() + 12, mode.key.begin());
    d.blend_mode = mode;
  }
  // The sub type is big-endian: bytes 00 00 00 01 give 1.
  if (p.size() >= 16)
    d.sub_type = uint32_t(p[12]) << 24 | uint32_t(p[13]) << 16 | uint32_t(p[14]) << 8 | p[15];
  return d;
}

PsdResult<std::optional<SimpleBlock>> decode_simple_block(const AdditionalInfo& block) {
  const auto p = block.data.span();
  const OsType& k = block.key;
  if (k == os_type("luni")) {
    PsdCursor c{p, 0, nullptr};
    auto units = read_unicode_string(c);
    if (!units) return fail(units.error());
    return std::optional<SimpleBlock>(UnicodeNameBlock{unicode_into_text(std::move(*units))});
  }
  if (k == os_type("lsct") || k == os_type("lsdk")) {
    auto d = read_section_divider(p);
    if (!d) return fail(d.error());
    return std::optional<SimpleBlock>(std::move(*d));
  }
  if (k == os_type("lyid")) return as<LayerIdBlock>(first<uint32_t>(p, read_u32));
  if (k == os_type("lnsr")) return as<NameSourceBlock>(first<OsType>(p, read_ostype));
  if (k == os_type("clbl")) return as_flag<BlendClippedBlock>(first<uint8_t>(p, read_u8));
  if (k == os_type("infx")) return as_flag<BlendInteriorBlock>(first<uint8_t>(p, read_u8));
  if (k == os_type("knko")) return as<KnockoutBlock>(first<uint8_t>(p, read_u8));
  if (k == os_type("lspf")) return as<ProtectionBlock>(first<uint32_t>(p, read_u32));
  if (k == os_type("lclr")) return as<SheetColorBlock>(first<uint16_t>(p, read_u16));
  if (k == os_type("iOpa")) return as<FillOpacityBlock>(first<uint8_t>(p, read_u8));
  // The items are not parsed here, so a malformed list shows up only when `read_metadata_items`
  // reads the payload.
  if (k == os_type("shmd")) return std::optional<SimpleBlock>(MetadataBlock{p});
  return std::optional<SimpleBlock>{};
}

std::string layer_display_name(const LayerRecord& r) {
  for (const auto& b : r.blocks) {
    if (b.key != os_type("luni")) continue;
    // A name that fails to decode lets the loop go on to a later "luni". For this key a filled
    // result holds a `UnicodeNameBlock`, so std::get cannot throw.
    if (auto v = decode_simple_block(b); v && *v) return std::get<UnicodeNameBlock>(**v).text;
  }
  const auto name = r.name.span();
  const std::string_view s(reinterpret_cast<const char*>(name.data()), name.size());
  if (base::is_valid_utf8(s)) return std::string(s);
  return base::latin1_to_utf8(s);
}

// Only the first "lyid" is consulted: when it is shorter than four bytes the answer is none, even
// if another one follows.
std::optional<uint32_t> layer_record_id(const LayerRecord& r) {
  const auto* b = first_block(r, "lyid");
  if (!b) return std::nullopt;
  auto v = first<uint32_t>(b->data.span(), read_u32);
  return v ? std::optional<uint32_t>(*v) : std::nullopt;
}

uint8_t layer_fill_opacity(const LayerRecord& r) {
  const auto* b = first_block(r, "iOpa");
  if (!b || b->data.empty()) return 255;
  return b->data.span()[0];
}

std::optional<SectionDivider> layer_section_divider(const LayerRecord& r) {
  for (const char* key : {"lsct", "lsdk"}) {
    for (const auto& b : r.blocks) {
      if (b.key != OsType{key[0], key[1], key[2], key[3]}) continue;
      // A failed decode leaves only the inner loop, so "lsdk" still gets its turn after a damaged
      // "lsct".
      if (auto d = read_section_divider(b.data.span())) return *d;
      break;  // only the first block of each key counts
    }
  }
  return std::nullopt;
}

PsdResult<std::vector<MetadataItem>> read_metadata_items(std::span<const uint8_t> p) {
  PsdCursor c{p, 0, nullptr};
  auto count = read_u32(c);
  if (!count) return fail(count.error());
  // An item takes at least 16 bytes (signature, key, flags and length, four each), so a count the
  // payload cannot hold is refused before the vector is sized by it. A count of 3 with 40 bytes
  // left needs 48 and reports 8 missing.
  if (uint64_t(*count) * 16 > c.remaining())
    return fail(PsdError::eof(4, uint64_t(*count) * 16 - c.remaining()));
  std::vector<MetadataItem> items(*count);
  for (auto& item : items) {
    auto sig = read_ostype(c);
    if (!sig) return fail(sig.error());
    auto key = read_ostype(c);
    if (!key) return fail(key.error());
    auto flags = read_bytes(c, 4);
    if (!flags) return fail(flags.error());
    auto len = read_u32(c);
    if (!len) return fail(len.error());
    auto data = read_bytes(c, *len);
    if (!data) return fail(data.error());
    item.signature = *sig;
    item.key = *key;
    item.copy_on_duplicate = (*flags)[0] != 0;
    std::copy(flags->begin() + 1, flags->end(), item.reserved.begin());
    item.data.assign(data->begin(), data->end());
  }
  if (c.remaining() != 0) return fail(PsdError::invalid("trailing bytes after metadata items"));
  return items;
}

std::vector<uint8_t> write_metadata_items(std::span<const MetadataItem> items) {
  PsdWriter w;
  w.write_u32(uint32_t(items.size()));
  // No padding goes between items, because the reader expects the next signature right after the
  // data and refuses leftover bytes.
  for (const auto& item : items) {
    for (const char ch : item.signature) w.write_u8(uint8_t(ch));
    for (const char ch : item.key) w.write_u8(uint8_t(ch));
    w.write_u8(item.copy_on_duplicate ? 1 : 0);
    w.write_bytes(item.reserved);
    w.write_u32(uint32_t(item.data.size()));
    w.write_bytes(item.data);
  }
  return std::move(w.bytes());
}

std::vector<LayerTreeNode> build_layer_tree(std::span<const LayerRecord> layers) {
  struct Open {
    std::optional<size_t> divider;
    std::vector<LayerTreeNode> children;
  };
  // The bottom entry collects the top level and is never popped; each further one is a group whose
  // folder record has not come yet. Records run bottom to top, so the divider precedes the
  // children: divider 0, layer 1, folder 2, layer 3 give a group holding leaf 1, then leaf 3.
  std::vector<Open> stack(1);
  for (size_t i = 0; i < layers.size(); ++i) {
    const auto divider = layer_section_divider(layers[i]);
    const SectionKind kind = divider ? divider->kind : SectionKind::PlainLayer;
    switch (kind) {
      case SectionKind::OpenFolder:
      case SectionKind::ClosedFolder: {
        TreeGroup group{std::nullopt, i, {}};
        // A folder with no divider open becomes a group without children, and the layers before it
        // stay where they are.
        if (stack.size() > 1) {
          group.divider = stack.back().divider;
          group.children = std::move(stack.back().children);
          stack.pop_back();
        }
        stack.back().children.push_back({std::move(group)});
        break;
      }
      case SectionKind::BoundingDivider:
        stack.push_back({i, {}});
        break;
      default:
        stack.back().children.push_back({TreeLeaf{i}});
        break;
    }
  }
  // Groups still open are dissolved from the innermost outwards. Their children go behind what the
  // parent already holds, so record order survives; the divider records themselves get no node.
  while (stack.size() > 1) {
    auto children = std::move(stack.back().children);
    stack.pop_back();
    for (auto& c : children) stack.back().children.push_back(std::move(c));
  }
  return std::move(stack.front().children);
}

}  // namespace qv::psd
