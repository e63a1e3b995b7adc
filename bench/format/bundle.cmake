# The bundle container: content names against b3sum, entry compression on the pool against the zstd
# tool at the same level, ZIP writing and verified tile loading.
qv_bench(bundle SOURCES ${CMAKE_CURRENT_LIST_DIR}/bundle_bench.cpp DEPS qv_format TBB::tbb qv_blake3 zstd::libzstd_shared)
# Whole saves of a large document also beside libzip's deflate, when libzip is installed.
pkg_check_modules(PEER_LIBZIP IMPORTED_TARGET libzip)
if(TARGET PkgConfig::PEER_LIBZIP)
  target_link_libraries(bench_bundle PRIVATE PkgConfig::PEER_LIBZIP)
  target_compile_definitions(bench_bundle PRIVATE QV_PEER_LIBZIP=1)
endif()
