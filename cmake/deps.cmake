# Third-party libraries, all from Debian's archive (scripts/install-deps.sh).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(TBB REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(fmt REQUIRED)
find_package(spdlog REQUIRED)
find_package(zstd REQUIRED)
find_package(ZLIB REQUIRED)
pkg_check_modules(DEFLATE REQUIRED IMPORTED_TARGET libdeflate)
find_package(ICU REQUIRED COMPONENTS uc i18n)
# Text shaping for the text engine (src/text).
pkg_check_modules(HARFBUZZ REQUIRED IMPORTED_TARGET harfbuzz)
find_package(Fontconfig REQUIRED)
# The WebAssembly interpreter of the plug-in host (src/plugin): Debian ships it as a static library only.
find_package(wabt 1.0.32 REQUIRED)

# Tests and benchmarks, and the libraries the tests compare our results against (oracles, never linked
# into the product; scripts/install-deps.sh --tests installs them). With AUTO each set is built only
# when everything it needs is found, and the configure log says what is missing.
set(QV_TEST_ORACLES lcms2)
function(qv_decide_optional out setting what)
  if(setting STREQUAL "AUTO")
    if(ARGN)
      message(STATUS "${what} left out: ${ARGN} not installed (scripts/install-deps.sh --tests adds them)")
      set(${out} OFF PARENT_SCOPE)
    else()
      set(${out} ON PARENT_SCOPE)
    endif()
  elseif(setting)
    if(ARGN)
      message(FATAL_ERROR "${what} need ${ARGN}, which are not installed (scripts/install-deps.sh --tests)")
    endif()
    set(${out} ON PARENT_SCOPE)
  else()
    set(${out} OFF PARENT_SCOPE)
  endif()
endfunction()

set(qv_missing)
if(QV_BUILD_TESTS)
  find_package(GTest QUIET)
  if(NOT GTest_FOUND)
    list(APPEND qv_missing GoogleTest)
  endif()
  foreach(oracle ${QV_TEST_ORACLES})
    pkg_check_modules(QV_ORACLE_${oracle} QUIET ${oracle})
    if(NOT QV_ORACLE_${oracle}_FOUND)
      list(APPEND qv_missing ${oracle})
    endif()
  endforeach()
endif()
qv_decide_optional(QV_TESTS "${QV_BUILD_TESTS}" "Tests" ${qv_missing})

set(qv_missing)
if(QV_BUILD_BENCH)
  find_package(benchmark QUIET)
  if(NOT benchmark_FOUND)
    list(APPEND qv_missing "Google Benchmark")
  endif()
endif()
qv_decide_optional(QV_BENCH "${QV_BUILD_BENCH}" "Benchmarks" ${qv_missing})

# BLAKE3 is built in place from the C sources Debian ships; they are never copied into the repo. The
# package folder carries the crate's version, so the newest one present is taken.
if(NOT QV_BLAKE3_DIR OR NOT EXISTS ${QV_BLAKE3_DIR}/blake3.c)
  file(GLOB qv_blake3_found /usr/share/cargo/registry/blake3-*/c/blake3.c)
  list(SORT qv_blake3_found COMPARE NATURAL ORDER DESCENDING)
  if(NOT qv_blake3_found)
    message(FATAL_ERROR "BLAKE3 C sources not found under /usr/share/cargo/registry (install librust-blake3-dev)")
  endif()
  list(GET qv_blake3_found 0 qv_blake3_first)
  get_filename_component(qv_blake3_dir ${qv_blake3_first} DIRECTORY)
  set(QV_BLAKE3_DIR ${qv_blake3_dir} CACHE PATH "BLAKE3 C sources" FORCE)
endif()
add_library(qv_blake3 STATIC
  ${QV_BLAKE3_DIR}/blake3.c ${QV_BLAKE3_DIR}/blake3_dispatch.c ${QV_BLAKE3_DIR}/blake3_portable.c
  ${QV_BLAKE3_DIR}/blake3_sse2_x86-64_unix.S ${QV_BLAKE3_DIR}/blake3_sse41_x86-64_unix.S
  ${QV_BLAKE3_DIR}/blake3_avx2_x86-64_unix.S ${QV_BLAKE3_DIR}/blake3_avx512_x86-64_unix.S)
target_include_directories(qv_blake3 SYSTEM PUBLIC ${QV_BLAKE3_DIR})
set_target_properties(qv_blake3 PROPERTIES POSITION_INDEPENDENT_CODE ON)

# Flat image codecs (src/codecs).
find_package(PNG REQUIRED)
pkg_check_modules(SPNG REQUIRED IMPORTED_TARGET spng)
find_package(libjpeg-turbo REQUIRED)
pkg_check_modules(WEBP REQUIRED IMPORTED_TARGET libwebp libwebpdemux libwebpmux)
find_package(GIF REQUIRED)
pkg_check_modules(STB REQUIRED IMPORTED_TARGET stb)
find_package(OpenEXR REQUIRED)
find_package(TIFF REQUIRED)

# The window: SDL2, OpenGL through libepoxy, the immediate-mode toolkit with its SDL2 and OpenGL 3
# back ends (inside libimgui.a) and its FreeType font builder.
find_package(SDL2 REQUIRED)
pkg_check_modules(EPOXY REQUIRED IMPORTED_TARGET epoxy)
pkg_check_modules(IMGUI REQUIRED IMPORTED_TARGET imgui)
find_package(Freetype REQUIRED)
