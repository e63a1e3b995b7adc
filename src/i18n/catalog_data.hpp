// The catalogue texts compiled into the program (src/i18n/catalogs/<code>.tsv).
#pragma once

#include <string_view>

namespace qv::i18n {

// The catalogue text of the language with this code; empty for English and unknown codes.
std::string_view embedded_catalog(std::string_view code);

}  // namespace qv::i18n
