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
if(QV_BUILD_TESTS OR QV_FUZZ)
  find_package(GTest REQUIRED)
endif()
if(QV_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()

# BLAKE3 is built in place from the C sources Debian ships; they are never copied into the repo.
set(QV_BLAKE3_DIR /usr/share/cargo/registry/blake3-1.3.1/c CACHE PATH "BLAKE3 C sources")
if(NOT EXISTS ${QV_BLAKE3_DIR}/blake3.c)
  message(FATAL_ERROR "BLAKE3 sources not found in ${QV_BLAKE3_DIR} (install librust-blake3-dev)")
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
