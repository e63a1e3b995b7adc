# Surface region conversion, copy, unsharing and content bounds, with OpenCV's convertTo on the same
# data when installed.
qv_bench(raster SOURCES ${CMAKE_CURRENT_LIST_DIR}/raster_bench.cpp DEPS qv_raster TBB::tbb)
if(TARGET PkgConfig::PEER_OPENCV)
  target_link_libraries(bench_raster PRIVATE PkgConfig::PEER_OPENCV)
  target_compile_definitions(bench_raster PRIVATE QV_PEER_OPENCV=1)
endif()
