// A file of the benchmark's own bytes in the temporary directory, for peers that read from disk; it is
// removed when the program exits.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace qv::bench {

inline std::filesystem::path write_temp_file(const std::string& stem, const std::vector<uint8_t>& bytes) {
  static std::mutex lock;
  static std::vector<std::filesystem::path> written;
  const auto p = std::filesystem::temp_directory_path() / (stem + "_" + std::to_string(getpid()) + ".psd");
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  const std::lock_guard hold(lock);
  if (written.empty())
    std::atexit([] {
      for (const auto& f : written) std::filesystem::remove(f);
    });
  written.push_back(p);
  return p;
}

}  // namespace qv::bench
