// Action descriptor grammar, both directions, with the nesting bound and the count guards that keep a
// hostile count from reserving memory.
#include "psd/descriptor.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "base/text.hpp"

namespace qv::psd {

// Reads and writes action descriptors by recursive descent. `read_descriptor` reads a name, a
// class and counted items, and hands each value to `read_desc_value`, which calls back into it for
// nested objects and into itself for lists, with a depth passed down to bound the recursion. The
// writers mirror that field order, and both directions share the tag tables, so a table position
// is also a variant index. The remaining functions build descriptors in memory and look items up
// by key bytes, where the first match wins.
bool operator==(const Descriptor& a, const Descriptor& b) {
  return a.name == b.name && a.class_id == b.class_id && a.items == b.items;
}
bool operator==(const DescList& a, const DescList& b) {
  return a.values == b.values;
}

namespace {

constexpr const char* kTooDeep = "descriptor nesting too deep";

// The OSType of each variant, in variant order.
constexpr OsType kValueTypes[] = {
    os_type("obj "), os_type("Objc"), os_type("GlbO"), os_type("VlLs"), os_type("doub"), os_type("UntF"),
    os_type("UnFl"), os_type("TEXT"), os_type("enum"), os_type("long"), os_type("comp"), os_type("bool"),
    os_type("type"), os_type("GlbC"), os_type("alis"), os_type("Pth "), os_type("tdta"), os_type("ObAr")};
// Indexed by RefKind in both directions, so this order and the enumerators must stay in step.
constexpr OsType kRefForms[] = {os_type("prop"), os_type("Clss"), os_type("Enmr"), os_type("rele"),
                                os_type("Idnt"), os_type("indx"), os_type("name")};

// Used for error messages; the length is passed because the four bytes carry no terminator.
std::string lossy(const OsType& t) {
  return base::utf8_lossy(std::string_view(t.data(), 4));
}

// Refuses a count whose elements cannot fit in what remains, before anything is reserved.
PsdStatus guard(const PsdCursor& c, uint64_t count, uint64_t each) {
  // Example: 5 elements of at least 10 bytes with 42 bytes left need 50, so the error reports 8
  // missing.
  const uint64_t need = count * each;  // count < 2^32, each <= 10: no overflow
  if (need > c.remaining()) return fail(PsdError::eof(c.position, need - c.remaining()));
  return {};
}

// The vector is built from the bytes `read_bytes` delivered, so a large length fails there and no
// count guard is needed.
PsdResult<std::vector<uint8_t>> read_counted_bytes(PsdCursor& c) {
  auto len = read_u32(c);
  if (!len) return fail(len.error());
  auto b = read_bytes(c, *len);
  if (!b) return fail(b.error());
  return std::vector<uint8_t>(b->begin(), b->end());
}

// Expands to two statements and leaves `var` in the enclosing scope as the result object, to be
// read as `*var`. It therefore needs a braced block: it cannot be the body of a bare `if`, and
// each `case` that uses it opens its own scope.
#define DESC_TRY(var, expr) \
  auto var = (expr);        \
  if (!var) return fail(std::move(var).error())

PsdResult<RefItem> read_ref_item(PsdCursor& c) {
  DESC_TRY(form, read_ostype(c));
  const auto at = std::ranges::find(kRefForms, *form);
  if (at == std::end(kRefForms)) return fail(PsdError::unsupported("reference item type " + lossy(*form)));
  RefItem item;
  // The table position becomes the kind: "rele" sits at position 3, which makes it RefKind 3.
  item.kind = RefKind(at - std::begin(kRefForms));
  // Identifier and Index items hold just a number. The other kinds put a class first, ahead of
  // their own fields, and `write_ref_item` repeats this condition; if the two differed, reading
  // would go out of step with the written bytes.
  const bool has_class = item.kind != RefKind::Identifier && item.kind != RefKind::Index;
  if (has_class) {
    DESC_TRY(cls, read_desc_class(c));
    item.cls = std::move(*cls);
  }
  switch (item.kind) {
    case RefKind::Property: {
      DESC_TRY(key, read_desc_key(c));
      item.key = std::move(*key);
      break;
    }
    case RefKind::Enumerated: {
      DESC_TRY(type, read_desc_key(c));
      DESC_TRY(value, read_desc_key(c));
      item.key = std::move(*type);
      item.value = std::move(*value);
      break;
    }
    case RefKind::Offset:
    case RefKind::Identifier:
    case RefKind::Index: {
      DESC_TRY(n, read_u32(c));
      item.number = *n;
      break;
    }
    case RefKind::Name: {
      DESC_TRY(name, read_unicode_string(c));
      item.name = std::move(*name);
      break;
    }
    // The class read above is the whole item.
    case RefKind::Class:
      break;
  }
  return item;
}

void write_ref_item(const RefItem& item, PsdWriter& w) {
  w.write_ostype(kRefForms[int(item.kind)]);
  if (item.kind != RefKind::Identifier && item.kind != RefKind::Index) write_desc_class(item.cls, w);
  switch (item.kind) {
    case RefKind::Property:
      write_desc_key(item.key, w);
      break;
    case RefKind::Enumerated:
      write_desc_key(item.key, w);
      write_desc_key(item.value, w);
      break;
    case RefKind::Offset:
    case RefKind::Identifier:
    case RefKind::Index:
      w.write_u32(item.number);
      break;
    case RefKind::Name:
      // Same layout as `write_units`: the number of 16-bit units, then the units.
      w.write_u32(uint32_t(item.name.size()));
      for (uint16_t u : item.name) w.write_u16(u);
      break;
    case RefKind::Class:
      break;
  }
}

// The prefix counts 16-bit units, not bytes: two units give a count of 2 and 8 bytes in all. No
// terminator is added here.
void write_units(const std::vector<uint16_t>& units, PsdWriter& w) {
  w.write_u32(uint32_t(units.size()));
  for (uint16_t u : units) w.write_u16(u);
}

// The length covers the bytes alone, without padding, as `read_counted_bytes` expects.
void write_counted(const std::vector<uint8_t>& b, PsdWriter& w) {
  w.write_u32(uint32_t(b.size()));
  w.write_bytes(b);
}

}  // namespace

PsdResult<DescKey> read_desc_key(PsdCursor& c) {
  DESC_TRY(len, read_u32(c));
  // A length of 0 does not mean an empty key: it announces a four-byte id that follows directly.
  const uint64_t n = *len == 0 ? 4 : *len;
  DESC_TRY(b, read_bytes(c, n));
  // The flag keeps which form was read. A four-byte key stored with an explicit length of 4 is
  // thus written back with that 4 and not in the short form with 0.
  return DescKey{*len != 0, std::string(b->begin(), b->end())};
}

PsdResult<DescClass> read_desc_class(PsdCursor& c) {
  DESC_TRY(name, read_unicode_string(c));
  DESC_TRY(id, read_desc_key(c));
  return DescClass{std::move(*name), std::move(*id)};
}

// Items keep their file order and duplicates are kept too. On an error the partly filled
// descriptor is dropped, but the cursor stays where reading stopped.
PsdResult<Descriptor> read_descriptor(PsdCursor& c, uint32_t depth) {
  // Stops an object whose value already sat at the limit, since `read_desc_value` passes its depth
  // plus one.
  if (depth > kMaxDescriptorDepth) return fail(PsdError::limit(kTooDeep));
  Descriptor d;
  DESC_TRY(name, read_unicode_string(c));
  DESC_TRY(cls, read_desc_key(c));
  DESC_TRY(count, read_u32(c));
  // The smallest item takes 10 bytes: a one-byte key with its length (5), the type tag (4) and a
  // bool (1). This bounds the reserve below by the bytes that are left.
  if (auto ok = guard(c, *count, 10); !ok) return fail(ok.error());
  d.name = std::move(*name);
  d.class_id = std::move(*cls);
  d.items.reserve(*count);
  for (uint32_t i = 0; i < *count; ++i) {
    DESC_TRY(key, read_desc_key(c));
    // Tested inside the loop, so a descriptor at the limit is still accepted when it has no items.
    if (depth == kMaxDescriptorDepth) return fail(PsdError::limit(kTooDeep));
    DESC_TRY(type, read_ostype(c));
    // The value is one level down and an object inside it one more, so each object nested directly
    // in another costs two levels: 0 for the outer descriptor, 1 for its value, 2 for the inner
    // descriptor. A list directly inside a list costs one.
    DESC_TRY(value, read_desc_value(c, *type, depth + 1));
    d.items.push_back({std::move(*key), std::move(*value)});
  }
  return d;
}

// The caller has already consumed the type tag; the cursor stands on the payload. The case numbers
// below are positions in `kValueTypes`, so inserting or moving a tag there means renumbering them
// and reordering the variant.
PsdResult<DescValue> read_desc_value(PsdCursor& c, const OsType& type, uint32_t depth) {
  const auto at = std::ranges::find(kValueTypes, type);
  if (at == std::end(kValueTypes)) return fail(PsdError::unsupported("descriptor OSType " + lossy(type)));
  DescValue out;
  switch (at - std::begin(kValueTypes)) {
    case 0: {  // "obj "
      DESC_TRY(count, read_u32(c));
      // The shortest reference item is a form tag and a 32-bit number, 8 bytes.
      if (auto ok = guard(c, *count, 8); !ok) return fail(ok.error());
      DescReference ref;
      ref.items.reserve(*count);
      for (uint32_t i = 0; i < *count; ++i) {
        DESC_TRY(item, read_ref_item(c));
        ref.items.push_back(std::move(*item));
      }
      out.v = std::move(ref);
      break;
    }
    case 1:
    case 2: {  // "Objc", "GlbO"
      DESC_TRY(d, read_descriptor(c, depth + 1));
      // Both tags share one payload layout; separate variant types keep the tag so that it is
      // written back unchanged.
      if (at == std::begin(kValueTypes) + 1)
        out.v = DescObject{std::move(*d)};
      else
        out.v = DescGlobalObject{std::move(*d)};
      break;
    }
    case 3: {  // "VlLs"
      DESC_TRY(count, read_u32(c));
      // Counts just the four-byte tag of each value, a lower bound, since a value also has a
      // payload.
      if (auto ok = guard(c, *count, 4); !ok) return fail(ok.error());
      DescList list;
      list.values.reserve(*count);
      for (uint32_t i = 0; i < *count; ++i) {
        // As in `read_descriptor`, an empty list at the limit passes and the first element is what
        // fails.
        if (depth >= kMaxDescriptorDepth) return fail(PsdError::limit(kTooDeep));
        DESC_TRY(t, read_ostype(c));
        DESC_TRY(v, read_desc_value(c, *t, depth + 1));
        list.values.push_back(std::move(*v));
      }
      out.v = std::move(list);
      break;
    }
    case 4: {
      DESC_TRY(d, read_f64(c));
      out.v = *d;
      break;
    }
    case 5: {
      DESC_TRY(unit, read_ostype(c));
      DESC_TRY(d, read_f64(c));
      out.v = DescUnitFloat{*unit, *d};
      break;
    }
    case 6: {
      DESC_TRY(unit, read_ostype(c));
      DESC_TRY(count, read_u32(c));
      if (auto ok = guard(c, *count, 8); !ok) return fail(ok.error());
      DescUnitFloats f{*unit, std::vector<double>(*count)};
      // The result is dereferenced unchecked because the guard has shown that 8 bytes per value
      // remain.
      for (auto& d : f.values) d = *read_f64(c);
      out.v = std::move(f);
      break;
    }
    case 7: {
      DESC_TRY(units, read_unicode_string(c));
      out.v = DescText{std::move(*units)};
      break;
    }
    case 8: {
      DESC_TRY(t, read_desc_key(c));
      DESC_TRY(v, read_desc_key(c));
      out.v = DescEnum{std::move(*t), std::move(*v)};
      break;
    }
    case 9: {
      DESC_TRY(i, read_i32(c));
      out.v = *i;
      break;
    }
    case 10: {
      DESC_TRY(i, read_u64(c));
      // The 64 bits are reinterpreted as signed, so all ones reads as -1; the writer casts back
      // and yields the same bits.
      out.v = int64_t(*i);
      break;
    }
    case 11: {
      DESC_TRY(b, read_u8(c));
      // Any nonzero byte reads as true and is written back as 1, so a stored 2 does not survive a
      // round trip.
      out.v = *b != 0;
      break;
    }
    case 12:
    case 13: {
      DESC_TRY(cls, read_desc_class(c));
      if (at == std::begin(kValueTypes) + 12)
        out.v = DescClassValue{std::move(*cls)};
      else
        out.v = DescGlobalClass{std::move(*cls)};
      break;
    }
    case 14:
    case 15:
    case 16: {
      DESC_TRY(b, read_counted_bytes(c));
      const auto index = at - std::begin(kValueTypes);
      if (index == 14)
        out.v = DescAlias{std::move(*b)};
      else if (index == 15)
        out.v = DescFilePath{std::move(*b)};
      else
        out.v = DescRawData{std::move(*b)};
      break;
    }
    // Reached for the last table entry alone, as unknown tags returned above. The count needs no
    // guard: it is stored and written back, and nothing is reserved or looped from it.
    default: {  // "ObAr"
      DESC_TRY(count, read_u32(c));
      DESC_TRY(d, read_descriptor(c, depth + 1));
      out.v = DescObjectArray{*count, std::move(*d)};
      break;
    }
  }
  return out;
}

PsdResult<VersionedDescriptor> read_versioned_descriptor(PsdCursor& c) {
  DESC_TRY(version, read_u32(c));
  if (*version != 16)
    return fail(PsdError::invalid(fmt::format("descriptor version {}, expected 16", *version)));
  DESC_TRY(d, read_descriptor(c, 0));
  return VersionedDescriptor{*version, std::move(*d)};
}

// Bytes after the descriptor are allowed. The cursor starts at 0, so its final position tells the
// caller how many bytes were used.
PsdResult<ParsedVersioned> parse_versioned_descriptor(std::span<const uint8_t> bytes) {
  PsdCursor c{bytes, 0, nullptr};
  DESC_TRY(d, read_versioned_descriptor(c));
  return ParsedVersioned{std::move(*d), c.position};
}

// Unlike `parse_versioned_descriptor`, this expects no version field and requires the descriptor
// to fill the input.
PsdResult<Descriptor> parse_descriptor(std::span<const uint8_t> bytes) {
  PsdCursor c{bytes, 0, nullptr};
  DESC_TRY(d, read_descriptor(c, 0));
  if (c.remaining() != 0) return fail(PsdError::invalid("trailing bytes after descriptor"));
  return d;
}

void write_desc_key(const DescKey& key, PsdWriter& w) {
  // A length of 0 announces a four-byte id, so only a four-byte id may be written that way. Any other
  // id length goes out with its length, and an empty key (which the format cannot express) as four NUL
  // bytes, so the bytes after a key are never swallowed or shifted on reading.
  const auto bytes = std::span(reinterpret_cast<const uint8_t*>(key.bytes.data()), key.bytes.size());
  // The first zero is the length that announces an id, the second is the id itself. Such a key
  // reads back as four NUL bytes, not as empty.
  if (key.bytes.empty()) {
    w.write_u32(0);
    w.write_u32(0);
    return;
  }
  const bool as_id = !key.is_text && key.bytes.size() == 4;
  w.write_u32(as_id ? 0 : uint32_t(key.bytes.size()));
  w.write_bytes(bytes);
}

void write_desc_class(const DescClass& cls, PsdWriter& w) {
  write_units(cls.name, w);
  write_desc_key(cls.id, w);
}

// No depth is tracked here, so a tree built in memory has to respect kMaxDescriptorDepth itself if
// it is to be read again.
void write_descriptor(const Descriptor& d, PsdWriter& w) {
  write_units(d.name, w);
  write_desc_key(d.class_id, w);
  w.write_u32(uint32_t(d.items.size()));
  for (const auto& item : d.items) {
    write_desc_key(item.key, w);
    write_desc_value(item.value, w);
  }
}

void write_desc_value(const DescValue& value, PsdWriter& w) {
  // The active alternative's index picks the tag, which is why the table follows variant order.
  w.write_ostype(kValueTypes[value.v.index()]);
  std::visit(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, DescReference>) {
          w.write_u32(uint32_t(x.items.size()));
          for (const auto& item : x.items) write_ref_item(item, w);
        } else if constexpr (std::is_same_v<T, DescObject> || std::is_same_v<T, DescGlobalObject>) {
          write_descriptor(x.descriptor, w);
        } else if constexpr (std::is_same_v<T, DescList>) {
          w.write_u32(uint32_t(x.values.size()));
          for (const auto& v : x.values) write_desc_value(v, w);
        } else if constexpr (std::is_same_v<T, double>) {
          w.write_f64(x);
        } else if constexpr (std::is_same_v<T, DescUnitFloat>) {
          w.write_ostype(x.unit);
          w.write_f64(x.value);
        } else if constexpr (std::is_same_v<T, DescUnitFloats>) {
          w.write_ostype(x.unit);
          w.write_u32(uint32_t(x.values.size()));
          for (double d : x.values) w.write_f64(d);
        } else if constexpr (std::is_same_v<T, DescText>) {
          write_units(x.units, w);
        } else if constexpr (std::is_same_v<T, DescEnum>) {
          write_desc_key(x.type, w);
          write_desc_key(x.value, w);
        } else if constexpr (std::is_same_v<T, int32_t>) {
          w.write_i32(x);
        } else if constexpr (std::is_same_v<T, int64_t>) {
          w.write_u64(uint64_t(x));
        } else if constexpr (std::is_same_v<T, bool>) {
          w.write_u8(x ? 1 : 0);
        } else if constexpr (std::is_same_v<T, DescClassValue> || std::is_same_v<T, DescGlobalClass>) {
          write_desc_class(x.cls, w);
        } else if constexpr (std::is_same_v<T, DescAlias> || std::is_same_v<T, DescFilePath> ||
                             std::is_same_v<T, DescRawData>) {
          write_counted(x.bytes, w);
        } else {
          // Turns a new variant alternative without a branch above into a compile error.
          static_assert(std::is_same_v<T, DescObjectArray>);
          // The array count is a field of its own, independent of the number of items in the
          // descriptor after it.
          w.write_u32(x.count);
          write_descriptor(x.descriptor, w);
        }
      },
      value.v);
}

