// The prefix that gives an ImageMagick peer command room for the large benchmark files. Debian's
// system policy caps the pixel cache at 256 MiB of memory and 1 GiB of disk, so 30 layers of 6000 x 4000
// fail there; a private policy in a folder of this process's own, found through MAGICK_CONFIGURE_PATH,
// raises those caps for the peer alone. The folder is removed when the program exits.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace qv::bench {

inline const std::string& magick_policy_prefix() {
  static const std::string prefix = [] {
    const auto dir = std::filesystem::temp_directory_path() / ("qv_bench_magick_" + std::to_string(getpid()));
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    std::ofstream(dir / "policy.xml") << "<policymap>\n"
                                         "  <policy domain=\"resource\" name=\"memory\" value=\"16GiB\"/>\n"
                                         "  <policy domain=\"resource\" name=\"map\" value=\"16GiB\"/>\n"
                                         "  <policy domain=\"resource\" name=\"area\" value=\"16GP\"/>\n"
                                         "  <policy domain=\"resource\" name=\"disk\" value=\"64GiB\"/>\n"
                                         "</policymap>\n";
    static const std::filesystem::path* made = new std::filesystem::path(dir);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(*made, ignored);
    });
    return "MAGICK_CONFIGURE_PATH='" + dir.string() + "' ";
  }();
  return prefix;
}

}  // namespace qv::bench
