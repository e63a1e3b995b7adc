// Gradient presets as JSON: the reader's forms and refusals with their texts.
#include "doc/gradient_preset_json.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace qv::doc::gradient_preset_json_test {
namespace {

using nlohmann::json;

// Each row goes through gradient_preset_from_value and either must read or must give exactly the
// listed message, so rewording an error in the reader breaks this table. The accepted rows show
// that a preset may be an object or a positional array, that an unknown key such as "extra" is
// ignored, and that an object may leave out "opacity".
TEST(GradientPresetJson, ReaderFormsAndRefusals) {
  const struct {
    const char* text;
    // This holds the whole message, not a fragment, because it is compared for equality.
    std::optional<std::string> error;  // none: reads
  } cases[] = {
      {R"({"name": "Black, White", "stops": [[0, {"rgb": [0,0,0]}], [1, {"rgb": [1,1,1]}]], "extra": 1})", {}},
      {R"({"name": "x", "stops": []})", {}},
      {R"(["x", [[0, {"foreground": null}]], [[0.5, 0.5]]])", {}},
      {R"({"stops": []})", "missing field `name`"},
      {R"({"name": "x"})", "missing field `stops`"},
      {R"(["x"])", "invalid length 1, expected struct GradientPreset with 3 elements"},
      {R"(["x", [], [], 4])", "invalid length 4, expected fewer elements in array"},
      {R"(7)", "invalid type: integer `7`, expected struct GradientPreset"},
      {R"({"name": 3, "stops": []})", "invalid type: integer `3`, expected a string"},
      {R"({"name": "x", "stops": [[0.5, "Foreground"]]})",
       "unknown variant `Foreground`, expected one of `foreground`, `background`, `rgb`"},
      {R"({"name": "x", "stops": [[null, "foreground"]]})", "invalid type: null, expected f32"},
      {R"({"name": "x", "stops": [[0, "foreground", 1]]})", "invalid length 3, expected a tuple of size 2"},
      {R"({"name": "x", "stops": [[0, "rgb"]]})", "invalid type: string \"rgb\", expected newtype variant"},
      {R"({"name": "x", "stops": [[0, {"rgb": [1, 1]}]]})", "invalid length 2, expected an array of length 3"},
      {R"({"name": "x", "stops": [], "opacity": [[0, "1"]]})", "invalid type: string \"1\", expected f32"},
  };
  for (const auto& c : cases) {
    // Each text must be well-formed JSON, since parse throws otherwise; the refusals under test
    // come from the reader's own checks of shape and type.
    auto read = gradient_preset_from_value(json::parse(c.text));
    if (!c.error) {
      EXPECT_TRUE(read) << c.text << ": " << read.error();
    } else {
      // A row that reads when it should be refused is compared as "(read)", so error() is never
      // asked of a result that holds a value.
      EXPECT_EQ(read ? std::string("(read)") : read.error(), *c.error) << c.text;
    }
  }
}

}  // namespace
}  // namespace qv::doc::gradient_preset_json_test
