// "file.new" with a colour profile: the working space, or a built-in profile offered for the mode,
// which the new document carries; anything else is refused and no document is made.
#include <gtest/gtest.h>

#include "commands/catalogue.hpp"
#include "engine/dispatch.hpp"
#include "engine/engine.hpp"

namespace qv::commands::file_new_profile_test {
namespace {

using nlohmann::json;

TEST(FileNewProfile, BuiltInProfilesOfTheModeOnly) {
  struct Case {
    const char* mode;
    const char* profile;
    bool made;
  } cases[] = {{"rgb", "working", true},      {"rgb", "display-p3", true}, {"cmyk", "coated-cmyk", true},
               {"gray", "sgray", true},       {"rgb", "coated-cmyk", false}, {"cmyk", "srgb", false},
               {"rgb", "/etc/passwd", false}, {"rgb", "nonsense", false}};
  for (const Case& c : cases) {
    engine::Engine e = new_full_engine();
    auto r = engine::execute_command(e, "file.new", {{"width", 8}, {"height", 8}, {"mode", c.mode}, {"profile", c.profile}},
                                     false);
    EXPECT_EQ(r.has_value(), c.made) << c.mode << " " << c.profile;
    EXPECT_EQ(e.slots.size(), c.made ? 1u : 0u) << c.profile;
    if (!c.made || std::string_view(c.profile) == "working") continue;
    ASSERT_TRUE(e.slots[0].document->icc_profile) << c.profile;
  }
}

}  // namespace
}  // namespace qv::commands::file_new_profile_test