// Writes whatever version it is given, though `read_versioned_descriptor` accepts 16 alone.
std::vector<uint8_t> write_versioned_descriptor(const Descriptor& d, uint32_t version) {
  PsdWriter w;
  w.write_u32(version);
  write_descriptor(d, w);
  return std::move(w.bytes());
}

std::vector<uint8_t> write_versioned_descriptor(const VersionedDescriptor& d) {
  return write_versioned_descriptor(d.descriptor, d.version);
}

// Keys that are absent, or whose value is of another kind, are skipped, so an empty descriptor
// matches. Units are not compared: a unit float counts by its number alone.
bool descriptor_numbers_match(std::span<const std::pair<std::string_view, double>> expected, const Descriptor& d) {
  for (const auto& [key, want] : expected) {
    const DescValue* v = descriptor_get(d, key);
    if (!v) continue;
    double got = 0;
    if (const auto* x = std::get_if<double>(&v->v)) got = *x;
    else if (const auto* u = std::get_if<DescUnitFloat>(&v->v)) got = u->value;
    else if (const auto* l = std::get_if<int32_t>(&v->v)) got = *l;
    else continue;  // another kind says nothing against the expectation
    // The negated test also rejects NaN, for which every comparison is false. With 50 expected,
    // 50.0000000001 passes and 50.001 does not.
    if (!(std::abs(got - want) < 1e-9)) return false;
  }
  return true;
}

