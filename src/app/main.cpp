// The VESKA executable. Until the application shell is in place it answers its command line's
// informational options only.
#include <cstdio>
#include <cstring>

#include "base/version.hpp"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("quorvane %s\n", qv::base::kVersionText);
      return 0;
    }
  }
  std::fprintf(stderr, "quorvane: VESKA %s: the editor window is not available in this build yet\n",
               qv::base::kVersionText);
  return 0;
}
