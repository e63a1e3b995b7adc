// Conversions between the file model and the document's kept PSD blocks.
#include "psd/kept.hpp"

#include <memory>

namespace qv::psd {

namespace {

// Makes a fresh copy, so the result does not depend on the lifetime of the buffer behind b.
doc::SharedBytes shared(const PsdBytes& b) {
  return std::make_shared<const std::vector<uint8_t>>(b.to_vector());
}

// A view of the document's buffer, which the view keeps alive.
PsdBytes view(const doc::SharedBytes& b) {
  // A null buffer becomes an empty block; the dereference below needs this test.
  if (!b) return PsdBytes();
  return PsdBytes(b, std::span<const uint8_t>(b->data(), b->size()));
}

// Absent padding and padding of zero length stay distinct in both directions.
std::optional<std::vector<uint8_t>> padding_of(const std::optional<PsdBytes>& p) {
  if (!p) return std::nullopt;
  return p->to_vector();
}

std::optional<PsdBytes> padding_of(const std::optional<std::vector<uint8_t>>& p) {
  if (!p) return std::nullopt;
  return PsdBytes(*p);
}

}  // namespace

// These structs are filled by position and their orders differ: here the key comes first and the
// signature after the data, while kept_global_block starts with the signature. Reordering fields
// in either struct means changing these lines too.
doc::PsdBlock kept_layer_block(const AdditionalInfo& b) {
  return doc::PsdBlock{b.key, shared(b.data), b.signature, padding_of(b.padding)};
}

doc::PsdGlobalBlock kept_global_block(const AdditionalInfo& b) {
  return doc::PsdGlobalBlock{b.signature, b.key, shared(b.data), padding_of(b.padding)};
}

// The name's bytes go into the string undecoded, embedded NULs included, and file_resource turns
// them back one for one.
doc::PsdImageResource kept_resource(const ImageResource& r) {
  const auto name = r.name.span();
  return doc::PsdImageResource{r.id, std::string(name.begin(), name.end()), shared(r.data), r.signature};
}

AdditionalInfo file_block(const doc::PsdBlock& b) {
  return AdditionalInfo{b.signature, b.key, view(b.data), padding_of(b.padding)};
}

AdditionalInfo file_block(const doc::PsdGlobalBlock& b) {
  return AdditionalInfo{b.signature, b.key, view(b.data), padding_of(b.padding)};
}

ImageResource file_resource(const doc::PsdImageResource& r) {
  return ImageResource{r.signature, r.id, PsdBytes(std::vector<uint8_t>(r.name.begin(), r.name.end())),
                       view(r.data)};
}

}  // namespace qv::psd
