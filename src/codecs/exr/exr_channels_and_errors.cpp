// The OpenEXR channel look-up by letter and the error texts, shared by the reader and the writer.
#include "codecs/exr/exr.hpp"

namespace qv::codecs {

std::optional<size_t> find_openexr_channel(std::span<const std::string> names, std::string_view letter) {
  for (size_t i = 0; i < names.size(); ++i) {
    std::string_view n = names[i];
    if (const auto dot = n.rfind('.'); dot != std::string_view::npos) n = n.substr(dot + 1);
    if (n == letter) return i;
  }
  return std::nullopt;
}

std::string openexr_error_text(OpenExrErrorKind kind, std::string_view component_text) {
  switch (kind) {
    case OpenExrErrorKind::Cancelled: return "cancelled";
    case OpenExrErrorKind::NotSupported: return "not supported: " + std::string(component_text);
    case OpenExrErrorKind::Invalid: return "invalid: " + std::string(component_text);
    case OpenExrErrorKind::Io: return std::string(component_text);
  }
  return std::string(component_text);
}

}  // namespace qv::codecs
