#include "ui/state/client_paths.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>


namespace qv::ui::client_paths_test {
namespace {

// A window's state with the roots as its control port installs them (either may be empty); without a
// port (`port` false) the roots are there but no client is served.
std::unique_ptr<AppState> state_with_roots(std::string read, std::string write, bool port = true) {
  PlatformServices services;
  services.automation_read_root = std::move(read);
  services.automation_write_root = std::move(write);
  if (port)
    services.automation_client_path = [](std::string_view path, bool) -> base::expected<std::string, std::string> {
      return std::string(path);
    };
  return new_app_state(engine::Engine{}, std::move(services));
}

TEST(ClientPaths, PathsBeneathTheRootsShowAsTheClientNamesThem) {
  const auto roots = state_with_roots("/srv/job/in", "/srv/job/in/out");
  struct Case {
    const char* text;
    const char* shown;
  };
  const Case cases[] = {
      {"/srv/job/in", "."},
      {"/srv/job/in/out", "."},  // the inner root is matched before the one around it
      {"/srv/job/in/out/renders", "renders"},
      {"/srv/job/in/photos/a.png", "photos/a.png"},
      {"Saved /srv/job/in/out/shot.png", "Saved shot.png"},
      {"/srv/job/inbox/a.png", "/srv/job/inbox/a.png"},  // a sibling folder whose name starts alike
      {"/home/someone/a.png", "/home/someone/a.png"},    // outside: the pictures' own rule leaves it out
      {"renders", "renders"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(shown_path_text(*roots, c.text), c.shown);
  }
  // A person's window, and one whose roots no port serves, show every path whole.
  for (const auto& plain : {state_with_roots("", ""), state_with_roots("/srv/job/in", "/srv/job/in/out", false)}) {
    EXPECT_FALSE(shows_client_paths(*plain));
    EXPECT_EQ(shown_path_text(*plain, "/srv/job/in/out/renders"), "/srv/job/in/out/renders");
    EXPECT_EQ(typed_path_value(*plain, "renders", true), "renders");
  }
}

TEST(ClientPaths, ATypedRelativePathLandsBeneathTheFieldsRoot) {
  const auto roots = state_with_roots("/srv/read", "/srv/write");
  const auto write_only = state_with_roots("", "/srv/write");
  struct Case {
    const AppState* state;
    const char* typed;
    bool write;
    const char* value;
  };
  const Case cases[] = {
      {roots.get(), ".", true, "/srv/write"},
      {roots.get(), ".", false, "/srv/read"},
      {roots.get(), "out/renders", true, "/srv/write/out/renders"},
      {roots.get(), "in/./a", false, "/srv/read/in/a"},
      {write_only.get(), "in", false, "/srv/write/in"},  // the one root there is
      // Anything that does not stay beneath a root goes as typed, for the confirmation to judge.
      {roots.get(), "../elsewhere", true, "../elsewhere"},
      {roots.get(), "out/../../x", true, "out/../../x"},
      {roots.get(), "/tmp/x", true, "/tmp/x"},
      {roots.get(), "~/x", true, "~/x"},
      {roots.get(), "", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(typed_path_value(*c.state, c.typed, c.write), c.value);
  }
}

}  // namespace
}  // namespace qv::ui::client_paths_test
