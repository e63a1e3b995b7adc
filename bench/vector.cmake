# Coverage rasterisation, against cairo's A8 fill when cairo is installed.
qv_bench(vector_coverage SOURCES bench/vector_coverage.cpp DEPS qv_vector)
if(TARGET PkgConfig::PEER_CAIRO)
  target_link_libraries(bench_vector_coverage PRIVATE PkgConfig::PEER_CAIRO)
  target_compile_definitions(bench_vector_coverage PRIVATE QV_BENCH_CAIRO=1)
endif()
