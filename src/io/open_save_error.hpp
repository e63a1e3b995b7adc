// The error every open and save of a file returns, with the text the user reads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "codecs/image/decoded_image.hpp"

namespace qv::io {

struct OpenSaveError {
  enum class Kind : uint8_t { Psd = 0, Codec, UnknownFormat, Unsupported, Bundle, Other, Cancelled };
  Kind kind = Kind::Other;
  // The payload's own text: the PSD reader's, the bundle reader's, the unknown name, the unsupported
  // reason or the other error's text. Codec errors keep the codec's value.
  std::string detail;
  std::optional<codecs::CodecError> codec;

  static OpenSaveError from_codec(codecs::CodecError e) { return {Kind::Codec, {}, std::move(e)}; }
  static OpenSaveError psd(std::string text) { return {Kind::Psd, std::move(text), std::nullopt}; }
  static OpenSaveError bundle(std::string text) { return {Kind::Bundle, std::move(text), std::nullopt}; }
  static OpenSaveError unknown_format(std::string name) {
    return {Kind::UnknownFormat, std::move(name), std::nullopt};
  }
  static OpenSaveError unsupported(std::string text) { return {Kind::Unsupported, std::move(text), std::nullopt}; }
  static OpenSaveError other(std::string text) { return {Kind::Other, std::move(text), std::nullopt}; }
  static OpenSaveError cancelled() { return {Kind::Cancelled, {}, std::nullopt}; }

  // "PSD: ...", "codec: ...", "unknown file format: ...", "unsupported: ...", "qvdoc: ...", the other
  // error's own text, "cancelled".
  std::string text() const;
};

// A pixel buffer whose byte size does not fit in 64 bits, or holds more pixels per plane than any
// canvas may have.
OpenSaveError unsupported_image_too_large();
// A pixel buffer that could not be reserved: its size in whole MiB.
OpenSaveError not_enough_memory(uint64_t bytes);

}  // namespace qv::io
