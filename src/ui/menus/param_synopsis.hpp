// Parameter synopses as the generated dialogs see them: which commands open one. The fields come
// from base's synopsis parser.
#pragma once

#include <string_view>

#include "base/param_spec.hpp"

namespace qv::engine {
struct Catalogue;
}

namespace qv::ui {

// The synopsis parser is base's, where the gallery's effect parameters are read too.
using base::parse_param_spec;
using base::SpecBool;
using base::SpecChoice;
using base::SpecDoc;
using base::SpecField;
using base::SpecInt;
using base::SpecIntArray;
using base::SpecJson;
using base::SpecKind;
using base::SpecRange;
using base::SpecText;

// Whether the command opens a generated parameter dialog: only the filters (not the Filter Gallery,
// which has its own window), the selection modifiers and a fixed list of other commands do, and only
// when the catalogue knows the id and its synopsis yields at least one field.
bool command_has_dialog(const engine::Catalogue& catalogue, std::string_view id);

}  // namespace qv::ui
