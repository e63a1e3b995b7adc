// The interface's fonts: Inter for text and JetBrains Mono for numbers, with Latin Extended-A,
// Cyrillic and punctuation; for Japanese and Chinese, the characters of the language's catalogue from a
// Noto Sans CJK face cut down to them when the program is built. The atlas is built between frames,
// again whenever the interface language changes.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "i18n/i18n.hpp"

struct ImFont;

namespace qv::ui {

// The CJK face's subset for a catalogue language ("ja", "zh-hans", "zh-hant"); empty for the others, or
// when the program was built without the subsetting tool or the font.
std::span<const unsigned char> cjk_font_subset(std::string_view code);

// The characters of a catalogue text that the fixed ranges lack (CJK, full-width forms), ascending,
// each once; characters beyond the Basic Multilingual Plane are left out.
std::vector<uint32_t> catalog_extra_code_points(std::string_view text);

// The atlas's faces, in atlas order: Inter (the proportional family), JetBrains Mono (monospace), and
// the named families "medium", "semibold" and "display" (InterDisplay, registered as "VeskaDisplay").
// Faces that are not installed fall back to the first one; each text face carries the CJK glyphs.
enum class InterfaceFont : uint8_t { Proportional = 0, Monospace, Medium, SemiBold, Display };
inline constexpr size_t kInterfaceFontCount = 5;
// The face of a family in the current context's atlas (the first face when the atlas lacks it).
ImFont* interface_font(InterfaceFont font);

// Rebuilds the current toolkit context's font atlas for the language (and frees the old texture, so
// that the renderer uploads the new one). Call between frames.
void install_fonts(const i18n::Language& language);

}  // namespace qv::ui