void write_unicode_text(PsdWriter& w, std::string_view text) {
  write_units(encode_utf16_vec(text), w);
}

// Splits on length because `write_desc_key` has its short form for four-byte ids alone.
DescKey desc_key_from_bytes(std::string_view bytes) {
  return bytes.size() == 4 ? DescKey::char_id(bytes) : DescKey::text(bytes);
}

Descriptor descriptor_of_class(std::string_view class_id) {
  Descriptor d;
  d.class_id = desc_key_from_bytes(class_id);
  return d;
}

// Takes and returns the descriptor by value, so calls can be chained. It appends without looking
// for the key; after a duplicate, lookups still find the earlier item.
Descriptor descriptor_with(Descriptor d, std::string_view key, DescValue value) {
  d.items.push_back({desc_key_from_bytes(key), std::move(value)});
  return d;
}

// Replaces the first match in place, keeping its position and its key form, and appends when there
// is none. Matching compares the key bytes, not whether the key is text or an id.
void descriptor_set(Descriptor& d, std::string_view key, DescValue value) {
  for (auto& item : d.items)
    if (item.key.bytes == key) {
      item.value = std::move(value);
      return;
    }
  d.items.push_back({desc_key_from_bytes(key), std::move(value)});
}

const DescValue* descriptor_get(const Descriptor& d, std::string_view key) {
  return descriptor_get(std::span<const DescItem>(d.items), key);
}

