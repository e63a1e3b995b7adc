// The platform hooks the frame logic hands the interface's CJK font loader each time the fonts are
// installed: the interface locale, the CJK face of a variant read from its listed file,
// the one-time scan of the installed fallback families, and the program's own CJK fonts (none).
#pragma once

#include "ui/toolkit/cjk_fonts.hpp"

namespace qv::ui {

CjkFontHooks interface_cjk_font_hooks();

}  // namespace qv::ui
