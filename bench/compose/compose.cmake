# Layer-stack compositing, previews of large documents and sparse scattered layers, with libvips'
# composite and thumbnail on the same pixels when installed.
qv_bench(compose SOURCES ${CMAKE_CURRENT_LIST_DIR}/compose_bench.cpp DEPS qv_compose TBB::tbb)
if(TARGET PkgConfig::PEER_VIPS)
  target_link_libraries(bench_compose PRIVATE PkgConfig::PEER_VIPS)
  target_compile_definitions(bench_compose PRIVATE QV_PEER_VIPS=1)
endif()