// The pointer refers into `items`, so it must not be used after the underlying vector grows or is
// destroyed. Null means the key is absent.
const DescValue* descriptor_get(std::span<const DescItem> items, std::string_view key) {
  for (const auto& item : items)
    if (item.key.bytes == key) return &item.value;
  return nullptr;
}

// Accepts null, so a `descriptor_get` result can be passed straight in. It takes 64-bit integers
// too, which `descriptor_numbers_match` skips; beyond 2^53 they may be rounded in the conversion
// to double.
std::optional<double> desc_finite_number(const DescValue* value) {
  if (!value) return std::nullopt;
  double d = 0;
  if (const auto* x = std::get_if<double>(&value->v)) d = *x;
  else if (const auto* u = std::get_if<DescUnitFloat>(&value->v)) d = u->value;
  else if (const auto* i = std::get_if<int32_t>(&value->v)) d = *i;
  else if (const auto* l = std::get_if<int64_t>(&value->v)) d = double(*l);
  else return std::nullopt;
  if (!std::isfinite(d)) return std::nullopt;
  return d;
}

const Descriptor* desc_object_value(const DescValue* value) {
  if (!value) return nullptr;
  if (const auto* o = std::get_if<DescObject>(&value->v)) return &o->descriptor;
  if (const auto* g = std::get_if<DescGlobalObject>(&value->v)) return &g->descriptor;
  return nullptr;
}

