# Compiler, linker and warning settings shared by every target.
# ccache serves every checkout of the repository on the machine, wherever it lies: paths under the
# checkout are hashed relative to it (BASEDIR), the working folder is left out of the hash of debug
# builds (NOHASHDIR; their debug information names the folder of the first build), and precompiled
# headers are cacheable (SLOPPINESS).
find_program(QV_CCACHE ccache)
if(QV_CCACHE)
  set(qv_launcher env CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} CCACHE_NOHASHDIR=1
      CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime ${QV_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${qv_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${qv_launcher})
endif()

find_program(QV_MOLD mold)
if(QV_MOLD)
  add_link_options(-fuse-ld=mold)
endif()
# The module libraries are thin archives: they name their objects instead of copying them, which
# spares writing the sanitizer builds' larger objects a second time (and none of them is installed).
foreach(lang C CXX)
  set(CMAKE_${lang}_ARCHIVE_CREATE "<CMAKE_AR> qcT <TARGET> <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_${lang}_ARCHIVE_APPEND "<CMAKE_AR> qT <TARGET> <LINK_FLAGS> <OBJECTS>")
endforeach()

# Sample encodings and blend thresholds are exact only without fused multiply-add.
add_compile_options(-ffp-contract=off -fno-fast-math)
add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wall> $<$<COMPILE_LANGUAGE:CXX>:-Wextra>)
if(QV_WERROR)
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Werror>)
endif()

if(QV_SANITIZE)
  # Sanitized code at -O1 with line tables only: reports keep file and line, and the builds take far
  # less time than at -O2 with full debug information. The clang pass, which runs only the fuzz corpora,
  # builds at -O0 (QV_SANITIZE_OPT): its point is clang's diagnostics, which do not depend on the level,
  # and it builds in two thirds of the time.
  set(QV_SANITIZE_OPT "-O1" CACHE STRING "Optimisation level of the sanitizer builds")
  set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "${QV_SANITIZE_OPT} -g1")
  set(CMAKE_C_FLAGS_RELWITHDEBINFO "${QV_SANITIZE_OPT} -g1")
  # gcc leaves float-cast-overflow out of `undefined`: without it a NaN or out-of-range float cast to an
  # integer, the fault class the pixel code guards most, would pass unseen. Every finding stops the test.
  set(QV_SANITIZERS address,undefined,float-cast-overflow)
  add_compile_options(-fsanitize=${QV_SANITIZERS} -fno-sanitize-recover=undefined,float-cast-overflow
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${QV_SANITIZERS})
  # Sanitized programs link at a fixed address with their debug sections compressed: as
  # position-independent executables each test program carried about a quarter of its size in dynamic
  # relocations, and the sanitizer tree, where every test program links most of the libraries, came
  # near the free disk of a clean run. Reports keep their file and line.
  string(APPEND CMAKE_EXE_LINKER_FLAGS " -no-pie -Wl,--compress-debug-sections=zlib")
  # The objects carry their line tables compressed as well: the tree holds every object besides the
  # programs linked from them, and a run that found its disk short failed while writing objects.
  add_compile_options(-gz=zlib)
  # gcc's maybe-uninitialized analysis misfires on sanitizer-instrumented code at -O1 (variants and
  # optionals of shared pointers on unwinding paths); the release build keeps the warning, and
  # AddressSanitizer with the tests covers real reads of uninitialised memory far better.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-maybe-uninitialized>)
  endif()
endif()

# Fuzz builds instrument every library for coverage; only the fuzz targets link the fuzzer driver.
if(QV_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
