// The interface's fonts: Inter for text and JetBrains Mono for numbers, with Latin Extended-A,
// Cyrillic and punctuation; for Japanese and Chinese, the characters of the language's catalogue from a
// Noto Sans CJK face cut down to them when the program is built. The atlas is built between frames,
// again whenever the interface language or font size changes.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "i18n/i18n.hpp"
#include "prefs/preferences.hpp"

struct ImFont;

namespace qv::ui {

// The toolkit's glyph ranges (first and last of each run, then 0) over ascending code points of the
// Basic Multilingual Plane.
std::vector<unsigned short> glyph_ranges(std::span<const uint32_t> ascending);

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
// The name a face is registered under in the atlas ("Inter", "JetBrainsMono", …).
std::string_view interface_font_name(InterfaceFont font);
// The face of a family in the current context's atlas (the first face when the atlas lacks it).
ImFont* interface_font(InterfaceFont font);

// The text size of the Interface preference's font size over the standard ("small": 14 px text,
// 12 px numbers): tiny 12, medium 16, large 18 px text.
float interface_font_scale(prefs::UiFontSize size);

// Rebuilds the current toolkit context's font atlas for the language at `scale` times the standard
// sizes; the renderer's copy of the atlas must be uploaded again before the next frame draws (the
// window does both between frames). The CJK fonts that the end-of-frame watcher added come last in
// every face they were given to, with the characters asked of them so far.
void install_fonts(const i18n::Language& language, float scale = 1.0f);

}  // namespace qv::ui