// An absent key, a value of another kind and an empty text all give an empty string, so callers
// cannot tell them apart.
std::string descriptor_text(std::span<const DescItem> items, std::string_view key) {
  const DescValue* v = descriptor_get(items, key);
  const auto* t = v ? std::get_if<DescText>(&v->v) : nullptr;
  return t ? psd_unicode_to_string(t->units) : std::string();
}

// Finds the key and unwraps either object kind; the result points into `d` and lives no longer
// than it.
const Descriptor* descriptor_object(const Descriptor& d, std::string_view key) {
  const DescValue* v = descriptor_get(d, key);
  if (!v) return nullptr;
  if (const auto* o = std::get_if<DescObject>(&v->v)) return &o->descriptor;
  if (const auto* g = std::get_if<DescGlobalObject>(&v->v)) return &g->descriptor;
  return nullptr;
}

// Returns the enum's value id, not its type. The first item with the key decides: if it is no
// enum, a later duplicate is not tried.
std::optional<std::string> descriptor_enum_id(std::span<const DescItem> items, std::string_view key) {
  for (const auto& item : items) {
    if (item.key.bytes != key) continue;
    if (const auto* e = std::get_if<DescEnum>(&item.value.v)) return e->value.bytes;
    return std::nullopt;
  }
  return std::nullopt;
}

// The same lookup with the raw id bytes turned into UTF-8 text; use `descriptor_enum_id` where
// exact bytes matter.
std::optional<std::string> descriptor_enum_text(std::span<const DescItem> items, std::string_view key) {
  if (auto id = descriptor_enum_id(items, key)) return base::utf8_lossy(*id);
  return std::nullopt;
}

}  // namespace qv::psd
