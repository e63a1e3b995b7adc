// Running a command to its value: a value comes back as it is, a refusal as its display text, a
// background job is waited for.
#include <gtest/gtest.h>

#include "base/json_copy.hpp"
#include "commands/catalogue.hpp"
#include "engine/engine.hpp"
#include "engine/run_to_value.hpp"

namespace qv::engine::run_to_value_test {
namespace {

TEST(RunCommandToValue, ValueOrTheErrorsText) {
  Engine e = new_engine(commands::full_catalogue());
  const auto missing = run_command_to_value(e, "no.such.command", nlohmann::json::object());
  ASSERT_FALSE(missing);
  // The error is a plain string here, identical to what command_error_to_string gives for the same
  // refusal, so a caller can show it as it stands.
  EXPECT_EQ(missing.error(), command_error_to_string(CommandError::unknown_command("no.such.command")));
  const auto created = run_command_to_value(e, "file.new", {{"width", 8}, {"height", 8}});
  ASSERT_TRUE(created) << created.error();
  EXPECT_EQ(e.slots.size(), 1u);
  // The value returned is the brush after the change, which lets the new size be read straight
  // from the result.
  const auto brush = run_command_to_value(e, "tools.setBrush", {{"brush", {{"size", 33}}}});
  ASSERT_TRUE(brush) << brush.error();
  EXPECT_EQ((*brush)["size"], 33);
}

TEST(JsonCopyIfPresent, DeepCopyUnderTheKeyOrNothing) {
  nlohmann::json o = {{"a", 1}};
  // No value means no change: the key already there is neither removed nor set to null.
  base::json_copy_if_present(o, "a", std::nullopt);
  EXPECT_EQ(o, (nlohmann::json{{"a", 1}}));
  std::optional<nlohmann::json> v = nlohmann::json{{"x", {1, 2}}};
  // This time the key exists and is overwritten, and a later edit of the source must not reach the
  // stored value.
  base::json_copy_if_present(o, "a", v);
  (*v)["x"][0] = 9;
  EXPECT_EQ(o["a"]["x"][0], 1) << "a copy, not a reference";
  nlohmann::json not_object = 5;
  // A target that isn't an object is replaced by one: the 5 is lost and only the new key remains.
  base::json_copy_if_present(not_object, "k", nlohmann::json(true));
  EXPECT_EQ(not_object, (nlohmann::json{{"k", true}}));
}

}  // namespace
}  // namespace qv::engine::run_to_value_test
