// Command error texts.
#include <gtest/gtest.h>

#include "engine/command_error.hpp"

namespace qv::engine::errors_test {
namespace {

TEST(CommandErrorTest, DisplayTexts) {
  struct Case {
    CommandError error;
    const char* text;
  };
  // Arguments go into the texts as they are: a backtick inside an id is not escaped, an empty id
  // leaves an empty pair of backticks, and a failure shows its message alone, so an empty message
  // gives an empty text.
  const Case cases[] = {
      {CommandError::unknown_command("a b`c"), "unknown command `a b`c`"},
      {CommandError::not_available("edit.undo", "nothing to undo"),
       "command `edit.undo` is not available right now: nothing to undo"},
      {CommandError::invalid_params("", "missing `name`"), "invalid parameters for ``: missing `name`"},
      {CommandError::no_active_document(), "no active document"},
      {CommandError::no_such_layer(0), "no such layer LayerId(0)"},
      {CommandError::no_such_layer(42), "no such layer LayerId(42)"},
      {CommandError::failed(""), ""},
      {CommandError::failed("x.png: gone"), "x.png: gone"},
      {CommandError::cancelled(), "cancelled"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.text(), c.text);
  // The same sentence the dispatcher returns when a handler throws something other than an
  // allocation failure.
  EXPECT_EQ(internal_error_text("file.new"),
            "`file.new` failed with an internal error (logged); the document is unchanged");
}

}  // namespace
}  // namespace qv::engine::errors_test
