// Running outside tools from tests: a command's standard output, a private temporary folder and
// whole-file reads and writes. Tests that need a tool skip when it is not installed.
#pragma once

#include <fmt/format.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

namespace qv::psd::test {

inline const char* const kPython = "/usr/bin/python3";

inline std::string run(const std::string& cmd) {
  std::string out;
  FILE* p = popen((cmd + " 2>/dev/null").c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

inline bool has_psd_tools() {
  return std::filesystem::exists(kPython) &&
         run(fmt::format("{} -c 'import psd_tools; print(1)'", kPython)) == "1\n";
}

struct TempDir {
  std::filesystem::path path;
  TempDir() {
    path = std::filesystem::temp_directory_path() / fmt::format("qv_psd_oracle_{}", getpid());
    std::filesystem::create_directories(path);
  }
  ~TempDir() {
    if (!getenv("QV_KEEP_ORACLE_FILES")) std::filesystem::remove_all(path);
  }
};

inline std::string hex(std::span<const uint8_t> b) {
  std::string s;
  for (uint8_t v : b) s += fmt::format("{:02x}", v);
  return s;
}

inline std::vector<uint8_t> slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

inline void spill(const std::filesystem::path& p, const std::vector<uint8_t>& b) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

}  // namespace qv::psd::test
