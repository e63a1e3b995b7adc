#!/usr/bin/env bash
# Configures and builds VESKA into build/<flavour>.
# Usage: scripts/build.sh [release|asan|clang] [--configure | ninja targets...]
#   release  the optimised build (gcc); tests and benchmarks when what they need is installed
#   asan     gcc with AddressSanitizer and UndefinedBehaviorSanitizer (float-cast-overflow included):
#            libraries and test programs only, the libraries in unity batches (QV_UNITY_BATCH)
#   clang    clang 14 with the same sanitizers and libFuzzer coverage at -O0, without precompiled headers (so a
#            missing include shows in a batch's first file and in the files compiled alone): every library
#            in unity batches and the test programs of the modules that read outside bytes (clang_tests
#            below; QV_CMAKE_ARGS=-DQV_TEST_PROGRAMS= gives them all); the fuzz driver, which holds every fuzz
#            target, is outside `all` (name fuzz_driver, or let scripts/fuzz-regress.sh link it)
# Extra CMake settings come from QV_CMAKE_ARGS (for example "-DQV_BUILD_TESTS=ON -DQV_WERROR=ON").
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
flavour=${1:-release}; shift || true
# The sanitizer and clang builds compile each library in batches of this many files, which parse the
# headers they share once (cmake/modules.cmake, qv_library_batches): about half their library time. The
# optimised build compiles every file on its own, so an include of ours that a file lacks shows there.
unity=8
case "$flavour" in
  release) opts=(-DCMAKE_BUILD_TYPE=Release) ;;
  asan) opts=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_SANITIZE=ON -DQV_BUILD_BENCH=OFF -DQV_FUZZ=OFF
              "-DQV_UNITY_BATCH=$unity") ;;
  clang)
    command -v clang++-14 >/dev/null || { echo "build: clang++-14 is not installed (scripts/install-deps.sh --tests)" >&2; exit 1; }
    export CC=clang-14 CXX=clang++-14
    # The parsers of files, profiles, bundles, plug-in modules and catalogues, the code the fuzz targets
    # cover most; the other test programs build and run under the gcc passes.
    clang_tests="base;cms;codecs;format;psd;presets;plugin;i18n;paint"
    opts=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_SANITIZE=ON -DQV_SANITIZE_OPT=-O0 -DQV_FUZZ=ON -DQV_PCH=OFF
          -DQV_BUILD_BENCH=OFF "-DQV_TEST_PROGRAMS=$clang_tests" "-DQV_UNITY_BATCH=$unity") ;;
  *) echo "unknown flavour $flavour" >&2; exit 2 ;;
esac
read -r -a extra <<<"${QV_CMAKE_ARGS:-}"
dir="$root/build/$flavour"
cmake -S "$root" -B "$dir" -G Ninja "${opts[@]}" "${extra[@]}" >/dev/null
# How many compile and link steps the tree runs at once, chosen from the memory available when it was
# configured (cmake/job_pool.cmake).
[[ -f "$dir/job-pool.txt" ]] && echo "build: $flavour: $(cat "$dir/job-pool.txt")" >&2
[[ "${1:-}" == --configure ]] && exit 0
cmake --build "$dir" -- "$@"
