// Action descriptors: the self-describing tree of typed values that many PSD blocks, brush and
// gradient files carry. Reading and writing are exact mirrors, so a descriptor read and written again
// gives the same bytes (a "bool" byte other than 0 and 1 comes back as 1). No key or class has a
// meaning here; the mappings give it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "psd/stream.hpp"

namespace qv::psd {

// A key, class id or enumeration: four bytes (`CharId`, stored with length 0) or any other byte
// string (`Text`). A key keeps the form it was read in, so a 4-byte `Text` key stays `Text`.
struct DescKey {
  bool is_text = false;
  std::string bytes;

  static DescKey char_id(std::string_view four) { return {false, std::string(four)}; }
  static DescKey text(std::string_view b) { return {true, std::string(b)}; }
  friend bool operator==(const DescKey&, const DescKey&) = default;
};

struct DescClass {
  std::vector<uint16_t> name;
  DescKey id;
  friend bool operator==(const DescClass&, const DescClass&) = default;
};

struct DescItem;

struct Descriptor {
  std::vector<uint16_t> name;  // as read, a trailing NUL unit included
  DescKey class_id;
  std::vector<DescItem> items;  // in order; a key may repeat
  friend bool operator==(const Descriptor&, const Descriptor&);
};

enum class RefKind : uint8_t { Property, Class, Enumerated, Offset, Identifier, Index, Name };

// One element of a reference; the fields its kind does not use stay empty.
struct RefItem {
  RefKind kind = RefKind::Property;
  DescClass cls;
  DescKey key;                 // Property: the key; Enumerated: the type
  DescKey value;               // Enumerated: the value
  uint32_t number = 0;         // Offset, Identifier, Index
  std::vector<uint16_t> name;  // Name
  friend bool operator==(const RefItem&, const RefItem&) = default;
};

struct DescValue;

struct DescReference {
  std::vector<RefItem> items;
  friend bool operator==(const DescReference&, const DescReference&) = default;
};
struct DescObject {
  Descriptor descriptor;
  friend bool operator==(const DescObject&, const DescObject&) = default;
};
struct DescGlobalObject {
  Descriptor descriptor;
  friend bool operator==(const DescGlobalObject&, const DescGlobalObject&) = default;
};
struct DescList {
  std::vector<DescValue> values;
  friend bool operator==(const DescList&, const DescList&);
};
struct DescUnitFloat {
  OsType unit{};
  double value = 0;
  friend bool operator==(const DescUnitFloat&, const DescUnitFloat&) = default;
};
struct DescUnitFloats {
  OsType unit{};
  std::vector<double> values;
  friend bool operator==(const DescUnitFloats&, const DescUnitFloats&) = default;
};
struct DescText {
  std::vector<uint16_t> units;
  friend bool operator==(const DescText&, const DescText&) = default;
};
struct DescEnum {
  DescKey type, value;
  friend bool operator==(const DescEnum&, const DescEnum&) = default;
};
struct DescClassValue {
  DescClass cls;
  friend bool operator==(const DescClassValue&, const DescClassValue&) = default;
};
struct DescGlobalClass {
  DescClass cls;
  friend bool operator==(const DescGlobalClass&, const DescGlobalClass&) = default;
};
struct DescAlias {
  std::vector<uint8_t> bytes;
  friend bool operator==(const DescAlias&, const DescAlias&) = default;
};
struct DescFilePath {
  std::vector<uint8_t> bytes;
  friend bool operator==(const DescFilePath&, const DescFilePath&) = default;
};
struct DescRawData {
  std::vector<uint8_t> bytes;
  friend bool operator==(const DescRawData&, const DescRawData&) = default;
};
struct DescObjectArray {
  uint32_t count = 0;
  Descriptor descriptor;
  friend bool operator==(const DescObjectArray&, const DescObjectArray&) = default;
};

// One value per OSType, in the order "obj ", "Objc", "GlbO", "VlLs", "doub", "UntF", "UnFl", "TEXT",
// "enum", "long", "comp", "bool", "type", "GlbC", "alis", "Pth ", "tdta", "ObAr".
struct DescValue {
  std::variant<DescReference, DescObject, DescGlobalObject, DescList, double, DescUnitFloat, DescUnitFloats,
               DescText, DescEnum, int32_t, int64_t, bool, DescClassValue, DescGlobalClass, DescAlias,
               DescFilePath, DescRawData, DescObjectArray>
      v;
  friend bool operator==(const DescValue&, const DescValue&) = default;
};

struct DescItem {
  DescKey key;
  DescValue value;
  friend bool operator==(const DescItem&, const DescItem&) = default;
};

struct VersionedDescriptor {
  uint32_t version = 16;
  Descriptor descriptor;
  friend bool operator==(const VersionedDescriptor&, const VersionedDescriptor&) = default;
};

inline constexpr uint32_t kMaxDescriptorDepth = 64;

PsdResult<Descriptor> read_descriptor(PsdCursor& c, uint32_t depth);
PsdResult<DescValue> read_desc_value(PsdCursor& c, const OsType& type, uint32_t depth);
PsdResult<DescKey> read_desc_key(PsdCursor& c);
PsdResult<DescClass> read_desc_class(PsdCursor& c);
// The version must be 16.
PsdResult<VersionedDescriptor> read_versioned_descriptor(PsdCursor& c);
// Bytes may follow the descriptor; `consumed` says where it ended.
struct ParsedVersioned {
  VersionedDescriptor value;
  uint64_t consumed = 0;
};
PsdResult<ParsedVersioned> parse_versioned_descriptor(std::span<const uint8_t> bytes);
// A body without version that must end exactly at the end of the bytes.
PsdResult<Descriptor> parse_descriptor(std::span<const uint8_t> bytes);

void write_descriptor(const Descriptor& d, PsdWriter& w);
void write_desc_value(const DescValue& value, PsdWriter& w);
void write_desc_key(const DescKey& key, PsdWriter& w);
void write_desc_class(const DescClass& cls, PsdWriter& w);
// The version as a big-endian u32, then the body; every writer of these blocks passes 16.
std::vector<uint8_t> write_versioned_descriptor(const Descriptor& d, uint32_t version);
std::vector<uint8_t> write_versioned_descriptor(const VersionedDescriptor& d);
void write_unicode_text(PsdWriter& w, std::string_view text);

// True when every (key, value) pair holds within 1e-9 for the first item of that key; a missing key, or
// one holding a value other than "doub", "UntF" or "long", counts as holding. Recognises e.g. an identity
// "Trnf" object.
bool descriptor_numbers_match(std::span<const std::pair<std::string_view, double>> expected, const Descriptor& d);

// Four bytes give a `CharId`, any other length a `Text` key.
DescKey desc_key_from_bytes(std::string_view bytes);
Descriptor descriptor_with(Descriptor d, std::string_view key, DescValue value);
// An empty descriptor of this class id (four bytes give a `CharId`), no display name.
Descriptor descriptor_of_class(std::string_view class_id);
// Replaces the value of the first item with this key where it stands, or appends the item.
void descriptor_set(Descriptor& d, std::string_view key, DescValue value);
// The first item whose key has exactly these bytes.
const DescValue* descriptor_get(const Descriptor& d, std::string_view key);
const DescValue* descriptor_get(std::span<const DescItem> items, std::string_view key);
// A finite number: a "doub", a "UntF" (whatever its unit), a "long" or a "comp" widened; nothing for any
// other kind, a non-finite value or no value.
std::optional<double> desc_finite_number(const DescValue* value);
// The descriptor of an "Objc" or "GlbO" value; null for any other kind or no value.
const Descriptor* desc_object_value(const DescValue* value);
// The first item with this key as text when it is "TEXT" (trailing NUL units dropped), else empty.
std::string descriptor_text(std::span<const DescItem> items, std::string_view key);
// The descriptor of the first item with this key when it is an object ("Objc" or "GlbO").
const Descriptor* descriptor_object(const Descriptor& d, std::string_view key);
// The value key's bytes of the first item with this key when it is an enumeration.
std::optional<std::string> descriptor_enum_id(std::span<const DescItem> items, std::string_view key);
// The value key of the first item with this key when it is an enumeration, as UTF-8 text.
std::optional<std::string> descriptor_enum_text(std::span<const DescItem> items, std::string_view key);

}  // namespace qv::psd
