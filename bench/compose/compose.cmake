# Layer-stack compositing, previews of large documents and sparse scattered layers, with libvips'
# composite and thumbnail on the same pixels when installed.
qv_bench(compose SOURCES ${CMAKE_CURRENT_LIST_DIR}/compose_bench.cpp DEPS qv_compose TBB::tbb PEERS VIPS)
